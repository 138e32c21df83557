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
// Many runs at once (make -j) update the same file in turn, in place and at
// a cost that does not grow with the file, and a reader (an editor) always
// finds a complete array: how is told beside update_compile_commands in
// compile_commands.cc.  Anything but a regular file (or a name that does
// not exist yet) is left alone.  A file that cannot be opened, locked, read
// as such an array or written draws a warning naming it and the reason;
// the file is then left as it is and the run goes on as if nothing was
// asked.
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

struct run_state;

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
void note_compiled_input(run_state& state, std::size_t index);

// Records the inputs noted in the run into the database, with `argv` (the
// argument vector after @file expansion) as their arguments.
void record_compile_commands(compile_commands_state& s,
                             std::span<const char* const> argv);

// The database engine, apart from the driver's state.

// One entry as one line of JSON, without a line end.
std::string format_compile_command(const compile_command& entry);

// What an update of a database came to.
struct database_update {
  enum class outcome {
    recorded,
    cannot_open,     // `error`
    not_regular,     // a device, FIFO, directory, ...: left alone
    standard_stream, // the run's own standard input, output or error
    cannot_lock,     // `error`
    lock_timeout,
    cannot_read,  // `error`
    not_json,     // `offset`: where the text stopped being an array
    cannot_write, // `error`
  };
  outcome result = outcome::recorded;
  int error = 0;
  std::size_t offset = 0;
};

// Called before each write (or rename) an update makes under the lock,
// with the number made so far: lets a test stop an update at any of them.
using database_write_hook = void (*)(std::size_t writes_made);

// Records `entries` in the database that `name` leads to (through links,
// which stay), waiting at most `lock_timeout_seconds` for other runs.  An
// entry with the key (directory, file, output) of an older one replaces it;
// of two in `entries`, the later counts.
database_update update_compile_commands(
    const std::string& name, std::span<const compile_command> entries,
    double lock_timeout_seconds, database_write_hook before_write = nullptr);

// The index kept beside the database at `path` (after links), which finds
// an entry by its key without reading the database.
std::string compile_commands_index_path(const std::string& path);

} // namespace velk
