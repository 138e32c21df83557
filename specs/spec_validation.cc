#include "specs/spec_validation.h"

#include "specs/builtin_specs.h"
#include "specs/named_specs.h"
#include "specs/spec_scanner.h"
#include "specs/specs_run_state.h"
#include "specs/switches.h"

#include <string>

namespace velk {

namespace {

// Marks the switches `atom` names as validated; `unvalidated` counts those
// left.
void mark_atom(specs_run_state& run, std::string_view atom, bool starred,
               bool user_spec, std::size_t& unvalidated) {
  if (unvalidated == 0)
    return;
  switch_table& switches = run.tables.switches;
  for (std::uint32_t i : switches_named(switches, atom, !starred)) {
    switch_entry& sw = switches[i];
    if (!sw.validated && (sw.known || user_spec)) {
      sw.validated = true;
      --unvalidated;
    }
  }
}

std::size_t count_unvalidated(specs_run_state& run) {
  std::size_t count = 0;
  for (const switch_entry& sw : run.tables.switches)
    count += !sw.validated;
  return count;
}

// Marks what `spec` names; returns the switches left unvalidated.  The
// built-in texts carry their atoms, found when the program was built;
// other texts are scanned.
std::size_t scan_spec(specs_run_state& run, std::string_view spec,
                      bool user_spec, std::size_t unvalidated) {
  if (!user_spec) {
    if (auto atoms = builtin_switch_atoms(spec)) {
      for (const builtin_data::atom_ref& atom : *atoms)
        mark_atom(run, builtin_data::atom_name(atom), atom.starred, false,
                  unvalidated);
      return unvalidated;
    }
  }
  for_each_switch_atom(spec, [&](std::string_view atom, bool starred) {
    mark_atom(run, atom, starred, user_spec, unvalidated);
  });
  return unvalidated;
}

} // namespace

void validate_switches_from_spec(specs_run_state& run, std::string_view spec,
                                 bool user_spec) {
  scan_spec(run, spec, user_spec, count_unvalidated(run));
}

void mark_spec_switches_validated(
    specs_run_state& run, const std::vector<std::string_view>& compiler_specs) {
  // Scanning stops once every switch is validated: most runs have a few
  // switches, all found in the first texts.
  std::size_t unvalidated = count_unvalidated(run);
  for (std::string_view spec : compiler_specs) {
    if (unvalidated == 0)
      return;
    unvalidated = scan_spec(run, spec, false, unvalidated);
  }
  for (const named_spec& spec : run.named_specs) {
    if (unvalidated == 0)
      return;
    unvalidated = scan_spec(run, spec.text, spec.user, unvalidated);
  }
}

} // namespace velk
