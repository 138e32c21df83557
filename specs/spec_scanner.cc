#include "specs/spec_scanner.h"

namespace velk {

scan_error read_spec_function_call(cursor& c, spec_function_call& call,
                                   bracket_matcher* matcher) {
  const std::size_t start = c.pos;
  while (is_alnum(c.peek()) || c.peek() == '-' || c.peek() == '_')
    ++c.pos;
  call.name = c.text.substr(start, c.pos - start);
  if (c.at_end())
    return scan_error::no_function_arguments;
  if (c.peek() != '(')
    return scan_error::malformed_function_name;
  ++c.pos;
  const std::size_t args_start = c.pos;
  if (matcher) {
    const char* const close = matcher->closing(c.text.data() + c.pos - 1);
    if (!close || close >= c.text.data() + c.text.size()) {
      c.pos = c.text.size();
      return scan_error::malformed_function_arguments;
    }
    c.pos = static_cast<std::size_t>(close - c.text.data());
    call.arguments = c.text.substr(args_start, c.pos - args_start);
    ++c.pos; // the ")"
    return scan_error::none;
  }
  int count = 1;
  for (;; ++c.pos) {
    const int ch = c.peek();
    if (ch == end_of_text)
      return scan_error::malformed_function_arguments;
    if (ch == '(')
      ++count;
    else if (ch == ')' && --count == 0)
      break;
  }
  call.arguments = c.text.substr(args_start, c.pos - args_start);
  ++c.pos; // the ")"
  return scan_error::none;
}

hide_pattern read_hide_pattern(cursor& c) {
  const std::size_t start = c.pos;
  while (!c.at_end() && !is_blank(c.peek()))
    ++c.pos;
  hide_pattern pattern{c.text.substr(start, c.pos - start)};
  if (pattern.prefix_or_name.ends_with('*')) {
    pattern.starred = true;
    pattern.prefix_or_name.remove_suffix(1);
  }
  return pattern;
}

// A body runs to the first ";" or "}" of its own level, and every "{" and
// "}" counts for that, escaped or not: a "\\" or "%" in front of a brace
// changes how the body reads once it runs, never where it ends.
std::optional<std::size_t> brace_body_end(std::string_view text,
                                          std::size_t start, bool& has_star,
                                          bracket_matcher* matcher) {
  int nesting = 0;
  has_star = false;
  for (std::size_t i = std::min(start, text.size()); i < text.size(); ++i) {
    switch (text[i]) {
    case ';':
      if (nesting == 0)
        return i;
      break;
    case '}':
      if (nesting == 0)
        return i;
      --nesting;
      break;
    case '{':
      if (matcher && i > 0 && text[i - 1] == '%') {
        // A construct: its "}" lies inside this text, or the body has no
        // end here.
        const char* const close = matcher->closing(text.data() + i);
        if (!close || close >= text.data() + text.size())
          return std::nullopt;
        i = static_cast<std::size_t>(close - text.data());
        break;
      }
      ++nesting;
      break;
    case '%':
      if (i + 1 < text.size() && text[i + 1] == '*' && nesting == 0)
        has_star = true;
      break;
    default:
      break;
    }
  }
  return std::nullopt;
}

namespace {

// The characters that start an escape ("%", "\\"); the scan for switch
// atoms steps over everything else in a tight loop.
constexpr std::array<bool, 256> escape_starts = [] {
  std::array<bool, 256> table{};
  table.fill(true);
  table['%'] = false;
  table['\\'] = false;
  return table;
}();

struct atom_scan {
  switch_atom_sink found;
  void* context;

  void scan_text(std::string_view text);
  void scan_braces(cursor& c);
};

void atom_scan::scan_text(std::string_view text) {
  cursor c{text, 0};
  for (;;) {
    c.skip_run(escape_starts);
    if (c.at_end())
      return;
    const char ch = c.text[c.pos++];
    if (ch == '\\') {
      if (!c.at_end())
        ++c.pos;
      continue;
    }
    const int e = c.peek();
    if (e == '{') {
      ++c.pos;
      scan_braces(c);
    } else if (e == '<') {
      // "%>" hides switches too, but names none for validation.
      ++c.pos;
      const hide_pattern pattern = read_hide_pattern(c);
      found(context, pattern.prefix_or_name, pattern.starred);
    } else if ((e == 'W' || e == '@') && c.peek(1) == '{') {
      c.pos += 2;
      scan_braces(c);
    } else if (e != end_of_text) {
      ++c.pos; // any other escape letter, "%%" included
    }
  }
}

// The atoms of the construct after "%{" and of its bodies; a malformed
// construct is read as far as the interpreter would read it.
void atom_scan::scan_braces(cursor& c) {
  brace_atom atom;
  for (;;) {
    if (read_brace_atom(c, atom) != scan_error::none)
      return;
    if (atom.is_function)
      scan_text(atom.call.arguments);
    else if (!atom.suffix_test && !atom.language_test)
      found(context, atom.word, atom.starred);
    const int separator = c.peek();
    if (separator == '&' || separator == '|') {
      ++c.pos;
      continue;
    }
    if (separator == ':') {
      ++c.pos;
      bool has_star = false;
      const std::size_t end =
          brace_body_end(c.text, c.pos, has_star).value_or(c.text.size());
      scan_text(c.text.substr(c.pos, end - c.pos));
      c.pos = end;
      if (c.peek() == ';') {
        ++c.pos;
        continue;
      }
    }
    if (c.peek() == '}')
      ++c.pos;
    return;
  }
}

} // namespace

void scan_switch_atoms(std::string_view text, switch_atom_sink found,
                       void* context) {
  atom_scan{found, context}.scan_text(text);
}

std::vector<std::pair<std::string, bool>> switch_atoms(std::string_view text) {
  std::vector<std::pair<std::string, bool>> atoms;
  for_each_switch_atom(text, [&](std::string_view word, bool starred) {
    atoms.emplace_back(word, starred);
  });
  return atoms;
}

} // namespace velk
