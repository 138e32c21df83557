// What may reach a terminal as it is: printable ASCII and valid UTF-8
// characters other than control characters and the bidirectional controls
// (U+202A to U+202E, U+2066 to U+2069).  Everything else is shown as
// "\x" and two lower-case hexadecimal digits per byte, the form every
// diagnostic uses, so ordinary paths and options print unchanged while an
// escape sequence, a bell or a stray byte cannot act on the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace velk {

// One character decoded from UTF-8: its length in bytes and its code point,
// or length 0 and value 0xffffffff for an invalid sequence (an empty text
// included).  Valid sequences are 1 to 4 bytes long, in their shortest
// form, and encode a code point up to U+10FFFF that is not a surrogate.
struct utf8_char {
  std::size_t length;
  std::uint32_t value;
};
utf8_char decode_utf8(std::span<const unsigned char> bytes);

// The number of bytes of the character at the start of `text` when it may
// be shown as it is, 0 when its first byte must be escaped.  `text` must
// not be empty.
std::size_t printable_length(std::string_view text);

// True when each of the eight bytes of `word` is printable ASCII (0x20 to
// 0x7e): no byte is below 0x20 and none above 0x7e, tested on all eight at
// once.
constexpr bool all_printable_ascii(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t high_bits = 0x8080808080808080;
  const std::uint64_t below = (word - ones * 0x20) & ~word & high_bits;
  const std::uint64_t above =
      ((word + ones * (0x7f - 0x7e)) | word) & high_bits;
  return (below | above) == 0;
}

// True when every byte of `text` is printable ASCII, eight at a time (the
// last eight overlapping the ones before), short texts byte by byte.
[[gnu::always_inline]] inline bool all_printable_ascii(std::string_view text) {
  const std::size_t size = text.size();
  if (size < 8) {
    for (char c : text)
      if (static_cast<unsigned char>(c) - 0x20u > 0x7eu - 0x20u)
        return false;
    return true;
  }
  std::uint64_t word;
  for (std::size_t i = 0; i + 8 < size; i += 8) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if (!all_printable_ascii(word))
      return false;
  }
  std::memcpy(&word, text.data() + size - 8, sizeof word);
  return all_printable_ascii(word);
}

// Calls `append` with the pieces of `text`: runs of printable characters
// as they are and one "\xNN" piece for each other byte.
template <typename Append>
void escape_unprintable_into(std::string_view text, Append append) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size()) {
      // Printable ASCII, by far the most common, eight bytes at a time and
      // without the call.
      if (text.size() - run >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + run, sizeof word);
        if (all_printable_ascii(word)) {
          run += 8;
          continue;
        }
      }
      unsigned char c = static_cast<unsigned char>(text[run]);
      if (c >= 0x20 && c < 0x7f) {
        ++run;
        continue;
      }
      std::size_t n = printable_length(text.substr(run));
      if (n == 0)
        break;
      run += n;
    }
    if (run > i)
      append(text.substr(i, run - i));
    if (run < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[run]);
      const char escape[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
      append(std::string_view(escape, 4));
      ++run;
    }
    i = run;
  }
}

// `text` with its unprintable bytes escaped.
std::string escape_unprintable(std::string_view text);

} // namespace velk
