// The character classes that the readers of command lines, argument files,
// spec texts and messages agree on, and the one way a comma list is cut.
#pragma once

#include <string_view>
#include <vector>

namespace velk {

// A blank: space or tab.  Never the C library's isblank, whose answer
// depends on the locale.  Any other value, such as a reader's end-of-text
// mark, is no blank.
constexpr bool is_blank(int c) {
  return c == ' ' || c == '\t';
}

// White space: a blank, newline, vertical tab, form feed or carriage
// return.  Never the C library's isspace, for the same reason.
constexpr bool is_space(int c) {
  return is_blank(c) || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal digit, "0" to "9".  Never the C library's isdigit, which may
// count other characters in some locales.
constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// The pieces of a comma list in order, empty pieces included: the piece
// after the last comma is always taken, so "a," yields "a" and "", and ""
// yields one empty piece.  The pieces point into `list`.
std::vector<std::string_view> split_commas(std::string_view list);

} // namespace velk
