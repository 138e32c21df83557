// The build timeline of VELK_TRACE=FILE: every run of velk++ and of the
// archive tool wrappers adds its events to FILE in the Trace Event Format
// that trace viewers open, the JSON array form without its closing bracket:
//
//   [{"name":"a.o","ph":"X","ts":...,"dur":...,"pid":...,"tid":0,...}
//   ,{"name":"tarn1xx","ph":"X",...,"tid":<child's process id>,...}
//
// One run's events go in with one write of complete lines to the file
// opened with O_APPEND.  The system places such a write at the end of the
// file and keeps any other write to the file out of it (one write of a
// regular file holds the file's inode for its whole length on the local
// file systems), so runs at once never mix inside a line and no lock is
// needed (a file shared over NFS by several machines does not have this
// guarantee).  Each line but the file's first starts with a comma, so the file
// is a JSON array once a "]" is added.  Only the first write of an empty
// file must differ (it opens the array), and only it takes a lock: a run
// that finds the file empty locks it, looks at its size again and writes
// "[" in front of its events only when it is still empty; a run that finds
// the file not empty knows the "[" is there, since only such a locked
// first write can make it so.
//
// A write cut short (a full disk, the file size limit, a run killed in the
// middle of it) may leave a part of a line; readers of the file skip a
// line they cannot read.  Times are microseconds of the monotonic clock,
// which all processes of the machine share, so runs line up.
//
// Shared by velk++ and the wrappers, so it knows nothing of either: the
// caller gathers the events and reports a failure in its own way.
#pragma once

#include "support/pipeline.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk {

// Microseconds on the system-wide monotonic clock.
std::uint64_t monotonic_microseconds();

// When this process started, on the same clock, worked out afterwards so
// that a run that traces nothing never reads the clock at its start: now
// less the time the process has run and waited to run, which the system
// keeps (/proc/self/schedstat).  Time spent blocked (reading a cold disk)
// is not counted, so the start may come out a little late; the time the
// process ran before it started this program (a fork that then ran it)
// is, so it may come out a little early.  Now when the system does not
// tell.
std::uint64_t process_start_microseconds();

// The complete event of one run (name: what the run makes, or its main
// input; "tid" 0), as one line: its working directory, its arguments as
// given, and its exit status when known.
void append_run_event(std::string& lines, std::string_view name, long pid,
                      std::uint64_t start, std::uint64_t end,
                      std::string_view directory,
                      std::span<const char* const> arguments,
                      std::optional<int> exit_status);

// The complete event of one program a run ran, with the child's process id
// as "tid" so that parallel jobs stack, its CPU times, peak memory, the way
// it ended and the input it served; and an instant event after it when it
// failed or a signal ended it.  `program` is shown by its base name.
void append_program_events(std::string& lines, long run_pid,
                           std::string_view program, const pex_time& time,
                           int wait_status, std::string_view input);

// The instant event of a program that could not be started, on the run's
// own row.
void append_start_failure_event(std::string& lines, long run_pid,
                                std::string_view program, std::uint64_t ts);

// Why events could not be added.
struct trace_write_error {
  int error = 0;            // error number of the step that failed
  bool not_regular = false; // the name leads to no regular file
  bool not_trace = false;   // a file that does not start with "[{"
};

// Appends `lines` (events, one a line, each ended by a newline) to the
// trace file `path` as described above; the file is made when missing.
// Nothing is written to anything but a regular file that is empty or starts
// with "[" (a file of something else, named by mistake, is left alone), and
// a FIFO or device is never opened; "/dev/null" takes the events silently.
// Returns none on success.
std::optional<trace_write_error> append_trace_file(const std::string& path,
                                                   std::string_view lines);

} // namespace velk
