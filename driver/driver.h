// The driver object of velk++ and its main sequence: from the raw argument
// vector to the exit status.
#pragma once

#include "driver/run_state.h"
#include "options/option_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velk {

class driver {
public:
  driver();
  driver(const driver&) = delete;
  driver& operator=(const driver&) = delete;
  ~driver();

  // Runs the whole sequence for one command line and returns the exit
  // status.  Fatal errors, dump options and signals end the process
  // without returning.
  int main(int argc, char** argv);

  // The run's record, for a program that sets something up in it (a named
  // spec, say) before `main`.
  run_state& state() { return state_; }

private:
  void set_program_name(const char* argv0);
  void expand_response_files(int& argc, const char* const*& argv);
  void decode_argv(int argc, const char* const* argv);
  void global_initializations(const char* argv0);
  void set_up_specs(int argc, const char* const* argv);
  void export_assembler_options();
  void export_driver_path(const char* argv0);
  void find_lto_wrapper();
  void export_offload_targets();
  void report_unrecognized_options();
  bool maybe_complete();
  void final_actions();

  // Everything the run holds; handed to each step.
  run_state state_;
  std::vector<decoded_option> decoded_;
};

} // namespace velk
