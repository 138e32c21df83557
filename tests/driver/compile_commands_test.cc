// The compilation database engine: entries as JSON, and the merge of a
// run's entries into the text of a database.
#include "driver/compile_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

const char* const args_c[] = {"velk++", "-c", "a.cc"};

compile_command entry(std::string file, std::optional<std::string> output,
                      std::string directory = "/src") {
  return {std::move(directory), args_c, std::move(file), std::move(output)};
}

std::optional<std::string> merge(std::string_view existing,
                                 std::vector<compile_command> entries) {
  std::size_t offset = 0;
  return merge_compile_commands(existing, entries, offset);
}

TEST(CompileCommands, EntryIsOneLineOfJson) {
  EXPECT_EQ(format_compile_command(entry("a.cc", "a.o")),
            "{\"directory\": \"/src\", \"arguments\": [\"velk++\", \"-c\", "
            "\"a.cc\"], \"file\": \"a.cc\", \"output\": \"a.o\"}");
  EXPECT_EQ(format_compile_command(entry("a.cc", std::nullopt)),
            "{\"directory\": \"/src\", \"arguments\": [\"velk++\", \"-c\", "
            "\"a.cc\"], \"file\": \"a.cc\"}");
}

TEST(CompileCommands, StringsAreEscapedIntoValidJson) {
  struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"-DX=\"a b\"", R"("-DX=\"a b\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"tab\tnew\nline\rbell\x07", R"("tab\tnew\nline\rbell\u0007")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", // valid UTF-8 stays
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Bytes outside valid UTF-8 (a stray byte, a cut sequence, an
      // overlong form, an encoded surrogate) become characters of their
      // own number.
      {"\xff", R"("\u00ff")"},
      {"\xc3", R"("\u00c3")"},
      {"\xc0\x80", R"("\u00c0\u0080")"},
      {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
  };
  for (const auto& c : cases) {
    compile_command e = entry(c.text, std::nullopt);
    const std::string json = format_compile_command(e);
    EXPECT_NE(json.find("\"file\": " + c.json + "}"), std::string::npos)
        << json;
  }
}

TEST(CompileCommands, NewDatabaseHoldsTheRunsEntries) {
  const std::string expected =
      "[\n" + format_compile_command(entry("a.cc", "a.o")) + ",\n" +
      format_compile_command(entry("b.cc", "b.o")) + "\n]\n";
  for (std::string_view existing : {"", " \n\t", "[]", " [ \n ] \n"})
    EXPECT_EQ(merge(existing, {entry("a.cc", "a.o"), entry("b.cc", "b.o")}),
              expected)
        << existing;
}

TEST(CompileCommands, SameDirectoryFileAndOutputReplaceInPlace) {
  // Entries of other writers are kept as written; the key is compared on
  // the decoded strings.
  const std::string foreign_a = "{\n  \"directory\": \"\\/src\",\n"
                                "  \"command\": \"cc -c a.cc\",\n"
                                "  \"fi\\u006ce\": \"a.cc\",\n"
                                "  \"output\": \"a.o\"\n}";
  const std::string foreign_b =
      R"({"directory": "/src", "arguments": ["cc", {"x": [1, -0.5e+3, true, false, null]}], "file": "b.cc", "output": "b.o", "extra": "\ud83d\ude00"})";
  const std::string existing = "[" + foreign_a + ",\n" + foreign_b + "]";
  const std::string new_a = format_compile_command(entry("a.cc", "a.o"));
  EXPECT_EQ(merge(existing, {entry("a.cc", "a.o")}),
            "[\n" + new_a + ",\n" + foreign_b + "\n]\n");

  // Another output, another directory or no output: another entry.
  for (const compile_command& other :
       {entry("a.cc", "x.o"), entry("a.cc", std::nullopt),
        entry("a.cc", "a.o", "/elsewhere")}) {
    std::optional<std::string> merged = merge(existing, {other});
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, "[\n" + foreign_a + ",\n" + foreign_b + ",\n" +
                           format_compile_command(other) + "\n]\n");
  }
}

TEST(CompileCommands, OneEntryPerKeyEvenFromDuplicates) {
  // Older duplicates all give way to the one new entry, at the first's
  // place; two inputs of one run with one key leave the later.
  const std::string a = format_compile_command(entry("a.cc", "a.o"));
  const std::string b = format_compile_command(entry("b.cc", "b.o"));
  compile_command later = entry("a.cc", "a.o");
  const char* const later_args[] = {"velk++", "-O2", "-c", "a.cc"};
  later.arguments = later_args;
  const std::string new_a = format_compile_command(later);
  EXPECT_EQ(
      merge("[" + a + "," + b + "," + a + "]", {entry("a.cc", "a.o"), later}),
      "[\n" + new_a + ",\n" + b + "\n]\n");
}

TEST(CompileCommands, TextThatIsNoArrayOfObjectsIsRefused) {
  struct {
    std::string text;
    std::size_t offset;
  } cases[] = {
      {"{}", 0},
      {"[", 1},
      {"[1]", 1},
      {"[{}", 3},
      {"[{},]", 4},
      {"[{}] x", 5},
      {"[{}][]", 4},
      {R"([{"a": tru}])", 7},
      {R"([{"a": 01}])", 8},
      {R"([{"a": -}])", 8},
      {R"([{"a": 1.}])", 9},
      {R"([{"a": 1e}])", 9},
      {R"([{"a" 1}])", 6},
      {R"([{"a": 1,}])", 9},
      {R"([{a: 1}])", 2},
      {"[{\"a\": \"x\x01\"}]", 9},
      {R"([{"a": "\x"}])", 10},
      {R"([{"a": "\u12g4"}])", 13},
      {R"([{"a": "open}])", 14},
      {R"([{"file": 1, "x": [1 2]}])", 21},
  };
  for (const auto& c : cases) {
    std::size_t offset = 12345;
    EXPECT_FALSE(merge_compile_commands(c.text, {}, offset)) << c.text;
    EXPECT_EQ(offset, c.offset) << c.text;
  }
  // Nesting is read to a depth far beyond any database, not without end.
  std::string deep =
      "[{\"a\": " + std::string(100, '[') + std::string(100, ']') + "}]";
  EXPECT_TRUE(merge(deep, {}));
  deep =
      "[{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}]";
  EXPECT_FALSE(merge(deep, {}));
}

} // namespace
} // namespace velk
