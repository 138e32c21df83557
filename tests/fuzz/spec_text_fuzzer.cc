// libFuzzer target: interprets arbitrary spec texts against a fixed switch
// table.  The first byte picks what is done with the rest: interpretation
// as a command spec, as a self spec, or the validation scan of a user's
// spec file; one of its bits turns -pipe on.
//
// Fatal errors are the interpreter's answer to malformed texts: the fatal
// hook turns them into an exception that ends the input.  A crash, a hang,
// a sanitizer report or an exit is a fault.

#include "diagnostics/diagnostic.h"
#include "specs/named_specs.h"
#include "specs/spec_functions.h"
#include "specs/spec_interpreter.h"
#include "specs/spec_setup.h"
#include "specs/spec_validation.h"
#include "specs/specs_run_state.h"
#include "specs/switches.h"
#include "support/argument_files.h"
#include "support/temp_files.h"
#include "support/temp_names.h"
#include "tests/lib/files.h"
#include "tests/lib/scratch_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace velk;

struct fatal_error_seen {};

[[noreturn]] void throw_on_fatal() {
  throw fatal_error_seen();
}

int ignore_group(const std::vector<std::string>&) {
  return 0;
}

std::optional<std::string> cat(specs_run_state&,
                               const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += word;
  return text;
}

std::optional<std::string> none(specs_run_state&,
                                const std::vector<std::string>&) {
  return std::nullopt;
}

std::string& scratch_directory() {
  static std::string dir;
  return dir;
}

void initialize() {
  // Temporary files go to a scratch directory of this process, removed
  // with it when the process exits; only files there are ever deleted (a
  // spec may mark any name for deletion).
  static const test::scratch_dir dir("spec-fuzz");
  scratch_directory() = dir.path() + "/";
  setenv("TMPDIR", dir.path().c_str(), 1);
  set_fatal_error_hook(throw_on_fatal);
}

// Each input is interpreted in a run of its own, made in place of the
// last one.
specs_run_state& start_run(bool pipes) {
  static specs_run_state fuzz_run;
  static options_run_state fuzz_options;
  specs_run_state& run = fuzz_run;
  run = specs_run_state();
  fuzz_options = options_run_state();
  run.options = &fuzz_options;
  run.callbacks.execute = ignore_group;
  run.added_functions = {{"cat", cat}, {"none", none}};
  // %:include reads nothing here.
  run.callbacks.read_spec_file = [](specs_run_state&, const std::string&) {};
  set_named_spec(run, "tarn1", "%{O*} %{f*:-f%*} %{!fno-X:%{fX:x}}");
  set_named_spec(run, "link",
                 "%{static:-Bstatic;shared|pie:-pie;:-dynamic} %o");
  set_named_spec(run, "self", "a %(self)");
  set_named_spec(run, "cpp", "%{D*} %{U*} %I");

  spec_interpreter_state& st = run.interpreter;
  st.use_pipes = pipes;
  st.response_files_wanted = true;
  // A fuzzed text stands for a user's spec file: a spec function it misuses
  // is the user's error (a fatal error), not an internal one.
  st.user_spec = true;
  st.linker_args = {"-lfoo"};
  st.assembler_args = {"-mcpu=x"};
  st.preprocessor_args = {"-DX"};
  command_tables& t = run.tables;
  for (const char* option : {"-O2", "-O0", "-fX", "-fno-X", "-Wall", "-Wno-all",
                             "-mabi=lp64", "-static", "-pie", "-v", "-fdump-x"})
    add_switch(t.switches, option, {}, false, true);
  add_switch(t.switches, "-o", {"out.x"}, false, true);
  add_switch(t.switches, "-D", {"foo=1"}, false, true);
  add_switch(t.switches, "-L", {"dir/lib.a"}, false, true);
  add_switch(t.switches, "-unknown", {}, false, false);
  add_input(t.inputs, "a.c", std::nullopt);
  add_input(t.inputs, "b.o", std::string("*"));
  t.output_names = {"a.o", ""};
  t.current.set("dir/a.c", 0);
  return run;
}

// Deletes the temporary files the input made: everything in the scratch
// directory, whether or not the lists came to hold its name (a fatal error
// can end an input between a file's creation and its recording).  Names
// outside the scratch directory are never touched.
void remove_scratch_files() {
  cleanup_list().forget();
  failure_list().forget();
  for (const std::string& name : test::list_dir(scratch_directory()))
    test::remove_tree(scratch_directory() + name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool initialized = (initialize(), true);
  (void)initialized;
  if (size == 0)
    return 0;
  const int mode = data[0] % 3;
  specs_run_state& run = start_run((data[0] & 8) != 0);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (mode) {
    case 0:
      run_spec_command(run, text);
      break;
    case 1:
      apply_self_spec(run, text);
      break;
    default:
      validate_switches_from_spec(run, text, true);
      break;
    }
  } catch (const fatal_error_seen&) {
  }
  remove_scratch_files();
  return 0;
}
