/*
 * Parses the call log line by line: a "call" line starts a fresh record, the following lines fill
 * its fields, and "end" appends it to the result, so a record that never reached "end" is dropped.
 */
#include "tests/lib/standin_log.h"

#include "tests/lib/files.h"
#include "tests/standin/log_format.h"

#include <sstream>

namespace velk::test {

std::string tool_call::joined_args() const {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty())
      out += ' ';
    out += a;
  }
  return out;
}

std::vector<tool_call> read_calls(const std::string& log_path) {
  std::vector<tool_call> result;
  tool_call current;
  for (const std::string& line : lines_of(read_file(log_path))) {
    if (line.starts_with("call ")) {
      // Resetting here discards whatever an unfinished earlier record had collected.
      current = tool_call{};
      current.program = log_unescape(line.substr(5));
    } else if (line.starts_with("arg ")) {
      current.args.push_back(log_unescape(line.substr(4)));
    } else if (line.starts_with("env ")) {
      const std::string rest = line.substr(4);
      const std::size_t eq = rest.find('=');
      // Only the value is unescaped; the name is everything before the first '='.
      current.env[rest.substr(0, eq)] = log_unescape(rest.substr(eq + 1));
    } else if (line.starts_with("sigint ")) {
      current.sigint = line.substr(7);
    } else if (line.starts_with("fds ")) {
      std::istringstream numbers(line.substr(4));
      // Reads integers until the first that fails to parse.
      for (int fd; numbers >> fd;)
        current.fds.push_back(fd);
    } else if (line == "end") {
      result.push_back(current);
    }
  }
  return result;
}

} // namespace velk::test
