/*
 * Applies decoded option records to the option values: read_cmdline_option takes each record from
 * decoding, skips or reports the unknown, ignored and removed ones, reports the DE_ error bits it
 * carries, and passes the rest to handle_decoded_option. That function stores the value through
 * store_option_value and then runs, in order, each handler whose mask matches the option's flags,
 * such as common_handle_option for the common options. Each option's variable sits at a byte
 * offset taken from the option table, the same offset in the values record and in the set record
 * that marks what the command line chose. Deferred options collect in lists owned by the run
 * state's deferred_lists, and the variable keeps a pointer to its list.
 */
#include "options/handle.h"

#include <climits>
#include <cstring>
#include <optional>

#include "options/decode.h"
#include "options/option_codes.h"
#include "options/suggestions.h"
#include "support/text.h"

namespace velk {

// The set record shares the layout of the values, so one offset serves both.
static_assert(sizeof(option_values) == sizeof(option_values_set));

namespace {

// A list of VK_DEFERRED options, kept in `lists` (the run's record's).
deferred_option_list&
new_deferred_list(std::list<deferred_option_list>& lists) {
  // A std::list never moves its elements, so the reference returned here, and the pointer to it
  // that is later stored in an option variable, stay valid as more lists are added.
  deferred_option_list& list = lists.emplace_back();
  list.entries.reserve(4);
  return list;
}

// Fields are reached only as raw bytes at a table offset, so memcpy reads and writes them whatever
// their type and alignment, without aliasing problems.
template <typename T>
T load(const void* variable) {
  T value;
  std::memcpy(&value, variable, sizeof value);
  return value;
}

template <typename T>
void store(void* variable, T value) {
  std::memcpy(variable, &value, sizeof value);
}

// Integer fields are 64 bits wide for ATTR_WIDE_VALUE options, else 32.
std::int64_t load_integer(const option_record& option, const void* variable) {
  if (option.attributes & ATTR_WIDE_VALUE)
    return load<std::int64_t>(variable);
  return load<std::int32_t>(variable);
}

// For narrow fields the cast keeps only the low 32 bits; VK_INT in store_option_value checks the
// range first, but the other kinds store through here unchecked.
void store_integer(const option_record& option, void* variable,
                   std::int64_t value) {
  if (option.attributes & ATTR_WIDE_VALUE)
    store<std::int64_t>(variable, value);
  else
    store<std::int32_t>(variable, static_cast<std::int32_t>(value));
}

// Reports `piece` as no value of the option's enumeration and lists the
// valid values, with a hint when one is close.
void report_bad_enum_value(const option_record& option, const char* given_text,
                           std::string_view piece, std::uint32_t lang_mask) {
  // The given text is reported when the enumeration has no message of its own, and the piece goes
  // into the message otherwise.
  const option_enum& e = option_enums[option.enum_index];
  diagnostic_group group;
  if (e.unknown_message != nullptr)
    error_at_input(e.unknown_message, piece);
  else
    error_at_input("unrecognized argument in option %qs", given_text);

  // Driver-only values are offered only when the language mask includes OPTF_DRIVER, so a compiler
  // proper never suggests a value it would refuse.
  std::vector<std::string_view> candidates;
  for (const enum_value& entry : e.values)
    if (!(entry.flags & EV_DRIVER_ONLY) || (lang_mask & OPTF_DRIVER))
      candidates.push_back(entry.text);
  // With nothing valid to list, the error stands alone with no note.
  if (candidates.empty())
    return;
  std::string all;
  // Fills `all` with the listed candidates and may return one close to the piece, which then
  // becomes the "did you mean" hint.
  const std::optional<std::string_view> hint =
      candidates_list_and_hint(piece, all, candidates);
  if (hint)
    inform("valid arguments to %qs are: %s; did you mean %qs?", option.text,
           all, *hint);
  else
    inform("valid arguments to %qs are: %s", option.text, all);
}

// Finds what is wrong with an enumeration list again, piece by piece, and
// reports it.
bool report_bad_enum_set(const option_record& option, const char* given_text,
                         const char* argument, std::uint32_t lang_mask) {
  // Returns true once it has reported a fault; false means every piece looked valid, and
  // report_decode_errors then goes on to check DE_BAD_ENUM.
  const option_enum& e = option_enums[option.enum_index];
  const std::vector<std::string_view> pieces =
      split_commas(argument != nullptr ? argument : "");
  std::vector<std::uint32_t> groups_seen;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    // An empty piece, as in "a,,b" or an empty argument, counts as unknown without a lookup.
    const enum_match match =
        piece.empty() ? enum_match{-1, 0}
                      : enum_text_to_value(e.values, piece, 0, lang_mask);
    if (match.index < 0) {
      report_bad_enum_value(option, given_text, piece, lang_mask);
      return true;
    }
    // Only options whose variable_value is 1 forbid repeats within a group; for others any list of
    // valid pieces passes here.
    if (option.variable_value != 1)
      continue;
    // The group is the flag bits above EV_GROUP_SHIFT. With "a,b" both in group 3, "a" records 3
    // and "b" then finds 3 already seen.
    const std::uint32_t group =
        e.values[static_cast<std::size_t>(match.index)].flags >> EV_GROUP_SHIFT;
    bool repeated = false;
    for (std::uint32_t seen : groups_seen)
      repeated = repeated || seen == group;
    if (!repeated) {
      groups_seen.push_back(group);
      continue;
    }
    // The first piece of the same group.
    std::string_view first;
    // A repeat was seen, so some earlier piece has the same group; it is looked up again so the
    // note can name it.
    for (std::size_t j = 0; j < i; ++j) {
      const enum_match earlier =
          enum_text_to_value(e.values, pieces[j], 0, lang_mask);
      if (earlier.index >= 0 &&
          (e.values[static_cast<std::size_t>(earlier.index)].flags >>
           EV_GROUP_SHIFT) == group) {
        first = pieces[j];
        break;
      }
    }
    diagnostic_group diagnostics;
    error_at_input("invalid argument in option %qs", given_text);
    // Equal texts, as in "a,a", mean the same value was given twice rather than two values that
    // exclude each other.
    if (first == piece)
      inform("%qs specified multiple times in the same option", piece);
    else
      inform("%qs is mutually exclusive with %qs and cannot be specified "
             "together",
             first, piece);
    return true;
  }
  return false;
}

// The debug formats by bit number.
constexpr const char* debug_format_names[] = {"none", "dwarf-2", "vms", "ctf",
                                              "btf"};
constexpr std::int32_t DEBUG_NONE = 0;
constexpr std::int32_t DEBUG_DWARF2 = 2;
constexpr std::int32_t DEBUG_VMS = 4;
constexpr std::int32_t DEBUG_CTF = 8;
constexpr std::int32_t DEBUG_BTF = 16;

// Only single-bit formats have names; 0 or a combination such as DWARF2|CTF (10) falls through to
// "none".
const char* debug_format_name(std::int32_t format) {
  for (std::size_t bit = 1; bit < std::size(debug_format_names); ++bit)
    if (format == (1 << bit))
      return debug_format_names[bit];
  return debug_format_names[0];
}

// Selects the debug format `format` (0: the default one) and the level
// `level_text` ("" for the default level).
void set_debug_level(std::int32_t format, const char* level_text,
                     option_values* opts, option_values_set* opts_set) {
  // When there is no set record, writes to formats_set go to this local and are dropped.
  std::int32_t unused_set = 0;
  std::int32_t& formats_set =
      opts_set != nullptr ? opts_set->write_symbols : unused_set;
  std::int32_t& formats = opts->write_symbols;
  // The default format keeps any existing selection. With none it picks DWARF without marking it
  // set, so a later explicit format raises no conflict; beside CTF or BTF it adds DWARF and marks
  // it.
  if (format == DEBUG_NONE) {
    if (formats == DEBUG_NONE) {
      formats = DEBUG_DWARF2;
    } else if (formats & (DEBUG_CTF | DEBUG_BTF)) {
      formats |= DEBUG_DWARF2;
      formats_set |= DEBUG_DWARF2;
    }
  } else if ((format == DEBUG_DWARF2 || format == DEBUG_CTF) &&
             (formats == DEBUG_DWARF2 || formats == DEBUG_CTF ||
              formats == (DEBUG_DWARF2 | DEBUG_CTF))) {
    formats |= format;
    formats_set |= format;
  } else if ((format == DEBUG_DWARF2 || format == DEBUG_BTF) &&
             (formats == DEBUG_DWARF2 || formats == DEBUG_BTF ||
              formats == (DEBUG_DWARF2 | DEBUG_BTF))) {
    formats |= format;
    formats_set |= format;
  } else {
    // A conflict is reported only after an earlier explicit choice. For example, -gvms then -gctf
    // reports, and the new format replaces the old one either way.
    if (formats_set != 0 && formats != DEBUG_NONE && formats != format)
      error_at_input("debug format %qs conflicts with prior selection",
                     debug_format_name(format));
    formats = format;
    formats_set = format;
  }

  const std::string_view level(level_text != nullptr ? level_text : "");
  // BTF takes no level, and its default level is left to the caller.
  if (format == DEBUG_BTF) {
    if (!level.empty())
      error_at_input("unrecognized btf debug output level %qs", level);
    return;
  }
  // With no level, CTF gets level 2 and other formats are raised to at least 2, so "-g3" followed
  // by "-g" stays at 3.
  if (level.empty()) {
    if (format == DEBUG_CTF)
      opts->ctf_debug_info_level = 2;
    else if (opts->debug_info_level < 2)
      opts->debug_info_level = 2;
    return;
  }
  int error = 0;
  // Levels take no size units; a malformed text, or one above 3 such as "4", is reported and the
  // level is left unchanged.
  const std::uint64_t number =
      parse_integral_argument(level_text, error, false);
  if (error != 0) {
    error_at_input("unrecognized debug output level %qs", level);
    return;
  }
  if (number > 3) {
    error_at_input("debug output level %qs is too high", level);
    return;
  }
  if (format == DEBUG_CTF)
    opts->ctf_debug_info_level = static_cast<std::int32_t>(number);
  else
    opts->debug_info_level = static_cast<std::int32_t>(number);
}

// An unsupported version is reported and not stored, but DWARF with the default level is still
// selected.
void set_dwarf_version(std::int64_t version, option_values* opts,
                       option_values_set* opts_set) {
  if (version < 2 || version > 5)
    error_at_input("dwarf version %wu is not supported",
                   static_cast<std::uint64_t>(version));
  else
    opts->dwarf_version = static_cast<std::int32_t>(version);
  set_debug_level(DEBUG_DWARF2, "", opts, opts_set);
}

// -Werror=NAME: the warning "-WNAME" becomes an error (or, negated, stops
// being one).
void enable_warning_as_error(const char* name, bool as_error,
                             std::uint32_t lang_mask,
                             diagnostic_engine& engine) {
  // "-Werror=unused" looks up "Wunused"; find_option gives a code at or past option_count when
  // there is no such option.
  std::string warning = "W";
  warning += name;
  const std::size_t code = find_option(warning, lang_mask);
  if (code >= option_count) {
    error_at_input("%<-Werror=%s%>: no option -%s", name, warning);
    return;
  }
  if (!(option_table[code].flags & OPTF_WARNING)) {
    error_at_input(
        "%<-Werror=%s%>: %<-%s%> is not an option that controls warnings", name,
        warning);
    return;
  }
  // A negated option (as_error false) takes the warning back out of the errors.
  engine_set_option_error(engine, static_cast<int>(code), as_error);
}

} // namespace

void init_options_struct(option_values* values, option_values_set* set) {
  *values = start_option_values();
  if (set != nullptr)
    *set = option_values_set{};
}

// One offset serves both records (see the static_assert); an out-of-range code, or an option
// without a variable, gives null.
void* option_variable(std::size_t code, option_values* values) {
  if (code >= option_count || !has_variable(option_table[code]))
    return nullptr;
  return reinterpret_cast<char*>(values) + option_table[code].variable_offset;
}

const void* option_variable(std::size_t code, const option_values* values) {
  if (code >= option_count || !has_variable(option_table[code]))
    return nullptr;
  return reinterpret_cast<const char*>(values) +
         option_table[code].variable_offset;
}

void* option_variable(std::size_t code, option_values_set* set) {
  if (code >= option_count || !has_variable(option_table[code]))
    return nullptr;
  return reinterpret_cast<char*>(set) + option_table[code].variable_offset;
}

// Writes the value according to the option's variable_kind and marks the set record when one is
// given. A kind other than kind_unspecified also reclassifies the option's diagnostics.
void store_option_value(std::list<deferred_option_list>& deferred_lists,
                        option_values* values, option_values_set* set,
                        std::size_t code, std::int64_t value,
                        const char* argument, diagnostic_kind kind,
                        diagnostic_engine& engine, std::int64_t mask) {
  void* variable = option_variable(code, values);
  if (variable == nullptr)
    return;
  const option_record& option = option_table[code];
  void* set_variable = set != nullptr ? option_variable(code, set) : nullptr;

  if (kind != kind_unspecified)
    engine_classify(engine, static_cast<int>(code), kind);

  switch (option.variable_kind) {
  case VK_INT:
    // Wide fields take all 64 bits unchecked. A narrow field refuses values above INT_MAX, and
    // negative ones when the argument is unsigned; there the error comes before anything is
    // written.
    if (option.attributes & ATTR_WIDE_VALUE) {
      store<std::int64_t>(variable, value);
    } else if (value > INT_MAX ||
               (value < 0 && (option.attributes & ATTR_UNSIGNED_ARG))) {
      // A non-negative argument whose 64 bits read as negative is still
      // too big for the variable.
      error_at_input("argument to %qs is bigger than %d", option.text, INT_MAX);
      return;
    } else {
      store<std::int32_t>(variable, static_cast<std::int32_t>(value));
    }
    if (set_variable != nullptr)
      store_integer(option, set_variable, 1);
    break;

  // A positive option stores variable_value; a negative one stores 1 if variable_value is 0, else
  // 0. With variable_value 3, "-fX" stores 3 and "-fno-X" stores 0.
  case VK_EQUALS:
    store_integer(option, variable,
                  value != 0
                      ? option.variable_value
                      : static_cast<std::int64_t>(option.variable_value == 0));
    if (set_variable != nullptr)
      store_integer(option, set_variable, 1);
    break;

  case VK_SET_BITS:
  case VK_CLEAR_BITS: {
    // Bits are set for SET_BITS in the positive sense or CLEAR_BITS in the negative. With old bits
    // 0101 and variable_value 0010, setting gives 0111 and clearing gives 0101.
    const bool set_bits = (option.variable_kind == VK_SET_BITS) == (value != 0);
    std::int64_t bits = load_integer(option, variable);
    if (set_bits)
      bits |= option.variable_value;
    else
      bits &= ~option.variable_value;
    store_integer(option, variable, bits);
    // The set record gathers every bit touched, in either direction.
    if (set_variable != nullptr)
      store_integer(option, set_variable,
                    load_integer(option, set_variable) | option.variable_value);
    break;
  }

  // Unlike the other kinds, the set record gets the value itself and not just 1.
  case VK_SIZE:
    store_integer(option, variable, value);
    if (set_variable != nullptr)
      store_integer(option, set_variable, value);
    break;

  // Only the pointer is stored, so the text must live as long as the values do, as argument-vector
  // and pool texts do; "" marks the set record as non-null.
  case VK_STRING:
    store<const char*>(variable, argument);
    if (set_variable != nullptr)
      store<const char*>(set_variable, "");
    break;

  case VK_ENUM: {
    const option_enum& e = option_enums[option.enum_index];
    // With a mask, only the masked bits are replaced: old 1100, mask 0011 and value 0001 give
    // 1101. Value bits outside the mask are not cleared.
    const std::int32_t stored =
        mask != 0
            ? static_cast<std::int32_t>(value | (e.get_value(variable) & ~mask))
            : static_cast<std::int32_t>(value);
    e.set_value(variable, stored);
    if (set_variable != nullptr)
      e.set_value(set_variable, 1);
    break;
  }

  case VK_DEFERRED: {
    // The list is created on first use; later entries of the same option append to it in
    // command-line order, and the set record points at the same list.
    deferred_option_list* list = load<deferred_option_list*>(variable);
    if (list == nullptr) {
      list = &new_deferred_list(deferred_lists);
      store<deferred_option_list*>(variable, list);
    }
    list->entries.push_back({code, argument, value});
    if (set_variable != nullptr)
      store<deferred_option_list*>(set_variable, list);
    break;
  }
  }
}

// Reports the first error found, in order: disabled, missing argument, bad unsigned value, out of
// range, enumeration set, enumeration value. It returns false when none of these bits is set, for
// example with DE_WRONG_LANGUAGE alone.
bool report_decode_errors(std::size_t code, const char* given_text,
                          const char* argument, std::uint32_t errors,
                          std::uint32_t lang_mask) {
  VELK_ASSERT(code < option_count);
  const option_record& option = option_table[code];

  if (errors & DE_DISABLED) {
    error_at_input(
        "command-line option %qs is not supported by this configuration",
        given_text);
    return true;
  }
  if (errors & DE_MISSING_ARG) {
    if (option.missing_argument_message != nullptr)
      error_at_input(option.missing_argument_message, given_text);
    else
      error_at_input("missing argument to %qs", given_text);
    return true;
  }
  if (errors & DE_BAD_UNSIGNED) {
    if (option.attributes & ATTR_SIZE_UNITS)
      error_at_input(
          "argument to %qs should be a non-negative integer optionally "
          "followed by a size unit",
          option.text);
    else
      error_at_input("argument to %qs should be a non-negative integer",
                     option.text);
    return true;
  }
  if (errors & DE_OUT_OF_RANGE) {
    error_at_input("argument to %qs is not between %d and %d", option.text,
                   option.range_min, option.range_max);
    return true;
  }
  if (errors & DE_BAD_ENUM_SET) {
    if (report_bad_enum_set(option, given_text, argument, lang_mask))
      return true;
  }
  if (errors & DE_BAD_ENUM) {
    report_bad_enum_value(option, given_text,
                          argument != nullptr ? argument : "", lang_mask);
    return true;
  }
  return false;
}

// A generated option does not mark the set record, so it never counts as chosen by the user.
// Handlers run in table order, and the first one to return false stops the rest and makes the
// result false.
bool handle_decoded_option(option_values* opts, option_values_set* opts_set,
                           const decoded_option& decoded,
                           std::uint32_t lang_mask, diagnostic_kind kind,
                           const option_handlers& handlers, bool generated,
                           diagnostic_engine& engine) {
  VELK_ASSERT(decoded.index < option_count);
  VELK_ASSERT(handlers.num_handlers <= std::size(handlers.handlers));
  const option_record& option = option_table[decoded.index];
  if (has_variable(option)) {
    // The run state is needed because any variable store may create a deferred list there.
    VELK_ASSERT(handlers.options_state != nullptr);
    store_option_value(handlers.options_state->deferred_lists, opts,
                       generated ? nullptr : opts_set, decoded.index,
                       decoded.value, decoded.argument, kind, engine,
                       decoded.mask);
  }
  for (std::size_t i = 0; i < handlers.num_handlers; ++i) {
    const option_handler_entry& entry = handlers.handlers[i];
    // A handler runs only when its mask shares a bit with the option's flags.
    if ((entry.mask & option.flags) &&
        !entry.handler(opts, opts_set, decoded, lang_mask, kind, handlers,
                       engine))
      return false;
  }
  return true;
}

void read_cmdline_option(option_values* opts, option_values_set* opts_set,
                         decoded_option& decoded, std::uint32_t lang_mask,
                         const option_handlers& handlers,
                         diagnostic_engine& engine) {
  // The record's warning is printed first, even when the option then turns out to be in error.
  if (decoded.warning_message != nullptr)
    warning_at_input(0, decoded.warning_message, decoded.given_text);

  if (decoded.index == OPTION_UNKNOWN) {
    // The callback can return false to suppress the error; for an unknown option the argument
    // field holds the text to report.
    if (handlers.unknown_option_callback == nullptr ||
        handlers.unknown_option_callback(decoded, handlers))
      error_at_input("unrecognized command-line option %qs", decoded.argument);
    return;
  }
  if (decoded.index == OPTION_IGNORE)
    return;
  if (decoded.index == OPTION_WARN_REMOVED) {
    // Only the positive form warns; "no-" of a removed option is harmless.
    if (decoded.value != 0)
      warning_at_input(0, "switch %qs is no longer supported",
                       decoded.given_text);
    return;
  }
  VELK_ASSERT(decoded.index < option_count);

  if (decoded.errors != 0) {
    // A language mismatch alone, the usual error, is nothing to report.
    if ((decoded.errors & ~DE_WRONG_LANGUAGE) != 0 &&
        report_decode_errors(decoded.index, decoded.given_text,
                             decoded.argument, decoded.errors, lang_mask))
      return;
    // Only a language mismatch may be left.
    VELK_ASSERT(decoded.errors & DE_WRONG_LANGUAGE);
    if (handlers.wrong_lang_callback != nullptr)
      handlers.wrong_lang_callback(decoded, lang_mask, handlers);
    return;
  }

  // A handler's refusal is reported as an unrecognized option.
  if (!handle_decoded_option(opts, opts_set, decoded, lang_mask,
                             kind_unspecified, handlers, false, engine))
    error_at_input("unrecognized command-line option %qs", decoded.given_text);
}

// Folds each comma-separated piece into `flags` and returns the result. Empty pieces are skipped,
// and unknown pieces are reported only when `report` is set.
std::uint32_t parse_sanitizer_options(const char* argument, std::size_t code,
                                      std::uint32_t flags, bool positive,
                                      bool report) {
  constexpr std::size_t sanitize = option_code("-fsanitize=");
  constexpr std::size_t sanitize_trap = option_code("-fsanitize-trap=");
  const std::string_view all(argument != nullptr ? argument : "");
  for (std::string_view piece : split_commas(all)) {
    if (piece.empty())
      continue;
    const sanitizer_option* found = nullptr;
    for (const sanitizer_option& entry : sanitizer_options) {
      if (entry.name == piece) {
        found = &entry;
        break;
      }
    }
    if (found != nullptr) {
      if (!positive) {
        // Negation clears the entry's bits, even for "all".
        flags &= ~found->flags;
        // The general address bit stays while a specific one does.
        if (flags & (SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS))
          flags |= SANITIZE_ADDRESS;
      } else if (found->name == "all") {
        if (code == sanitize) {
          if (report)
            error_at_input("%<-fsanitize=all%> option is not valid");
        } else {
          flags |= SANITIZE_TRAPPABLE;
        }
      } else if (found->name == "vptr" && code == sanitize_trap) {
        if (report)
          error_at_input("%<-fsanitize-trap=%s%> is not supported", "vptr");
      } else {
        flags |= found->flags;
      }
      continue;
    }
    if (!report)
      continue;
    std::vector<std::string_view> candidates;
    for (const sanitizer_option& entry : sanitizer_options) {
      // The suggestions leave out what this option would refuse, so the hint never names a piece
      // that would fail again.
      if (positive && code == sanitize && entry.name == "all")
        continue;
      if (positive && code == sanitize_trap && !entry.can_trap)
        continue;
      candidates.push_back(entry.name);
    }
    const std::optional<std::string_view> hint =
        find_closest_string(piece, candidates);
    // Rebuilds the spelling the user typed, as in "-fno-sanitize-trap=".
    const char* negative = positive ? "" : "no-";
    const char* trap = code == sanitize_trap ? "-trap" : "";
    if (hint)
      error_at_input(
          "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s; "
          "did you mean %qs?",
          negative, trap, static_cast<int>(piece.size()), piece, *hint);
    else
      error_at_input(
          "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s",
          negative, trap, static_cast<int>(piece.size()), piece);
  }
  return flags;
}

// Acts on the common options that need more than a stored variable; every case returns true.
bool common_handle_option(option_values* opts, option_values_set* opts_set,
                          const decoded_option& decoded,
                          std::uint32_t lang_mask, diagnostic_kind,
                          const option_handlers& handlers,
                          diagnostic_engine& engine) {
  VELK_ASSERT(decoded.canonical_count <= 2);
  VELK_ASSERT(handlers.options_state != nullptr);
  options_run_state& state = *handlers.options_state;
  const std::size_t code = decoded.index;
  const char* const arg = decoded.argument;
  const std::int64_t value = decoded.value;

  switch (code) {
  case option_code("-fdiagnostics-color="):
    // Each hook may be null, and then the rule is not applied.
    if (engine_rule_hook hook = state.color_hook)
      hook(engine, static_cast<color_rule>(value));
    break;
  case option_code("-fdiagnostics-urls="):
    if (engine_rule_hook hook = state.urls_hook)
      hook(engine, static_cast<color_rule>(value));
    break;
  case option_code("-freport-bug"):
    engine_set_report_bug(engine, value != 0);
    break;

  case option_code("-fsanitize="):
    // Only -fsanitize= marks the set record, not -fsanitize-trap=.
    if (opts_set != nullptr)
      opts_set->flag_sanitize = 1;
    opts->flag_sanitize = parse_sanitizer_options(
        arg, code, opts->flag_sanitize, value != 0, true);
    break;
  case option_code("-fsanitize-trap="):
    opts->flag_sanitize_trap = parse_sanitizer_options(
        arg, code, opts->flag_sanitize_trap, value != 0, true);
    break;
  case option_code("-fsanitize-trap"):
    if (value != 0)
      opts->flag_sanitize_trap |= SANITIZE_TRAPPABLE;
    else
      opts->flag_sanitize_trap &= ~SANITIZE_TRAPPABLE;
    break;

  // Both select the default format through DEBUG_NONE, with the argument as the level.
  case option_code("-g"):
  case option_code("-gwren"):
    set_debug_level(DEBUG_NONE, arg, opts, opts_set);
    break;
  case option_code("-gvms"):
    set_debug_level(DEBUG_VMS, arg, opts, opts_set);
    break;
  case option_code("-gctf"):
    set_debug_level(DEBUG_CTF, arg, opts, opts_set);
    // CTF needs the debug information of level 2.
    if (opts->debug_info_level <= 1 && opts->ctf_debug_info_level > 0)
      opts->debug_info_level = 2;
    break;
  case option_code("-gbtf"):
    set_debug_level(DEBUG_BTF, arg, opts, opts_set);
    if (opts->debug_info_level <= 1)
      opts->debug_info_level = 2;
    break;
  case option_code("-gdwarf"):
    // "-gdwarf" with a text after it is refused as ambiguous. Bare "-gdwarf" reuses the current
    // version, which selects DWARF at the default level.
    if (arg != nullptr && *arg != '\0')
      error_at_input("%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for DWARF "
                     "version or %<-gdwarf%> %<-g%s%> for debug level",
                     arg, arg, arg);
    else
      set_dwarf_version(opts->dwarf_version, opts, opts_set);
    break;
  case option_code("-gdwarf-"):
    set_dwarf_version(value, opts, opts_set);
    break;

  case option_code("--help="):
    // A null argument is saved as an empty request, and the run exits once options are handled.
    state.help_requests.emplace_back(arg != nullptr ? arg : "");
    state.exit_after_options = true;
    break;

  // Diagnostic settings of the compiler propers' common options.
  case option_code("-Werror"):
    engine_set_warnings_as_errors(engine, value != 0);
    break;
  case option_code("-Werror="):
    enable_warning_as_error(arg, value != 0, lang_mask, engine);
    break;
  case option_code("-Wfatal-errors"):
    engine_set_fatal_errors(engine, value != 0);
    break;
  case option_code("-fmax-errors="):
    // The variable, not the value: a value too big for it was refused.
    engine_set_max_errors(engine, static_cast<unsigned>(opts->flag_max_errors));
    break;
  case option_code("-w"):
    engine_set_inhibit_warnings(engine, value != 0);
    break;
  case option_code("-d"):
    // Debugging letters; H makes errors abort, for a core dump.
    for (const char* p = arg; p != nullptr && *p != '\0'; ++p)
      if (*p == 'H')
        engine.abort_on_error = true;
    break;

  // The driver acts on these itself.
  case option_code("--help"):
  case option_code("--target-help"):
  case option_code("--version"):
  case option_code("--completion="):
  case option_code("-fuse-ld=flint"):
  case option_code("-fuse-ld=lld"):
  case option_code("-fuse-ld=mold"):
  case option_code("-fuse-ld=quill"):
  case option_code("-foffload-options="):
  case option_code("-fmultiflags"):
  case option_code("-gz"):
  case option_code("-gz="):
  // Expanded while decoding; a generated one has nothing left to do.
  case option_code("-fdiagnostics-plain-output"):
    break;

  default:
    // Everything else only sets its variable, which it must have.
    VELK_ASSERT(has_variable(option_table[code]));
    break;
  }
  return true;
}

// Accepts every option, after asserting that it runs on the global engine with no diagnostic kind
// given.
bool target_handle_option(option_values*, option_values_set*,
                          const decoded_option&, std::uint32_t,
                          diagnostic_kind kind, const option_handlers&,
                          diagnostic_engine& engine) {
  VELK_ASSERT(&engine == &global_engine && kind == kind_unspecified);
  return true;
}

} // namespace velk
