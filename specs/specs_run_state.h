// What one run keeps in the specs layer: the named specs, the spec files
// being read, the search lists and the prefixes they are built from, the
// multilib selection, the command-line tables, the compilers table, the
// second switch table of -fcompare-debug, the link command a spec file
// set, the spec interpreter's state and the driver's callbacks.
//
// The record belongs to the driver's `run_state` (driver/run_state.h), which
// holds it beside the driver's own settings and counters.  The functions of
// this layer take it, or the part of it they read and write, as a
// parameter; none reaches it any other way.  A program that uses this layer
// alone (its unit tests, the spec fuzzers) makes a record of its own (and
// an options record for `options`) and starts a new run with a fresh one.
#pragma once

#include "options/options_run_state.h"
#include "specs/command_words.h"
#include "specs/multilib.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/sheaf_velk_options.h"
#include "specs/spec_files.h"
#include "specs/spec_functions.h"
#include "specs/spec_interpreter.h"
#include "specs/spec_setup.h"
#include "specs/switches.h"

#include <memory>
#include <string>
#include <vector>

namespace velk {

// What the layer calls back into its user for; none is set until the user
// sets it.
struct specs_callbacks {
  // Runs a finished command group (the driver's `execute`).
  execute_hook execute;
  // Handles an option a self spec generated.
  self_spec_option_hook self_spec_option;
  // Reads a spec file for %:include; set-up sets it.
  spec_file_reader read_spec_file = nullptr;
};

struct specs_run_state {
  // The named specs in list order, and the index that finds them by name.
  named_spec_list_t named_specs;
  named_spec_index named_index;
  // Spec functions a test or an embedding program adds; searched before
  // the built-in table, so an added name shadows a built-in one.  Empty in
  // velk++.
  std::vector<spec_function> added_functions;
  spec_file_reading spec_files;
  search_lists search;
  // The directories of the selected multilib (select_multilib).
  multilib_dirs multilib;
  // The options the multilib selection looks at, built on first use.
  used_options multilib_used;
  prefix_settings prefixes;
  // The switch and input tables of the command line.
  command_tables tables;
  // The compilers table: a copy of the built-in rows, to which spec files
  // append.  Input preparation keeps pointers to rows, so rows are only
  // added before inputs are prepared.
  std::vector<compiler_record> compilers;
  // The switch table of the second, debug-toggled compilation of
  // -fcompare-debug (empty when there is none).
  switch_table second_switches;
  // The link command as a spec file set it; none while it is the built-in
  // text.
  std::unique_ptr<const std::string> replaced_link_command;
  // What the interpreter keeps and what the driver sets for it.
  spec_interpreter_state interpreter;
  // SHEAF_VELK_OPTIONS as last made for a command.
  sheaf_velk_options_memo sheaf_velk_options;
  specs_callbacks callbacks;
  // The options layer's record of the same run: %:sanitize and the
  // debug-level functions read option variables in it, and self specs
  // decode their words into its text pool.  That record is not part of
  // this one (the options layer sits below), so whoever owns both points
  // this at it once, when it makes them (the driver's run_state does).
  options_run_state* options = nullptr;
};

} // namespace velk
