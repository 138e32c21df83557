// The signals on which velk++ cleans up and ends, and the windows in which
// they must wait.
//
// A signal handler that deletes the temporary files and stops the running
// children can only be right if it never sees a file that exists but is not
// yet listed, or a child that runs but is not yet recorded.  Creating a file
// and listing it, and starting a child and recording it, are therefore done
// with these signals blocked: a signal that arrives meanwhile is delivered
// right after, when the lists are complete.
#pragma once

#include <csignal>

namespace velk {

// SIGINT, SIGHUP, SIGTERM, SIGPIPE and SIGQUIT, in the order the driver
// installs its handler for them.
inline constexpr int cleanup_signals[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE,
                                          SIGQUIT};

// The set of cleanup_signals, made on the first call.
const sigset_t& cleanup_signal_set();

// Blocks the cleanup signals for its lifetime.
class cleanup_signals_blocked {
public:
  cleanup_signals_blocked();
  ~cleanup_signals_blocked();
  cleanup_signals_blocked(const cleanup_signals_blocked&) = delete;
  cleanup_signals_blocked& operator=(const cleanup_signals_blocked&) = delete;

  // The signal mask before the block, which a child must start with.
  const sigset_t& previous() const { return previous_; }

private:
  sigset_t previous_;
};

// Makes a write beyond the file size limit fail (EFBIG) instead of ending
// the process with SIGXFSZ, so that the failure can be reported and the
// temporary files deleted.  Unless the signal was ignored already, children
// started afterwards get its default action back.
void ignore_file_size_signal();

// The signals whose default action every child gets back (see above).
const sigset_t& signals_defaulted_in_children();

} // namespace velk
