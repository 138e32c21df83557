// Validation of switches against the spec texts: a switch that some spec
// can test or emit is accepted; the rest are reported as unrecognized.
#pragma once

#include "specs/builtin_specs.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct specs_run_state;

// Marks validated every switch named by an atom of `spec` (see
// scan_switch_atoms in spec_scanner.h): known switches always, unknown ones
// only when the spec comes from a user's spec file.  The atoms of the built-in
// texts were found when the program was built and are not scanned again.
void validate_switches_from_spec(specs_run_state& run, std::string_view spec,
                                 bool user_spec);

// Marks what the specs of the compilers table `compilers`, the link command
// spec `link_command` and every named spec (with its user flag) name.
void mark_spec_switches_validated(
    specs_run_state& run, std::span<const compiler_record> compilers = {},
    std::optional<std::string_view> link_command = std::nullopt);

} // namespace velk
