#include "specs/search_paths.h"

#include "specs/specs_run_state.h"

#include "diagnostics/diagnostic.h"
#include "support/configuration.h"
#include "support/environment.h"
#include "support/external_programs.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

bool can_search(const std::string& dir) {
  // A name longer than the system accepts cannot be searched; knowing that
  // spares the system call copying it.
  if (dir.size() >= PATH_MAX)
    return false;
  return access(dir.empty() ? "/" : dir.c_str(), X_OK) == 0;
}

[[noreturn]] void fatal_relative_system_path(std::string_view path) {
  std::string text(path);
  fatal_error("system path %qs is not absolute", text.c_str());
}

// Removes "component/../" pairs, left to right, while the directory before
// "/../" cannot be searched: there the "..", taken literally, would not
// work, while the collapsed form may.  The text is read once: `kept` holds
// what is settled before the next "/../", components are taken off its end,
// so a long run of "x/../" pieces costs linear time.  A text left as it is
// (most are: no "/../", or a directory before it that exists) is returned
// without a copy.
std::string collapse_dot_dot(std::string&& text) {
  std::size_t first = text.find("/../");
  if (first == std::string::npos)
    return std::move(text);
  // Most often the directory before the first "/../" can be searched and
  // the text stays as it is: that is asked with the text cut there in
  // place.
  if (first < PATH_MAX) {
    text[first] = '\0';
    const bool searchable = access(first == 0 ? "/" : text.c_str(), X_OK) == 0;
    text[first] = '/';
    if (searchable)
      return std::move(text);
  }
  // That directory is known not to be searchable.
  bool first_known = true;
  std::string kept;
  bool removed = false; // whether `kept` differs from the text's start
  std::size_t rest = 0; // what follows `kept` in `text`
  std::size_t pos = first;
  while (true) {
    // The next "/../": either the "/" ending `kept` and "../" next in the
    // text, formed by a removal, or wholly in the rest of the text.
    std::size_t at; // where its "../" starts in `text`
    if (!kept.empty() && kept.back() == '/' &&
        text.compare(rest, 3, "../") == 0) {
      kept.pop_back();
      at = rest;
    } else {
      if (pos == std::string::npos)
        pos = text.find("/../", rest);
      if (pos == std::string::npos)
        return removed ? kept.append(text, rest) : std::move(text);
      kept.append(text, rest, pos - rest);
      at = pos + 1;
      pos = std::string::npos;
    }
    // `kept` is now the text before "/../"; left as it is from here on when
    // that directory can be searched or nothing removable precedes it.
    auto unchanged = [&] {
      if (!removed)
        return std::move(text);
      kept += '/';
      return kept.append(text, at);
    };
    if (!first_known && can_search(kept))
      return unchanged();
    first_known = false;
    // The component before "/../".
    std::size_t slash = kept.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string_view component = std::string_view(kept).substr(start);
    if (component.empty() || component == "..")
      return unchanged(); // "/.." at the start, or "../..": nothing to remove
    std::size_t end = at + 3;
    while (end < text.size() && text[end] == '/')
      ++end;
    if (component == ".") {
      // "./../" also takes the component before ".".
      if (start == 0)
        return unchanged();
      std::size_t prev =
          start >= 2 ? kept.rfind('/', start - 2) : std::string::npos;
      prev = (prev == std::string::npos || start < 2) ? 0 : prev + 1;
      if (std::string_view(kept).substr(prev, start - 1 - prev) == "..")
        return unchanged();
      start = prev;
    }
    kept.resize(start);
    rest = end;
    removed = true;
  }
}

// The value the key rule puts in place of the standard prefix: the
// variable the key names (KEY_ROOT, or the name after "$"), followed
// through values that name further variables, else the standard prefix.
std::string_view key_value(const prefix_settings& prefixes,
                           std::string_view key) {
  const std::string& standard = prefixes.standard_prefix;
  const char* value;
  if (key[0] == '$') {
    value = find_variable(key.substr(1));
  } else {
    std::string variable;
    variable.reserve(key.size() + 5);
    variable.append(key).append("_ROOT");
    value = find_variable(variable);
  }
  std::string_view replacement = value ? std::string_view(value) : standard;
  // A value may itself name a variable; follow a few such steps.
  for (int depth = 0;
       depth < 8 && !replacement.empty() && replacement[0] == '$'; ++depth) {
    const char* next = find_variable(replacement.substr(1));
    replacement = next ? std::string_view(next) : standard;
  }
  if (replacement.empty())
    replacement = config::standard_prefix;
  return replacement;
}

} // namespace

void search_path_list::insert(search_path_entry entry) {
  // A run's lists hold a handful of entries each: room for them at once.
  if (entries_.capacity() == 0)
    entries_.reserve(8);
  max_length_ = std::max(max_length_, entry.prefix.size());
  auto p =
      std::lower_bound(priorities_.begin(), priorities_.end(), entry.priority);
  if (p == priorities_.end() || *p != entry.priority)
    priorities_.insert(p, entry.priority);
  if (!entries_.empty() && entry.priority < entries_.back().priority)
    ordered_ = false;
  entries_.push_back(std::move(entry));
}

const std::vector<search_path_entry>& search_path_list::entries() const {
  if (ordered_)
    return entries_;
  // A stable distribution by priority: each entry lands after every entry
  // of lower or equal priority added before it, as insert() promises.
  std::vector<std::vector<search_path_entry>> by_priority(priorities_.size());
  for (search_path_entry& e : entries_) {
    auto p =
        std::lower_bound(priorities_.begin(), priorities_.end(), e.priority);
    by_priority[static_cast<std::size_t>(p - priorities_.begin())].push_back(
        std::move(e));
  }
  entries_.clear();
  for (std::vector<search_path_entry>& group : by_priority)
    for (search_path_entry& e : group)
      entries_.push_back(std::move(e));
  ordered_ = true;
  return entries_;
}

std::string normalize_prefix(const prefix_settings& prefixes,
                             std::string_view prefix, std::string_view key) {
  const std::string& standard = prefixes.standard_prefix;
  std::string text;
  if (!key.empty() && prefix.starts_with(standard) &&
      (prefix.size() == standard.size() || prefix[standard.size()] == '/')) {
    const std::string_view replacement = key_value(prefixes, key);
    const std::string_view tail = prefix.substr(standard.size());
    text.reserve(replacement.size() + tail.size());
    text.append(replacement).append(tail);
  } else {
    text.assign(prefix);
  }
  return collapse_dot_dot(std::move(text));
}

void add_search_prefix(const prefix_settings& prefixes, search_path_list& list,
                       std::string_view prefix, std::string_view key,
                       search_priority priority,
                       machine_dirs machine_suffix_rule,
                       os_multilib uses_os_multilib) {
  list.insert({normalize_prefix(prefixes, prefix, key), machine_suffix_rule,
               priority, uses_os_multilib == os_multilib::yes});
}

void add_system_prefix(const prefix_settings& p, search_path_list& list,
                       std::string_view path, std::string_view key) {
  if (path.empty() || path[0] != '/')
    fatal_relative_system_path(path);
  if (p.sysroot)
    add_search_prefix(p, list, under_sysroot(p, path, p.sysroot_suffix), "VELK",
                      search_priority::standard, machine_dirs::all,
                      os_multilib::yes);
  else
    add_search_prefix(p, list, path, key, search_priority::standard,
                      machine_dirs::all, os_multilib::yes);
}

std::string under_sysroot(const prefix_settings& prefixes,
                          std::string_view path, std::string_view suffix) {
  const std::optional<std::string>& sysroot = prefixes.sysroot;
  std::string_view root = sysroot ? std::string_view(*sysroot) : "";
  if (root.ends_with('/'))
    root.remove_suffix(1);
  std::string text;
  text.reserve(root.size() + suffix.size() + path.size());
  text.append(root).append(suffix).append(path);
  return text;
}

namespace {

// Calls `visit(candidate)` with `candidate` holding each candidate
// directory in search order, until it returns a value, which is returned.
// The visitor may change the buffer (add a file name to it): the next
// candidate is made afresh.
template <typename Visit>
std::optional<std::string>
walk_candidates(const multilib_dirs& ml, const search_path_list& list,
                bool with_multilib, std::string& candidate, Visit&& visit) {
  const std::string_view machine = config::machine_suffix;
  const std::string_view machine_only = config::machine_only_suffix;
  // The subdirectories, each followed by "/" when there is one.
  std::optional<std::string_view> multi_dir, os_dir, arch_dir;
  if (with_multilib && ml.multilib_dir && *ml.multilib_dir != ".")
    multi_dir = *ml.multilib_dir;
  if (with_multilib && ml.os_dir && *ml.os_dir != ".")
    os_dir = *ml.os_dir;
  if (ml.multiarch_dir)
    arch_dir = *ml.multiarch_dir;

  auto try_dir = [&](std::string_view prefix, std::string_view middle,
                     const std::optional<std::string_view>& subdirectory) {
    candidate.assign(prefix);
    candidate += middle;
    if (subdirectory) {
      candidate += *subdirectory;
      candidate += '/';
    }
    return visit(candidate);
  };
  constexpr std::optional<std::string_view> none;
  bool skip_multilib = false, skip_os = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (const search_path_entry& e : list.entries()) {
      std::optional<std::string> found;
      if (!skip_multilib) {
        if ((found = try_dir(e.prefix, machine, multi_dir)))
          return found;
        if (e.machine_suffix_rule == machine_dirs::versioned_and_target &&
            (found = try_dir(e.prefix, machine_only, multi_dir)))
          return found;
        if (e.machine_suffix_rule == machine_dirs::all && arch_dir &&
            (found = try_dir(e.prefix, "", arch_dir)))
          return found;
      }
      if (e.machine_suffix_rule == machine_dirs::all) {
        bool skip = e.uses_os_multilib ? skip_os : skip_multilib;
        if (!skip && (found = try_dir(e.prefix, "",
                                      e.uses_os_multilib ? os_dir : multi_dir)))
          return found;
      }
    }
    if (pass == 1 || (!multi_dir && !os_dir))
      break;
    // Second pass: the plain suffixes for what had a multilib directory,
    // nothing again for what had none.
    if (multi_dir)
      multi_dir = none;
    else
      skip_multilib = true;
    if (os_dir)
      os_dir = none;
    else
      skip_os = true;
  }
  return std::nullopt;
}

// Room for most candidates of `list` with a file name of `extra` bytes.
std::size_t candidate_room(const search_path_list& list, std::size_t extra) {
  return list.max_prefix_length() + config::machine_suffix.size() + 64 + extra;
}

} // namespace

std::optional<std::string> walk_search_paths(const multilib_dirs& multilib,
                                             const search_path_list& list,
                                             bool with_multilib,
                                             search_visitor visit) {
  std::string candidate;
  candidate.reserve(candidate_room(list, 0));
  return walk_candidates(
      multilib, list, with_multilib, candidate,
      [&visit](const std::string& dir) { return visit(dir); });
}

std::optional<std::string> find_file_in(const multilib_dirs& multilib,
                                        const search_path_list& list,
                                        std::string_view name, access_mode mode,
                                        bool with_multilib) {
  auto passes = [mode](const char* path) {
    if (mode == access_mode::read)
      return access(path, R_OK) == 0;
    struct stat st;
    return access(path, X_OK) == 0 && stat(path, &st) == 0 &&
           !S_ISDIR(st.st_mode);
  };
  if (!name.empty() && name[0] == '/') {
    std::string file(name);
    return passes(file.c_str()) ? std::optional<std::string>(std::move(file))
                                : std::nullopt;
  }
  // Every candidate is made in one buffer, the directory and then the name;
  // the one that passes is handed out as it is.
  std::string candidate;
  candidate.reserve(candidate_room(list, name.size()));
  return walk_candidates(multilib, list, with_multilib, candidate,
                         [&](std::string& path) -> std::optional<std::string> {
                           path += name;
                           if (passes(path.c_str()))
                             return std::move(path);
                           return std::nullopt;
                         });
}

std::optional<std::string> find_program(const specs_run_state& run,
                                        std::string_view name) {
  const prefix_settings& p = run.prefixes;
  const std::string* configured = name == programs::assembler
                                      ? &p.default_assembler
                                  : name == programs::linker ? &p.default_linker
                                                             : nullptr;
  if (configured && !configured->empty() &&
      access(configured->c_str(), X_OK) == 0)
    return *configured;
  return find_file_in(run.multilib, run.search.exec, name, access_mode::execute,
                      false);
}

std::string search_path_text(const multilib_dirs& multilib,
                             const search_path_list& list,
                             std::string_view leading_text, bool check_dirs,
                             bool with_multilib) {
  // Room for the usual candidates: each prefix with the machine suffix,
  // and alone.
  std::size_t room = leading_text.size() + 1;
  for (const search_path_entry& e : list.entries())
    room += 2 * (e.prefix.size() + 1) + config::machine_suffix.size();
  std::string text;
  text.reserve(room);
  text += leading_text;
  text += '=';
  bool first = true;
  std::string candidate;
  candidate.reserve(candidate_room(list, 0));
  walk_candidates(multilib, list, with_multilib, candidate,
                  [&](const std::string& dir) -> std::optional<std::string> {
                    if (check_dirs && !is_usable_directory(dir, false))
                      return std::nullopt;
                    if (!first)
                      text += ':';
                    text += dir;
                    first = false;
                    return std::nullopt;
                  });
  return text;
}

bool is_usable_directory(std::string_view path, bool for_linker) {
  if (for_linker) {
    std::string_view plain = path;
    while (plain.size() > 1 && plain.back() == '/')
      plain.remove_suffix(1);
    if (plain == "/lib" || plain == "/usr/lib")
      return false;
  }
  // "dir/." names the directory itself only when it is one.  The name is
  // made on the stack when it fits, as nearly all do.
  std::array<char, 256> small;
  std::string large;
  char* dir = small.data();
  if (path.size() + 3 > small.size()) {
    large.resize(path.size() + 3);
    dir = large.data();
  }
  std::size_t length = path.copy(dir, path.size());
  if (length != 0 && dir[length - 1] != '/')
    dir[length++] = '/';
  dir[length++] = '.';
  dir[length] = '\0';
  struct stat st;
  return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace velk
