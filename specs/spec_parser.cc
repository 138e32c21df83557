/*
 * Reads a spec text into the flat arrays of a spec_form. parse_spec_sequence makes a parser over
 * the whole text, and sequence reads one part of it with read_ops, then appends a spec_sequence
 * record and that part's operations. Function arguments and brace bodies recurse into sequence at
 * depth + 1 while the outer part is still being read, so nested sequences and their operations are
 * stored before the enclosing one, and the root gets the highest index. Brace constructs become
 * brace_step runs via read_braces, and find_quiet_outcome precomputes how a plain "%{" construct
 * runs when no switch matches. The parser is also the bracket_matcher for the scanner: closing
 * answers from bracket tables built once over the whole text and shared by every nested read.
 */
#include "specs/spec_parser.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace velk {

namespace {

// Keeps the low 32 bits, because the form stores every offset and count as std::uint32_t.
std::uint32_t u32(std::size_t value) {
  return static_cast<std::uint32_t>(value);
}

// Holds the whole text and the form being filled; the bracket tables are built lazily on the first
// closing request and reused by every nested sequence.
class parser final : public bracket_matcher {
public:
  // Only a view and a reference are kept, so both the text and the form must outlive the parser.
  parser(std::string_view text, spec_form& form) : text_(text), form_(form) {}

  std::uint32_t sequence(std::size_t begin, std::size_t end, int depth);

private:
  // Reads the operations of the sequence at `c` (text [base, ...) of the
  // whole) into `ops`, up to its end or a fault that ends the reading.
  void read_ops(cursor& c, std::size_t base, std::vector<spec_op>& ops,
                int depth);
  // Reads the brace construct at `c` (right after its "{") into `steps`;
  // false when the reading stops at a fault, whatever the switches are.
  bool read_braces(cursor& c, std::size_t base, std::vector<brace_step>& steps,
                   int depth);
  // Sets spec_op::atom_keys and quiet_body of `braces`, the construct
  // read (whole) into `steps`.
  void find_quiet_outcome(const std::vector<brace_step>& steps,
                          spec_op& braces) const;

  // The "}" matching the "{" of the "%{" at `open` (an offset in the
  // whole text), or none when no "}" balances it.
  std::optional<std::size_t> construct_close(std::size_t open);

  // The ")" matching the "(" of a "%:name(", or the "}" matching the "{"
  // of a "%{", at `open`, from tables of the whole text made on the first
  // request, so that nested constructs are read once.
  const char* closing(const char* open) override;

  std::string_view text_;
  spec_form& form_;
  // Each "(" that directly follows "%:name", paired with its ")", sorted by the "(" offset.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> call_parens_;
  // Set before the table is built, so the whole-text scan runs at most once per parser.
  bool parens_found_ = false;
  // The "{" of each "%{" and its matching "}", in text order; found on
  // the first request, for the whole text.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> construct_braces_;
  // Guards construct_braces_ the same way parens_found_ guards call_parens_.
  bool braces_found_ = false;
};

namespace {

using char_pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The places of each `open` character of `text` and of the `close` that
// balances it (every one counts, escaped or not), for the pairs whose
// opening place `wanted` accepts, sorted by that place.
template <typename Wanted>
char_pairs balanced_pairs(std::string_view text, char open, char close,
                          Wanted wanted) {
  // Stack-based matching: every `open` is pushed and every `close` pops the innermost one, even
  // when `wanted` rejects that pair, so unwanted brackets still take part in the balancing. A
  // close with an empty stack is ignored, and opens left on the stack get no pair.
  char_pairs pairs;
  std::vector<std::uint32_t> opens;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == open) {
      opens.push_back(u32(i));
    } else if (text[i] == close && !opens.empty()) {
      const std::uint32_t o = opens.back();
      opens.pop_back();
      // Example with "%{a{b}}": the "}" at 5 pops the "{" at 3, which is rejected because text[2]
      // is "a"; the "}" at 6 pops the "{" at 1, which is kept because text[0] is "%", giving the
      // pair (1, 6).
      if (wanted(o))
        pairs.emplace_back(o, u32(i));
    }
  }
  // Pairs are produced in the order of their closing character, so inner pairs come first; sorting
  // by the opening place lets paired_close use a binary search.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// The closing place paired with the opening place `at`, if it has one.
std::optional<std::size_t> paired_close(const char_pairs& pairs,
                                        std::size_t at) {
  // Because the second member is never below 0, {at, 0} finds the first pair whose opening place
  // is at least `at`. An opening place appears at most once, so one equality test settles the
  // lookup.
  const auto it =
      std::lower_bound(pairs.begin(), pairs.end(),
                       std::pair<std::uint32_t, std::uint32_t>{u32(at), 0});
  if (it == pairs.end() || it->first != at)
    return std::nullopt;
  return it->second;
}

} // namespace

const char* parser::closing(const char* open) {
  // Cursors read substrings of text_, so `open` points into text_ and the difference is its offset
  // in the whole text.
  const auto at = static_cast<std::size_t>(open - text_.data());
  // A "{" is looked up among construct braces; any other character is treated as the "(" of a spec
  // function call.
  if (*open == '{') {
    const std::optional<std::size_t> close = construct_close(at);
    return close ? text_.data() + *close : nullptr;
  }
  if (!parens_found_) {
    parens_found_ = true;
    // The parentheses of a spec function: "(" right after "%:name".
    call_parens_ = balanced_pairs(text_, '(', ')', [&](std::size_t o) {
      // Walks back over the name's characters; for "%:foo(", o is 5, k stops at 2, and text_[0..1]
      // is "%:". The pair is accepted even when the name is empty, as in "%:(".
      std::size_t k = o;
      while (k > 0 && (is_alnum(text_[k - 1]) || text_[k - 1] == '-' ||
                       text_[k - 1] == '_'))
        --k;
      return k >= 2 && text_[k - 2] == '%' && text_[k - 1] == ':';
    });
  }
  const std::optional<std::size_t> close = paired_close(call_parens_, at);
  return close ? text_.data() + *close : nullptr;
}

std::optional<std::size_t> parser::construct_close(std::size_t open) {
  if (!braces_found_) {
    braces_found_ = true;
    // The braces of a construct: "{" right after "%".
    construct_braces_ = balanced_pairs(text_, '{', '}', [&](std::size_t o) {
      // Only a "{" directly preceded by "%" counts here; brace_body_end also asks closing only for
      // such braces.
      return o > 0 && text_[o - 1] == '%';
    });
  }
  return paired_close(construct_braces_, open);
}

std::uint32_t parser::sequence(std::size_t begin, std::size_t end, int depth) {
  std::vector<spec_op> ops;
  // A sequence nested deeper than any can run is kept for its text only.
  if (depth <= max_spec_nesting_depth) {
    cursor c{text_.substr(begin, end - begin), 0};
    read_ops(c, begin, ops, depth);
  }
  // The index is taken after reading, so sequences added by nested reads come before this one.
  const std::uint32_t index = u32(form_.sequences.size());
  form_.sequences.push_back(
      {u32(begin), u32(end - begin), u32(form_.ops.size()), u32(ops.size())});
  form_.ops.insert(form_.ops.end(), ops.begin(), ops.end());
  return index;
}

void parser::read_ops(cursor& c, std::size_t base, std::vector<spec_op>& ops,
                      int depth) {
  // Every operation gets kind, letter, flags and three operands a, b and x, each narrowed to 32
  // bits. Offsets passed in are already relative to the whole text.
  auto op = [&](spec_op_kind kind, char letter = 0, std::size_t a = 0,
                std::size_t b = 0, std::size_t x = 0, std::uint8_t flags = 0) {
    ops.push_back({kind, letter, flags, u32(a), u32(b), u32(x)});
  };
  // Text [start, c.pos) of the sequence, as offset and length in `text_`.
  auto span_from = [&](std::size_t start) {
    return std::pair<std::size_t, std::size_t>{base + start, c.pos - start};
  };
  // Each pass consumes one character. Plain characters emit an operation and continue; only "%"
  // falls through to the escape part below.
  while (!c.at_end()) {
    const int ch = c.peek();
    ++c.pos;
    switch (ch) {
    case '\n':
      op(spec_op_kind::newline);
      continue;
    case '|':
      op(spec_op_kind::pipe);
      continue;
    case ' ':
    case '\t':
      op(spec_op_kind::blank);
      continue;
    // For "\\n", a literal of length 1 covering the "n" is emitted and both characters are
    // consumed.
    case '\\':
      // The next character is literal; a "\" at the end stands for itself.
      if (c.at_end()) {
        op(spec_op_kind::literal, 0, base + c.pos - 1, 1);
      } else {
        op(spec_op_kind::literal, 0, base + c.pos, 1);
        ++c.pos;
      }
      continue;
    case '%':
      break;
    default: {
      const std::size_t start = c.pos - 1;
      // The literal extends over the run of characters that the table ordinary_chars accepts, so
      // one operation covers a whole stretch of text.
      c.skip_run(ordinary_chars);
      const auto [a, b] = span_from(start);
      op(spec_op_kind::literal, 0, a, b);
      continue;
    }
    }

    // A trailing "%" records its fault and stops this sequence; nothing after it exists to read.
    if (c.at_end()) {
      op(spec_op_kind::ends_in_percent);
      return;
    }
    const int escape = c.peek();
    const char letter = static_cast<char>(escape);
    ++c.pos;
    switch (escape) {
    case '%':
    case '"':
    case 'd':
    case 's':
    case 'T':
    case 'w':
    case 'O':
    case 'M':
    case 'R':
      op(spec_op_kind::word_mark, letter);
      break;
    case 'b':
    case 'B':
    case 'i':
    case 'o':
    case 'D':
    case 'I':
    case 'V':
      op(spec_op_kind::file_names, letter);
      break;
    case 'X':
    case 'Y':
    case 'Z':
      op(spec_op_kind::collected, letter);
      break;
    case '(': {
      const std::size_t start = c.pos;
      // If no ")" follows, the name runs to the end of the sequence and no closing character is
      // consumed.
      c.skip_to(')');
      const auto [a, b] = span_from(start);
      if (!c.at_end())
        ++c.pos;
      op(spec_op_kind::named_spec, letter, a, b);
      break;
    }
    case '1':
    case '2':
    case 'A':
    case 'a':
    case 'E':
    case 'G':
    case 'L':
    case 'l':
    case 'S':
    case 'C':
      op(spec_op_kind::letter_spec, letter);
      break;
    case '*':
      op(spec_op_kind::star, letter, 0, 0, 0,
         c.at_end() || c.peek() == '}' ? op_end_word : 0);
      break;
    case '.': {
      const std::size_t start = c.pos;
      // The suffix stops at a "%" or a space; a tab does not stop it.
      while (!c.at_end() && c.peek() != '%' && c.peek() != ' ')
        ++c.pos;
      const auto [a, b] = span_from(start);
      op(spec_op_kind::suffix, letter, a, b);
      break;
    }
    case ':': {
      spec_function_call call;
      // On a scan error, the error is stored in x and reading of this sequence stops, so the rest
      // of the text yields no operations.
      if (scan_error error = read_spec_function_call(c, call, this);
          error != scan_error::none) {
        op(spec_op_kind::bad_function_call, letter, 0, 0,
           static_cast<std::size_t>(error));
        return;
      }
      // The arguments view points into c.text; subtracting c.text.data() and adding base turns it
      // into an offset in the whole text.
      const std::size_t args =
          base +
          static_cast<std::size_t>(call.arguments.data() - c.text.data());
      const std::uint32_t arguments =
          sequence(args, args + call.arguments.size(), depth + 1);
      op(spec_op_kind::function_call, letter,
         base + static_cast<std::size_t>(call.name.data() - c.text.data()),
         call.name.size(), arguments);
      break;
    }
    case '<':
    case '>': {
      const hide_pattern pattern = read_hide_pattern(c);
      op(spec_op_kind::hide, letter,
         base + static_cast<std::size_t>(pattern.prefix_or_name.data() -
                                         c.text.data()),
         pattern.prefix_or_name.size(), 0, pattern.starred ? op_starred : 0);
      break;
    }
    case '@':
    case 'W':
    case 'x':
    case '{': {
      // %@, %W and %x need a "{" right after the letter. Without it, the following character (0 at
      // the end) is recorded, and reading stops.
      if (escape != '{') {
        if (c.peek() != '{') {
          op(spec_op_kind::missing_brace, letter, 0, 0,
             c.at_end() ? 0 : static_cast<std::size_t>(c.peek()));
          return;
        }
        ++c.pos;
      }
      // For %x{...}, the option text runs to the next "}", and nested braces are not counted.
      if (escape == 'x') {
        const std::size_t start = c.pos;
        c.skip_to('}');
        if (c.at_end()) {
          op(spec_op_kind::unclosed_option, letter);
          return;
        }
        const auto [a, b] = span_from(start);
        ++c.pos;
        op(spec_op_kind::linker_option, letter, a, b);
        break;
      }
      // This offset is right after the "{", matching what spec_op::x documents for braces.
      const std::size_t construct_start = base + c.pos;
      std::vector<brace_step> steps;
      const bool whole = read_braces(c, base, steps, depth);
      const std::size_t first = form_.steps.size();
      // The steps are stored even when reading stopped early, so the fault step stays available
      // for the interpreter to report when it reaches it.
      form_.steps.insert(form_.steps.end(), steps.begin(), steps.end());
      op(spec_op_kind::braces, letter, first, steps.size(), construct_start);
      // An incomplete construct ends the whole sequence, because where the text resumes is
      // unknown.
      if (!whole)
        return;
      // Only plain "%{" constructs get a quiet outcome; %@{ and %W{ keep atom_keys at 0.
      if (letter == '{')
        find_quiet_outcome(steps, ops.back());
      break;
    }
    case 'g':
    case 'u':
    case 'U':
    case 'j':
    case '|':
    case 'm': {
      const std::size_t start = c.pos;
      // Example "%gfoo%O.x": the suffix is "foo", op_object_suffix is set, "%O" is consumed, and x
      // records ".", which continues the suffix.
      while (c.peek() == '.' || is_alnum(c.peek()))
        ++c.pos;
      const auto [a, b] = span_from(start);
      std::uint8_t flags = 0;
      std::size_t fault = 0;
      if (c.peek() == '%' && c.peek(1) == 'O') {
        flags = op_object_suffix;
        c.pos += 2;
        if (c.peek() == '.' || is_alnum(c.peek()))
          fault = static_cast<std::size_t>(c.peek());
      }
      op(spec_op_kind::temporary_name, letter, a, b, fault, flags);
      break;
    }
    case 'e':
    case 'n': {
      const std::size_t start = c.pos;
      c.skip_to('\n');
      const auto [a, b] = span_from(start);
      // %e leaves the newline to be read as a newline operation. %n consumes it and marks
      // op_end_word instead.
      if (escape == 'e') {
        op(spec_op_kind::error_message, letter, a, b);
      } else {
        op(spec_op_kind::notice, letter, a, b, 0, c.at_end() ? 0 : op_end_word);
        if (!c.at_end())
          ++c.pos; // the newline
      }
      break;
    }
    default:
      // Reading continues after an unknown escape; the operation reports it only if it is run.
      op(spec_op_kind::unknown_escape, letter);
      break;
    }
  }
}

bool parser::read_braces(cursor& c, std::size_t base,
                         std::vector<brace_step>& steps, int depth) {
  brace_atom atom;
  // Becomes true after an "&"; from then on only "&" or "}" may follow an atom.
  bool ordered_set = false;
  for (;;) {   // one alternative: atoms joined by "|", then ":body"
    for (;;) { // one atom
      // A scan error adds a fault step with its error and position, then stops the construct.
      if (scan_error error = read_brace_atom(c, atom, this);
          error != scan_error::none) {
        steps.push_back({brace_step_kind::fault, 0,
                         static_cast<std::int16_t>(error), u32(base + c.pos), 0,
                         0, 0});
        return false;
      }
      const int sep = c.peek();
      brace_step step{brace_step_kind::atom,
                      0,
                      static_cast<std::int16_t>(sep),
                      u32(base + c.pos),
                      0,
                      0,
                      0};
      if (atom.negated)
        step.flags |= atom_negated;
      if (atom.suffix_test)
        step.flags |= atom_suffix;
      if (atom.language_test)
        step.flags |= atom_language;
      if (atom.starred)
        step.flags |= atom_starred;
      if (atom.is_function) {
        step.flags |= atom_function;
        step.word_offset =
            u32(base + static_cast<std::size_t>(atom.call.name.data() -
                                                c.text.data()));
        step.word_length = u32(atom.call.name.size());
        const std::size_t args =
            base + static_cast<std::size_t>(atom.call.arguments.data() -
                                            c.text.data());
        step.sequence =
            sequence(args, args + atom.call.arguments.size(), depth + 1);
      } else if (atom.word.data() == atom.unescaped.data() &&
                 !atom.word.empty()) {
        step.flags |= atom_word_in_pool;
        step.word_offset = u32(form_.words.size());
        step.word_length = u32(atom.word.size());
        form_.words += atom.word;
      } else if (!atom.word.empty()) {
        step.word_offset = u32(
            base + static_cast<std::size_t>(atom.word.data() - c.text.data()));
        step.word_length = u32(atom.word.size());
      }
      steps.push_back(step);
      // "&" or "}" after an atom means the substitution form, as in "%{a&b}"; "}" ends the
      // construct.
      if (sep == '&' || sep == '}') {
        // A substitution.
        ++c.pos;
        if (sep == '}')
          return true;
        ordered_set = true;
        continue;
      }
      // No fault step is added here; the last atom step's `next` already records the character
      // that stopped the reading.
      if (ordered_set || (sep != '|' && sep != ':'))
        return false;
      ++c.pos;
      if (sep == '|')
        continue;
      break; // ':'
    }

    const std::size_t start = c.pos;
    bool has_star = false;
    // The body ends at its own ";" or "}". Nested "%{" constructs are skipped whole through
    // closing, and has_star reports a "%*" at the body's level.
    const std::optional<std::size_t> close =
        brace_body_end(c.text, start, has_star, this);
    // Without an end, a body step flagged body_unterminated records the end of the text, and
    // reading stops.
    if (!close) {
      steps.push_back({brace_step_kind::body, body_unterminated, 0,
                       u32(base + c.text.size()), u32(base + start), 0, 0});
      return false;
    }
    c.pos = *close;
    std::size_t body_end = *close;
    // Trailing blanks are trimmed from the body's sequence: in "%{a:foo  ;b:y}", the first body
    // sequence is "foo".
    while (body_end > start && is_blank(c.text[body_end - 1]))
      --body_end;
    const std::uint32_t body =
        sequence(base + start, base + body_end, depth + 1);
    steps.push_back({brace_step_kind::body,
                     has_star ? body_has_star : std::uint8_t{0},
                     static_cast<std::int16_t>(c.peek()), u32(base + c.pos),
                     u32(base + start), 0, body});
    // A ";" starts another alternative, while a "}" ends the construct.
    ++c.pos; // the ";" or "}"
    if (c.text[c.pos - 1] == '}')
      return true;
  }
}

// Follows the interpreter's reading of the construct (handle_braces) as it
// goes when every atom tests a switch and none names a switch of the
// command line: a plain atom does not match, a negated one does.
void parser::find_quiet_outcome(const std::vector<brace_step>& steps,
                                spec_op& braces) const {
  // Any shape outside the simple case returns early with atom_keys left at 0, so the interpreter
  // falls back to its full reading.
  std::uint64_t keys = 0;
  // Stored as the body's sequence + 1, so that 0 means no body runs.
  std::uint32_t quiet_body = 0;
  bool n_way_choice = false;
  bool n_way_matched = false;
  bool ordered_set = false;
  std::size_t k = 0;
  for (;;) { // one alternative
    bool disjunct_set = false;
    bool disj_matched = false;
    bool disj_starred = true;
    bool a_must_be_last = false;
    for (;;) { // one atom
      if (k == steps.size() || steps[k].kind != brace_step_kind::atom)
        return;
      const brace_step& atom = steps[k++];
      if ((atom.flags & (atom_function | atom_suffix | atom_language)) != 0)
        return;
      const bool negated = (atom.flags & atom_negated) != 0;
      const bool starred = (atom.flags & atom_starred) != 0;
      const std::string_view word =
          (atom.flags & atom_word_in_pool) != 0
              ? std::string_view(form_.words)
                    .substr(atom.word_offset, atom.word_length)
              : text_.substr(atom.word_offset, atom.word_length);
      if (!word.empty())
        keys |= switch_atom_key(word, starred);
      if (atom.next == '&' || atom.next == '}') {
        // A substitution of plain atoms matches nothing when no switch is present, so the quiet
        // outcome runs no body.
        if (negated || word.empty() || disjunct_set || n_way_choice)
          return;
        if (atom.next == '}') {
          if (k == steps.size()) {
            braces.atom_keys = keys;
            braces.quiet_body = 0;
          }
          return;
        }
        ordered_set = true;
        continue;
      }
      if (ordered_set || (atom.next != '|' && atom.next != ':'))
        return;
      // An empty atom is taken only as a final default such as "%{a:x;:y}": it must be followed by
      // ":" in a later alternative, must not be negated or starred, and it matches only when no
      // earlier alternative did.
      if (word.empty()) {
        if (atom.next == '|' || !n_way_choice || negated || starred ||
            disj_matched)
          return;
        a_must_be_last = true;
        disj_matched = !n_way_matched;
        disj_starred = false;
      } else {
        if (!starred)
          disj_starred = false;
        // A negated atom matches when no switch is present, but only the first matching
        // alternative wins.
        if (!disj_matched && !n_way_matched && negated)
          disj_matched = true;
      }
      if (atom.next == ':')
        break;
      disjunct_set = true;
    }
    if (k == steps.size() || steps[k].kind != brace_step_kind::body)
      return;
    const brace_step& body = steps[k++];
    const bool has_star = (body.flags & body_has_star) != 0;
    // A body with %* is accepted only when every atom of its alternative is starred.
    if ((body.flags & body_unterminated) != 0 || (has_star && !disj_starred))
      return;
    // Example "%{!a:X;b:Y}": "!a" matches, so quiet_body becomes the sequence of X plus 1, and
    // keys covers both a and b.
    if (disj_matched) {
      // A body with %* runs once for each switch its prefix names: left to
      // the interpreter.
      if (has_star)
        return;
      n_way_matched = true;
      quiet_body = body.sequence + 1;
    }
    if (body.next == '}') {
      // Nonzero keys are required, because 0 in atom_keys means the outcome was not computed.
      if (k == steps.size() && keys != 0) {
        braces.atom_keys = keys;
        braces.quiet_body = quiet_body;
      }
      return;
    }
    // An alternative after an empty-atom default is outside the simple shape, so the function
    // gives up.
    if (a_must_be_last)
      return;
    n_way_choice = true;
  }
}

} // namespace

std::uint32_t parse_spec_sequence(std::string_view text, std::size_t begin,
                                  std::size_t end, spec_form& form) {
  // Each call uses a fresh parser, so the bracket tables are built for this text, and reading
  // starts at depth 1.
  return parser(text, form).sequence(begin, end, 1);
}

parsed_spec::parsed_spec(std::string_view text) : text_(text) {
  // The owned copy is parsed, so every offset in form_ refers to text_.
  root_ = parse_spec_sequence(text_, 0, text_.size(), form_);
}

} // namespace velk
