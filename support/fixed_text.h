// A short constant text held in a table's row itself rather than as a
// pointer to it.  Every pointer in constant data is relocated by the dynamic
// loader at each start of the program; a row holding its text's characters
// (padded with NULs to the longest text of its column) needs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velk {

template <std::size_t N>
requires(N < 256) struct fixed_text {
  char chars[N + 1]; // NUL-terminated and NUL-padded
  std::uint8_t length;

  // Only constant texts: a text longer than N does not compile.
  consteval fixed_text(const char* text) : chars{}, length(0) {
    std::size_t n = 0;
    while (text[n] != '\0')
      ++n;
    if (n > N)
      throw "text longer than the column"; // a compile-time error
    for (std::size_t i = 0; i < n; ++i)
      chars[i] = text[i];
    length = static_cast<std::uint8_t>(n);
  }

  constexpr std::string_view view() const { return {chars, length}; }
  constexpr operator std::string_view() const { return view(); }
  constexpr const char* c_str() const { return chars; }
  constexpr std::size_t size() const { return length; }
  constexpr bool empty() const { return length == 0; }
  constexpr char operator[](std::size_t i) const { return chars[i]; }
  constexpr std::string_view
  substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }

  friend constexpr bool operator==(const fixed_text& a, std::string_view b) {
    return a.view() == b;
  }
  friend constexpr bool operator==(const fixed_text& a, const char* b) {
    return a.view() == std::string_view(b);
  }
  friend constexpr bool operator==(const fixed_text& a, const fixed_text& b) {
    return a.view() == b.view();
  }
};

} // namespace velk
