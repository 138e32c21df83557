/*
 * Checks that the build found host compilers, installs the adapter with its script under /bin/sh,
 * and returns the options naming those compilers.
 */
#include "tests/e2e/host_adapter.h"

#include <gtest/gtest.h>

namespace velk::test {

std::string host_adapter_missing() {
  if (host_cc().empty() || host_cxx().empty())
    return "no clang and clang++ on this machine for the host adapter";
  return "";
}

run_options install_host_adapter(sandbox& box) {
  run_options opts;
  opts.env = {{"VELK_HOST_CC", host_cc()}, {"VELK_HOST_CXX", host_cxx()}};
  // Only this copy runs /bin/sh; the returned options keep velk++ as the program.
  run_options install = opts;
  install.program = "/bin/sh";
  run_result r =
      box.run({VELK_HOST_ADAPTER, "--install", box.driver()}, install);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return opts;
}

std::string host_cc() {
  return VELK_HOST_CC;
}
std::string host_cxx() {
  return VELK_HOST_CXX;
}

} // namespace velk::test
