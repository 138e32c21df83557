// Execution of a command group: the argument vector the spec interpreter
// built, in which a lone "|" separates the commands of a pipeline.  The
// group runs as one pipeline of child processes, and the way each child
// ended feeds the driver's counters.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct run_state;
struct specs_run_state;

// Runs the group (under -### only shows it).  Returns 0 when every command
// ended with status 0 (or nothing ran), -1 when one failed.  A program that
// cannot be started, or one killed by SIGINT, SIGQUIT, SIGKILL or SIGTERM,
// ends the run with a fatal error; one killed by any other signal but
// SIGPIPE ends it with an internal error.
int execute(run_state& state, const std::vector<std::string>& argument_vector);

// The lines -v and -### show for the group, one per command, every command
// but the last ending in " |".  `quote` (-###) puts in double quotes every
// argument that holds anything but letters, digits, "_", "/", "-" and ".".
// Control bytes never reach the terminal: they are shown as octal escapes.
std::string
command_group_echo(std::span<const std::string_view> argument_vector,
                   bool quote);
std::string command_group_echo(const std::vector<std::string>& argument_vector,
                               bool quote);

// Puts the comma-separated pieces of a -wrapper text in front of
// `arguments`: the first piece is the program that runs, the rest its first
// arguments.
void insert_wrapper(std::vector<std::string>& arguments,
                    std::string_view wrapper);

// Reproduces the crash of a compiler proper for -freport-bug: runs it again
// with its output on standard output and, when it crashes the same way
// three times, leaves its messages and preprocessed input in a report file
// in the temporary directory and says so.  `input` is the input being
// compiled; `arguments` are the crashed command's, program first.  The
// report's banner reads the `version` spec of `specs`.
void retry_crashed_compiler(specs_run_state& specs, const std::string& input,
                            const std::vector<std::string>& arguments);

} // namespace velk
