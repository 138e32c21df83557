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
  std::vector<std::string> args;
  std::size_t next = 0;
  // The file the arguments come from.
  dev_t device = 0;
  ino_t inode = 0;
};

// The characters that end an argument or change how the next are read.
constexpr std::array<bool, 256> special = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = is_space(c) || c == '\\' || c == '\'' || c == '"';
  return table;
}();

constexpr std::array<bool, 256> space = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = is_space(c);
  return table;
}();
} // namespace

std::vector<std::string> split_arguments(std::string_view text) {
  // No argument can hold a NUL byte: the text ends at the first one.
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  // Room for one argument per run of non-blank characters, counted first
  // (quoted blanks make the count too high, never too low): the arguments
  // are then built in place, never moved as the vector grows.
  std::size_t words = 1;
  bool in_word = false;
  for (char c : text) {
    const bool blank = space[static_cast<unsigned char>(c)];
    words += !blank && !in_word;
    in_word = !blank;
  }
  std::vector<std::string> args;
  args.reserve(words);
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && is_space(text[i]))
      ++i;
  };
  skip_space();
  do {
    // A word of plain characters, the usual argument, is taken at once.
    std::size_t stop = i;
    while (stop < text.size() &&
           !special[static_cast<unsigned char>(text[stop])])
      ++stop;
    if (stop > i && (stop == text.size() ||
                     space[static_cast<unsigned char>(text[stop])])) {
      args.emplace_back(text.data() + i, stop - i);
      i = stop;
      skip_space();
      continue;
    }
    std::string arg;
    bool escaped = false, in_single = false, in_double = false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (!escaped && !in_single && !in_double &&
          !special[static_cast<unsigned char>(c)]) {
        // A run of characters taken as they are goes in at once.
        std::size_t end = i + 1;
        while (end < text.size() &&
               !special[static_cast<unsigned char>(text[end])])
          ++end;
        arg.append(text.data() + i, end - i);
        i = end - 1;
        continue;
      }
      if (escaped) {
        arg += c;
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (in_single) {
        if (c == '\'')
          in_single = false;
        else
          arg += c;
      } else if (in_double) {
        if (c == '"')
          in_double = false;
        else
          arg += c;
      } else if (is_space(c)) {
        break;
      } else if (c == '\'') {
        in_single = true;
      } else if (c == '"') {
        in_double = true;
      } else {
        arg += c;
      }
    }
    args.push_back(std::move(arg));
    skip_space();
  } while (i < text.size());
  return args;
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

std::optional<std::vector<std::string>>
expand_response_files(std::span<const char* const> args) {
  bool any_candidate = false;
  for (std::size_t i = 1; i < args.size() && !any_candidate; ++i)
    any_candidate = args[i] != nullptr && args[i][0] == '@';
  if (!any_candidate)
    return std::nullopt;

  const char* argv0 = args.empty() || args[0] == nullptr ? "" : args[0];
  int budget = max_response_files + 1;
  bool replaced = false;
  std::vector<std::string> out;
  out.reserve(args.size());
  out.emplace_back(argv0);
  std::vector<pending_list> stack;
  std::size_t top_next = 1;

  for (;;) {
    std::string arg;
    if (!stack.empty()) {
      pending_list& top = stack.back();
      if (top.next == top.args.size()) {
        stack.pop_back();
        continue;
      }
      arg = std::move(top.args[top.next++]);
    } else if (top_next < args.size()) {
      const char* a = args[top_next++];
      if (a == nullptr)
        continue;
      arg = a;
    } else {
      break;
    }

    if (arg.empty() || arg[0] != '@') {
      out.push_back(std::move(arg));
      continue;
    }
    if (--budget == 0)
      fail(argv0, "too many @-files encountered");
    const char* name = arg.c_str() + 1;
    struct stat st;
    if (stat(name, &st) != 0) {
      out.push_back(std::move(arg));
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
      out.push_back(std::move(arg));
      continue;
    }
    replaced = true;
    std::string_view text = content;
    if (std::all_of(text.begin(), text.end(), is_space))
      continue;
    stack.push_back(
        pending_list{split_arguments(text), 0, st.st_dev, st.st_ino});
    // The output grows by at least the file's arguments; room for them at
    // once, growing geometrically, so they are moved into it only once.
    const std::size_t needed = out.size() + stack.back().args.size();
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
