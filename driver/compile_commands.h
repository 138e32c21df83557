// The compilation database: with VELK_COMPILE_COMMANDS=FILE in the
// environment, every run that compiles source inputs records one entry per
// input in FILE, a JSON array of objects as editors and analysers read it:
//
//   {"directory": "/src", "arguments": ["velk++", "-c", "a.cc"],
//    "file": "a.cc", "output": "a.o"}
//
// `directory` is the working directory, `arguments` the driver's argument
// vector as given (@files expanded), `file` the input as given and `output`
// the file the input's compilation is to make as the command line names it
// (-o, else the object or assembler file named after the input), or, in a
// run that links, the program; there is none for output on standard
// output.  An entry with the same directory, file and output as an older
// one replaces it in place, so a rebuild does not grow the file, and a
// compilation that fails half-way keeps its entry's place.
//
// Many runs at once (make -j) update the same file: each holds a lock for
// its read-merge-write and renames a new file over the old (see
// support/locked_update.h).  A file that cannot be locked, read as such an
// array or written draws a warning naming it and the reason; the file is
// then left as it is and the run goes on as if nothing was asked.
// -### runs and the runs of the informational options record nothing, nor
// do runs that compile nothing (a link of object files).  With the variable
// unset or empty, nothing here touches a file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct compile_command {
  std::string directory;
  std::span<const char* const> arguments;
  std::string file;
  std::optional<std::string> output;
};

// What a run keeps for the database: the inputs it compiled and where
// they are recorded.
struct compile_commands_state {
  struct noted_input {
    std::string file;
    std::optional<std::string> output;
  };
  bool decided = false;            // the path is looked up once, lazily
  std::optional<std::string> path; // set when this run records
  std::vector<noted_input> inputs;
};

// Called by the compile loop once the spec of input `index` has run:
// remembers the input and the file its compilation produced.
void note_compiled_input(std::size_t index);

// Records the inputs noted in the run into the database, with `argv` (the
// argument vector after @file expansion) as their arguments.
void record_compile_commands(std::span<const char* const> argv);

// The database engine, apart from the driver's state.

// One entry as one line of JSON, without a line end.
std::string format_compile_command(const compile_command& entry);

// Merges `entries` into the database text `existing` (empty or white space
// only when there is no database yet).  Returns the new text, or none with
// `error_offset` set to the byte at which `existing` stopped being a JSON
// array of objects.
std::optional<std::string>
merge_compile_commands(std::string_view existing,
                       std::span<const compile_command> entries,
                       std::size_t& error_offset);

} // namespace velk
