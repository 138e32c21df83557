/*
 * Polls a condition against a steady-clock deadline, pausing between checks.
 */
#include "tests/lib/poll.h"

#include <thread>

namespace velk::test {

bool poll_until(const std::function<bool()>& ready,
                std::chrono::milliseconds timeout,
                std::chrono::milliseconds pause) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready())
      return true;
    // Past the deadline one last call decides, so a late success still counts.
    if (std::chrono::steady_clock::now() >= deadline)
      return ready();
    std::this_thread::sleep_for(pause);
  }
}

} // namespace velk::test
