/*
 * Builds the cleanup signal set once and blocks it for each guard's lifetime, restoring the
 * earlier mask afterwards. It also records SIGXFSZ for children to reset when ignoring it changed
 * its action.
 */
#include "support/signals.h"

namespace velk {

const sigset_t& cleanup_signal_set() {
  static const sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    for (int signum : cleanup_signals)
      sigaddset(&s, signum);
    return s;
  }();
  return set;
}

cleanup_signals_blocked::cleanup_signals_blocked() {
  // The old mask is saved, so nested guards, destroyed in reverse order, each restore what they
  // found.
  sigprocmask(SIG_BLOCK, &cleanup_signal_set(), &previous_);
}

cleanup_signals_blocked::~cleanup_signals_blocked() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

namespace {
sigset_t& defaulted_in_children() {
  static sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    return s;
  }();
  return set;
}
} // namespace

void ignore_file_size_signal() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous = {};
  // If SIGXFSZ was already ignored before, it is not recorded, so children keep ignoring it.
  if (sigaction(SIGXFSZ, &ignore, &previous) == 0 &&
      previous.sa_handler != SIG_IGN)
    sigaddset(&defaulted_in_children(), SIGXFSZ);
}

const sigset_t& signals_defaulted_in_children() {
  return defaulted_in_children();
}

} // namespace velk
