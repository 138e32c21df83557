#include "specs/spec_validation.h"

#include "specs/builtin_specs.h"
#include "specs/named_specs.h"
#include "specs/spec_scanner.h"
#include "specs/specs_run_state.h"
#include "specs/switches.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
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

// The validation of a run's switches against all its texts.  The built-in
// texts (most of them, usually all) name atoms of a set known when the
// program was built: their sets are joined, and each atom is looked at
// once however many texts name it.  The other texts are scanned as they
// come.
class validation {
public:
  explicit validation(specs_run_state& run)
      : run_(run), unvalidated_(count_unvalidated(run)) {}

  bool done() const { return unvalidated_ == 0; }

  void add(std::span<const std::uint64_t, builtin_data::atom_set_words> set) {
    for (std::size_t w = 0; w < builtin_data::atom_set_words; ++w)
      wanted_[w] |= set[w];
  }

  void add_text(std::string_view text, bool user) {
    if (done())
      return;
    if (!user) {
      if (const builtin_atom_set* set = builtin_text_atom_set(text)) {
        add(*set);
        return;
      }
    }
    for_each_switch_atom(text, [&](std::string_view atom, bool starred) {
      mark_atom(run_, atom, starred, user, unvalidated_);
    });
  }

  // Marks what the built-in texts name.  A few switches are each looked
  // up among the atoms; many are found through each atom's name instead.
  void finish() {
    if (done())
      return;
    constexpr std::size_t few = 32;
    if (unvalidated_ <= few) {
      for (switch_entry& sw : run_.tables.switches)
        if (!sw.validated && sw.known && named_by_wanted_atom(sw.name)) {
          sw.validated = true;
          if (--unvalidated_ == 0)
            return;
        }
      return;
    }
    for (std::size_t w = 0; w < builtin_data::atom_set_words; ++w)
      for (std::uint64_t bits = wanted_[w]; bits != 0; bits &= bits - 1) {
        const builtin_data::atom_ref& atom =
            builtin_data::atom_ids[w * 64 + static_cast<std::size_t>(
                                                std::countr_zero(bits))];
        mark_atom(run_, builtin_data::atom_name(atom), atom.starred, false,
                  unvalidated_);
        if (done())
          return;
      }
  }

private:
  bool wanted(std::uint16_t id) const {
    return (wanted_[id / 64] >> (id % 64)) & 1;
  }

  // Whether an atom of the wanted set names the switch `name`: one of the
  // same name, or a starred one its name begins with.
  bool named_by_wanted_atom(std::string_view name) const {
    auto atom_name = [](std::uint16_t id) {
      return builtin_data::atom_name(builtin_data::atom_ids[id]);
    };
    const std::span<const std::uint16_t> whole(
        builtin_data::whole_atoms_by_name,
        builtin_data::whole_atoms_by_name_count);
    auto w = std::lower_bound(whole.begin(), whole.end(), name,
                              [&](std::uint16_t id, std::string_view n) {
                                return atom_name(id) < n;
                              });
    if (w != whole.end() && atom_name(*w) == name && wanted(*w))
      return true;
    // The starred atoms that begin `name` all lie on the chain of prefixes
    // of the last starred atom not after `name`: whatever sorts between a
    // prefix of `name` and `name` itself begins with that prefix.
    const std::span<const std::uint16_t> starred(
        builtin_data::starred_atoms_by_name,
        builtin_data::starred_atoms_by_name_count);
    auto s = std::upper_bound(starred.begin(), starred.end(), name,
                              [&](std::string_view n, std::uint16_t id) {
                                return n < atom_name(id);
                              });
    for (std::ptrdiff_t at = s - starred.begin() - 1; at >= 0;
         at = builtin_data::starred_atom_parents[at]) {
      const std::uint16_t id = starred[static_cast<std::size_t>(at)];
      if (name.starts_with(atom_name(id)) && wanted(id))
        return true;
    }
    return false;
  }

  specs_run_state& run_;
  std::size_t unvalidated_;
  builtin_atom_set wanted_{};
};

} // namespace

void validate_switches_from_spec(specs_run_state& run, std::string_view spec,
                                 bool user_spec) {
  scan_spec(run, spec, user_spec, count_unvalidated(run));
}

namespace {

// Whether built-in row `index` still has its built-in texts (known by their
// place in the pool).
bool row_is_builtin(const compiler_record& row, std::size_t index) {
  const builtin_data::row_ref& builtin = builtin_data::rows[index];
  auto same = [](std::string_view text, const builtin_data::text_ref& r) {
    return text.data() == builtin_data::pool + r.offset &&
           text.size() == r.length;
  };
  return same(row.spec, builtin.spec) &&
         (row.preprocessor_spec
              ? builtin.preprocessor.offset != builtin_data::no_text &&
                    same(*row.preprocessor_spec, builtin.preprocessor)
              : builtin.preprocessor.offset == builtin_data::no_text);
}

// Whether `spec` is a built-in spec that still has its built-in text, as
// most are.
bool spec_is_builtin(const named_spec& spec) {
  return !spec.user && spec.builtin_id != named_spec::not_builtin &&
         spec.text.data() == spec.default_text.data() &&
         spec.text.size() == spec.default_text.size();
}

using atom_words = std::array<std::uint64_t, builtin_data::atom_set_words>;

// The atoms the built-in rows name, and those the built-in named specs
// name, each joined when the program is built: a run that changed none of
// them takes the joined set whole.
constexpr atom_words all_builtin_row_atoms = [] {
  atom_words all{};
  for (std::size_t i = 0; i < builtin_compiler_count; ++i)
    for (std::size_t w = 0; w < all.size(); ++w)
      all[w] |=
          builtin_data::atom_sets[builtin_data::row_spec_atom_sets[i]][w] |
          builtin_data::atom_sets[builtin_data::row_preprocessor_atom_sets[i]]
                                 [w];
  return all;
}();
constexpr atom_words all_builtin_spec_atoms = [] {
  atom_words all{};
  for (std::size_t id = 0; id < builtin_spec_count; ++id)
    for (std::size_t w = 0; w < all.size(); ++w)
      all[w] |= builtin_data::atom_sets[builtin_data::spec_atom_sets[id]][w];
  return all;
}();

// One bit for each built-in named spec.
static_assert(builtin_spec_count <= 64);
constexpr std::uint64_t all_builtin_specs =
    builtin_spec_count == 64 ? ~std::uint64_t{0}
                             : (std::uint64_t{1} << builtin_spec_count) - 1;

} // namespace

void mark_spec_switches_validated(
    specs_run_state& run, std::span<const compiler_record> compilers,
    std::optional<std::string_view> link_command) {
  // Scanning stops once every switch is validated: most runs have a few
  // switches.
  validation v(run);
  bool rows_builtin = compilers.size() == builtin_compiler_count;
  for (std::size_t i = 0; i < compilers.size() && rows_builtin; ++i)
    rows_builtin = row_is_builtin(compilers[i], i);
  if (rows_builtin) {
    v.add(all_builtin_row_atoms);
  } else {
    for (std::size_t i = 0; i < compilers.size() && !v.done(); ++i) {
      const compiler_record& row = compilers[i];
      // A built-in row is known by its place and its texts.
      if (i < builtin_compiler_count && row_is_builtin(row, i)) {
        v.add(builtin_row_atom_set(i));
        v.add(builtin_row_preprocessor_atom_set(i));
        continue;
      }
      v.add_text(row.spec, false);
      if (row.preprocessor_spec)
        v.add_text(*row.preprocessor_spec, false);
    }
  }
  if (link_command)
    v.add_text(*link_command, false);
  // The named specs that are not built-in are looked at as they come; the
  // built-in ones are joined at the end, all at once when every one of
  // them is there unchanged.
  std::uint64_t builtin_seen = 0;
  for (const named_spec& spec : run.named_specs) {
    if (v.done())
      return;
    if (spec_is_builtin(spec))
      builtin_seen |= std::uint64_t{1} << spec.builtin_id;
    else
      v.add_text(spec.text, spec.user);
  }
  if (builtin_seen == all_builtin_specs) {
    v.add(all_builtin_spec_atoms);
  } else {
    for (const named_spec& spec : run.named_specs)
      if (spec_is_builtin(spec))
        v.add(builtin_spec_atom_set(spec.builtin_id));
  }
  v.finish();
}

} // namespace velk
