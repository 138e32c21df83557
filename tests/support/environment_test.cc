#include "support/environment.h"
#include "tests/lib/process_state.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velk {
namespace {

std::vector<std::string> echoed;

TEST(EnvManager, XputSetsAndEchoesUnderVerbose) {
  const test::scoped_env a("VELK_ENV_TEST_A", "old");
  const test::scoped_env b("VELK_ENV_TEST_B", std::nullopt);
  env_manager env;
  env.set_verbose(true);
  env.set_notice_hook([](std::string_view line) { echoed.emplace_back(line); });
  env.xput("VELK_ENV_TEST_A=new value");
  env.xput("VELK_ENV_TEST_B=x=y");
  env.xput("VELK_ENV_TEST_A=newer");
  EXPECT_EQ(env.getenv("VELK_ENV_TEST_A"), "newer");
  EXPECT_EQ(env.getenv("VELK_ENV_TEST_B"), "x=y");
  EXPECT_EQ(echoed, (std::vector<std::string>{"VELK_ENV_TEST_A=new value",
                                              "VELK_ENV_TEST_B=x=y",
                                              "VELK_ENV_TEST_A=newer"}));
  // Without "=" there is nothing to set.
  env.xput("VELK_ENV_TEST_B");
  EXPECT_EQ(env.getenv("VELK_ENV_TEST_B"), "x=y");
}

} // namespace
} // namespace velk
