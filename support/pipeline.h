// Running a chain of programs, each stage's standard output feeding the
// next stage's standard input (through pipes, or through temporary files),
// and collecting each stage's exit status and CPU times.
//
// The names begin with pex, for "program execution": pex_create makes a
// pipeline, pex_launch starts each stage, pex_get_status and pex_times
// collect the results and pex_release ends it; pex_one does all of that for
// a single program.  pipeline_flags and stage_flags are their flags.
//
// Failures are returned as a short text naming the step that failed plus an
// error number (0 when the step has none); nothing here prints.  Callers
// build their own messages from the two.  Shared by velk++ and the archive
// tool wrappers, so it knows nothing of either.
#pragma once

#include "support/bit_set.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velk {

// How a pipeline joins and runs its stages (pex_create).
enum class pipeline_flags : std::uint8_t {
  none = 0,
  times = 0x1, // record the children's CPU times
  pipes = 0x2, // join stages with pipes
  // Run the stages in a process group of their own, so that a signal
  // passed on (by the release, or by stop_running_children) reaches every
  // process they start, such as the linker that a linker front-end runs.
  process_group = 0x4,
};
template <>
inline constexpr bool is_bit_set<pipeline_flags> = true;

// How one stage starts (pex_launch, pex_one).
enum class stage_flags : std::uint8_t {
  none = 0,
  final_stage = 0x1,
  path_search = 0x2, // look the program up on PATH
  append_stdout = 0x4,
  append_stderr = 0x8,
};
template <>
inline constexpr bool is_bit_set<stage_flags> = true;

// CPU times of one child, with its peak resident memory, its process id
// and when it ran: from just before it was started to when its end was
// seen (microseconds of the monotonic clock).
struct pex_time {
  unsigned long user_seconds = 0;
  unsigned long user_microseconds = 0;
  unsigned long system_seconds = 0;
  unsigned long system_microseconds = 0;
  long max_rss_kib = 0;
  long pid = 0;
  std::uint64_t start_microseconds = 0;
  std::uint64_t end_microseconds = 0;
};

class pipeline;
struct pipeline_deleter {
  void operator()(pipeline* p) const;
};
// Releasing a pipeline (pex_release, or letting the pointer go) closes its
// descriptors, stops children never waited for (as stop_running_children
// does, with SIGTERM) and deletes the files between stages.
using pipeline_ptr = std::unique_ptr<pipeline, pipeline_deleter>;

// A new pipeline.  Without pipeline_flags::pipes, stages are joined by
// temporary files.
pipeline_ptr pex_create(pipeline_flags flags);

// Starts the next stage: `executable` with the arguments `args` (args[0] is
// the program's own argv[0]) in the caller's environment, standard
// output to `out_name` when given (final stage, or the file a stage
// writes for the next one), standard error to `err_name` when given.  Returns
// null on success, else the failure text with `error` set.
const char* pex_launch(pipeline& p, stage_flags flags, const char* executable,
                       std::span<const std::string> args, const char* out_name,
                       const char* err_name, int& error);

// Waits for all children not yet waited for and copies their wait statuses
// (extra entries set to 0).  1 on success, 0 when a wait failed.
int pex_get_status(pipeline& p, std::span<int> statuses);

// Like pex_get_status for the children's CPU times; 0 also when the
// pipeline does not record times.
int pex_times(pipeline& p, std::span<pex_time> times);

void pex_release(pipeline_ptr p);

// For a signal handler that is about to end the process: stops every child
// that any pipeline of this process has started and not yet reaped, so that
// none of them, nor a program one of them started, writes a file after the
// handler has cleaned up.  `signum` (and SIGCONT, for a stopped process) is
// passed on at once to the children's own process groups.  A child in this
// process's group is not passed the signal when `group_had_it` (the whole
// group had it: a terminal's Ctrl-C), else only after a short grace in
// which it may end on a signal it had already, so that no child gets it
// twice.  What still runs a second later, or as soon as a second cleanup
// signal is pending, is killed (SIGKILL).  Returns once every child is
// reaped.  Async-signal-safe.
void stop_running_children(int signum, bool group_had_it);

// Called each time a child has been started, in the same step as its
// record: a signal handler sees both or neither.  The caller uses it to
// mark the files the child may write as its own (see the failure list).
// Null for none.
using child_started_hook = void (*)();
void set_child_started_hook(child_started_hook hook);

// True when standard input, output or error is the controlling terminal
// of this process.  The terminal's job control then acts on process
// groups: Ctrl-C, Ctrl-Z and a hang-up reach the whole foreground group,
// and a process of another group is stopped when it reads the terminal.
// Children must share this process's group there
// (pipeline_flags::process_group is not for them).
bool on_controlling_terminal();

// One program, run to its end: a pipeline without creation flags, one
// final stage, its status collected.  Returns null on success (`status`
// set), else the failure text with `error` set.
const char* pex_one(stage_flags flags, const char* executable,
                    std::span<const std::string> args, const char* out_name,
                    const char* err_name, int& status, int& error);

} // namespace velk
