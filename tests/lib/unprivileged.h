// Running part of a test as an ordinary user.  Tests of files that cannot
// be read mean nothing to root, who reads every file; as root (in CI, in
// a container) the part that must meet the permission runs in a forked
// child that has given root up.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velk::test {

// Runs `body` in a forked child and returns what it returned (by custom the
// empty text when all was as expected, else a description of what was
// not), or a text saying how the child failed.  When the test runs as
// root, the child first hands the paths of `give` (fresh directories the
// body must write in or pass through) to the unprivileged user "nobody"
// and becomes that user (the directories above them must let others
// pass); otherwise it runs as the test does.  The child
// ends without running the test's destructors.
std::string in_unprivileged_child(const std::function<std::string()>& body,
                                  const std::vector<std::string>& give = {});

} // namespace velk::test
