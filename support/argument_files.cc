#include "support/argument_files.h"

#include "support/files.h"
#include "support/quoting.h"
#include "support/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

[[noreturn]] void fail(const char* argv0, const char* what) {
  std::fprintf(stderr, "%s: error: %s\n", argv0, what);
  std::exit(1);
}

// The arguments still to be examined: a stack of argument lists, the
// innermost @file on top.  Replacing an @file by its arguments and
// resuming at the first of them is then a push, not an insertion in the
// middle of a vector, and an expansion costs time linear in its size.
struct pending_list {
  std::vector<const char*> args;
  std::size_t next = 0;
  // The file the arguments come from.
  dev_t device = 0;
  ino_t inode = 0;
};

// The characters that end an argument or change how the next are read,
// and the NUL byte after the text, which ends the scan of a word.
constexpr std::array<bool, 256> special = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = is_space(c) || c == '\\' || c == '\'' || c == '"' || c == 0;
  return table;
}();

constexpr std::array<bool, 256> space = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = is_space(c);
  return table;
}();
// Splits `text` in place: each argument is written over the characters it
// is read from, quotes and escapes taken out, and ended by a NUL byte (in
// place of the blank that ended it, or of one added after the text), so
// that it starts where its text does and no argument is copied; a word of
// plain characters, the usual argument, only gets its NUL.  The start of
// each argument goes to `args`.  Its unquoted form is never longer than
// its text, so no argument runs into the next.
void split_in_place(std::string& text, std::vector<const char*>& args) {
  // No argument can hold a NUL byte: the text ends at the first one, and
  // one after the text ends the last argument and stops every scan.
  text.resize(std::min(text.find('\0'), text.size()));
  text.push_back('\0');
  // Room for an argument every eight characters, as many as most files
  // hold (a pointer for each eight bytes of text: no more memory than the
  // text), so that they are not moved as they come; more grow the list as
  // usual.
  args.reserve(args.size() + text.size() / 8 + 1);
  char* p = text.data();
  char* const end = p + text.size() - 1;
  auto byte = [](const char* c) { return static_cast<unsigned char>(*c); };
  while (space[byte(p)])
    ++p;
  do {
    args.push_back(p);
    char* stop = p;
    while (!special[byte(stop)])
      ++stop;
    if (stop == end || space[byte(stop)]) {
      *stop = '\0';
      p = stop + (stop != end ? 1 : 0);
    } else {
      // Quotes or escapes: the argument is written from its start on.
      char* out = stop;
      p = stop;
      bool escaped = false, in_single = false, in_double = false;
      for (; p != end; ++p) {
        const char c = *p;
        if (escaped) {
          *out++ = c;
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (in_single) {
          if (c == '\'')
            in_single = false;
          else
            *out++ = c;
        } else if (in_double) {
          if (c == '"')
            in_double = false;
          else
            *out++ = c;
        } else if (is_space(c)) {
          break;
        } else if (c == '\'') {
          in_single = true;
        } else if (c == '"') {
          in_double = true;
        } else {
          *out++ = c;
        }
      }
      *out = '\0';
      if (p != end)
        ++p;
    }
    while (space[byte(p)])
      ++p;
  } while (p != end);
}

} // namespace

std::vector<std::string> split_arguments(std::string_view text) {
  std::string copy(text);
  std::vector<const char*> starts;
  split_in_place(copy, starts);
  return std::vector<std::string>(starts.begin(), starts.end());
}

std::string format_arguments(std::span<const std::string> args) {
  std::size_t size = 0;
  for (const std::string& arg : args)
    size += 2 * arg.size() + 3;
  std::string out;
  out.reserve(size);
  for (const std::string& arg : args) {
    append_response_file_argument(out, arg);
    out += '\n';
  }
  return out;
}

int write_arguments(std::span<const std::string> args, std::FILE* stream) {
  if (stream == nullptr)
    return 1;
  std::string text = format_arguments(args);
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
      std::ferror(stream))
    return 1;
  return 0;
}

response_file_failure write_response_file(const std::string& path,
                                          std::span<const std::string> args) {
  std::FILE* stream = std::fopen(path.c_str(), "we");
  if (stream == nullptr)
    return response_file_failure::open;
  bool written = write_arguments(args, stream) == 0;
  bool closed = std::fclose(stream) == 0;
  if (!written)
    return response_file_failure::write;
  if (!closed)
    return response_file_failure::close;
  return response_file_failure::none;
}

std::optional<std::vector<const char*>>
expand_response_files(std::span<const char* const> args,
                      std::deque<std::string>& texts) {
  bool any_candidate = false;
  for (std::size_t i = 1; i < args.size() && !any_candidate; ++i)
    any_candidate = args[i] != nullptr && args[i][0] == '@';
  if (!any_candidate)
    return std::nullopt;

  const char* argv0 = args.empty() || args[0] == nullptr ? "" : args[0];
  int budget = max_response_files + 1;
  bool replaced = false;
  std::vector<const char*> out;
  out.reserve(args.size());
  out.push_back(argv0);
  std::vector<pending_list> stack;
  std::size_t top_next = 1;

  for (;;) {
    const char* arg;
    if (!stack.empty()) {
      pending_list& top = stack.back();
      // The arguments up to the file's next @file join the output at once.
      const auto begin =
          top.args.begin() + static_cast<std::ptrdiff_t>(top.next);
      const auto run_end = std::find_if(
          begin, top.args.end(), [](const char* a) { return a[0] == '@'; });
      out.insert(out.end(), begin, run_end);
      top.next = static_cast<std::size_t>(run_end - top.args.begin());
      if (top.next == top.args.size()) {
        stack.pop_back();
        continue;
      }
      arg = top.args[top.next++];
    } else if (top_next < args.size()) {
      arg = args[top_next++];
      if (arg == nullptr)
        continue;
    } else {
      break;
    }

    if (arg[0] != '@') {
      out.push_back(arg);
      continue;
    }
    if (--budget == 0)
      fail(argv0, "too many @-files encountered");
    const char* name = arg + 1;
    struct stat st;
    if (stat(name, &st) != 0) {
      out.push_back(arg);
      continue;
    }
    if (S_ISDIR(st.st_mode))
      fail(argv0, "@-file refers to a directory");
    // A regular file met again inside its own expansion (an exhausted list
    // stays on the stack until the next argument is taken, so a file that
    // names itself last is still there) would expand the same way without
    // end, its arguments piling up until the count of files runs out: the
    // count's error comes at once instead.
    if (S_ISREG(st.st_mode))
      for (const pending_list& open : stack)
        if (open.device == st.st_dev && open.inode == st.st_ino)
          fail(argv0, "too many @-files encountered");
    // The text ends at its first NUL byte: what follows is never used,
    // and a file like /dev/zero would otherwise be read without end.
    std::string content;
    if (read_whole_file(name, content, {.stop_at_nul = true}) != 0) {
      out.push_back(arg);
      continue;
    }
    replaced = true;
    if (std::all_of(content.begin(), content.end(), is_space))
      continue;
    // Split where it will stay: a deque never moves its elements.
    std::string& text = texts.emplace_back(std::move(content));
    pending_list& list =
        stack.emplace_back(pending_list{{}, 0, st.st_dev, st.st_ino});
    split_in_place(text, list.args);
    // The output grows by at least the file's arguments; room for them at
    // once (and for the null entry a caller may end the vector with),
    // growing geometrically.
    const std::size_t needed = out.size() + list.args.size() + 1;
    if (out.capacity() < needed)
      out.reserve(std::max(needed, 2 * out.capacity()));
  }
  if (!replaced)
    return std::nullopt;
  return out;
}

std::string saved_response_file_name(std::string_view dump_base,
                                     std::string_view dump_directory,
                                     bool trailing_dash, int counter) {
  std::string name;
  bool from_directory = false;
  if (!dump_base.empty()) {
    name = dump_base;
  } else if (!dump_directory.empty()) {
    name = dump_directory;
    from_directory = true;
  } else {
    name = "a";
  }
  if (!(from_directory && trailing_dash))
    name += '.';
  name += "args.";
  name += std::to_string(counter);
  return name;
}

} // namespace velk
