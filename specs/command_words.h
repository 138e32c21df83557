// Building the words of a command: the word in progress and its marks, the
// argument vectors it is pushed to (through a response group when the
// user's command line used @files), the end of a command group, which
// hands the finished words to execution, and the argument of a caller put
// aside while a spec function's arguments are read.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

struct specs_run_state;

// What becomes of the file a finished word names.
enum class delete_mark : std::uint8_t {
  keep,
  temporary_name, // a temporary name of %g and its kin: deleted at exit
  requested,      // marked by %d: deleted at exit
};

// The word being built, with what is to be done with it once finished.
struct word_in_progress {
  std::string text;
  // Characters have been added for a word not yet finished (an empty
  // switch argument is such a word).
  bool in_progress = false;
  delete_mark deletion = delete_mark::keep;
  bool output_file = false;   // %w: the output file of the current input
  bool library_file = false;  // %s: looked up in the startfile prefixes
  bool linker_script = false; // %T: names a linker script
  bool piped_input = false;   // the last command ended in "|" under -pipe
  // %.SUFFIX: replaces the suffix of the arguments of emitted switches.
  std::optional<std::string> suffix_substitution;

  // A fresh word; the text buffer keeps its storage for the words to come.
  void reset() {
    text.clear();
    in_progress = false;
    clear_word_marks();
    piped_input = false;
    suffix_substitution.reset();
  }
  // No characters and no marks: a word pushed now stands as if a blank came
  // before it.
  bool fresh() const {
    return !in_progress && deletion == delete_mark::keep && !output_file &&
           !library_file && !linker_script;
  }
  // What a blank clears: the marks of one word.
  void clear_word_marks() {
    deletion = delete_mark::keep;
    output_file = false;
    library_file = false;
    linker_script = false;
  }
};

// Adds `text` to the word in progress as it is, every character literal.
void append_literal(specs_run_state& run, std::string_view text);

// Ends the word in progress, as a blank in a spec does.
void end_word(specs_run_state& run);

// Each of `words` as a word of its own.
void emit_words(specs_run_state& run,
                std::initializer_list<std::string_view> words);
void emit_words(specs_run_state& run, const std::vector<std::string>& words);

// Finishes the word in progress: looks it up for %s and %T, records it as
// the output for %w, and pushes it.
void finish_argument(specs_run_state& run);

// Appends `text` to the command (or the response group being gathered);
// a file it names goes on the clean-up lists as `deletion` and
// `delete_on_failure` say.
void push_argument(specs_run_state& run, std::string_view text,
                   delete_mark deletion, bool delete_on_failure);

// Pushes the word `first` followed by `second` as a whole, as appending
// both to a fresh word in progress and ending it would, without passing
// through the buffer of the word in progress.  The word in progress must be
// fresh.
void push_word(specs_run_state& run, std::string_view first,
               std::string_view second = {});

// Makes room for `count` more words in the command (or the response group
// being gathered) at once, for a caller that knows how many are coming.
void reserve_words(specs_run_state& run, std::size_t count);

// Starts gathering the words pushed from now on for a response file when
// the user's command line used @files; returns whether it did.  A group
// opened inside another is fatal.
bool open_response_group(specs_run_state& run);
// Writes the gathered words to a response file and pushes "@file" instead.
void close_response_group(specs_run_state& run);
// Forgets an open group and what it gathered (its spec failed).
void abandon_response_group(specs_run_state& run);

// Hands a finished command group to execution; returns 0, -1 for a failed
// group, or an exit status.  The driver sets it in the run's callbacks
// (specs_run_state.h), bound to its own record.
using execute_hook =
    std::function<int(const std::vector<std::string>& arguments)>;

// Refreshes SHEAF_VELK_OPTIONS and executes the command group, if it has
// any word: 0, or what execution returned.
int run_command_group(specs_run_state& run);

// What a newline in a spec does once the last word is finished: runs the
// command group and starts a new one.  Returns 0 or what execution
// returned when that is not 0.
int end_command_group(specs_run_state& run);

// Starts with empty argument vectors and a fresh word.
void clear_command(specs_run_state& run);

// The caller's command and word in progress, put aside while a spec
// function's arguments (or a spec it expands) are interpreted, and put back
// when this goes out of scope.
class saved_argument {
public:
  explicit saved_argument(specs_run_state& run);
  saved_argument(const saved_argument&) = delete;
  saved_argument& operator=(const saved_argument&) = delete;
  ~saved_argument();

private:
  specs_run_state& run_;
  std::vector<std::string> argument_vector_, response_argument_vector_;
  word_in_progress word_;
  bool in_response_file_;
};

} // namespace velk
