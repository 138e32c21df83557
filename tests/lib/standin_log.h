// The call log of the stand-in toolchain (tests/standin), read back: one
// record for each call of a stand-in program, in the order of the calls.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velk::test {

// One call of a stand-in program.
struct tool_call {
  std::string program;
  std::vector<std::string> args; // argv[1] onwards
  std::map<std::string, std::string> env;
  std::string sigint;   // "ignored", "default" or "handled"
  std::vector<int> fds; // the descriptors open when it started

  // The arguments joined by single spaces, for compact comparisons.
  std::string joined_args() const;
};

// The calls recorded in a stand-in log file; none when there is no log.  A
// call still running (its record not ended yet) is left out.
std::vector<tool_call> read_calls(const std::string& log_path);

} // namespace velk::test
