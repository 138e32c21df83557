/*
 * Test helpers for files and text: a directory's entries sorted without "." and "..", whole-file
 * reads and writes, directory creation, and splitting or rewriting text. Failures give empty
 * results or false; only make_dir throws.
 */
#include "tests/lib/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>

namespace velk::test {

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    closedir(dir);
  }
  // readdir returns entries in no fixed order, so sorting makes results comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::string content;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f))
      content.append(buffer, n);
    std::fclose(f);
  }
  return content;
}

bool write_file(const std::string& path, std::string_view content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return false;
  const bool written =
      std::fwrite(content.data(), 1, content.size(), f) == content.size();
  // fclose can itself fail while flushing buffered data, so its result counts too.
  return std::fclose(f) == 0 && written;
}

void make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("mkdir " + path + ": " + std::strerror(errno));
}

// A final newline adds no empty line: "a\nb\n" gives {"a", "b"}, and empty text gives none.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Always at least one piece: "a,,b" gives {"a", "", "b"}, and "" gives {""}.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t end = text.find(separator);
    pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos)
      return pieces;
    text.remove_prefix(end + 1);
  }
}

std::string replace_all(std::string text, std::string_view from,
                        std::string_view to) {
  // Searching resumes after the inserted text, so replacing "a" with "aa" in "a" gives "aa"
  // instead of looping.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

} // namespace velk::test
