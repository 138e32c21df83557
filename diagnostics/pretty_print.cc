/*
 * Implements the message printer's formatting and output. format runs split_format, which breaks a
 * format into alternating text and directive chunks and records in argument_slots which chunk each
 * argument number fills. It then runs format_arguments, which under an argument_phase guard points
 * buffer->current at a scratch string for each directive and replaces that directive chunk with
 * the formatted text. output_formatted_text later pops the innermost chunk set and sends every
 * chunk through put_text, where wrapping and prefixes apply. All appending ends in append_raw,
 * which keeps line_length and line_start in step with the text so that wrap_text and put_char
 * decide breaks correctly. Any malformed format throws format_fault, which format catches.
 */
#include "diagnostics/pretty_print.h"

#include "diagnostics/colors.h"
#include "diagnostics/internal_check.h"
#include "diagnostics/message_catalog.h"
#include "support/system_text.h"
#include "support/text.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace velk {

namespace {

// A malformed format or a directive given the wrong kind of argument.  It
// unwinds to message_printer::format, which restores the printer before
// reporting.
struct format_fault {
  // The function name and line of the failing check, handed to assert_failed.
  const char* function;
  int line;
};

// Throws with the line of the check that failed, so the report names the rule the format broke;
// the do/while makes the macro one statement after an if.
#define FORMAT_CHECK(condition)                                                \
  do {                                                                         \
    if (!(condition))                                                          \
      throw format_fault{"message_printer::format", __LINE__};                 \
  } while (false)

// The string that output goes to at this moment: formatted, or during phase 2 the scratch text of
// one argument.
std::string& out(message_printer& pp) {
  return *pp.buffer->current;
}

// Appends without prefix or wrapping, keeping the line length.
void append_raw(message_printer& pp, std::string_view text) {
  message_buffer& b = *pp.buffer;
  // Only the text after the last newline counts toward the line: appending "ab\ncd" makes
  // line_length 2 whatever it was, and line_start 0 because the new line holds no prefix yet.
  std::size_t newline = text.rfind('\n');
  if (newline == std::string_view::npos) {
    b.line_length += static_cast<int>(text.size());
  } else {
    b.line_length = static_cast<int>(text.size() - newline - 1);
    b.line_start = 0;
  }
  b.current->append(text);
}

bool wrapping(const message_printer& pp) {
  // Wrapping follows line_cutoff, the requested width; breaks are measured against maximum_length.
  return pp.line_cutoff > 0;
}

int room_left(const message_printer& pp) {
  // May be zero or negative when the line already reaches or passes the width.
  return pp.maximum_length - pp.buffer->line_length;
}

// Appends text, emitting the prefix at the start of every line.  When
// wrapping, blanks that would start a line are dropped.
void append_text(message_printer& pp, std::string_view text) {
  message_buffer& b = *pp.buffer;
  while (!text.empty()) {
    // line_length 0 marks the start of a line, so the prefix or indentation comes first; under
    // wrapping, leading blanks are then dropped, and text of blanks only adds nothing.
    if (b.line_length == 0) {
      pp.put_prefix();
      if (wrapping(pp)) {
        std::size_t first = text.find_first_not_of(' ');
        text.remove_prefix(first == std::string_view::npos ? text.size()
                                                           : first);
        if (text.empty())
          return;
      }
    }
    // Each pass appends up to and including one newline, leaving line_length 0, so the next pass
    // prefixes the following line.
    std::size_t newline = text.find('\n');
    std::size_t take =
        newline == std::string_view::npos ? text.size() : newline + 1;
    append_raw(pp, text.substr(0, take));
    text.remove_prefix(take);
  }
}

void new_line(message_printer& pp) {
  append_raw(pp, "\n");
  pp.buffer->line_length = 0;
}

// Breaks the text into runs between blanks and newlines; a run that does
// not fit the rest of the line starts a new one.
void wrap_text(message_printer& pp, std::string_view text) {
  message_buffer& b = *pp.buffer;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    // j stops at the first blank or newline, so text[i, j) is one word.
    while (j < text.size() && !is_blank(text[j]) && text[j] != '\n')
      ++j;
    if (j > i) {
      if (b.line_length == 0)
        pp.put_prefix();
      // Never break a line that holds nothing but its prefix.
      if (static_cast<int>(j - i) >= room_left(pp) &&
          b.line_length > b.line_start)
        new_line(pp);
      // With maximum_length 20, line_length 15 and a 5-byte word, room_left is 5 and 5 >= 5 breaks
      // first, so text stays below the width when it can.
      append_text(pp, text.substr(i, j - i));
    }
    i = j;
    // Each blank becomes one space through put_char, which may break the line itself when no room
    // is left and then drops the space; a run of blanks gives one space per blank.
    if (i < text.size() && is_blank(text[i])) {
      pp.put_char(' ');
      ++i;
    }
    if (i < text.size() && text[i] == '\n') {
      new_line(pp);
      ++i;
    }
  }
}

// The bytes that end an OSC 8 hyperlink sequence: ESC backslash or BEL, chosen by url_style.
std::string_view url_terminator(url_format style) {
  switch (style) {
  case url_format_none:
    return {};
  case url_format_st:
    return "\33\\";
  case url_format_bel:
    return "\a";
  }
  // Reached only for a value outside the enumeration.
  VELK_UNREACHABLE();
}

// An OSC 8 sequence with an empty URI closes the open hyperlink; nothing is written when
// hyperlinks are off.
std::string close_url_text(url_format style) {
  if (style == url_format_none)
    return {};
  return std::string("\33]8;;").append(url_terminator(style));
}

// Built as a string, not through put_text, because split_format adds it to a text chunk and
// format_directive inserts it around a decoder's output.
std::string open_quote_text(const message_printer& pp) {
  return quote_open_text() +
         std::string(color_start_sequence(pp.use_color, "quote"));
}

std::string close_quote_text(const message_printer& pp) {
  return std::string(color_stop_sequence(pp.use_color)) + quote_close_text();
}

// Which chunk formats an argument number, and whether the number is the
// precision of the string directive that follows it.
struct argument_slot {
  // -1 while no directive has claimed the number.
  int chunk = -1;
  // Set for the argument that supplies a %.*s precision; such a number is never formatted itself.
  bool is_precision = false;
};
using argument_slots = std::array<argument_slot, max_arguments + 1>;

// Reads decimal digits at i and moves i past them; a value over 1000 is a fault, which also keeps
// n from overflowing. With no digit there it returns 0 and leaves i where it was.
std::size_t parse_number(std::string_view f, std::size_t& i) {
  std::size_t n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    n = n * 10 + static_cast<std::size_t>(f[i] - '0');
    FORMAT_CHECK(n <= 1000);
    ++i;
  }
  return n;
}

// Phase 1: text chunks and directive chunks; every argument number is
// mapped to its directive.
void split_format(const message_printer& pp, const format_job& job,
                  chunk_set& set, argument_slots& slots) {
  // Chunks alternate text, directive, text, and the last one is always text, so n directives make
  // 2n + 1 chunks; with max_chunks 59 a format holds at most 29 directives.
  std::string_view f = job.format;
  std::string text;
  auto store = [&](std::string chunk) {
    FORMAT_CHECK(set.chunks.size() < max_chunks);
    set.chunks.push_back(std::move(chunk));
  };
  // A format uses %N$ numbered directives throughout or unnumbered ones throughout; the first
  // directive decides, and mixing is a fault.
  enum { undecided, numbered, unnumbered } style = undecided;
  int next_argument = 1;
  auto claim = [&](std::size_t number) {
    FORMAT_CHECK(number >= 1 && number <= max_arguments);
    argument_slot& slot = slots[number];
    // Each number may be claimed once, as an argument or as a precision; claim only checks, and
    // the caller records the slot.
    FORMAT_CHECK(slot.chunk < 0 && !slot.is_precision);
    return static_cast<int>(number);
  };

  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i++];
    if (c != '%') {
      text += c;
      continue;
    }
    // A lone % at the end of the format is a fault.
    FORMAT_CHECK(i < f.size());
    // These directives take no argument and expand at once into the current text chunk.
    switch (f[i]) {
    case '%':
      text += '%';
      ++i;
      continue;
    case '<':
      text += open_quote_text(pp);
      ++i;
      continue;
    case '>':
      text += close_quote_text(pp);
      ++i;
      continue;
    case '\'':
      text += quote_close_text();
      ++i;
      continue;
    case 'R':
      text += color_stop_sequence(pp.use_color);
      ++i;
      continue;
    case 'm':
      // Uses the errno saved with the job, so calls made after the message was built cannot change
      // the %m text.
      text += error_text(job.saved_errno, translate("undocumented error #%d"));
      ++i;
      continue;
    case '}':
      text += close_url_text(pp.url_style);
      ++i;
      continue;
    default:
      break;
    }

    // An argument directive: the text so far is a chunk of its own.
    store(std::move(text));
    // The string was moved from, so it is cleared to be known empty before it collects the next
    // text.
    text.clear();
    std::size_t number = 0;
    // %3$s: the number must be followed by '$', and next_argument is not used under numbering.
    if (f[i] >= '0' && f[i] <= '9') {
      number = parse_number(f, i);
      FORMAT_CHECK(i < f.size() && f[i] == '$');
      ++i;
      FORMAT_CHECK(style != unnumbered);
      style = numbered;
    } else {
      FORMAT_CHECK(style != numbered);
      style = unnumbered;
      number = static_cast<std::size_t>(next_argument++);
    }

    std::string directive;
    // Modifier letters come before the conversion in any order; format_directive rejects repeats
    // and bad combinations later.
    while (i < f.size() && std::strchr("qwl+#", f[i]) != nullptr && f[i])
      directive += f[i++];
    FORMAT_CHECK(i < f.size());
    char conversion = f[i++];
    directive += conversion;
    int precision_argument = 0;
    // '.' starts %.Ns or %.*s; the digits or '*' stay in the directive text, which must end in
    // 's'.
    if (conversion == '.') {
      FORMAT_CHECK(i < f.size());
      if (f[i] >= '0' && f[i] <= '9') {
        while (i < f.size() && f[i] >= '0' && f[i] <= '9')
          directive += f[i++];
      } else {
        FORMAT_CHECK(f[i] == '*');
        directive += f[i++];
        if (style == numbered) {
          std::size_t precision = parse_number(f, i);
          FORMAT_CHECK(i < f.size() && f[i] == '$');
          ++i;
          // A numbered precision must be the argument just before its string, as in %3$.*2$s,
          // because format_arguments fetches it at number - 1.
          FORMAT_CHECK(precision + 1 == number);
          precision_argument = claim(precision);
        } else {
          // Unnumbered %.*s takes the next argument as precision and the one after as the string:
          // with next_argument 1, the precision is 1 and the string 2.
          precision_argument = claim(number);
          number = static_cast<std::size_t>(next_argument++);
        }
      }
      FORMAT_CHECK(i < f.size() && f[i] == 's');
      directive += f[i++];
    }
    int argument = claim(number);
    if (precision_argument != 0)
      slots[precision_argument].is_precision = true;
    // The size before store is the index the directive chunk is about to get.
    slots[argument].chunk = static_cast<int>(set.chunks.size());
    store(std::move(directive));
  }
  store(std::move(text));
}

template <typename T>
void put_number(message_printer& pp, T value, int base = 10) {
  // to_chars writes no terminator; result.ptr marks where the digits end.
  std::array<char, 128> scratch; // wide enough for any integer
  auto result = std::to_chars(scratch.data(), scratch.data() + scratch.size(),
                              value, base);
  pp.put_text(std::string_view(
      scratch.data(), static_cast<std::size_t>(result.ptr - scratch.data())));
}

void put_signed(message_printer& pp, const format_arg& a, int longs,
                bool wide) {
  // The argument is read as the type the modifiers name, converted as a cast would: 'w' gives 64
  // bits, "ll" long long, 'l' long, none int.
  if (wide)
    put_number(pp, a.as<std::int64_t>());
  else if (longs == 2)
    put_number(pp, a.as<long long>());
  else if (longs == 1)
    put_number(pp, a.as<long>());
  else
    put_number(pp, a.as<int>());
}

void put_unsigned(message_printer& pp, const format_arg& a, int longs,
                  bool wide, int base) {
  if (wide) {
    auto v = a.as<std::uint64_t>();
    // Only the 'w' form puts 0x before hexadecimal, and not before zero, which prints as "0".
    if (base == 16 && v != 0)
      pp.put_text("0x");
    put_number(pp, v, base);
  } else if (longs == 2) {
    put_number(pp, a.as<unsigned long long>(), base);
  } else if (longs == 1) {
    put_number(pp, a.as<unsigned long>(), base);
  } else {
    put_number(pp, a.as<unsigned>(), base);
  }
}

void put_double(message_printer& pp, double value) {
  // The first call only measures; the second writes size bytes plus the terminating null into the
  // string's own terminator. A negative size leaves the text empty.
  int size = std::snprintf(nullptr, 0, "%f", value);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, "%f", value);
  pp.put_text(text);
}

void put_pointer(message_printer& pp, const void* p) {
  std::array<char, 64> scratch;
  int size = std::snprintf(scratch.data(), scratch.size(), "%p", p);
  pp.put_text(std::string_view(scratch.data(), static_cast<std::size_t>(size)));
}

// Formats one directive into the current (argument) text.
void format_directive(message_printer& pp, const format_job& job,
                      std::string_view d, int number,
                      const format_arg* precision) {
  bool quote = false, wide = false, plus = false, hash = false;
  int longs = 0;
  std::size_t k = 0;
  // At most one q, + and #, up to two 'l', or one 'w' never combined with 'l'; k ends on the
  // conversion letter.
  for (;; ++k) {
    FORMAT_CHECK(k < d.size());
    char m = d[k];
    if (m == 'q') {
      FORMAT_CHECK(!quote);
      quote = true;
    } else if (m == 'l') {
      FORMAT_CHECK(longs < 2 && !wide);
      ++longs;
    } else if (m == 'w') {
      FORMAT_CHECK(!wide && longs == 0);
      wide = true;
    } else if (m == '+') {
      FORMAT_CHECK(!plus);
      plus = true;
    } else if (m == '#') {
      FORMAT_CHECK(!hash);
      hash = true;
    } else {
      break;
    }
  }
  char conversion = d[k];
  FORMAT_CHECK(static_cast<std::size_t>(number) <= job.args.size());
  // number is 1-based and args holds the arguments in order.
  const format_arg& a = job.args[static_cast<std::size_t>(number) - 1];
  using type = format_arg::type;

  if (std::strchr("cdiouxfps.Zr{", conversion) == nullptr) {
    // Not a base directive: the decoder formats it into a text of its own,
    // so that the quotes (unless it takes them over) can surround it.
    FORMAT_CHECK(pp.directive_decoder != nullptr);
    std::string& arena = out(pp);
    std::size_t start = arena.size();
    // The decoder gets the text from the conversion on, so multi-letter directives reach it whole.
    bool done = pp.directive_decoder(pp, job, d.substr(k), a, longs, wide, plus,
                                     hash, quote);
    FORMAT_CHECK(done);
    // quote is read after the call, so a decoder that cleared it has taken over the quoting.
    if (quote)
      arena.insert(start, open_quote_text(pp)).append(close_quote_text(pp));
    return;
  }

  if (quote)
    pp.open_quote();
  switch (conversion) {
  case 'c': {
    FORMAT_CHECK(a.is_integer());
    // Only the low byte is kept, and it is escaped like any argument text.
    char byte = static_cast<char>(a.as<int>());
    pp.put_quoted(std::string_view(&byte, 1));
    break;
  }
  case 'd':
  case 'i':
    FORMAT_CHECK(a.is_integer());
    put_signed(pp, a, longs, wide);
    break;
  case 'o':
  case 'u':
  case 'x':
    FORMAT_CHECK(a.is_integer());
    put_unsigned(pp, a, longs, wide,
                 conversion == 'o'   ? 8
                 : conversion == 'x' ? 16
                                     : 10);
    break;
  case 'f':
    FORMAT_CHECK(a.kind() == type::floating);
    put_double(pp, a.floating());
    break;
  case 'p':
    FORMAT_CHECK(a.kind() == type::pointer);
    put_pointer(pp, a.pointer());
    break;
  case 's':
    FORMAT_CHECK(a.kind() == type::string);
    // Argument text is escaped, quoted or not: it may come from the
    // command line and must never carry control sequences to a terminal.
    pp.put_quoted(a.null_string() ? "(null)" : a.string());
    break;
  case '.': {
    FORMAT_CHECK(a.kind() == type::string);
    std::string_view s = a.null_string() ? "(null)" : a.string();
    long long limit = -1;
    if (precision != nullptr) {
      FORMAT_CHECK(precision->is_integer());
      limit = precision->as<int>();
    } else {
      // From k the directive reads ".digits s", so the digits lie between '.' and 's': ".12s"
      // gives 12. Each step is capped at 2^40, so no digit string can overflow.
      std::string_view digits = d.substr(k + 1, d.size() - k - 2);
      limit = 0;
      for (char c : digits)
        limit = std::min(limit * 10 + (c - '0'), 1LL << 40);
    }
    // A negative precision from '*' leaves the string whole.
    if (limit >= 0 && static_cast<unsigned long long>(limit) < s.size())
      s = s.substr(0, static_cast<std::size_t>(limit));
    pp.put_quoted(s);
    break;
  }
  case 'Z': {
    FORMAT_CHECK(a.kind() == type::int_list);
    bool first = true;
    // Integers joined by ", ": {1, 2, 3} prints "1, 2, 3", an empty list nothing.
    for (int v : a.list()) {
      if (!first)
        pp.put_text(", ");
      first = false;
      put_number(pp, v);
    }
    break;
  }
  case 'r':
    FORMAT_CHECK(a.kind() == type::string);
    // Starts the colour named by the argument; %R in the format stops it.
    pp.put_text(color_start_sequence(pp.use_color, a.string()));
    break;
  case '{':
    FORMAT_CHECK(a.kind() == type::string);
    // Opens a hyperlink to the argument; %} in the format closes it.
    pp.begin_url(a.string());
    break;
  }
  if (quote)
    pp.close_quote();
}

// Phase 2 leaves the printer as it found it, however it ends.
class argument_phase {
public:
  // Turns off wrapping and the prefix so each argument's text is plain; the destructor restores
  // every saved field and the output pointer, also when a format_fault unwinds through phase 2.
  explicit argument_phase(message_printer& pp)
      : pp_(pp), line_length_(pp.buffer->line_length),
        line_start_(pp.buffer->line_start), line_cutoff_(pp.line_cutoff),
        maximum_length_(pp.maximum_length), rule_(pp.prefix_rule),
        current_(pp.buffer->current) {
    pp.line_cutoff = 0;
    pp.maximum_length = 0;
    pp.prefix_rule = prefix_never;
  }
  argument_phase(const argument_phase&) = delete;
  argument_phase& operator=(const argument_phase&) = delete;
  ~argument_phase() {
    pp_.buffer->line_length = line_length_;
    pp_.buffer->line_start = line_start_;
    pp_.line_cutoff = line_cutoff_;
    pp_.maximum_length = maximum_length_;
    pp_.prefix_rule = rule_;
    pp_.buffer->current = current_;
  }

private:
  message_printer& pp_;
  int line_length_, line_start_, line_cutoff_, maximum_length_;
  prefix_rule rule_;
  std::string* current_;
};

void format_arguments(message_printer& pp, const format_job& job,
                      chunk_set& set, const argument_slots& slots) {
  argument_phase phase(pp);
  int number = 1;
  // Numbers are walked from 1: precision slots are skipped, and the first unclaimed number ends
  // the walk.
  for (; number <= max_arguments; ++number) {
    const argument_slot& slot = slots[static_cast<std::size_t>(number)];
    if (slot.is_precision)
      continue; // fetched with the string that follows it
    if (slot.chunk < 0)
      break;
    const format_arg* precision = nullptr;
    // The precision of %.*s is the argument just before its string; args is 0-based, so argument
    // number - 1 is args[number - 2].
    if (number > 1 &&
        slots[static_cast<std::size_t>(number) - 1].is_precision) {
      FORMAT_CHECK(static_cast<std::size_t>(number) - 1 <= job.args.size());
      precision = &job.args[static_cast<std::size_t>(number) - 2];
    }
    std::string text;
    // Each directive formats into its own string, which then replaces the directive text in its
    // chunk.
    pp.buffer->current = &text;
    format_directive(pp, job, set.chunks[static_cast<std::size_t>(slot.chunk)],
                     number, precision);
    set.chunks[static_cast<std::size_t>(slot.chunk)] = std::move(text);
  }
  // Argument numbers must run from 1 without a gap.
  for (; number <= max_arguments; ++number)
    FORMAT_CHECK(slots[static_cast<std::size_t>(number)].chunk < 0);
  pp.buffer->current = &pp.buffer->formatted;
}

void write_to_stream(message_printer& pp, std::string_view text) {
  // Only an empty text skips the write.
  if (!text.empty())
    std::fwrite(text.data(), 1, text.size(), pp.buffer->stream);
}

} // namespace

message_printer::message_printer(int maximum_line_length)
    : buffer(std::make_unique<message_buffer>()),
      maximum_length(maximum_line_length), line_cutoff(maximum_line_length) {}

message_printer::~message_printer() = default;

void message_printer::format(const format_job& job) {
  message_buffer& b = *buffer;
  // Pushed before splitting, so nested formatting stacks its own set above this one and
  // output_formatted_text pops the innermost.
  b.chunk_sets.push_back(std::make_unique<chunk_set>());
  chunk_set& set = *b.chunk_sets.back();
  try {
    argument_slots slots{};
    split_format(*this, job, set, slots);
    format_arguments(*this, job, set, slots);
  } catch (const format_fault& fault) {
    // The printer is back in its state before this message: report the
    // fault with it.
    b.chunk_sets.pop_back();
    assert_failed(__FILE__, fault.line, fault.function);
  }
}

void message_printer::output_formatted_text() {
  message_buffer& b = *buffer;
  // Chunks must go to formatted, through put_text, so wrapping and the prefix apply at this step
  // only.
  VELK_ASSERT(b.current == &b.formatted);
  VELK_ASSERT(!b.chunk_sets.empty());
  // Moving the set out keeps it alive while its chunks are output after the pop.
  std::unique_ptr<chunk_set> set = std::move(b.chunk_sets.back());
  b.chunk_sets.pop_back();
  for (const std::string& chunk : set->chunks)
    put_text(chunk);
}

void message_printer::output_message(std::string_view message,
                                     std::span<const format_arg> args,
                                     int saved_errno, bool verbatim) {
  format_job job;
  job.format = message;
  job.args = args;
  job.saved_errno = saved_errno;
  if (!verbatim) {
    format(job);
    output_formatted_text();
    return;
  }
  // Verbatim output saves the cutoff and rule, turns both off for this message and then restores
  // them.
  int cutoff = line_cutoff;
  ::velk::prefix_rule rule = prefix_rule;
  prefix_rule = prefix_never;
  set_line_cutoff(0);
  format(job);
  output_formatted_text();
  // The rule is restored before the cutoff because set_line_cutoff recomputes maximum_length from
  // the rule.
  prefix_rule = rule;
  set_line_cutoff(cutoff);
}

void message_printer::put_text(std::string_view text) {
  if (wrapping(*this))
    wrap_text(*this, text);
  else
    append_text(*this, text);
}

void message_printer::put_char(char c) {
  // Bytes of the form 10xxxxxx are UTF-8 continuation bytes and never start a new line, so a
  // multibyte character is not split; a whitespace byte that caused the break is dropped.
  if (wrapping(*this) && (static_cast<unsigned char>(c) & 0xc0) != 0x80 &&
      room_left(*this) <= 0) {
    new_line(*this);
    if (std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0')
      return;
  }
  append_text(*this, std::string_view(&c, 1));
}

void message_printer::put_quoted(std::string_view text) {
  // Each piece of the escaped text goes through put_text, so it wraps like any other text.
  escape_unprintable_into(text,
                          [&](std::string_view piece) { put_text(piece); });
}

void message_printer::end_line() {
  new_line(*this);
  needs_newline = false;
}

void message_printer::put_indent() {
  // Appended raw, so the indentation is not itself prefixed.
  append_raw(*this, std::string(static_cast<std::size_t>(indentation), ' '));
}

void message_printer::put_prefix() {
  if (!prefix || prefix_rule == prefix_never)
    return;
  message_buffer& b = *buffer;
  bool at_line_start = b.line_length == 0;
  // Under prefix_once the first call writes the prefix and adds 3 to indentation; from indentation
  // 0, later lines then start with 3 blanks instead of the prefix.
  if (prefix_rule == prefix_once && prefix_emitted) {
    put_indent();
  } else {
    if (prefix_rule == prefix_once)
      indentation += 3;
    append_raw(*this, *prefix);
    prefix_emitted = true;
  }
  // line_start records how much of the line is prefix, so wrap_text never breaks a line that holds
  // only the prefix.
  if (at_line_start)
    b.line_start = b.line_length;
}

void message_printer::flush_to_stream() {
  // The prefix state is reset even when flush is false, so the next message starts with its
  // prefix; with flush false the text stays for formatted_string.
  prefix_emitted = false;
  indentation = 0;
  message_buffer& b = *buffer;
  if (!b.flush)
    return;
  write_to_stream(*this, b.formatted);
  b.formatted.clear();
  std::fflush(b.stream);
}

void message_printer::end_line_and_flush() {
  end_line();
  flush_to_stream();
  needs_newline = false;
}

std::string_view message_printer::formatted_string() const {
  return buffer->formatted;
}

void message_printer::reset_output() {
  // Forgets buffered text and treats the next byte as the start of a line; chunk sets are
  // untouched.
  buffer->formatted.clear();
  buffer->line_length = 0;
  buffer->line_start = 0;
}

void message_printer::install_prefix(std::optional<std::string> new_prefix) {
  prefix = std::move(new_prefix);
  // Under prefix_every_line the width depends on the prefix length, so it is recomputed here.
  recompute_maximum_length();
  prefix_emitted = false;
  indentation = 0;
}

std::optional<std::string> message_printer::detach_prefix() {
  std::optional<std::string> detached = std::move(prefix);
  // A moved-from optional still holds a value, so it is reset to leave the printer without a
  // prefix.
  prefix.reset();
  return detached;
}

void message_printer::set_line_cutoff(int cutoff) {
  line_cutoff = cutoff;
  recompute_maximum_length();
}

void message_printer::recompute_maximum_length() {
  if (line_cutoff <= 0 || prefix_rule != prefix_every_line) {
    maximum_length = line_cutoff;
    return;
  }
  int prefix_length = prefix ? static_cast<int>(prefix->size()) : 0;
  // When a per-line prefix leaves fewer than 32 columns, 32 are added: cutoff 40 with a 12-byte
  // prefix leaves 28, so maximum_length is 72; with a 5-byte prefix it stays 40.
  maximum_length =
      line_cutoff - prefix_length < 32 ? line_cutoff + 32 : line_cutoff;
}

void message_printer::open_quote() {
  // Goes through put_text, unlike open_quote_text, so the quote is wrapped and counted in the
  // line.
  put_text(quote_open_text());
  put_text(color_start_sequence(use_color, "quote"));
}

void message_printer::close_quote() {
  put_text(color_stop_sequence(use_color));
  put_text(quote_close_text());
}

void message_printer::begin_url(std::string_view url) {
  if (url_style == url_format_none)
    return;
  std::string_view terminator = url_terminator(url_style);
  // Opens an OSC 8 hyperlink; the URL goes through escape_unprintable as argument text goes
  // through put_quoted.
  put_text("\33]8;;");
  put_text(escape_unprintable(url));
  put_text(terminator);
}

void message_printer::close_url() {
  put_text(close_url_text(url_style));
}

} // namespace velk
