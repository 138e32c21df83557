// The manual pages of the installed tree: each renders without a warning,
// man finds them from the programs' directory wherever the tree lies, and
// velk++(1) has an entry for every option of the driver.
#include "options/option_table.h"
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velk::test {
namespace {

const std::vector<std::string> pages = {"velk++", "velk-ar", "velk-nm",
                                        "velk-ranlib"};

std::string page_path(const sandbox& box, const std::string& page) {
  return box.prefix() + "/share/man/man1/" + page + ".1";
}

// The page as plain text, rendered by groff with every warning on; fails
// the test on any warning.
std::string render(sandbox& box, const std::string& page) {
  run_options opts;
  opts.program = VELK_GROFF;
  run_result r = box.run(
      {"-man", "-Tascii", "-P-cbou", "-ww", page_path(box, page)}, opts);
  EXPECT_EQ(r.exit_status, 0) << page;
  EXPECT_EQ(r.err, "") << page;
  return r.out;
}

TEST(ManualPages, EachPageRendersWithoutWarnings) {
  if (std::string(VELK_GROFF).empty() || std::string(VELK_MAN).empty())
    GTEST_SKIP() << "groff or man is not installed";
  sandbox box;
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const std::string text = render(box, page);
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"})
      EXPECT_NE(text.find(std::string("\n") + section + "\n"),
                std::string::npos)
          << section;
    // As a user reads it.
    run_options opts;
    opts.program = VELK_MAN;
    opts.env["MANWIDTH"] = "80";
    run_result r = box.run({"-l", page_path(box, page)}, opts);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(page + " "), std::string::npos);
  }
}

TEST(ManualPages, ManFindsThePagesBesideTheProgramsWhereverTheTreeLies) {
  if (std::string(VELK_MAN).empty())
    GTEST_SKIP() << "man is not installed";
  // Every sandbox holds a copy of the installed tree at a place of its own.
  sandbox box;
  run_options opts;
  opts.program = VELK_MAN;
  opts.env["PATH"] = box.prefix() + "/bin:/usr/bin:/bin";
  opts.unset = {"MANPATH"};
  std::vector<std::string> args = {"-w"};
  args.insert(args.end(), pages.begin(), pages.end());
  run_result r = box.run(args, opts);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::string expected;
  for (const std::string& page : pages)
    expected += page_path(box, page) + "\n";
  EXPECT_EQ(r.out, expected);
}

// The spellings of the entries of the OPTIONS section: its lines that start
// an entry, split at ", ".
std::vector<std::string> option_entries(const std::string& text) {
  std::vector<std::string> spellings;
  bool in_options = false;
  for (const std::string& line : lines_of(text)) {
    if (!line.empty() && line[0] != ' ') {
      in_options = line == "OPTIONS";
      continue;
    }
    // An entry starts at the first indentation; its description goes on
    // at the second.
    if (!in_options || !line.starts_with("       -"))
      continue;
    std::string rest = line.substr(7);
    for (std::size_t comma; (comma = rest.find(", ")) != std::string::npos;) {
      spellings.push_back(rest.substr(0, comma));
      rest = rest.substr(comma + 2);
    }
    spellings.push_back(rest);
  }
  return spellings;
}

// Whether `spelling`, an entry's spelling with its argument ("-o <file>",
// "-brae<options>", "--help=<class>"), is that of option `text`.
bool spells(const std::string& spelling, std::string_view text) {
  if (!spelling.starts_with(text))
    return false;
  if (spelling.size() == text.size() || text.ends_with('=') ||
      text.ends_with(','))
    return true;
  const char next = spelling[text.size()];
  return next == ' ' || next == '<' || next == '[';
}

TEST(ManualPages, VelkPageHasAnEntryForEveryDriverOption) {
  if (std::string(VELK_GROFF).empty())
    GTEST_SKIP() << "groff is not installed";
  sandbox box;
  const std::vector<std::string> spellings =
      option_entries(render(box, "velk++"));
  std::size_t driver_options = 0;
  for (std::size_t code = 0; code < option_count; ++code) {
    const option_record& o = option_table[code];
    if ((o.flags & OPTF_DRIVER) == 0)
      continue;
    ++driver_options;
    const std::string_view text = o.text;
    bool found = false;
    for (const std::string& s : spellings)
      found = found || spells(s, text);
    EXPECT_TRUE(found) << text;
  }
  EXPECT_GT(driver_options, 200u);
}

} // namespace
} // namespace velk::test
