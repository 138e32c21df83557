#include "support/system_text.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace velk {
namespace {

int hook_calls = 0;

// The text of a number the system has no text for is the caller's,
// with the number in it; the locale hook runs before the system is asked.
TEST(SystemText, ErrorTexts) {
  hook_calls = 0;
  set_system_text_hook([] { ++hook_calls; });
  EXPECT_EQ(error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(error_text(99999), "undocumented error #99999");
  EXPECT_EQ(error_text(99999, "erreur non documentée n°%d !"),
            "erreur non documentée n°99999 !");
  EXPECT_EQ(hook_calls, 3);
  set_system_text_hook(nullptr);
}

} // namespace
} // namespace velk
