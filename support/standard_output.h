// Standard output of the queries (-dumpversion, --completion=, ...): what
// they print is their whole result, so a write that fails (a full disk, a
// closed descriptor) must not pass for success.  Writes go through here,
// which keeps the error number of the first failure until the end.
#pragma once

#include <string_view>

namespace velk {

// Run first thing at start-up: fills each of the descriptors 0, 1 and 2
// that is closed with /dev/null, opened so that it still cannot be used
// (standard input for writing only, the two output streams for reading
// only).  Reads and writes on it fail as on a closed descriptor, but no
// file the program or its children open later can take its place: a
// report file on descriptor 2 would otherwise receive every message.
void hold_standard_descriptors();

// Writes `text` to standard output (buffered).
void write_standard_output(std::string_view text);

// Writes `text` to standard error in whole write calls.  Standard error is
// unbuffered, so nothing the C library holds for it can come after `text`;
// the stream functions would do the same work through several more layers.
// A failure is kept for standard_error_failed.
void write_standard_error(std::string_view text);

// Whether a write_standard_error has failed.
bool standard_error_failed();

// Flushes standard output.  Returns 0 when everything written so far has
// reached it, else the error number of the first failure.
int flush_standard_output();

} // namespace velk
