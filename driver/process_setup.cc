#include "driver/process_setup.h"

#include "support/pipeline.h"
#include "support/signals.h"
#include "support/temp_files.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace velk {

namespace {

constexpr rlim_t wanted_stack = 64 * 1024 * 1024;

// Whether the signal reached the driver's whole process group: one that
// the terminal sent (Ctrl-C, Ctrl-\, a hang-up) comes from the system, not
// from a process.
bool sent_to_the_group(int signum, const siginfo_t* info) {
#ifdef SI_KERNEL
  return info != nullptr && info->si_code == SI_KERNEL &&
         (signum == SIGINT || signum == SIGQUIT || signum == SIGHUP);
#else
  (void)signum;
  (void)info;
  return false;
#endif
}

extern "C" void handle_fatal_signal(int signum, siginfo_t* info, void*) {
  // The other cleanup signals wait (they are in the handler's mask), and
  // this one will end the process when it comes again.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signum, &default_action, nullptr);
  // The children first: one still running could write a file after the
  // deletions.
  stop_running_children(signum, sent_to_the_group(signum, info));
  remove_files_on_signal();
  kill(getpid(), signum);
  sigset_t this_one;
  sigemptyset(&this_one);
  sigaddset(&this_one, signum);
  sigprocmask(SIG_UNBLOCK, &this_one, nullptr);
}

extern "C" void cleanup_at_exit() {
  // Regular runs have settled both lists already.  After a fatal or internal
  // error this removes the intermediate files and the outputs of the step
  // that was running, so a later build never takes a half-written object
  // for a good one.
  remove_files_at_exit();
}

} // namespace

void install_signal_handlers() {
  // Make sure the lists exist before a handler can look at them.
  cleanup_list();
  failure_list();
  for (int signum : cleanup_signals) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous = {};
    sigaction(signum, &ignore, &previous);
    if (previous.sa_handler != SIG_IGN) {
      struct sigaction handler = {};
      handler.sa_sigaction = handle_fatal_signal;
      handler.sa_flags = SA_SIGINFO;
      handler.sa_mask = cleanup_signal_set();
      sigaction(signum, &handler, nullptr);
    }
  }
  struct sigaction child_default = {};
  child_default.sa_handler = SIG_DFL;
  sigemptyset(&child_default.sa_mask);
  sigaction(SIGCHLD, &child_default, nullptr);
  // A write past the file size limit is a failed write, reported like any
  // other, not the end of the run.
  ignore_file_size_signal();
}

rlim_t raised_stack_limit(const rlimit& current) {
  if (current.rlim_cur == RLIM_INFINITY || current.rlim_cur >= wanted_stack)
    return current.rlim_cur;
  if (current.rlim_max != RLIM_INFINITY && current.rlim_cur >= current.rlim_max)
    return current.rlim_cur;
  rlim_t limit = wanted_stack;
  if (current.rlim_max != RLIM_INFINITY && current.rlim_max < limit)
    limit = current.rlim_max;
  return limit;
}

void raise_stack_limit() {
  rlimit current;
  if (getrlimit(RLIMIT_STACK, &current) != 0)
    return;
  rlim_t wanted = raised_stack_limit(current);
  if (wanted == current.rlim_cur)
    return;
  current.rlim_cur = wanted;
  setrlimit(RLIMIT_STACK, &current);
}

bool register_cleanup_at_exit() {
  return std::atexit(cleanup_at_exit) == 0;
}

} // namespace velk
