#include "specs/sheaf_velk_options.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// The value as a shell-style reader splits it back: every name and
// argument in single quotes, a quote inside written '\'', the dump
// directory last (an empty one too).
TEST(SheafVelkOptions, QuotingAndDumpDirectory) {
  switch_table none;
  EXPECT_EQ(sheaf_velk_options_value(none, "d/"), "'-dumpdir' 'd/'");
  EXPECT_EQ(sheaf_velk_options_value(none, std::nullopt), "");
  EXPECT_EQ(sheaf_velk_options_value(none, ""), "'-dumpdir' ''");

  switch_table quoted;
  add_switch(quoted, "-x'y", {"'", ""}, false, false);
  EXPECT_EQ(sheaf_velk_options_value(quoted, "o'd/"),
            "'-x'\\''y' ''\\''' '' '-dumpdir' 'o'\\''d/'");

  // Long texts take the path that copies the pieces between quotes.
  switch_table long_quoted;
  add_switch(long_quoted, "-D", {"it's a long text's end'"}, false, true);
  EXPECT_EQ(sheaf_velk_options_value(long_quoted, std::nullopt),
            "'-D' 'it'\\''s a long text'\\''s end'\\'''");
}

} // namespace
} // namespace velk
