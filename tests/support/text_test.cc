#include "support/text.h"

#include <gtest/gtest.h>
#include <string>

namespace velk {
namespace {

using views = std::vector<std::string_view>;

TEST(Text, SplitCommasKeepsEveryPiece) {
  EXPECT_EQ(split_commas("a,,b"), (views{"a", "", "b"}));
  EXPECT_EQ(split_commas(""), (views{""}));
  EXPECT_EQ(split_commas(",a,"), (views{"", "a", ""}));
  EXPECT_EQ(split_commas("one"), (views{"one"}));
}

// The classes are the same in every locale, bytes above 127 included.
TEST(Text, CharacterClasses) {
  const std::string spaces = " \t\n\v\f\r";
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    EXPECT_EQ(is_space(ch), spaces.find(ch) != std::string::npos) << c;
    EXPECT_EQ(is_blank(ch), ch == ' ' || ch == '\t') << c;
  }
}

} // namespace
} // namespace velk
