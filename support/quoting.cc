#include "support/quoting.h"

#include "support/printable.h"
#include "support/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace velk {

namespace {

// A backslash before every character of `text` for which `special` holds.
// The runs between such characters go in at once.
template <typename Special>
void append_escaped(std::string& out, std::string_view text, Special special) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (special(text[i])) {
      out.append(text.substr(run, i - run));
      out += '\\';
      run = i;
    }
  }
  out.append(text.substr(run));
}

// The characters a spec reads specially, by their byte: one load a
// character rather than six comparisons (spec-function results of path
// names and options pass through here).
constexpr std::array<bool, 256> spec_special_chars = [] {
  std::array<bool, 256> special{};
  for (unsigned char c : {' ', '\t', '\n', '|', '%', '\\'})
    special[c] = true;
  return special;
}();

bool is_spec_special(char c) {
  return spec_special_chars[static_cast<unsigned char>(c)];
}

// How a JSON string of one reader writes what may not pass raw.
struct json_rules {
  bool escape_delete;         // DEL as \u007f
  bool replace_invalid_bytes; // U+FFFD, else the character of that number
};

void append_json_string(std::string& out, std::string_view text,
                        json_rules rules) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of plain printable ASCII go in at once.
    std::size_t plain = i;
    while (plain < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' ||
          (c == 0x7f && rules.escape_delete))
        break;
      ++plain;
    }
    out.append(text, i, plain - i);
    i = plain;
    if (i == text.size())
      break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const utf8_char u = decode_utf8(std::span<const unsigned char>(
          reinterpret_cast<const unsigned char*>(text.data() + i),
          text.size() - i));
      if (u.length > 0) {
        out.append(text, i, u.length);
        i += u.length;
        continue;
      }
      if (rules.replace_invalid_bytes) {
        out += "\\ufffd";
      } else {
        // A lone low surrogate of its own number, which no valid UTF-8
        // text can hold: read back, it gives this byte again.
        const char escape[6] = {'\\', 'u', 'd', 'c', hex[c >> 4], hex[c & 15]};
        out.append(escape, 6);
      }
      ++i;
      continue;
    }
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(escape, 6);
      break;
    }
    }
    ++i;
  }
  out += '"';
}

} // namespace

// In double quotes, with a backslash before each character that keeps its
// meaning inside them: "\"", "\\", "$", and the backtick, which would run a
// command when the line is pasted into a shell.
namespace {

// The characters a backslash goes before inside double quotes.
bool keeps_meaning_in_double_quotes(char c) {
  return c == '"' || c == '\\' || c == '$' || c == '`';
}

// Whether `text` holds one of them: sixteen bytes at a time as one vector
// (most words quoted hold none), the rest byte by byte.
bool any_keeps_meaning_in_double_quotes(std::string_view text) {
  using bytes16 = unsigned char __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    bytes16 v;
    std::memcpy(&v, text.data() + i, sizeof v);
    const auto found = (v == '"') | (v == '\\') | (v == '$') | (v == '`');
    std::uint64_t halves[2];
    static_assert(sizeof found == sizeof halves);
    std::memcpy(halves, &found, sizeof halves);
    if ((halves[0] | halves[1]) != 0)
      return true;
  }
  return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                     keeps_meaning_in_double_quotes);
}

} // namespace

void quoting_detail::append_double_quoted(std::string& out,
                                          std::string_view text) {
  out += '"';
  if (any_keeps_meaning_in_double_quotes(text))
    append_escaped(out, text, keeps_meaning_in_double_quotes);
  else
    out += text;
  out += '"';
}

void append_time_report_argument(std::string& out, std::string_view word) {
  out += ' ';
  if (word.find_first_of("\"\\$` \t\n\v\f\r") == std::string_view::npos)
    out += word;
  else
    quoting_detail::append_double_quoted(out, word);
}

std::string as_options_word(std::string_view arg) {
  std::string out;
  out.reserve(arg.size() + 2);
  out += '\'';
  out += arg;
  out += '\'';
  return out;
}

std::string loomer_path_text(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 4);
  append_escaped(out, path, [](char c) { return is_blank(c); });
  return out;
}

std::string escape_spec_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_escaped_spec_text(out, text);
  return out;
}

void append_escaped_spec_text(std::string& out, std::string_view text) {
  append_escaped(out, text, [](char c) { return is_spec_special(c); });
}

std::string quote_spec_word(std::string_view text) {
  if (text.empty())
    return "%\"";
  return escape_spec_text(text);
}

std::string escape_every_spec_character(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    out += '\\';
    out += c;
  }
  return out;
}

void append_response_file_argument(std::string& out, std::string_view arg) {
  if (arg.empty()) {
    out += "\"\"";
    return;
  }
  for (char c : arg) {
    if (is_space(c) || c == '\\' || c == '\'' || c == '"')
      out += '\\';
    out += c;
  }
}

void append_diagnostics_json_string(std::string& out, std::string_view text) {
  append_json_string(out, text,
                     {.escape_delete = true, .replace_invalid_bytes = true});
}

void append_compile_commands_json_string(std::string& out,
                                         std::string_view text) {
  append_json_string(out, text,
                     {.escape_delete = false, .replace_invalid_bytes = false});
}

} // namespace velk
