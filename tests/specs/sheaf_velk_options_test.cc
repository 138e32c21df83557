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

// The value is made again whenever anything it shows may differ: a switch
// hidden or listed again, one appended, the table cleared and filled anew
// to the same size, the dump directory changed.
TEST(SheafVelkOptions, RememberedValueFollowsItsInputs) {
  sheaf_velk_options_memo memo;
  switch_table t;
  add_switch(t, "-a", {}, false, true);
  add_switch(t, "-b", {}, false, true);
  auto value = [&](std::optional<std::string_view> dump_dir) {
    std::string remembered =
        remembered_sheaf_velk_options_value(t, dump_dir, memo);
    EXPECT_EQ(remembered, sheaf_velk_options_value(t, dump_dir));
    return remembered;
  };
  EXPECT_EQ(value(std::nullopt), "'-a' '-b'");
  EXPECT_EQ(value(std::nullopt), "'-a' '-b'");
  t[1].liveness |= liveness_bits::hidden;
  EXPECT_EQ(value(std::nullopt), "'-a' ");
  t[1].liveness |= liveness_bits::still_listed;
  EXPECT_EQ(value(std::nullopt), "'-a' '-b'");
  add_switch(t, "-c", {"x"}, false, true);
  EXPECT_EQ(value(std::nullopt), "'-a' '-b' '-c' 'x'");
  t.clear();
  add_switch(t, "-d", {}, false, true);
  add_switch(t, "-e", {}, false, true);
  add_switch(t, "-f", {}, false, true);
  EXPECT_EQ(value(std::nullopt), "'-d' '-e' '-f'");
  EXPECT_EQ(value("o/"), "'-d' '-e' '-f' '-dumpdir' 'o/'");
  EXPECT_EQ(value("p/"), "'-d' '-e' '-f' '-dumpdir' 'p/'");
  EXPECT_EQ(value(""), "'-d' '-e' '-f' '-dumpdir' ''");
  EXPECT_EQ(value(std::nullopt), "'-d' '-e' '-f'");
}

} // namespace
} // namespace velk
