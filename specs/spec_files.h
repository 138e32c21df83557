// Spec files: text files of spec definitions read at start-up (the
// install-time "specs" files, the files of -specs=) or by %:include and
// %include, and the -dumpspecs text, which is in the same format.
//
// A file is a sequence of entries separated by white space and "#"
// comments.  An entry is a definition "NAME:" followed by its text, which
// runs to the next empty line: "*NAME" defines or replaces a named spec (a
// text beginning with "+" and a blank is appended), "*link_command" the
// link command, and any other name adds a compilers-table row for that
// suffix.  Outside main files, "%include <FILE>", "%include_noerr <FILE>"
// and "%rename OLD NEW" are directives.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velk {

struct specs_run_state;

// What reading spec files keeps during a run.
struct spec_file_reading {
  bool verbose = false; // -v: say which files are read and renamed
  // The files being read, outermost first, by device and inode.
  struct open_file {
    dev_t device;
    ino_t inode;
  };
  std::vector<open_file> open;
  // Every file read counts, a %include of the same file again too.
  int files_read = 0;
  // Texts of the compilers-table rows that spec files add; the rows point
  // into them for the rest of the run.
  std::deque<std::string> row_texts;
};

// Reads the file at `path` and applies its entries.  In a `main` file
// directives are not recognised; definitions from a `user` file carry the
// user flag.  A file that cannot be read, any malformed entry, and a file
// past the 1,999th read in the run, is a fatal error; entries before a
// malformed one stay applied.
void read_spec_file(specs_run_state& run, const std::string& path, bool main,
                    bool user);

// Applies the entries of `text` as the contents of the file `file_name`
// (used in messages).  Line ends are normalised first.
void apply_spec_text(specs_run_state& run, std::string_view text,
                     std::string_view file_name, bool main, bool user);

// The text with its line ends made line feeds: a carriage return next to a
// line feed is dropped, any other becomes a line feed.
std::string normalize_line_ends(std::string_view text);

// The -dumpspecs text: every named spec in list order, then the link
// command.
std::string spec_dump_text(const specs_run_state& run);

// Writes the -dumpspecs text to standard output.
void write_spec_dump(const specs_run_state& run);

} // namespace velk
