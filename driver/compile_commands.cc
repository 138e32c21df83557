#include "driver/compile_commands.h"

#include "diagnostics/diagnostic.h"
#include "driver/command_line.h"
#include "driver/run_state.h"
#include "specs/switches.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/locked_update.h"
#include "support/quoting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

// How long a run waits for the database's lock before it gives up on
// recording: far longer than any number of updates queued behind one
// another takes, so only a hung holder makes a run give up.
constexpr unsigned lock_timeout_seconds = 60;

// Nesting deeper than this is not read (no database nests beyond 3).
constexpr int max_json_depth = 256;

// ---- Reading JSON

// Encodes the code point `code` as UTF-8.
void append_utf8(std::string& out, unsigned code) {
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

constexpr std::array<unsigned char, 256> string_byte_kinds = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 0x20; ++c)
    kinds[static_cast<std::size_t>(c)] = control_byte;
  kinds['"'] = quote_byte;
  kinds['\\'] = backslash_byte;
  return kinds;
}();

// A string as it is written in the text, between its quotes.
struct raw_string {
  std::string_view text;
  bool escaped = false; // holds a backslash escape
  bool present = false;
};

// The three members of an entry that say which entry it is, as written.
struct raw_key {
  raw_string directory, file, output;
};

// The same members of an entry of the run, as plain text.
struct entry_key {
  std::string directory, file;
  std::optional<std::string> output;

  bool operator==(const entry_key&) const = default;
};

// A checking reader of the JSON text of a database: the top-level array's
// elements must be objects; each is handed on with where it lies and the
// members that make its key, as written.  Any other value is checked and
// passed over.  Nothing is copied or allocated per element.
class database_reader {
public:
  explicit database_reader(std::string_view text)
      : text_(text), p_(text.data()), end_(text.data() + text.size()) {}

  // Calls visit(element text, key) for every element of the array; false
  // when the text is no such array.
  template <typename Visit>
  bool read(Visit visit) {
    skip_space();
    if (p_ == end_)
      return true; // no database yet: an empty file
    if (*p_ != '[')
      return false;
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        skip_space();
        const char* start = p_;
        raw_key key;
        if (!entry(key))
          return false;
        visit(std::string_view(start, static_cast<std::size_t>(p_ - start)),
              key);
        skip_space();
        if (p_ == end_)
          return false;
        if (*p_ == ']') {
          ++p_;
          break;
        }
        if (*p_ != ',')
          return false;
        ++p_;
      }
    }
    skip_space();
    return p_ == end_;
  }

  std::size_t offset() const {
    return static_cast<std::size_t>(p_ - text_.data());
  }

  // The text of a string as written, decoded.
  static std::string decode(const raw_string& raw) {
    std::string out;
    database_reader reader(raw.text);
    reader.decode_into(out);
    return out;
  }

private:
  void skip_space() {
    while (p_ < end_ &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r'))
      ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool digits() {
    if (p_ == end_ || !is_digit(*p_))
      return false;
    while (p_ < end_ && is_digit(*p_))
      ++p_;
    return true;
  }

  bool number() {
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

  // Four hexadecimal digits.
  bool hex4(unsigned& code) {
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

  // The escape after a backslash at p_; its text goes to `out` unless that
  // is null.
  bool escape(std::string* out) {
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
      // A surrogate pair stands for one character; a lone surrogate is
      // kept as it is written.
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
      if (out != nullptr)
        append_utf8(*out, code);
      return true;
    }
    default:
      return false;
    }
    if (out != nullptr)
      *out += decoded;
    return true;
  }

  // A string at p_, checked; `raw` receives its text between the quotes.
  bool string(raw_string& raw) {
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
        raw.text =
            std::string_view(start, static_cast<std::size_t>(p_ - start));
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

  // Decodes the whole text, which is a string's text between its quotes.
  void decode_into(std::string& out) {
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

  bool array(int depth) {
    ++p_; // '['
    skip_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!value(depth))
        return false;
      skip_space();
      if (p_ == end_)
        return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',')
        return false;
      ++p_;
    }
  }

  // The member name of an entry that `name` is, or null.
  static raw_string* key_member(raw_key& key, const raw_string& name) {
    std::string decoded;
    std::string_view text = name.text;
    if (name.escaped) {
      decoded = decode(name);
      text = decoded;
    }
    if (text == "directory")
      return &key.directory;
    if (text == "file")
      return &key.file;
    if (text == "output")
      return &key.output;
    return nullptr;
  }

  // An object at p_; with `key`, the members of an entry's key go there.
  bool object(raw_key* key, int depth) {
    if (p_ == end_ || *p_ != '{')
      return false;
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      raw_string name;
      if (!string(name))
        return false;
      skip_space();
      if (p_ == end_ || *p_ != ':')
        return false;
      ++p_;
      skip_space();
      raw_string* member = key != nullptr ? key_member(*key, name) : nullptr;
      if (member != nullptr && p_ < end_ && *p_ == '"') {
        *member = raw_string{};
        if (!string(*member))
          return false;
      } else if (!value(depth)) {
        return false;
      }
      skip_space();
      if (p_ == end_)
        return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',')
        return false;
      ++p_;
    }
  }

  bool entry(raw_key& key) { return object(&key, 1); }

  bool value(int depth) {
    skip_space();
    if (p_ == end_ || depth >= max_json_depth)
      return false;
    switch (*p_) {
    case '"': {
      raw_string ignored;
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
      return number();
    }
  }

  std::string_view text_;
  const char* p_;
  const char* end_;
};

// Whether a member as written holds `text`.
bool holds(const raw_string& raw, std::string_view text) {
  if (!raw.escaped)
    return raw.text == text;
  return database_reader::decode(raw) == text;
}

bool same_entry(const raw_key& raw, const entry_key& key) {
  if (!raw.directory.present || !raw.file.present ||
      raw.output.present != key.output.has_value())
    return false;
  return holds(raw.file, key.file) && holds(raw.directory, key.directory) &&
         (!key.output || holds(raw.output, *key.output));
}

// ---- The run's entries

// The database this run records into, if any: decided at the first input,
// so runs that compile nothing never look at the environment.
const std::optional<std::string>& database_path() {
  run_state& state = run();
  compile_commands_state& s = state.compile_commands;
  if (s.decided)
    return s.path;
  s.decided = true;
  const driver_settings& settings_now = state.settings;
  // Runs that only show commands or answer queries record nothing.
  if (settings_now.print_only_count > 0 || settings_now.help_requested ||
      settings_now.version_requested ||
      settings_now.subprocess_help != subprocess_help_request::none)
    return s.path;
  std::optional<std::string> value =
      environment().getenv("VELK_COMPILE_COMMANDS");
  if (value && !value->empty())
    s.path = std::move(value);
  return s.path;
}

bool is_real_file(const std::string& name) {
  return name != "-" && name != "/dev/null";
}

// The working directory, or none.
std::optional<std::string> working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE)
      return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

// The file the name leads to: a database reached through a symbolic link
// (a link in the source tree to one in the build tree) is updated where
// it lies and the link stays.
std::string resolved_path(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return path;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return path;
  std::string result(real);
  std::free(real);
  return result;
}

// Reports a problem with the database as a warning that -Werror leaves a
// warning: the compilation itself is not at fault.
class plain_warnings {
public:
  plain_warnings() : saved_(global_engine.warnings_as_errors) {
    global_engine.warnings_as_errors = false;
  }
  ~plain_warnings() { global_engine.warnings_as_errors = saved_; }
  plain_warnings(const plain_warnings&) = delete;
  plain_warnings& operator=(const plain_warnings&) = delete;

private:
  bool saved_;
};

// Whether the command line holds switch `name` in effect.
bool has_switch(std::string_view name) {
  for (const switch_entry& sw : run().specs.tables.switches)
    if (sw.name == name &&
        !has_any(sw.liveness,
                 liveness_bits::dead | liveness_bits::hidden_for_good))
      return true;
  return false;
}

// The file the compilation of the current input is meant to leave, as the
// built-in specs name it: -o, else the object or assembler file in the working
// directory named after the input; the program in a run that links; none
// for output on standard output or none at all.  Taken from the command
// line rather than from what ran, the output, and so the entry's place,
// stays the same when a compilation fails part-way.
std::optional<std::string> output_of() {
  const run_state& state = run();
  const driver_settings& s = state.settings;
  const std::optional<std::string>& named = s.dump.output_name;
  const auto given = [&]() -> std::optional<std::string> {
    if (named && is_real_file(*named))
      return named;
    return std::nullopt;
  };
  if (s.preprocess_only || has_switch("M") || has_switch("MM"))
    return given();
  if (has_switch("fsyntax-only"))
    return std::nullopt;
  const bool assemble_only = has_switch("S");
  if (!assemble_only && !has_switch("c"))
    return named ? given() : std::optional<std::string>("a.out");
  if (named)
    return given();
  // Named after the input's base name, without its suffix.
  const current_input_record& current = state.specs.tables.current;
  const std::string base = current.base_name.substr(
      0, std::min(current.base_stem_length, current.base_name.size()));
  return base + (assemble_only ? ".s" : ".o");
}

} // namespace

std::string format_compile_command(const compile_command& entry) {
  std::string out = "{\"directory\": ";
  append_compile_commands_json_string(out, entry.directory);
  out += ", \"arguments\": [";
  for (std::size_t i = 0; i < entry.arguments.size(); ++i) {
    if (i > 0)
      out += ", ";
    append_compile_commands_json_string(out, entry.arguments[i]);
  }
  out += "], \"file\": ";
  append_compile_commands_json_string(out, entry.file);
  if (entry.output) {
    out += ", \"output\": ";
    append_compile_commands_json_string(out, *entry.output);
  }
  out += '}';
  return out;
}

std::optional<std::string>
merge_compile_commands(std::string_view existing,
                       std::span<const compile_command> entries,
                       std::size_t& error_offset) {
  // A new entry takes the place of the first older one with its key (the
  // others with that key go); the rest follow the older entries.
  std::vector<std::string> formatted;
  std::vector<entry_key> keys;
  formatted.reserve(entries.size());
  keys.reserve(entries.size());
  for (const compile_command& entry : entries) {
    entry_key key{entry.directory, entry.file, entry.output};
    // Two inputs of one run with one key: the later one counts.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == key) {
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(k));
        formatted.erase(formatted.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    }
    formatted.push_back(format_compile_command(entry));
    keys.push_back(std::move(key));
  }
  std::vector<bool> placed(keys.size(), false);

  std::string out;
  std::size_t size = existing.size() + 4;
  for (const std::string& f : formatted)
    size += f.size() + 2;
  out.reserve(size);
  out += "[\n";
  bool first = true;
  const auto add = [&](std::string_view element) {
    if (!first)
      out += ",\n";
    first = false;
    out += element;
  };
  database_reader reader(existing);
  const bool read = reader.read([&](std::string_view text, const raw_key& key) {
    std::size_t match = keys.size();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (same_entry(key, keys[k])) {
        match = k;
        break;
      }
    }
    if (match == keys.size()) {
      add(text);
    } else if (!placed[match]) {
      add(formatted[match]);
      placed[match] = true;
    }
  });
  if (!read) {
    error_offset = reader.offset();
    return std::nullopt;
  }
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (!placed[k])
      add(formatted[k]);
  out += "\n]\n";
  return out;
}

void note_compiled_input(std::size_t index) {
  run_state& state = run();
  const std::string& name = state.specs.tables.inputs[index].name;
  if (!database_path() || !is_real_file(name))
    return;
  state.compile_commands.inputs.push_back({name, output_of()});
}

void record_compile_commands(std::span<const char* const> argv) {
  compile_commands_state& s = run().compile_commands;
  if (s.inputs.empty() || !s.path)
    return;
  const std::string& name = *s.path;
  plain_warnings plain;

  const std::optional<std::string> directory = working_directory();
  if (!directory) {
    warning_at_input(0,
                     "cannot record the compilation in %qs: the working "
                     "directory is unknown: %m",
                     name.c_str());
    return;
  }
  std::vector<compile_command> entries;
  entries.reserve(s.inputs.size());
  for (compile_commands_state::noted_input& input : s.inputs) {
    compile_command entry;
    entry.directory = *directory;
    entry.arguments = argv;
    entry.file = input.file;
    entry.output = input.output;
    entries.push_back(std::move(entry));
  }

  const std::string path = resolved_path(name);
  file_lock lock;
  if (const int error = lock.acquire(path + ".lock", lock_timeout_seconds);
      error != 0) {
    if (error == ETIMEDOUT) {
      warning_at_input(0,
                       "cannot lock compilation database %qs: another "
                       "process held it for %u seconds",
                       name.c_str(), lock_timeout_seconds);
    } else {
      errno = error;
      warning_at_input(0, "cannot lock compilation database %qs: %m",
                       name.c_str());
    }
    return;
  }
  std::string existing;
  if (const int error = read_whole_file(path, existing);
      error != 0 && error != ENOENT) {
    errno = error;
    warning_at_input(0, "cannot read compilation database %qs: %m",
                     name.c_str());
    return;
  }
  std::size_t offset = 0;
  std::optional<std::string> merged =
      merge_compile_commands(existing, entries, offset);
  if (!merged) {
    warning_at_input(0,
                     "compilation database %qs is not a JSON array of "
                     "objects (at byte %lu); it is left as it is",
                     name.c_str(), static_cast<unsigned long>(offset));
    return;
  }
  if (const int error = replace_file(path, *merged); error != 0) {
    errno = error;
    warning_at_input(0, "cannot write compilation database %qs: %m",
                     name.c_str());
  }
}

} // namespace velk
