#include "options/options_run_state.h"

namespace velk {

// Constant-initialised: a binding made by another object's initialiser is
// never overwritten.
constinit options_run_state* detail::bound_options_run = nullptr;

options_run_state& detail::own_options_run() {
  static options_run_state own;
  bound_options_run = &own;
  return own;
}

option_values start_option_values() {
  option_values values;
  // Not decided until a language says so.
  values.flag_short_enums = 2;
  values.flag_signed_char = 0;
  // The target's defaults for its flags and for unwind tables, and its own
  // initialisation, leave everything else at the generated start values.
  return values;
}

void bind_options_run(options_run_state& state) {
  detail::bound_options_run = &state;
}

void unbind_options_run(const options_run_state& state) {
  if (detail::bound_options_run == &state)
    detail::bound_options_run = nullptr;
}

void fresh_options_run() {
  options_run() = options_run_state{};
}

} // namespace velk
