// The host adapter toolchain (tests/adapter/) in a sandbox's installed tree,
// in place of the stand-in toolchain, for tests whose builds must run.
#pragma once

#include "tests/e2e/harness.h"

#include <string>

namespace velk::test {

// Why the adapter cannot work on this machine (no clang or clang++), or
// empty when it can.
std::string host_adapter_missing();

// Installs the adapter into the sandbox's tree (where velk++ and the
// archive tool wrappers look for their programs) and returns the options
// that name the host compilers to it.
run_options install_host_adapter(sandbox& box);

// The host's own compilers, for builds that compare with velk++.
std::string host_cc();
std::string host_cxx();

} // namespace velk::test
