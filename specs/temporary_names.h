// Names of the files a spec makes: the temporary (or, under -save-temps,
// kept) names of %g %u %U %j %| %m, and the pieces of input names they and
// %b share.
#pragma once

#include <string>
#include <string_view>

namespace velk {

struct command_tables;
struct specs_run_state;
struct word_in_progress;

// One association of `%g %u %U %j %| %m`: a suffix and the temporary file
// name handed out for it.
struct temporary_name {
  std::string suffix;
  bool unique = false; // made by %u, %U or %j
  std::string filename;
};

// The escape %g, %u, %U, %j, %| or %m as read from the spec: its letter,
// the suffix after it, whether a %O follows that, and the character after
// the %O when it would continue the suffix (a fault of the spec), else 0.
struct temporary_name_request {
  char kind;
  std::string_view suffix;
  bool object_suffix;
  int after_object_suffix;
};

// Appends the name `request` asks for to the word in progress and marks it
// for deletion when it is a temporary one.  `spec` is the text it is in,
// for a message.
void temporary_name_escape(specs_run_state& run,
                           const temporary_name_request& request,
                           std::string_view spec);

// The base name of the current input without its suffix.
std::string input_stem(const command_tables& tables);

// The stem that names the kept files of the current input: its own, or
// the one input preparation chose when another input has the same stem.
std::string saved_stem(const command_tables& tables);

// `name`, a file name made from an input's name or the dump names, to be
// appended to the word in progress: when it would start the word with "-",
// "./" goes in front, so that no program takes the file for an option (the
// input ./-foo.cc gives ./-foo.s, not -foo.s).
std::string as_file_argument(const word_in_progress& word, std::string name);

} // namespace velk
