/*
 * Checks JSON syntax with a cursor (p_ up to end_) that each method advances over what it
 * recognises, returning false at the first mismatch. Strings are only scanned while parsing:
 * json_string_text records the span between the quotes and whether it held escapes, and string
 * members of an object read with a `found` array are captured when their names match names_.
 * json_string_value decodes such a span afterwards with a second reader over just that text.
 * Nesting deeper than max_json_depth fails instead of using up the stack.
 */
#include "support/json_reader.h"

#include "support/text.h"

namespace velk {

namespace {

// Nesting deeper than this is not read (a compilation database nests 3).
constexpr int max_json_depth = 256;

// Encodes the code point `code` as UTF-8 (a surrogate as its three bytes).
void append_utf8(std::string& out, unsigned code) {
  // For example, 0xe9 gives 0xc0|3 = 0xc3, then 0x80|0x29 = 0xa9.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    // Four bytes cover up to 0x10ffff, the largest value a surrogate pair combines to.
    out += static_cast<char>(0xf0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// Kinds of bytes inside a JSON string.
enum : unsigned char {
  plain_byte = 0,
  quote_byte,
  backslash_byte,
  control_byte
};

// One table load classifies each byte of a string; raw bytes below 0x20 are not allowed inside a
// JSON string, and bytes from 0x80 up count as plain, so UTF-8 passes through unchanged.
constexpr std::array<unsigned char, 256> string_byte_kinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 0x20; ++c)
    kinds[static_cast<std::size_t>(c)] = control_byte;
  kinds['"'] = quote_byte;
  kinds['\\'] = backslash_byte;
  return kinds;
}();

} // namespace

// At most max_members names are matched; any further names are ignored.
json_object_array_reader::json_object_array_reader(
    std::string_view text, std::span<const std::string_view> names)
    : text_(text), names_(names.first(std::min(names.size(), max_members))),
      p_(text.data()), end_(text.data() + text.size()) {}

void json_object_array_reader::skip_space() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r'))
    ++p_;
}

bool json_object_array_reader::takes_close(char close) {
  skip_space();
  if (p_ == end_ || *p_ != close)
    return false;
  ++p_;
  return true;
}

json_object_array_reader::list_step
json_object_array_reader::after_item(char close) {
  if (takes_close(close))
    return list_step::closed;
  if (p_ == end_ || *p_ != ',')
    return list_step::broken;
  ++p_;
  return list_step::next;
}

// The length check comes first, so "tru" at the end of the text fails without reading past end_.
bool json_object_array_reader::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() ||
      std::string_view(p_, word.size()) != word)
    return false;
  p_ += word.size();
  return true;
}

bool json_object_array_reader::digits() {
  if (p_ == end_ || !is_digit(*p_))
    return false;
  while (p_ < end_ && is_digit(*p_))
    ++p_;
  return true;
}

// Follows JSON's grammar: a leading 0 stands alone ("0123" stops after the 0, and the caller then
// finds the 1 where it expects a comma), and a fraction or exponent needs at least one digit, as
// in "-1.5e+3".
bool json_object_array_reader::number() {
  if (p_ < end_ && *p_ == '-')
    ++p_;
  if (p_ < end_ && *p_ == '0')
    ++p_;
  else if (!digits())
    return false;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (!digits())
      return false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
      ++p_;
    if (!digits())
      return false;
  }
  return true;
}

// Exactly four hex digits, of either case: "00e9" gives 0xe9.
bool json_object_array_reader::hex4(unsigned& code) {
  if (end_ - p_ < 4)
    return false;
  code = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = *p_++;
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    code = code << 4 | digit;
  }
  return true;
}

// The escape after a backslash at p_; its text goes to `out` unless that is
// null.
bool json_object_array_reader::escape(std::string* out) {
  if (p_ == end_)
    return false;
  char decoded;
  switch (*p_++) {
  case '"':
    decoded = '"';
    break;
  case '\\':
    decoded = '\\';
    break;
  case '/':
    decoded = '/';
    break;
  case 'b':
    decoded = '\b';
    break;
  case 'f':
    decoded = '\f';
    break;
  case 'n':
    decoded = '\n';
    break;
  case 'r':
    decoded = '\r';
    break;
  case 't':
    decoded = '\t';
    break;
  case 'u': {
    unsigned code;
    if (!hex4(code))
      return false;
    // A surrogate pair stands for one character.
    if (code >= 0xd800 && code <= 0xdbff && end_ - p_ >= 6 && p_[0] == '\\' &&
        p_[1] == 'u') {
      const char* back = p_;
      p_ += 2;
      unsigned low;
      if (hex4(low) && low >= 0xdc00 && low <= 0xdfff)
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
      else
        p_ = back;
    }
    if (out != nullptr) {
      if (code >= 0xdc80 && code <= 0xdcff)
        *out += static_cast<char>(code & 0xff); // a byte of its own
      else
        append_utf8(*out, code);
    }
    return true;
  }
  default:
    return false;
  }
  if (out != nullptr)
    *out += decoded;
  return true;
}

// Escapes are only checked here (escape with no output); `escaped` tells json_string_value whether
// decoding is needed. `text` excludes the quotes.
bool json_object_array_reader::string(json_string_text& raw) {
  if (p_ == end_ || *p_ != '"')
    return false;
  const char* start = ++p_;
  for (;;) {
    while (p_ < end_ &&
           string_byte_kinds[static_cast<unsigned char>(*p_)] == plain_byte)
      ++p_;
    if (p_ == end_)
      return false;
    switch (string_byte_kinds[static_cast<unsigned char>(*p_)]) {
    case quote_byte:
      raw.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
      raw.present = true;
      ++p_;
      return true;
    case backslash_byte:
      ++p_;
      raw.escaped = true;
      if (!escape(nullptr))
        return false;
      break;
    default:
      return false;
    }
  }
}

// Each run between backslashes is copied in one append; each backslash hands its escape to
// escape().
void json_object_array_reader::decode_into(std::string& out) {
  while (p_ < end_) {
    const char* run = p_;
    while (p_ < end_ && *p_ != '\\')
      ++p_;
    out.append(run, static_cast<std::size_t>(p_ - run));
    if (p_ < end_) {
      ++p_;
      escape(&out);
    }
  }
}

bool json_object_array_reader::array(int depth) {
  // Called only by value(), which has already seen the '['.
  ++p_; // '['
  if (takes_close(']'))
    return true;
  for (;;) {
    if (!value(depth))
      return false;
    if (const list_step step = after_item(']'); step != list_step::next)
      return step == list_step::closed;
  }
}

bool json_object_array_reader::object(members* found, int depth) {
  if (p_ == end_ || *p_ != '{')
    return false;
  ++p_;
  if (takes_close('}'))
    return true;
  for (;;) {
    skip_space();
    json_string_text name;
    if (!string(name))
      return false;
    skip_space();
    if (p_ == end_ || *p_ != ':')
      return false;
    ++p_;
    skip_space();
    json_string_text* member = nullptr;
    if (found != nullptr && p_ < end_ && *p_ == '"') {
      std::string decoded;
      std::string_view text = name.text;
      if (name.escaped) {
        decoded = json_string_value(name);
        text = decoded;
      }
      // If a name is listed twice in names_, the later slot is the one that receives the value.
      for (std::size_t i = 0; i < names_.size(); ++i)
        if (text == names_[i])
          member = &(*found)[i];
    }
    if (member != nullptr) {
      *member = json_string_text{};
      if (!string(*member))
        return false;
    } else if (!value(depth)) {
      return false;
    }
    if (const list_step step = after_item('}'); step != list_step::next)
      return step == list_step::closed;
  }
}

bool json_object_array_reader::value(int depth) {
  skip_space();
  // Every array or object adds one level, so the 256th nested level fails.
  if (p_ == end_ || depth >= max_json_depth)
    return false;
  switch (*p_) {
  case '"': {
    json_string_text ignored;
    return string(ignored);
  }
  case '[':
    return array(depth + 1);
  case '{':
    return object(nullptr, depth + 1);
  case 't':
    return literal("true");
  case 'f':
    return literal("false");
  case 'n':
    return literal("null");
  default:
    // Any other byte goes to number(), which rejects whatever is not a number.
    return number();
  }
}

std::string json_string_value(const json_string_text& raw) {
  if (!raw.escaped)
    return std::string(raw.text);
  std::string out;
  // A reader over the string's own text, with no names to match.
  json_object_array_reader reader(raw.text, {});
  reader.decode_into(out);
  return out;
}

} // namespace velk
