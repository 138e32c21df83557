// Every rule by which velk writes a text for some reader to take back
// unchanged, one function per reader, named for it.  Each rule is what its
// reader undoes, no more: the readers differ, so the rules do too.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velk {

// -v and -###: one argument of an echoed command, after a blank.  With
// `quote` (-###) an argument that is not made only of letters, digits and
// "_/-." goes in double quotes, with a backslash before each character that
// keeps its meaning inside them ("\"", "\\", "$" and the backtick, which
// would run a command when the line is pasted into a shell).  Either way
// an empty argument shows as "".
void append_echoed_argument(std::string& out, std::string_view arg, bool quote);

// The -time= report: one word of a command, after a blank; in double quotes
// as above when a shell would split or expand it (white space or a
// character special inside double quotes).
void append_time_report_argument(std::string& out, std::string_view word);

// SHEAF_VELK_OPTIONS: a switch name or argument in single quotes, a quote
// inside written '\''.  The value holds every switch of the run and is
// made again for every command, so it is written in place: the length
// first, then the text at `out`, after `lead` (a prefix needing no
// escapes, such as the switch's dash); returns the end.
inline std::size_t sheaf_velk_options_quoted_length(std::string_view text);
inline char* put_sheaf_velk_options_quoted(char* out, std::string_view lead,
                                           std::string_view text);

// SHEAF_AS_OPTIONS: an assembler argument in single quotes, as the
// assembler's reader expects; quotes inside are not escaped.
std::string as_options_word(std::string_view arg);

// SHEAF_LOOMER: the path of the link-time-optimisation wrapper with a
// backslash before each blank and tab.
std::string loomer_path_text(std::string_view path);

// Spec texts: `text` made literal for the spec interpreter, a backslash
// before each blank, tab, newline, "|", "%" and "\".
std::string escape_spec_text(std::string_view text);
// The same appended to `out`.
void append_escaped_spec_text(std::string& out, std::string_view text);
// The same as one word of a spec: the empty text becomes %" (an explicit
// empty argument), which escaping alone would lose.
std::string quote_spec_word(std::string_view text);
// The value of an environment variable as the %:getenv spec function gives
// it: a backslash before every character, so that nothing in it means
// anything to the interpreter.
std::string escape_every_spec_character(std::string_view text);

// Response files (@file): one argument, white space, backslashes and quotes
// preceded by a backslash, the empty argument written as "".  The reader is
// split_arguments (support/argument_files.h).
void append_response_file_argument(std::string& out, std::string_view arg);

// JSON strings, quotes included: a quotation mark or backslash after a
// backslash, newline, tab and carriage return as \n, \t and \r, other
// control characters as \u00XX, valid UTF-8 as it is.  The two readers
// differ on what must not pass raw.
//
// Machine-readable diagnostics, which may be shown on a terminal: DEL is
// escaped too, and a byte that is not part of valid UTF-8 becomes U+FFFD
// ("\ufffd").
void append_diagnostics_json_string(std::string& out, std::string_view text);
// The compilation database: a byte 0xXX that is not part of valid UTF-8
// becomes the lone low surrogate U+DCXX ("\udcff"), which no valid UTF-8
// text holds, so every name is written one way and reads back as it was
// (json_string_value in support/json_reader.h; python's "surrogateescape"
// does the same); DEL passes.
void append_compile_commands_json_string(std::string& out,
                                         std::string_view text);

// The rules on the path of every run are defined here, to be inlined
// where the driver writes them for each argument of each command.

namespace quoting_detail {

// The characters a shell takes as they are, as a table: every character of
// every argument echoed is looked up.
inline constexpr std::array<bool, 256> plain_chars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') || c == '_' || c == '/' || c == '-' ||
               c == '.';
  return table;
}();

void append_double_quoted(std::string& out, std::string_view text);

} // namespace quoting_detail

// True when each of the eight bytes of `word` is in plain_chars, tested on
// all eight at once.
constexpr bool all_plain_chars(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t high_bits = ones * 0x80;
  if ((word & high_bits) != 0)
    return false;
  // With every high bit clear, adding 0x80 - lo to a byte sets its high bit
  // exactly when the byte is at least lo, adding 0x7f - hi exactly when it
  // is above hi; no byte carries into the next.
  const auto in_range = [](std::uint64_t w, std::uint64_t lo,
                           std::uint64_t hi) {
    return (w + ones * (0x80 - lo)) & ~(w + ones * (0x7f - hi)) & high_bits;
  };
  // "-", "." and "/" come just before the digits; setting bit 0x20 turns
  // the capital letters into small ones and nothing else into a letter.
  const std::uint64_t punct_digits = in_range(word, '-', '9');
  const std::uint64_t letters = in_range(word | ones * 0x20, 'a', 'z');
  // A byte equal to "_" leaves 0 in `others`, the one value to which adding
  // 0x7f leaves the high bit clear.
  const std::uint64_t others = word ^ (ones * '_');
  const std::uint64_t underscores = ~(others + ones * 0x7f) & high_bits;
  return (punct_digits | letters | underscores) == high_bits;
}

// True when each of the sixteen bytes at `p` is in plain_chars, tested as
// one vector.
[[gnu::always_inline]] inline bool all_plain_chars16(const char* p) {
  using bytes16 = unsigned char __attribute__((vector_size(16)));
  bytes16 v;
  std::memcpy(&v, p, sizeof v);
  // Unsigned differences: below the start of a range wraps to a large value.
  const auto plain =
      ((v - '-') <= '9' - '-') | (((v | 0x20) - 'a') <= 'z' - 'a') | (v == '_');
  std::uint64_t halves[2];
  static_assert(sizeof plain == sizeof halves);
  std::memcpy(halves, &plain, sizeof halves);
  return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

// True when every byte of `text` is in plain_chars: sixteen or eight at a
// time (the last block overlapping the ones before), short texts byte by
// byte.
[[gnu::always_inline]] inline bool all_plain_chars(std::string_view text) {
  const std::size_t size = text.size();
  if (size >= 16) {
    for (std::size_t i = 0; i + 16 < size; i += 16)
      if (!all_plain_chars16(text.data() + i))
        return false;
    return all_plain_chars16(text.data() + size - 16);
  }
  if (size >= 8) {
    std::uint64_t first, last;
    std::memcpy(&first, text.data(), sizeof first);
    std::memcpy(&last, text.data() + size - 8, sizeof last);
    return all_plain_chars(first) && all_plain_chars(last);
  }
  bool plain = true;
  for (char c : text)
    plain &= quoting_detail::plain_chars[static_cast<unsigned char>(c)];
  return plain;
}

// Always inlined: it runs for every argument of every command shown.
[[gnu::always_inline]] inline void
append_echoed_argument(std::string& out, std::string_view arg, bool quote) {
  out += ' ';
  if (arg.empty()) {
    out += "\"\"";
    return;
  }
  if (!quote || all_plain_chars(arg)) {
    out += arg;
    return;
  }
  quoting_detail::append_double_quoted(out, arg);
}

inline std::size_t sheaf_velk_options_quoted_length(std::string_view text) {
  return text.size() + 2 +
         3 * static_cast<std::size_t>(
                 std::count(text.begin(), text.end(), '\''));
}

inline char* put_sheaf_velk_options_quoted(char* out, std::string_view lead,
                                           std::string_view text) {
  *out++ = '\'';
  out = std::copy(lead.begin(), lead.end(), out);
  // Short texts go by character; in longer ones the pieces between quotes
  // are found and copied by the library.
  if (text.size() < 16) {
    for (char c : text) {
      if (c == '\'')
        out = std::copy_n("'\\''", 4, out);
      else
        *out++ = c;
    }
  } else {
    for (;;) {
      const std::size_t quote = text.find('\'');
      const std::string_view piece = text.substr(0, quote);
      out = std::copy(piece.begin(), piece.end(), out);
      if (quote == std::string_view::npos)
        break;
      out = std::copy_n("'\\''", 4, out);
      text.remove_prefix(quote + 1);
    }
  }
  *out++ = '\'';
  return out;
}

} // namespace velk
