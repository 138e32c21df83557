#include "wrappers/archive_wrapper.h"

#include "support/configuration.h"
#include "support/external_programs.h"
#include "support/paths.h"
#include "support/pipeline.h"
#include "support/relocation.h"
#include "wrappers/wrapper_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk::wrappers {

namespace {

// Where the platform's tools for the target sit, relative to the version
// directory of the executable prefix: up to the installation root and into
// the target's own bin directory.
constexpr std::string_view tool_dir_base = "../../../../";
constexpr std::string_view plugin_name = programs::linker_plugin;

std::string with_slash(std::string_view dir) {
  std::string s(dir);
  if (s.empty())
    return "./";
  if (s.back() != '/')
    s += '/';
  return s;
}

// One line on standard error, written at once.
void report(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The standard prefix `target` relocated from the standard binary directory
// to the directory of `base`, or the standard prefix itself.
std::string installation_prefix(const std::string& base,
                                std::string_view target) {
  if (std::optional<std::string> relocated = relocate_prefix(
          base, config::standard_bin_prefix, target, /*resolve_links=*/true))
    return *relocated;
  return std::string(target);
}

} // namespace

void dirs_append(dir_list& list, std::string_view dir) {
  list.dirs.emplace_back(dir);
}

void dirs_prepend(dir_list& list, std::string_view dir) {
  list.dirs.emplace(list.dirs.begin(), dir);
}

void dirs_from_string(std::string_view text, dir_list& list) {
  for (std::string& dir : path_list_directories(text))
    list.dirs.push_back(std::move(dir));
}

void dirs_from_env(const char* variable, dir_list& list) {
  if (const char* value = std::getenv(variable))
    dirs_from_string(value, list);
}

namespace {

file_identity identity(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev),
          static_cast<unsigned long long>(st.st_ino)};
}

std::optional<file_identity> identity_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return identity(st);
}

// The file at `path` qualifies: it exists, is no directory, may be used in
// `mode`, and is not `excluded`.
bool usable(const std::string& path, int mode,
            const std::optional<file_identity>& excluded) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
      access(path.c_str(), mode) != 0)
    return false;
  return !excluded || *excluded != identity(st);
}

} // namespace

bool wrapper_running(std::string_view program_name) {
  const char* value = std::getenv(std::string(running_wrappers).c_str());
  if (value == nullptr)
    return false;
  std::string_view rest(value);
  for (;;) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == program_name)
      return true;
    if (colon == std::string_view::npos)
      return false;
    rest.remove_prefix(colon + 1);
  }
}

void note_wrapper_running(std::string_view program_name) {
  if (wrapper_running(program_name))
    return;
  std::string value(program_name);
  if (const char* old = std::getenv(std::string(running_wrappers).c_str());
      old != nullptr && *old != '\0')
    value = std::string(old) + ":" + value;
  setenv(std::string(running_wrappers).c_str(), value.c_str(), 1);
}

std::optional<file_identity> running_program(const std::string& argv0) {
  if (std::optional<file_identity> self = identity_of("/proc/self/exe"))
    return self;
  if (argv0.find('/') != std::string::npos)
    return identity_of(argv0);
  dir_list path;
  dirs_from_env("PATH", path);
  if (std::optional<std::string> found = find_in_dirs(path, argv0, X_OK))
    return identity_of(*found);
  return std::nullopt;
}

std::optional<std::string>
find_in_dirs(const dir_list& list, std::string_view name, int mode,
             const std::optional<file_identity>& excluded) {
  if (!name.empty() && name.front() == '/') {
    std::string path(name);
    if (access(path.c_str(), mode) == 0 &&
        (!excluded || identity_of(path) != excluded))
      return path;
    return std::nullopt;
  }
  for (const std::string& dir : list.dirs) {
    std::string candidate = dir;
    candidate += name;
    if (usable(candidate, mode, excluded))
      return candidate;
  }
  return std::nullopt;
}

run_outcome pex_run_one(stage_flags flags, const std::string& program,
                        std::span<const std::string> args, const char* out_name,
                        const char* err_name) {
  run_outcome r;
  r.error = pex_one(flags, program.c_str(), args, out_name, err_name, r.status,
                    r.error_number);
  return r;
}

std::optional<std::string> take_prefix_option(std::vector<std::string>& args,
                                              bool& missing_directory) {
  missing_directory = false;
  // args[0] is the program's name, never an option.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].compare(0, 2, "-B") != 0)
      continue;
    std::string dir = args[i].substr(2);
    bool joined = !dir.empty();
    if (!joined) {
      if (i + 1 == args.size()) {
        missing_directory = true;
        return std::nullopt;
      }
      dir = std::move(args[i + 1]);
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() +
                   static_cast<std::ptrdiff_t>(i + (joined ? 1 : 2)));
    // Every directory, one character long or empty too, is joined to a
    // file name as a directory.
    return with_slash(dir);
  }
  return std::nullopt;
}

int run_wrapper(const personality& self, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (args.empty())
    args.emplace_back(self.program_name);
  const std::string program = args[0];

  // The installation's directories, relocated from where this program lives
  // (or from VELK_EXEC_PREFIX, taken as the directory of the program).
  std::string base = program;
  if (const char* exec_prefix = std::getenv("VELK_EXEC_PREFIX"))
    base = std::string(exec_prefix) + std::string(self.program_name);
  std::string exec_prefix =
      installation_prefix(base, config::standard_exec_prefix);
  std::string libexec_prefix =
      installation_prefix(base, config::standard_libexec_prefix);

  // Added whole rather than split at ":", which an installation path may
  // contain.
  dir_list tool_dirs;
  dirs_append(tool_dirs,
              with_slash(exec_prefix + std::string(config::machine_suffix) +
                         std::string(tool_dir_base) +
                         std::string(config::target_name) + "/bin"));
  dirs_append(tool_dirs,
              with_slash(libexec_prefix + std::string(config::machine_suffix)));
  dir_list path_dirs;
  dirs_from_env("PATH", path_dirs);

  bool missing_directory = false;
  if (std::optional<std::string> dir =
          take_prefix_option(args, missing_directory)) {
    dirs_prepend(path_dirs, *dir);
    dirs_prepend(tool_dirs, *dir);
  } else if (missing_directory) {
    // Each build names itself and its own tool, so velk-nm's usage line
    // reads "velk-nm [-B prefix] nm arguments ...".
    report("Usage: " + std::string(self.program_name) + " [-B prefix] " +
           std::string(self.tool_name) + " arguments ...\n");
    return 1;
  }

  std::optional<std::string> plugin =
      find_in_dirs(tool_dirs, plugin_name, R_OK);
  if (!plugin) {
    report(program + ": Cannot find plugin '" + std::string(plugin_name) +
           "'\n");
    return 1;
  }
  // A tool that is this very program (an "ar" on PATH linked to velk-ar,
  // as people make to have builds load the plug-in) would run itself again
  // and again: it is passed over, however it is reached.  A tool that only
  // leads back here (a script "exec velk-ar", a copy of velk-ar) is another
  // file: the run it starts finds this program named in the environment
  // and finds no tool either.
  std::optional<std::string> tool;
  if (!wrapper_running(self.program_name)) {
    const std::optional<file_identity> itself = running_program(program);
    tool = find_in_dirs(tool_dirs, self.tool_name, X_OK, itself);
    if (!tool)
      tool = find_in_dirs(path_dirs, self.tool_name, X_OK, itself);
  }
  if (!tool) {
    report(program + ": Cannot find binary '" + std::string(self.tool_name) +
           "'\n");
    return 1;
  }

  std::vector<std::string> tool_args;
  tool_args.reserve(args.size() + 2);
  tool_args.push_back(*tool);
  tool_args.emplace_back("--plugin");
  tool_args.push_back(*plugin);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i == 1 && self.dash_first_argument && args[i].compare(0, 1, "-") != 0)
      tool_args.push_back("-" + args[i]);
    else
      tool_args.push_back(std::move(args[i]));
  }

  note_wrapper_running(self.program_name);
  run_outcome r = run_tool_traced(
      self, std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
      *tool, tool_args);
  if (r.error != nullptr) {
    report("Error running " + *tool + ": " + r.error + "\n");
    return 1;
  }
  if (r.status == 0)
    return 0;
  if (WIFSIGNALED(r.status)) {
    int sig = WTERMSIG(r.status);
    const char* description = strsignal(sig);
    report(*tool + " terminated with signal " + std::to_string(sig) + " [" +
           (description != nullptr ? description : "") + "]" +
           (WCOREDUMP(r.status) ? ", core dumped" : "") + "\n");
    return 1;
  }
  if (WIFEXITED(r.status))
    return WEXITSTATUS(r.status);
  return 1;
}

} // namespace velk::wrappers
