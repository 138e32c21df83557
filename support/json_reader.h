// A checking reader of JSON text that other programs may have written: a
// top-level array whose elements are objects (a compilation database).
// Each element is handed on with where it lies and the string members the
// caller asked for, as written; everything else is checked and passed
// over.  Nothing is copied or allocated per element.  The writer is
// append_compile_commands_json_string (support/quoting.h).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velk {

// A string as it is written in the text, between its quotes.
struct json_string_text {
  std::string_view text;
  bool escaped = false; // holds a backslash escape
  bool present = false;
};

// The string's value.  Escapes are decoded to UTF-8, except that a lone low
// surrogate U+DC80 to U+DCFF stands for the byte 0x80 to 0xFF that is not
// part of valid UTF-8 (as the writer puts it); other lone surrogates keep
// the three bytes of their number.
std::string json_string_value(const json_string_text& raw);

// Where an element of the array lies in the text.
struct json_array_element {
  std::size_t begin = 0;     // its '{'
  std::size_t end = 0;       // just past its '}'
  std::size_t separator = 0; // the ',' or ']' after it (white space between)
};

class json_object_array_reader {
public:
  // At most this many members are picked out of each element.
  static constexpr std::size_t max_members = 4;
  using members = std::array<json_string_text, max_members>;

  // `names` lists the members whose string values are handed on, in the
  // order given (a member that is no string is left absent).
  json_object_array_reader(std::string_view text,
                           std::span<const std::string_view> names);

  // Calls visit(element, members) for every element of the array; false
  // when the text is no such array.  Empty or blank text is an array of
  // none.
  template <typename Visit>
  bool read(Visit&& visit) {
    skip_space();
    if (p_ == end_)
      return true;
    if (*p_ != '[')
      return false;
    ++p_;
    list_step step = takes_close(']') ? list_step::closed : list_step::next;
    while (step == list_step::next) {
      skip_space();
      json_array_element element;
      element.begin = offset();
      members found{};
      if (!object(&found, 1))
        return false;
      element.end = offset();
      step = after_item(']');
      if (step == list_step::broken)
        return false;
      element.separator = offset() - 1;
      visit(static_cast<const json_array_element&>(element),
            static_cast<const members&>(found));
    }
    close_ = offset() - 1;
    skip_space();
    return p_ == end_;
  }

  // Where reading stopped: the byte at which the text stopped being such
  // an array when read failed.
  std::size_t offset() const {
    return static_cast<std::size_t>(p_ - text_.data());
  }
  // The array's closing ']', or npos when the text was blank.
  std::size_t close_offset() const { return close_; }

private:
  // Where a list (an array's values, an object's members) stands after an
  // item: another follows, the list ended, or the text is no such list.
  enum class list_step { next, closed, broken };

  void skip_space();
  // Skips white space and takes the list's `close` when it comes next.
  bool takes_close(char close);
  // Skips white space and takes the "," or the `close` due after an item.
  list_step after_item(char close);
  bool literal(std::string_view word);
  bool digits();
  bool number();
  bool hex4(unsigned& code);
  bool escape(std::string* out);
  bool string(json_string_text& raw);
  bool array(int depth);
  bool object(members* found, int depth);
  bool value(int depth);
  void decode_into(std::string& out);
  friend std::string json_string_value(const json_string_text& raw);

  std::string_view text_;
  std::span<const std::string_view> names_;
  const char* p_;
  const char* end_;
  std::size_t close_ = std::string_view::npos;
};

} // namespace velk
