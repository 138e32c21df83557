// Waiting for something another process does, without a fixed sleep that
// is too short on a loaded machine and wasted on an idle one.
#pragma once

#include <chrono>
#include <functional>

namespace velk::test {

// Calls `ready` until it returns true (then true) or `timeout` has passed
// (then false, after one last call), pausing `pause` between calls.
bool poll_until(const std::function<bool()>& ready,
                std::chrono::milliseconds timeout,
                std::chrono::milliseconds pause = std::chrono::milliseconds(1));

} // namespace velk::test
