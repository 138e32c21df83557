/*
 * Tests the reading of spec file text into a run. normalize_line_ends turns carriage returns into
 * line feeds. apply_spec_text parses "*name:" definitions, "+" appends, "%rename" and suffix rows
 * into the run's named specs, compiler rows and link command. SpecFileText starts each test from
 * the installed built-in specs, so appends and renames act on built-in texts.
 */
#include "specs/spec_files.h"

#include "diagnostics/diagnostic.h"
#include "specs/named_specs.h"
#include "specs/spec_setup.h"
#include "specs/specs_run_state.h"

#include <gtest/gtest.h>

#include <string>

namespace velk {
namespace {

class SpecFileText : public ::testing::Test {
protected:
  // The run each test works on, made new for each test.
  specs_run_state run;

  void SetUp() override {
    set_program_name("velk++");
    engine_init(global_engine, 0);
    install_builtin_specs(run, false);
  }
  // A missing spec fails the test but returns an empty text, so the remaining checks still run.
  std::string text(std::string_view name) {
    const named_spec* spec = find_named_spec(run, name);
    EXPECT_NE(spec, nullptr) << name;
    return spec ? std::string(spec->text) : std::string();
  }
};

// "\r\n" and a lone "\r" each become one "\n", and an "\r" directly after "\n" is dropped:
// "a\n\rb" becomes "a\nb", while "a\r\r\nb" becomes "a\n\nb".
TEST(SpecFileLineEnds, CarriageReturnsBecomeLineFeeds) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"}, {"a\rb\r", "a\nb\n"}, {"a\n\rb", "a\nb"},
      {"a\r\r\nb", "a\n\nb"},   {"\r", "\n"},         {"a\n\r\nb", "a\n\nb"},
      {"no ends", "no ends"},   {"\r\r", "\n\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_line_ends(c.in), c.out) << c.in;
}

TEST_F(SpecFileText, DefinitionTextsRunToAnEmptyLine) {
  apply_spec_text(run,
                  "*tarn1:\n\n\n*asm_debug:\nfirst\nsecond # note\n"
                  "third\\\n-x\n\n"
                  "*lib:\n\n*endfile:\nx\n\n"
                  "*new_one: \t -a\n",
                  "t.specs", false, false);
  // Two empty lines after the colon: an empty definition.
  EXPECT_EQ(text("tarn1"), "");
  // A "#" comment is cut off and leaves its preceding space, and a backslash at the end of a line
  // joins it to the next.
  EXPECT_EQ(text("asm_debug"), "first\nsecond \nthird-x");
  // One empty line: the next entry is taken as the text.
  EXPECT_EQ(text("lib"), "*endfile:\nx");
  EXPECT_NE(text("endfile"), "x");
  // Leading white space of the text is skipped; a new spec comes first.
  EXPECT_EQ(text("new_one"), "-a");
  // A spec name that did not exist before is placed at the front of the list.
  EXPECT_EQ(run.named_specs.front().name, "new_one");
}

TEST_F(SpecFileText, AppendsRenamesAndRows) {
  const std::string old_link = text("link");
  apply_spec_text(run,
                  "*link:\n+ -lfoo\n\n*link:\n+\t-lbar\n\n"
                  "%rename lib old_lib\n"
                  ".zz:\n@c\n\n"
                  "  :\nlink it\n",
                  "t.specs", false, true);
  // Each "+" text, including its leading space or tab, is appended to the spec's existing text.
  EXPECT_EQ(text("link"), old_link + " -lfoo\t-lbar");
  EXPECT_TRUE(find_named_spec(run, "link")->user);
  EXPECT_EQ(text("lib"), "");
  // %rename moves the built-in text of lib to old_lib and leaves lib empty.
  EXPECT_EQ(text("old_lib"), std::string(builtin_spec(spec_lib).text));
  ASSERT_EQ(run.compilers.size(), 2u);
  EXPECT_EQ(run.compilers[0].key, ".zz");
  EXPECT_EQ(run.compilers[0].spec, "@c");
  EXPECT_FALSE(run.compilers[0].combinable);
  // An empty name is a row and the link command as well.
  EXPECT_EQ(run.compilers[1].key, "");
  EXPECT_EQ(link_command_spec(run), "link it");
  // Puts back the link command text that the empty-name row replaced.
  set_link_command_spec(run, std::string(link_command_text));
}

TEST_F(SpecFileText, MultilibTablesAsTheSelectionReadsThem) {
  apply_spec_text(run,
                  "*multilib:\n. !mabi=ilp32;\nilp32 mabi=ilp32;\n\n"
                  "*multilib_matches:\nmabi=ilp32 mabi=ilp32;\n",
                  "ilp32.specs", false, true);
  EXPECT_EQ(text("multilib"), ". !mabi=ilp32;\nilp32 mabi=ilp32;");
  EXPECT_EQ(text("multilib_matches"), "mabi=ilp32 mabi=ilp32;");
}

// In a main specs file, "%rename" is not a directive. The 13 characters of "%rename lib x" are
// read before the malformed-file error.
TEST_F(SpecFileText, DirectivesAreDefinitionsInMainFiles) {
  EXPECT_EXIT(apply_spec_text(run, "%rename lib x\n", "specs", true, false),
              ::testing::ExitedWithCode(1),
              "fatal error: specs file malformed after 13 characters");
}

} // namespace
} // namespace velk
