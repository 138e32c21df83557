// The reading of spec texts: the characters of the language, the atoms of
// brace conditions, where a brace body ends, spec-function calls, and the
// switch names a text tests.  The interpreter, the validation of switches
// and the tables the build computes for the built-in texts all read the
// language through these functions, so they cannot disagree on it.
//
// Nothing here reports: a malformed text is answered with a `scan_error`,
// which the interpreter turns into its fatal errors.  The build runs this
// code on its own (specs/gen_spec_tables.cc), before the rest of the
// library exists.
#pragma once

#include "support/text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velk {

inline constexpr int end_of_text = -1;

constexpr bool is_alnum(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

// The characters of an atom's word (a switch name, a suffix or a language),
// besides "\\"-escaped ones.  A table: the word is read for every atom the
// specs test.
inline constexpr std::array<bool, 256> atom_chars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] = is_alnum(c) || c == '_' || c == '-' ||
                                         c == '+' || c == '=' || c == ',' ||
                                         c == '.' || c == '@';
  return table;
}();

constexpr bool is_atom_char(int c) {
  return c >= 0 && c < 256 && atom_chars[static_cast<std::size_t>(c)];
}

// The characters that are text of the argument in progress and nothing
// else: all but a newline, "|", a blank, a tab, "\\" and "%".
inline constexpr std::array<bool, 256> ordinary_chars = [] {
  std::array<bool, 256> table{};
  table.fill(true);
  for (unsigned char c : {'\n', '|', ' ', '\t', '\\', '%'})
    table[c] = false;
  return table;
}();

// Reading position in a spec text; characters past the end read as
// end_of_text.
struct cursor {
  std::string_view text;
  std::size_t pos = 0;

  int peek(std::size_t ahead = 0) const {
    return pos + ahead < text.size()
               ? static_cast<unsigned char>(text[pos + ahead])
               : end_of_text;
  }
  bool at_end() const { return pos >= text.size(); }
  void skip_blanks() {
    while (is_blank(peek()))
      ++pos;
  }
  // Steps over the characters `admitted` marks, in one tight loop.
  void skip_run(const std::array<bool, 256>& admitted) {
    const char* const chars = text.data();
    const std::size_t size = text.size();
    std::size_t i = pos;
    while (i < size && admitted[static_cast<unsigned char>(chars[i])])
      ++i;
    pos = std::max(pos, i);
  }
  // Steps up to the next `stop` character or the end of the text.
  void skip_to(char stop) {
    while (!at_end() && text[pos] != stop)
      ++pos;
  }
};

// What is wrong with a text where reading stopped.
enum class scan_error : std::uint8_t {
  none,
  ends_in_escape,               // a "\\" ends the text inside an atom
  no_function_arguments,        // "%:name" ends the text before "("
  malformed_function_name,      // "%:name" is followed by another character
  malformed_function_arguments, // no ")" closes the arguments
};

// A call "%:name(arguments)": views into the text it was read from.
struct spec_function_call {
  std::string_view name;
  std::string_view arguments;
};

// Where the ")" matching the "(" of a "%:name(", or the "}" matching the
// "{" of a "%{", lies, for a reader that has found them all once (so that
// a construct nested n deep is not counted again by each of the n around
// it): a pointer into the same text, or nullptr when none balances it.
class bracket_matcher {
public:
  virtual const char* closing(const char* open) = 0;

protected:
  ~bracket_matcher() = default;
};

// Reads the call at `c` (right after "%:"): the name (letters, digits, "-"
// and "_"), "(", and the arguments up to the ")" that matches it, nested
// parentheses counted (or looked up in `matcher`).  `c` ends after the
// ")", or where the error is.
scan_error read_spec_function_call(cursor& c, spec_function_call& call,
                                   bracket_matcher* matcher = nullptr);

// One atom of a brace condition.
struct brace_atom {
  bool negated = false;       // "!"
  bool is_function = false;   // "%:name(args)", in `call`
  bool suffix_test = false;   // ".word"
  bool language_test = false; // ",word"
  bool starred = false;       // "word*"
  // The word as written when it holds no "\\", else `unescaped`.  Empty
  // for a spec function.
  std::string_view word;
  std::string unescaped;
  spec_function_call call;
};

// Reads the atom at `c` (after "%{", or after the "|", "&" or ";" that
// ends the one before), with the blanks around it; `c` ends at the
// character after them, which joins or ends atoms.  `atom`'s buffers are
// reused from one atom to the next.  Inlined: the interpreter reads an atom
// for every condition it tests, and the cursor then stays in registers.
[[gnu::always_inline]] inline scan_error
read_brace_atom(cursor& c, brace_atom& atom,
                bracket_matcher* matcher = nullptr) {
  atom.negated = false;
  atom.is_function = false;
  atom.suffix_test = false;
  atom.language_test = false;
  atom.starred = false;
  atom.word = {};
  c.skip_blanks();
  if (c.peek() == '!') {
    atom.negated = true;
    ++c.pos;
    c.skip_blanks();
  }
  if (c.peek() == '%' && c.peek(1) == ':') {
    c.pos += 2;
    atom.is_function = true;
    if (scan_error error = read_spec_function_call(c, atom.call, matcher);
        error != scan_error::none)
      return error;
  } else {
    if (c.peek() == '.') {
      atom.suffix_test = true;
      ++c.pos;
    } else if (c.peek() == ',') {
      atom.language_test = true;
      ++c.pos;
    }
    const std::size_t start = c.pos;
    // Most words hold no "\\": their characters are stepped over at once,
    // and the loop below only sees what ends them.
    c.skip_run(atom_chars);
    bool escaped = false;
    for (;;) {
      const int ch = c.peek();
      if (ch == '\\') {
        if (c.peek(1) == end_of_text)
          return scan_error::ends_in_escape;
        if (!escaped)
          atom.unescaped.assign(c.text.substr(start, c.pos - start));
        escaped = true;
        atom.unescaped += c.text[c.pos + 1];
        c.pos += 2;
      } else if (is_atom_char(ch)) {
        if (escaped)
          atom.unescaped += static_cast<char>(ch);
        ++c.pos;
      } else {
        break;
      }
    }
    atom.word = escaped ? std::string_view(atom.unescaped)
                        : c.text.substr(start, c.pos - start);
    if (c.peek() == '*') {
      atom.starred = true;
      ++c.pos;
    }
  }
  c.skip_blanks();
  return scan_error::none;
}

// The switch pattern of "%<S" or "%>S" at `c`: up to the next blank, tab or
// end of text; a final "*" makes it a prefix.
struct hide_pattern {
  std::string_view prefix_or_name;
  bool starred = false;
};
hide_pattern read_hide_pattern(cursor& c);

// Reads the brace body that starts at `start` of `text` (right after its
// ":") up to the ";" or "}" at its own level: the place of that character,
// or none when the text ends first.  `has_star` tells whether the body
// holds %* at its own level.
std::optional<std::size_t> brace_body_end(std::string_view text,
                                          std::size_t start, bool& has_star,
                                          bracket_matcher* matcher = nullptr);

// The switch atoms `text` names, as the validation of switches reads them:
// at every "%{", "%<", "%W{" and "%@{", each atom that is neither a suffix
// nor a language test nor a spec function, with those inside brace bodies
// and inside the arguments of spec functions in conditions, in text order.
// `found(context, word, starred)` is called for each.
using switch_atom_sink = void (*)(void* context, std::string_view word,
                                  bool starred);
void scan_switch_atoms(std::string_view text, switch_atom_sink found,
                       void* context);

template <typename Function>
void for_each_switch_atom(std::string_view text, Function&& found) {
  // A text without "%" (a "@language" row, a file name) names none.
  if (text.find('%') == std::string_view::npos)
    return;
  using stored = std::remove_reference_t<Function>;
  scan_switch_atoms(
      text,
      [](void* context, std::string_view word, bool starred) {
        (*static_cast<stored*>(context))(word, starred);
      },
      const_cast<void*>(static_cast<const void*>(&found)));
}

// The switch atoms of `text` as (word, starred) pairs.
std::vector<std::pair<std::string, bool>> switch_atoms(std::string_view text);

} // namespace velk
