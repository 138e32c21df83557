// What one run keeps in the specs layer: the named specs, the spec files
// being read, the search lists and the prefixes they are built from, the
// multilib selection, the command-line tables, the compilers table, the
// second switch table of -fcompare-debug and the link command a spec file
// set.
//
// The record belongs to the driver's `run_state` (driver/run_state.h), which
// holds it beside the driver's own settings and counters.  Code of this
// layer reaches it through `specs_run()`; the driver binds its record when
// it makes it, so the two are the same object.  A program that uses this
// layer alone (its unit tests, the spec fuzzers) gets a record of its own,
// made on first use.  The accessors of the single parts (`tables()`,
// `search_paths()`, `prefixes()`...) return members of this record.
#pragma once

#include "specs/multilib.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/spec_files.h"
#include "specs/spec_functions.h"
#include "specs/spec_setup.h"
#include "specs/switches.h"

#include <memory>
#include <string>
#include <vector>

namespace velk {

struct specs_run_state {
  named_spec_list_t named_specs;
  // Spec functions a test or an embedding program adds.
  std::vector<spec_function> added_functions;
  spec_file_reading spec_files;
  search_lists search;
  multilib_dirs multilib;
  used_options multilib_used;
  prefix_settings prefixes;
  command_tables tables;
  std::vector<compiler_record> compilers;
  // The switches of the second compilation under -fcompare-debug.
  switch_table second_switches;
  // The link command as a spec file set it; none while it is the built-in
  // text.
  std::unique_ptr<const std::string> replaced_link_command;
};

// The record of this run.
specs_run_state& specs_run();

// Makes `state` the record `specs_run()` returns.
void bind_specs_run(specs_run_state& state);

// Ends the binding of `state`, if it is the bound record.
void unbind_specs_run(const specs_run_state& state);

// Replaces the record's contents with those of a new run.
void fresh_specs_run();

} // namespace velk
