// Which switches a spec condition finds: the liveness of a switch (a later
// opposite or a hiding makes it absent), the switches an atom names, the
// hiding of %< and %>, and the emission of switches into the command.
#pragma once

#include "specs/switches.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velk {

struct specs_run_state;

// Whether switch `i` counts as present; `prefix_length` is the length of a
// starred atom's prefix, none for an exact match.  The first answer for a
// switch is recorded in it and holds for the rest of the run (by
// decide_switch_liveness, for a switch not decided yet).
bool decide_switch_liveness(switch_table& switches, std::size_t i);
inline bool switch_is_live(switch_table& switches, std::size_t i,
                           std::optional<std::size_t> prefix_length) {
  // Decided already, or a test that decides nothing: asked for every
  // switch a construct names, so kept inline.
  const switch_entry& sw = switches[i];
  if (sw.liveness != liveness_bits::none)
    return sw.present();
  if (prefix_length && *prefix_length <= 1)
    return true;
  return decide_switch_liveness(switches, i);
}

// Whether the atom `atom` (a prefix when `starred`) names a present switch,
// a -D or -U with a separate argument included.  The switches are tested
// in table order and the first present one ends the search: a liveness test
// records its answer in the switch, so which switches are tested shows in
// later conditions.
bool switch_matches(switch_table& switches, std::string_view atom,
                    bool starred);

// Whether switch `name` is in effect, as a spec's %{name:...} finds it:
// given, not overridden by a later opposite, not removed by a self spec.
inline bool switch_in_effect(switch_table& switches, std::string_view name) {
  return switch_matches(switches, name, false);
}

// The positions, in table order, of the switches whose name begins with
// `prefix`.
std::vector<std::uint32_t> switches_beginning_with(const switch_table& switches,
                                                   std::string_view prefix);

// For %{S&T}: marks the present switches `atom` names, then emits every
// marked switch in table order.
void mark_matching_switches(specs_run_state& run, std::string_view atom,
                            bool starred);
void emit_marked_switches(specs_run_state& run);

// %<S and %>S: hides the switches named `name` (or beginning with it when
// `starred`), still listed in SHEAF_VELK_OPTIONS when `keep_listed`.
void hide_switches(switch_table& switches, std::string_view name, bool starred,
                   bool keep_listed);

// Emits switch `i` (its name unless `omit_name`, then its arguments, each
// a word of its own).
void emit_switch(specs_run_state& run, std::size_t i, bool omit_name);

} // namespace velk
