#include "support/relocation.h"

#include "support/paths.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

bool is_executable_file(const std::string& path) {
  struct stat st;
  return access(path.c_str(), X_OK) == 0 && stat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

// A program named without a directory is looked up on PATH, as the shell
// found it; without a match the name stays as given.
std::string locate_program(std::string_view program) {
  std::string name(program);
  if (name.find('/') != std::string::npos)
    return name;
  const char* path = std::getenv("PATH");
  if (path == nullptr)
    return name;
  for (const std::string& dir : path_list_directories(path)) {
    std::string candidate = dir + name;
    if (is_executable_file(candidate))
      return candidate;
  }
  return name;
}

} // namespace

std::vector<std::string_view> split_directories(std::string_view path) {
  std::vector<std::string_view> parts;
  // One part for each "/" at most, and the last.
  parts.reserve(
      static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1);
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.emplace_back(path.substr(start));
      break;
    }
    std::size_t end = path.find_first_not_of('/', slash);
    if (end == std::string_view::npos)
      end = path.size();
    parts.emplace_back(path.substr(start, end - start));
    start = end;
  }
  return parts;
}

namespace {

// The length of the first component of `path` (see split_directories).
std::size_t component_length(std::string_view path) {
  std::size_t slash = path.find('/');
  if (slash == std::string_view::npos)
    return path.size();
  std::size_t end = path.find_first_not_of('/', slash);
  return end == std::string_view::npos ? path.size() : end;
}

// The directories of `path`: every component but the last, as one text.
std::string_view directory_part(std::string_view path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos)
    return {}; // only slashes, or nothing: one component at most
  std::size_t slash = path.rfind('/', end);
  return slash == std::string_view::npos ? std::string_view()
                                         : path.substr(0, slash + 1);
}

} // namespace

std::string located_program(std::string_view program, bool resolve_links) {
  std::string full = locate_program(program);
  if (resolve_links)
    full = canonical_path(full);
  return full;
}

std::optional<std::string>
relocate_located_prefix(std::string_view program_path,
                        std::string_view bin_prefix,
                        std::string_view target_prefix) {
  // The texts are compared whole: two paths have the same components
  // exactly when they are the same text, as the components make it up.
  const std::string_view program_dir = directory_part(program_path);
  if (program_dir.empty() || program_dir == bin_prefix)
    return std::nullopt;

  // The components the two prefixes share, then what is left of each.
  std::string_view bin_rest = bin_prefix, target_rest = target_prefix;
  bool shared = false;
  while (!bin_rest.empty() && !target_rest.empty()) {
    const std::size_t length = component_length(bin_rest);
    if (component_length(target_rest) != length ||
        bin_rest.substr(0, length) != target_rest.substr(0, length))
      break;
    bin_rest.remove_prefix(length);
    target_rest.remove_prefix(length);
    shared = true;
  }
  if (!shared)
    return std::nullopt;

  std::size_t ups = 0;
  for (; !bin_rest.empty(); ++ups)
    bin_rest.remove_prefix(component_length(bin_rest));
  std::string result;
  result.reserve(program_dir.size() + 3 * ups + target_rest.size());
  result.append(program_dir);
  for (; ups > 0; --ups)
    result += "../";
  result.append(target_rest);
  return result;
}

std::optional<std::string> relocate_prefix(std::string_view program,
                                           std::string_view bin_prefix,
                                           std::string_view target_prefix,
                                           bool resolve_links) {
  return relocate_located_prefix(located_program(program, resolve_links),
                                 bin_prefix, target_prefix);
}

} // namespace velk
