// Small helpers on file names shared by the programs of the suite.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk {

// The directories of a ":"-separated list such as PATH, each ending in "/";
// an empty element is the current directory "./".
std::vector<std::string> path_list_directories(std::string_view list);

// Whether `name`, given for a file to write or read, names a file of its
// own: not "-" (a standard stream) and not "/dev/null".
constexpr bool names_real_file(std::string_view name) {
  return name != "-" && name != "/dev/null";
}

// `path` with symbolic links, "." and ".." resolved; unchanged when it
// cannot be resolved.
std::string canonical_path(const std::string& path);

} // namespace velk
