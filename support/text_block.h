// A list of constant texts made, at compile time, into one block of
// NUL-terminated texts.  The list itself is then only used while compiling
// and never kept in the program: a kept list of pointers would be relocated
// by the dynamic loader at each start.
//
//   constexpr const char* lines[] = {"one\n", "two\n"};  // unused at run time
//   constexpr auto block = make_text_block<text_block_size(lines)>(lines);
//   for (const char* line : text_block_texts(block)) ...
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace velk {

template <std::size_t K>
consteval std::size_t text_block_size(const char* const (&texts)[K]) {
  std::size_t size = 0;
  for (const char* text : texts)
    size += std::char_traits<char>::length(text) + 1;
  return size;
}

template <std::size_t Size, std::size_t K>
consteval std::array<char, Size>
make_text_block(const char* const (&texts)[K]) {
  std::array<char, Size> block{};
  std::size_t at = 0;
  for (const char* text : texts) {
    for (; *text != '\0'; ++text)
      block[at++] = *text;
    block[at++] = '\0';
  }
  return block;
}

// The texts of a block, in order, as a range of `const char*`.
template <std::size_t Size>
class text_block_texts {
public:
  constexpr explicit text_block_texts(const std::array<char, Size>& block)
      : block_(block) {}

  class iterator {
  public:
    constexpr explicit iterator(const char* at) : at_(at) {}
    constexpr const char* operator*() const { return at_; }
    constexpr iterator& operator++() {
      at_ += std::char_traits<char>::length(at_) + 1;
      return *this;
    }
    constexpr bool operator==(const iterator&) const = default;

  private:
    const char* at_;
  };

  constexpr iterator begin() const { return iterator(block_.data()); }
  constexpr iterator end() const { return iterator(block_.data() + Size); }

private:
  const std::array<char, Size>& block_;
};

} // namespace velk
