// Reading what a test left behind (files, directories, lines), making
// directories, and editing texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk::test {

// The names of the entries of a directory, "." and ".." left out, sorted;
// none when it cannot be read.
std::vector<std::string> list_dir(const std::string& path);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// Writes `content` as the whole of the file `path`; false on failure.
bool write_file(const std::string& path, std::string_view content);

// Makes the directory `path` (mode 0755) unless it exists; throws
// std::runtime_error when it cannot be made.
void make_dir(const std::string& path);

// The lines of `text` without their newlines; a last line without one
// counts, an empty text has none.
std::vector<std::string> lines_of(std::string_view text);

// The pieces of `text` between `separator`s, empty ones included: one more
// than there are separators.
std::vector<std::string> split(std::string_view text, char separator);

// `text` with every `from` replaced by `to`, left to right; a replacement
// is not searched again.
std::string replace_all(std::string text, std::string_view from,
                        std::string_view to);

} // namespace velk::test
