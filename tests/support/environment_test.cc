#include "support/environment.h"
#include "tests/lib/process_state.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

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

// How often `environ`, the array children inherit, holds the name.
int occurrences(std::string_view name) {
  int n = 0;
  for (char** p = environ; *p != nullptr; ++p)
    n += std::string_view(*p).starts_with(std::string(name) + "=");
  return n;
}

// xput keeps its own array and strings; the C library's own setenv and
// unsetenv may change the array between two xputs, and a value getenv
// returned stays readable after xput replaced it.
TEST(EnvManager, XputSharesTheEnvironmentWithTheCLibrary) {
  const test::scoped_env a("VELK_ENV_TEST_A", std::nullopt);
  const test::scoped_env b("VELK_ENV_TEST_B", std::nullopt);
  const test::scoped_env c("VELK_ENV_TEST_C", "c");
  env_manager env;
  env.xput("VELK_ENV_TEST_A=1");
  const char* first = std::getenv("VELK_ENV_TEST_A");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(setenv("VELK_ENV_TEST_B", "from setenv", 1), 0);
  env.xput("VELK_ENV_TEST_A=2");
  EXPECT_STREQ(first, "1");
  ASSERT_EQ(unsetenv("VELK_ENV_TEST_C"), 0);
  // Enough new names to make the array grow.
  for (int i = 0; i < 40; ++i)
    env.xput("VELK_ENV_TEST_N" + std::to_string(i) + "=" + std::to_string(i));
  env.xput("VELK_ENV_TEST_C=again");
  env.xput("VELK_ENV_TEST_A=42");
  EXPECT_STREQ(std::getenv("VELK_ENV_TEST_N39"), "39");
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(unsetenv(("VELK_ENV_TEST_N" + std::to_string(i)).c_str()), 0);
  EXPECT_STREQ(std::getenv("VELK_ENV_TEST_A"), "42");
  EXPECT_STREQ(std::getenv("VELK_ENV_TEST_B"), "from setenv");
  EXPECT_STREQ(std::getenv("VELK_ENV_TEST_C"), "again");
  for (const char* name :
       {"VELK_ENV_TEST_A", "VELK_ENV_TEST_B", "VELK_ENV_TEST_C"})
    EXPECT_EQ(occurrences(name), 1) << name;
  // A name is needed; a prefix of a set name is another name.
  env.xput("=value");
  EXPECT_EQ(occurrences(""), 0);
  env.xput("VELK_ENV_TEST=short");
  EXPECT_STREQ(std::getenv("VELK_ENV_TEST_A"), "42");
  EXPECT_STREQ(std::getenv("VELK_ENV_TEST"), "short");
  ASSERT_EQ(unsetenv("VELK_ENV_TEST"), 0);
}

// find_variable answers as getenv does: the first variable of the name,
// which is the whole text before the first "=" of an entry.
TEST(FindVariable, TakesTheFirstOfTheWholeName) {
  const test::scoped_environ environment({"VELK_FV=first", "VELK_FV_LONG=long",
                                          "VELK_F=short", "VELK_FV=second",
                                          "VELK_NOVALUE", "=nameless", ""});
  const struct {
    std::string_view name;
    const char* value;
  } cases[] = {
      {"VELK_FV", "first"},
      {"VELK_FV_LONG", "long"},
      {"VELK_F", "short"},
      {"VELK", nullptr},
      {"VELK_FV_", nullptr},
      {"VELK_NOVALUE", nullptr},
      {"", nullptr},
      // Read up to a NUL, as a C string would be.
      {std::string_view("VELK_F\0V", 8), "short"},
  };
  for (const auto& c : cases) {
    const char* value = find_variable(c.name);
    if (c.value == nullptr)
      EXPECT_EQ(value, nullptr) << c.name;
    else
      EXPECT_STREQ(value, c.value) << c.name;
    EXPECT_EQ(value == nullptr,
              std::getenv(std::string(c.name).c_str()) == nullptr)
        << c.name;
  }
}

// A variable put again goes where the first of its name is, even after
// unsetenv moved the variables and another of the same name took the place
// of the one put before.
TEST(EnvManager, XputAgainFindsTheFirstOfTheNameAfterUnsetenv) {
  const test::scoped_environ environment(
      {"VELK_ENV_PRE=p", "VELK_ENV_DUP=first", "VELK_ENV_DUP=second"});
  env_manager env;
  env.xput("VELK_ENV_DUP=1");
  EXPECT_STREQ(std::getenv("VELK_ENV_DUP"), "1");
  ASSERT_EQ(unsetenv("VELK_ENV_PRE"), 0);
  env.xput("VELK_ENV_DUP=2");
  EXPECT_STREQ(std::getenv("VELK_ENV_DUP"), "2");
  env.xput("VELK_ENV_DUP=3");
  EXPECT_STREQ(std::getenv("VELK_ENV_DUP"), "3");
  EXPECT_STREQ(environ[0], "VELK_ENV_DUP=3");
  EXPECT_STREQ(environ[1], "VELK_ENV_DUP=second");
  EXPECT_EQ(environ[2], nullptr);
}

} // namespace
} // namespace velk
