#include "driver/queries.h"
#include "driver/run_state.h"

#include "specs/named_specs.h"
#include "tests/lib/configured.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// The version line of the banner says when the compiler driven (the
// `version` spec, which a spec file may change) is not the driver's.
TEST(ConfigurationBanner, VersionLine) {
  run_state state;
  link_builtin_specs(state.specs);
  std::string banner = configuration_banner(state.specs);
  const std::string& version = test::configured::version;
  EXPECT_TRUE(banner.starts_with("Target: " + test::configured::target + "\n"))
      << banner;
  EXPECT_TRUE(
      banner.ends_with("\nvelk version " + version +
                       " 20240521 (release) [brae13 build 1] (VELK) \n"))
      << banner;

  set_named_spec(state.specs, "version", "12.1.0");
  banner = configuration_banner(state.specs);
  EXPECT_TRUE(banner.ends_with(
      "\nvelk driver version " + version +
      " 20240521 (release) [brae13 build 1] (VELK) executing velk version "
      "12.1.0\n"))
      << banner;

  // The version is put in as it is, "%" and all, up to a NUL.
  set_named_spec(state.specs, "version",
                 std::string_view("12.1%s%%\0rest", 13));
  banner = configuration_banner(state.specs);
  EXPECT_TRUE(banner.ends_with("executing velk version 12.1%s%%\n")) << banner;
}

} // namespace
} // namespace velk
