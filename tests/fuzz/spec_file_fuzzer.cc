// libFuzzer target: reads arbitrary texts as spec files.  The first byte
// says how (bit 0: a main file, where directives are not recognised; bit
// 1: a user's file); the rest is the file.  %include directives reach two
// files of a scratch directory: one that defines a spec and one that
// includes itself.
//
// Fatal errors are the reader's answer to malformed files: the fatal hook
// turns them into an exception that ends the input.  A crash, a hang, a
// sanitizer report or an exit is a fault.

#include "diagnostics/diagnostic.h"
#include "specs/builtin_specs.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/spec_files.h"
#include "specs/spec_setup.h"
#include "specs/specs_run_state.h"
#include "tests/lib/scratch_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace velk;

struct fatal_error_seen {};

[[noreturn]] void throw_on_fatal() {
  throw fatal_error_seen();
}

std::string& scratch_directory() {
  static std::string dir;
  return dir;
}

// The files %include reaches are found on the startfile list by their full
// names, so the target never changes directory: libFuzzer reads and writes
// its corpus and artifacts relative to the directory it was started in.
void initialize() {
  static const test::scratch_dir dir("spec-file-fuzz");
  const std::string scratch = dir.path() + "/";
  scratch_directory() = scratch;
  std::ofstream(scratch + "inc.specs") << "*inc:\n-linc\n\n*lib:\n+ -lmore\n";
  std::ofstream(scratch + "self.specs") << "*a:\nb\n\n%include <self.specs>\n";
  set_fatal_error_hook(throw_on_fatal);
}

// Each input is read in a run of its own, made in place of the last one:
// the built-in specs and the scratch directory on the startfile list.
specs_run_state& start_run() {
  static specs_run_state fuzz_run;
  specs_run_state& run = fuzz_run;
  run = specs_run_state();
  install_builtin_specs(run, false);
  add_search_prefix(run.prefixes, run.search.startfile, scratch_directory(), "",
                    search_priority::b_option);
  return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool initialized = (initialize(), true);
  (void)initialized;
  if (size == 0)
    return 0;
  const bool main = (data[0] & 1) != 0;
  const bool user = (data[0] & 2) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  specs_run_state& run = start_run();
  try {
    apply_spec_text(run, text, "fuzz.specs", main, user);
  } catch (const fatal_error_seen&) {
  }
  return 0;
}
