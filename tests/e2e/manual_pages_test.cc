// The manual pages of the installed tree: each renders without a warning,
// man finds them from the programs' directory wherever the tree lies, and
// velk++(1) has an entry for every option of the driver.
#include "options/option_table.h"
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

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

// One entry of the list of other languages' options, read from the page's
// source: the arguments that spell the option (an argument shown as
// <argument> becomes "x") and what the page says velk++ does with it.
struct other_language_entry {
  std::vector<std::string> args;
  std::string fate; // "rejects", "ignores" or "hands"
};

std::vector<other_language_entry> other_language_entries(std::string page) {
  page = replace_all(replace_all(page, "\\-", "-"), "\\fB", "");
  page = replace_all(page, "\\fR", "");
  std::vector<other_language_entry> entries;
  const std::vector<std::string> lines = lines_of(page);
  bool in_list = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(".S"))
      in_list = line.find("other languages' drivers") != std::string::npos;
    if (!in_list || i == 0 || lines[i - 1] != ".TP")
      continue;
    // "-braeO <argument> (Ada)", "-gant<argument> (Ada)", "-k8 (Ada)".
    std::string spelling = line.substr(0, line.rfind(" ("));
    other_language_entry e;
    if (const std::size_t open = spelling.find('<');
        open != std::string::npos) {
      const bool separate = spelling[open - 1] == ' ';
      spelling.resize(open - (separate ? 1 : 0));
      e.args = separate ? std::vector<std::string>{spelling, "x"}
                        : std::vector<std::string>{spelling + "x"};
    } else {
      e.args = {spelling};
    }
    // The description follows the tag and is no entry's tag itself.
    const std::string text = ++i < lines.size() ? lines[i] : "";
    const struct {
      const char* words;
      const char* fate;
    } fates[] = {{"velk++ rejects it", "rejects"},
                 {"velk++ accepts it and ignores it", "ignores"},
                 {"velk++ only hands it on", "hands"}};
    for (const auto& f : fates)
      if (text.find(f.words) != std::string::npos)
        e.fate = f.fate;
    entries.push_back(e);
  }
  return entries;
}

// The page lists the options of other languages' drivers apart, each with
// what velk++ does with it in a C++ run; that is what it does.
TEST(ManualPages, OtherLanguagesOptionsDoWhatThePageSays) {
  sandbox box;
  box.write_file("a.cc", "int x;\n");
  const std::vector<other_language_entry> entries =
      other_language_entries(box.read_file(page_path(box, "velk++")));
  ASSERT_GE(entries.size(), 10u);
  const shown_run base = show(box, {"a.cc", "-o", "p"});
  ASSERT_EQ(base.exit_status, 0);
  std::size_t counts[3] = {};
  for (const other_language_entry& e : entries) {
    SCOPED_TRACE(e.args[0]);
    std::vector<std::string> args = e.args;
    args.insert(args.end(), {"a.cc", "-o", "p"});
    if (e.fate == "rejects") {
      ++counts[0];
      box.clear_calls();
      const run_result r = box.run(args);
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_NE(r.err.find("unrecognized command-line option"),
                std::string::npos)
          << r.err;
      EXPECT_TRUE(r.calls.empty());
      continue;
    }
    const shown_run s = show(box, args);
    EXPECT_EQ(s.exit_status, 0) << s.notes;
    ASSERT_EQ(s.commands.size(), base.commands.size());
    if (e.fate == "ignores") {
      ++counts[1];
      EXPECT_EQ(s.commands, base.commands);
    } else {
      ASSERT_EQ(e.fate, "hands");
      ++counts[2];
      // The compiler proper gets it, as it is; nothing else changes.
      std::string compile = s.commands[0];
      const std::string word = args[0];
      std::size_t at = compile.find(" \"" + word + "\"");
      const std::size_t length =
          word.size() + (at == std::string::npos ? 1 : 3);
      if (at == std::string::npos)
        at = compile.find(" " + word + " ");
      ASSERT_NE(at, std::string::npos) << compile;
      compile.erase(at, length);
      EXPECT_EQ(compile, base.commands[0]);
      for (std::size_t i = 1; i < s.commands.size(); ++i)
        EXPECT_EQ(s.commands[i], base.commands[i]);
    }
  }
  // Each kind is there.
  EXPECT_GT(counts[0], 0u);
  EXPECT_GT(counts[1], 0u);
  EXPECT_GT(counts[2], 0u);
}

} // namespace
} // namespace velk::test
