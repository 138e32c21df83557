// Handling of decoded options: reporting what decoding found wrong, storing
// each option's value into its variable in option_values, and running the
// handlers the caller installed for the option's classes.  Also the
// language-independent handler common_handle_option (diagnostic colours and
// links, sanitizer sets, debug-information settings) and the start-up
// initialisation of the option variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "options/option_table.h"
#include "options/option_values.h"
#include "options/options_run_state.h"
#include "support/fixed_text.h"

namespace velk {

struct option_handlers;

// A handler for one class of options.  Returns true when it accepted the
// option.  `kind` is kind_unspecified unless the option's diagnostics are to
// be given a particular kind.
using option_handler_fn = bool (*)(option_values* opts,
                                   option_values_set* opts_set,
                                   const decoded_option& decoded,
                                   std::uint32_t lang_mask,
                                   diagnostic_kind kind,
                                   const option_handlers& handlers,
                                   diagnostic_engine& engine);

struct option_handler_entry {
  option_handler_fn handler;
  std::uint32_t mask; // runs for options whose flags share a bit with this
};

struct option_handlers {
  // Returns true when the unknown option is to be reported now.  Both
  // callbacks receive these handlers, through which a user reaches its run.
  bool (*unknown_option_callback)(const decoded_option& decoded,
                                  const option_handlers& handlers);
  // Called for an option of another language (or component).
  void (*wrong_lang_callback)(const decoded_option& decoded,
                              std::uint32_t lang_mask,
                              const option_handlers& handlers);
  std::size_t num_handlers; // at most 3
  option_handler_entry handlers[3];
  // The run the options act on beyond their variables: storing a
  // VK_DEFERRED option makes its list there, common_handle_option keeps the
  // "--help=" requests there and calls its colour and hyperlink hooks.
  // Required for options with a variable.
  options_run_state* options_state = nullptr;
};

// Gives `values` the start values of every option variable and clears `set`
// (which may be null).  A new options_run_state holds these already.
void init_options_struct(option_values* values, option_values_set* set);

// The variable of option `code` within `values` (or within a set record),
// or null when the option has none.
void* option_variable(std::size_t code, option_values* values);
const void* option_variable(std::size_t code, const option_values* values);
void* option_variable(std::size_t code, option_values_set* set);

// Stores `value` or `argument` into the variable of option `code` according
// to its variable kind, and marks it in `set` (which may be null).  A `kind`
// other than kind_unspecified gives the option's diagnostics that kind.  A
// VK_DEFERRED option's first use makes its list in `deferred_lists` (those
// of the run's record).
void store_option_value(std::list<deferred_option_list>& deferred_lists,
                        option_values* values, option_values_set* set,
                        std::size_t code, std::int64_t value,
                        const char* argument, diagnostic_kind kind,
                        diagnostic_engine& engine, std::int64_t mask);

// Reports the first decode error of `errors` for option `code`; returns
// true when it reported something.
bool report_decode_errors(std::size_t code, const char* given_text,
                          const char* argument, std::uint32_t errors,
                          std::uint32_t lang_mask);

// Stores the option's value and runs the handlers for its classes; false
// when a handler refused the option.  A generated option leaves the set
// record alone.
bool handle_decoded_option(option_values* opts, option_values_set* opts_set,
                           const decoded_option& decoded,
                           std::uint32_t lang_mask, diagnostic_kind kind,
                           const option_handlers& handlers, bool generated,
                           diagnostic_engine& engine);

// Reports or handles one decoded option from the command line (anything but
// an input file or the program name).
void read_cmdline_option(option_values* opts, option_values_set* opts_set,
                         decoded_option& decoded, std::uint32_t lang_mask,
                         const option_handlers& handlers,
                         diagnostic_engine& engine);

// The handler of language-independent options (mask OPTF_COMMON).
bool common_handle_option(option_values* opts, option_values_set* opts_set,
                          const decoded_option& decoded,
                          std::uint32_t lang_mask, diagnostic_kind kind,
                          const option_handlers& handlers,
                          diagnostic_engine& engine);

// The handler of target options (mask OPTF_TARGET).  This target has no
// options of its own for the driver; the handler only checks that it is
// called for the process's diagnostic engine without a diagnostic kind.
bool target_handle_option(option_values* opts, option_values_set* opts_set,
                          const decoded_option& decoded,
                          std::uint32_t lang_mask, diagnostic_kind kind,
                          const option_handlers& handlers,
                          diagnostic_engine& engine);

// ---------------------------------------------------------------------------
// Sanitizers

// The bits of the sanitizer sets flag_sanitize and flag_sanitize_trap, read
// by option handling and by the %:sanitize spec function.
enum sanitizer_bits : std::uint32_t {
  // The general address-sanitizer bit, carried by both address sanitizers.
  SANITIZE_ADDRESS = 1u << 0,
  SANITIZE_USER_ADDRESS = 1u << 1,
  SANITIZE_KERNEL_ADDRESS = 1u << 2,
  SANITIZE_THREAD = 1u << 3,
  SANITIZE_LEAK = 1u << 4,
  SANITIZE_SHIFT_BASE = 1u << 5,
  SANITIZE_SHIFT_EXPONENT = 1u << 6,
  SANITIZE_DIVIDE = 1u << 7,
  SANITIZE_UNREACHABLE = 1u << 8,
  SANITIZE_VLA = 1u << 9,
  SANITIZE_NULL = 1u << 10,
  SANITIZE_RETURN = 1u << 11,
  SANITIZE_SI_OVERFLOW = 1u << 12,
  SANITIZE_BOOL = 1u << 13,
  SANITIZE_ENUM = 1u << 14,
  SANITIZE_FLOAT_DIVIDE = 1u << 15,
  SANITIZE_FLOAT_CAST = 1u << 16,
  SANITIZE_BOUNDS = 1u << 17,
  SANITIZE_ALIGNMENT = 1u << 18,
  SANITIZE_NONNULL_ATTRIBUTE = 1u << 19,
  SANITIZE_RETURNS_NONNULL_ATTRIBUTE = 1u << 20,
  SANITIZE_OBJECT_SIZE = 1u << 21,
  SANITIZE_VPTR = 1u << 22,
  SANITIZE_BOUNDS_STRICT = 1u << 23,
  SANITIZE_POINTER_OVERFLOW = 1u << 24,
  SANITIZE_BUILTIN = 1u << 25,
  SANITIZE_POINTER_COMPARE = 1u << 26,
  SANITIZE_POINTER_SUBTRACT = 1u << 27,
  // The general hardware-assisted address-sanitizer bit.
  SANITIZE_HWADDRESS = 1u << 28,
  SANITIZE_USER_HWADDRESS = 1u << 29,
  SANITIZE_KERNEL_HWADDRESS = 1u << 30,
  SANITIZE_SHADOW_CALL_STACK = 1u << 31,

  SANITIZE_SHIFT = SANITIZE_SHIFT_BASE | SANITIZE_SHIFT_EXPONENT,
  // Every sanitizer that may trap: the bits from shift-base to builtin.
  // "-fsanitize-trap" without argument switches these.
  SANITIZE_TRAPPABLE = (SANITIZE_BUILTIN << 1) - SANITIZE_SHIFT_BASE,
  SANITIZE_UNDEFINED =
      SANITIZE_TRAPPABLE &
      ~(SANITIZE_FLOAT_DIVIDE | SANITIZE_FLOAT_CAST | SANITIZE_BOUNDS_STRICT),
  SANITIZE_ALL = 0xFFFFFFFFu,
};

struct sanitizer_option {
  fixed_text<25> name;
  std::uint32_t flags;
  bool can_trap;
};

// Searched in this order.
inline constexpr sanitizer_option sanitizer_options[] = {
    {"address", SANITIZE_ADDRESS | SANITIZE_USER_ADDRESS, false},
    {"hwaddress", SANITIZE_HWADDRESS | SANITIZE_USER_HWADDRESS, false},
    {"kernel-address", SANITIZE_ADDRESS | SANITIZE_KERNEL_ADDRESS, false},
    {"kernel-hwaddress", SANITIZE_HWADDRESS | SANITIZE_KERNEL_HWADDRESS, false},
    {"pointer-compare", SANITIZE_POINTER_COMPARE, false},
    {"pointer-subtract", SANITIZE_POINTER_SUBTRACT, false},
    {"thread", SANITIZE_THREAD, false},
    {"leak", SANITIZE_LEAK, false},
    {"shift", SANITIZE_SHIFT, true},
    {"shift-base", SANITIZE_SHIFT_BASE, true},
    {"shift-exponent", SANITIZE_SHIFT_EXPONENT, true},
    {"integer-divide-by-zero", SANITIZE_DIVIDE, true},
    {"undefined", SANITIZE_UNDEFINED, true},
    {"unreachable", SANITIZE_UNREACHABLE, true},
    {"vla-bound", SANITIZE_VLA, true},
    {"return", SANITIZE_RETURN, true},
    {"null", SANITIZE_NULL, true},
    {"signed-integer-overflow", SANITIZE_SI_OVERFLOW, true},
    {"bool", SANITIZE_BOOL, true},
    {"enum", SANITIZE_ENUM, true},
    {"float-divide-by-zero", SANITIZE_FLOAT_DIVIDE, true},
    {"float-cast-overflow", SANITIZE_FLOAT_CAST, true},
    {"bounds", SANITIZE_BOUNDS, true},
    {"bounds-strict", SANITIZE_BOUNDS | SANITIZE_BOUNDS_STRICT, true},
    {"alignment", SANITIZE_ALIGNMENT, true},
    {"nonnull-attribute", SANITIZE_NONNULL_ATTRIBUTE, true},
    {"returns-nonnull-attribute", SANITIZE_RETURNS_NONNULL_ATTRIBUTE, true},
    {"object-size", SANITIZE_OBJECT_SIZE, true},
    {"vptr", SANITIZE_VPTR, false},
    {"pointer-overflow", SANITIZE_POINTER_OVERFLOW, true},
    {"builtin", SANITIZE_BUILTIN, true},
    {"shadow-call-stack", SANITIZE_SHADOW_CALL_STACK, false},
    {"all", SANITIZE_ALL, true},
};

// Applies the comma list `argument` of "-fsanitize=" or "-fsanitize-trap="
// (option `code`) to the sanitizer set `flags` and returns the new set.
// Unknown names are reported (with a hint) when `report` is set.
std::uint32_t parse_sanitizer_options(const char* argument, std::size_t code,
                                      std::uint32_t flags, bool positive,
                                      bool report);

} // namespace velk
