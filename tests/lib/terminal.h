// What the diagnostics write to a terminal, spelled out for comparisons.
#pragma once

#include <string>

namespace velk::test {

// The sequence that starts a colour given by its SGR parameters ("01;31"),
// erasing to the end of the line as the diagnostics do.
inline std::string sgr(const std::string& parameters) {
  return "\33[" + parameters + "m\33[K";
}

} // namespace velk::test
