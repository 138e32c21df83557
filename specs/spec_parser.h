// The parsed form of spec texts: each text is read once into flat arrays of
// operations that the interpreter walks without reading characters again.
// The built-in texts are parsed when the program is built (the build runs
// this code in specs/gen_spec_tables.cc and writes the arrays as constant
// data); any other text (a spec file's, a spec function's result) is
// parsed when it is first run, by the same code into the same form.
//
// All references are 32-bit offsets into the arrays and into the text the
// form was read from, never pointers, so that the built-in form needs no
// relocation.  Nothing here reports: where reading a text fails, the form
// holds an operation that reports it when (and only if) the interpreter
// comes to it, so a malformed text fails when it runs, at the place it
// fails, and not before.
#pragma once

#include "specs/spec_scanner.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// Specs nest through %(name), braces and spec-function results; a spec that
// names itself would otherwise recurse until the stack runs out.  Parsing
// stops at this depth too: a part nested deeper can never run.
inline constexpr int max_spec_nesting_depth = 200;

enum class spec_op_kind : std::uint8_t {
  // Plain text.
  literal, // text [a, a + b) goes into the argument in progress
  newline, // ends the command group
  pipe,    // "|"
  blank,   // a blank or tab: ends the word
  // Escapes whose letter (`letter`) is all they need.
  word_mark,  // %% %" %d %s %T %w %O %M %R: marks or bits of the word
  file_names, // %b %B %i %o %D %I %V: names of inputs, outputs, directories
  collected,  // %X %Y %Z: the options collected for a program
  // Spec expansions.
  named_spec,    // %(name): the name is text [a, a + b); x: the built-in
                 // spec's id + 1 when the build found the name among them
                 // (see gen_spec_tables.cc), else 0
  letter_spec,   // %1 %2 %A %a %E %G %L %l %S %C
  function_call, // %:name(args): name text [a, a + b), arguments sequence x
  // Switches and the brace constructs.
  braces, // %{ %@{ %W{ (letter "{", "@", "W"): steps [a, a + b), the
          // construct starts at x (right after its "{")
  hide,   // %< %> (letter): pattern text [a, a + b), flag op_starred
  star,   // %*; flag op_end_word: a blank follows (end of a body)
  suffix, // %.SUFFIX: text [a, a + b)
  // File names: %g %u %U %j %| %m (letter), the suffix text [a, a + b);
  // flag op_object_suffix: "%O" follows it; x: the character after that
  // "%O" when it continues the suffix (a fault), else 0.
  temporary_name,
  linker_option, // %x{option}: text [a, a + b)
  // Messages.
  error_message,  // %e: text [a, a + b)
  notice,         // %n: text [a, a + b); op_end_word: a newline follows
  unknown_escape, // "%" and `letter`, which no escape has
  // Faults of the text, reported when reached.
  ends_in_percent,   // a "%" ends the text
  missing_brace,     // %@ %W %x (letter) without "{"; x: the character or 0
  unclosed_option,   // %x{ without "}"
  bad_function_call, // x: the scan_error
};

inline constexpr std::uint8_t op_starred = 1;
inline constexpr std::uint8_t op_end_word = 2;
inline constexpr std::uint8_t op_object_suffix = 4;

struct spec_op {
  spec_op_kind kind;
  char letter;
  std::uint8_t flags;
  std::uint32_t a, b, x;
  // braces: when not 0, the construct's atoms all test switches (maybe
  // negated; no spec function, suffix or language), and this is the set of
  // their switch keys (switch_key_bit).  When no switch of the command line
  // has one of them, no atom names a switch: the construct then reads
  // without a fault and runs body `quiet_body` - 1 (none when 0), which
  // has no %*.  0 for every other operation.
  std::uint64_t atom_keys = 0;
  std::uint32_t quiet_body = 0;
};

// A switch name, or an atom, is known by hashed keys, each a bit of a set:
// its first character, in the low half, and its first two characters (the
// first alone for a name of one), in the high half.  A starred atom of one
// character, or one that can name -D or -U with a separate argument, has
// the first key; any other the second.  A switch that an atom can match
// has the atom's key; keys shared by chance say only that they may match.
constexpr std::uint64_t switch_key_bit(char first) {
  return std::uint64_t{1} << ((static_cast<unsigned char>(first) *
                               std::uint32_t{0x9E3779B1}) >>
                              27);
}
constexpr std::uint64_t switch_key_bit(char first, char second) {
  const std::uint32_t pair =
      static_cast<std::uint32_t>(static_cast<unsigned char>(first) << 8 |
                                 static_cast<unsigned char>(second));
  return std::uint64_t{1} << (32 + ((pair * std::uint32_t{0x9E3779B1}) >> 27));
}
// Both keys of switch name `name` (not empty).
constexpr std::uint64_t switch_name_keys(std::string_view name) {
  return switch_key_bit(name[0]) |
         switch_key_bit(name[0], name.size() > 1 ? name[1] : '\0');
}
// The key of an atom (not empty) that names switches beginning with `word`
// when `starred`, else a switch named `word`.
constexpr std::uint64_t switch_atom_key(std::string_view word, bool starred) {
  if ((word.size() == 1 && starred) || word[0] == 'D' || word[0] == 'U')
    return switch_key_bit(word[0]);
  return switch_key_bit(word[0], word.size() > 1 ? word[1] : '\0');
}

// One step of reading a brace construct, in the order the interpreter
// reads them: an atom with the character after it, the body after a ":",
// or the fault that stops the reading.
enum class brace_step_kind : std::uint8_t { atom, body, fault };

inline constexpr std::uint8_t atom_negated = 1;
inline constexpr std::uint8_t atom_function = 2;
inline constexpr std::uint8_t atom_suffix = 4;
inline constexpr std::uint8_t atom_language = 8;
inline constexpr std::uint8_t atom_starred = 16;
inline constexpr std::uint8_t atom_word_in_pool = 32; // word unescaped
inline constexpr std::uint8_t body_has_star = 1;
inline constexpr std::uint8_t body_unterminated = 2;

struct brace_step {
  brace_step_kind kind;
  std::uint8_t flags;
  // atom: the character after it ("&", "|", ":", "}", another, or
  // end_of_text); body: the ";" or "}" ending it; fault: the scan_error.
  std::int16_t next;
  // atom and body: the place of `next`; fault: where reading stopped.
  std::uint32_t at;
  // atom: the word (in the text or, flagged, in the word pool) or the spec
  // function's name; body: where it starts.
  std::uint32_t word_offset, word_length;
  // atom: the sequence of a spec function's arguments; body: its sequence.
  std::uint32_t sequence;
};

// A text the interpreter runs as a whole (do_spec_1): a top-level text, a
// brace body without its trailing blanks, the arguments of a spec function.
// A sequence nested too deeply to run holds no operations.
struct spec_sequence {
  std::uint32_t text_offset, text_length;
  std::uint32_t first_op, op_count;
};

// A view of a parsed form: the arrays and the text its offsets are in.
struct spec_program {
  const char* text;
  const char* words; // the unescaped words of atoms
  const spec_op* ops;
  const brace_step* steps;
  const spec_sequence* sequences;

  std::string_view text_of(const spec_sequence& s) const {
    return {text + s.text_offset, s.text_length};
  }
};

// The arrays of a parsed form being built, or of one parsed at run time.
struct spec_form {
  std::string words;
  std::vector<spec_op> ops;
  std::vector<brace_step> steps;
  std::vector<spec_sequence> sequences;
};

// Parses text [begin, end) of `text` as a sequence of its own, adding it
// (and the sequences nested in it) to `form`; offsets are from the start
// of `text`.  Returns the index of its sequence.
std::uint32_t parse_spec_sequence(std::string_view text, std::size_t begin,
                                  std::size_t end, spec_form& form);

// A text parsed at run time, holding a copy of the text.
class parsed_spec {
public:
  explicit parsed_spec(std::string_view text);
  parsed_spec(const parsed_spec&) = delete;
  parsed_spec& operator=(const parsed_spec&) = delete;

  spec_program program() const {
    return {text_.data(), form_.words.data(), form_.ops.data(),
            form_.steps.data(), form_.sequences.data()};
  }
  std::uint32_t root() const { return root_; }
  std::string_view text() const { return text_; }

private:
  std::string text_;
  spec_form form_;
  std::uint32_t root_ = 0;
};

} // namespace velk
