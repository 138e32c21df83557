// The pretty-printer: turns a message format and its arguments into text,
// with the format directives every message of the suite uses (%s, %qs, %<,
// %>, %m, %d, ...), quoting, escaping of unprintable bytes, line wrapping
// under a prefix, colour and hyperlink escapes.  Text accumulates in memory
// and reaches the stream on flush, so a message costs one write.
//
// Its operations are members of message_printer: format and
// output_formatted_text format a message, put_* append text without
// formatting, *_prefix, *_quote and *_url manage the prefix, quotes and
// hyperlinks, and flush_to_stream writes the buffer out.
//
// Formatting runs in three phases: format splits the format into text
// chunks and argument directives and formats every argument into text;
// output_formatted_text then appends the chunks in order, wrapping lines
// at that step only.  Between the two, the diagnostic engine installs the
// prefix, which therefore leads the message's first line.
//
// Arguments are typed (format_arg): a directive given an argument of the
// wrong kind, like any malformed format, is an internal error.
#pragma once

#include <array>
#include <cerrno>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/printable.h"

namespace velk {

class message_printer;

// One argument of a message.
class format_arg {
public:
  enum class type : std::uint8_t {
    signed_integer,
    unsigned_integer,
    floating,
    string,
    pointer,
    int_list,
  };

  template <std::signed_integral T>
  format_arg(T v) : type_(type::signed_integer), signed_(v) {}
  template <std::unsigned_integral T>
  format_arg(T v) : type_(type::unsigned_integer), unsigned_(v) {}
  template <std::floating_point T>
  format_arg(T v) : type_(type::floating), floating_(v) {}
  format_arg(const char* s)
      : type_(type::string), string_(s ? s : ""), null_string_(s == nullptr) {}
  format_arg(std::string_view s) : type_(type::string), string_(s) {}
  format_arg(const std::string& s) : type_(type::string), string_(s) {}
  template <typename T>
  requires(!std::same_as<std::remove_cv_t<T>, char>) format_arg(const T* p)
      : type_(type::pointer), pointer_(p) {}
  format_arg(std::nullptr_t) : type_(type::pointer), pointer_(nullptr) {}
  format_arg(std::span<const int> list) : type_(type::int_list), list_(list) {}
  format_arg(const std::vector<int>& list)
      : type_(type::int_list), list_(list) {}

  type kind() const { return type_; }
  bool is_integer() const {
    return type_ == type::signed_integer || type_ == type::unsigned_integer;
  }
  // The integer as the given type, converted as a cast would.
  template <std::integral T>
  T as() const {
    return type_ == type::signed_integer ? static_cast<T>(signed_)
                                         : static_cast<T>(unsigned_);
  }
  double floating() const { return floating_; }
  std::string_view string() const { return string_; }
  bool null_string() const { return null_string_; }
  const void* pointer() const { return pointer_; }
  std::span<const int> list() const { return list_; }

private:
  type type_;
  long long signed_ = 0;
  unsigned long long unsigned_ = 0;
  double floating_ = 0;
  std::string_view string_;
  bool null_string_ = false;
  const void* pointer_ = nullptr;
  std::span<const int> list_;
};

// One message to format: the format (already translated), its arguments,
// the error number saved when the message was made (for %m) and an opaque
// pointer for the directive decoder.
struct format_job {
  std::string_view format;
  std::span<const format_arg> args;
  int saved_errno = 0;
  void* extra = nullptr;
};

// The chunks of one message being formatted: text chunks and, after phase
// 2, the text of each argument, in order.
struct chunk_set {
  std::vector<std::string> chunks;
};

// At most this many chunks fit one message (a chunk set has one more slot,
// for its end).
inline constexpr std::size_t max_chunks = 59;
// Argument numbers run from 1 to max_arguments.
inline constexpr int max_arguments = 30;

// Where a printer's text accumulates.
struct message_buffer {
  message_buffer() = default;
  message_buffer(const message_buffer&) = delete;
  message_buffer& operator=(const message_buffer&) = delete;

  std::string formatted; // text formatted so far
  // Where character output goes: `formatted`, except while arguments are
  // being formatted.
  std::string* current = &formatted;
  // Messages being formatted, innermost last; nested formatting pushes.
  std::vector<std::unique_ptr<chunk_set>> chunk_sets;
  std::FILE* stream = stderr;
  int line_length = 0; // bytes since the last newline
  // Bytes of prefix or indentation at the start of the current line.
  int line_start = 0;
  bool flush = true; // false: flushing keeps the text (structured output)
};

enum prefix_rule : int {
  prefix_once = 0,
  prefix_never = 1,
  prefix_every_line = 2,
};

enum url_format : int {
  url_format_none = 0,
  url_format_st = 1,
  url_format_bel = 2,
};

// Formats conversions the base directives do not know.  Receives the
// directive's text, its argument, the number of 'l' modifiers and the 'w',
// '+' and '#' flags; may take over the quoting by clearing `quote`.
// Appends to the printer and returns false for a directive it does not
// know either.
using directive_decoder_fn = bool (*)(message_printer& printer,
                                      const format_job& job,
                                      std::string_view directive,
                                      const format_arg& arg, int long_count,
                                      bool wide, bool plus, bool hash,
                                      bool& quote);

class message_printer {
public:
  explicit message_printer(int maximum_line_length = 0);
  message_printer(const message_printer&) = delete;
  message_printer& operator=(const message_printer&) = delete;
  ~message_printer();

  // Phases 1 and 2: splits the format and formats the arguments, pushing a
  // chunk set.
  void format(const format_job& job);
  // Phase 3: appends the chunks of the innermost message and pops its set.
  void output_formatted_text();

  // format then output_formatted_text.  The format is used as given
  // (translate it first when it is a message).
  template <typename... Args>
  void format_and_output(std::string_view message, const Args&... args) {
    int saved_errno = errno;
    const std::array<format_arg, sizeof...(Args)> list{format_arg(args)...};
    output_message(message, list, saved_errno, false);
  }
  // The same without wrapping and without prefix.
  template <typename... Args>
  void format_verbatim_output(std::string_view message, const Args&... args) {
    int saved_errno = errno;
    const std::array<format_arg, sizeof...(Args)> list{format_arg(args)...};
    output_message(message, list, saved_errno, true);
  }

  // Appends text, wrapping when the line cutoff is positive.
  void put_text(std::string_view text);
  // Appends one byte.
  void put_char(char c);
  void put_space() { put_char(' '); }
  // Appends text with every byte that is neither printable ASCII nor part
  // of a valid UTF-8 character (C1 control characters included) written as
  // "\xNN".
  void put_quoted(std::string_view text);
  void end_line();
  void put_indent();
  void put_prefix();
  void flush_to_stream();
  void end_line_and_flush();
  // The text formatted so far (it stays in the buffer).
  std::string_view formatted_string() const;
  void reset_output();

  void install_prefix(std::optional<std::string> new_prefix);
  std::optional<std::string> detach_prefix();
  void set_line_cutoff(int cutoff);

  void open_quote();
  void close_quote();
  void begin_url(std::string_view url);
  void close_url();

  std::unique_ptr<message_buffer> buffer;
  std::optional<std::string> prefix;
  int maximum_length = 0; // effective wrap width
  int indentation = 0;    // blanks at the start of continuation lines
  ::velk::prefix_rule prefix_rule = prefix_once;
  int line_cutoff = 0; // requested wrap width; 0 or less: no wrapping
  directive_decoder_fn directive_decoder = nullptr;
  bool prefix_emitted = false;
  bool needs_newline = false;
  bool use_color = false;
  url_format url_style = url_format_none;

private:
  void output_message(std::string_view message,
                      std::span<const format_arg> args, int saved_errno,
                      bool verbatim);
  void recompute_maximum_length();
};

} // namespace velk
