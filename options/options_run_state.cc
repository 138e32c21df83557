#include "options/options_run_state.h"

namespace velk {

option_values start_option_values() {
  option_values values;
  // Not decided until a language says so.
  values.flag_short_enums = 2;
  values.flag_signed_char = 0;
  // The target's defaults for its flags and for unwind tables, and its own
  // initialisation, leave everything else at the generated start values.
  return values;
}

} // namespace velk
