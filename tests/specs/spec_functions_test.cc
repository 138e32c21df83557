/*
 * Tests the spec function table and each function's results, argument checks and side effects on
 * the run's tables. Each test calls a function through find_spec_function on a fresh
 * specs_run_state whose options pointer leads to the fixture's own options_run_state, so a test
 * sets option values there. Functions read and write the switch table, output names, current input
 * and interpreter state that the fixture exposes through references. Most cases compare the
 * returned optional: nullopt, an empty text, or a spec word quoted with quote_spec_word. Fatal
 * cases are checked with death tests for exit status 1 (user error) or 4 (internal error).
 */
#include "specs/spec_functions.h"

#include "diagnostics/diagnostic.h"
#include "options/handle.h"
#include "options/options_run_state.h"
#include "specs/cpu_detect.h"
#include "specs/search_paths.h"
#include "specs/spec_interpreter.h"
#include "specs/specs_run_state.h"
#include "support/quoting.h"
#include "support/temp_files.h"
#include "tests/lib/process_state.h"
#include "tests/lib/scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {
namespace {

using ::testing::ExitedWithCode;
using words = std::vector<std::string>;
using result = std::optional<std::string>;

// The result predicate-like functions such as sanitize and gt give when their test holds: a
// present empty string, unlike nullopt.
const std::string empty_text;

class SpecFunctions : public ::testing::Test {
protected:
  // The run each test works on, made new for each test, and the options
  // layer's record it reads option variables from.
  options_run_state options;
  specs_run_state run;

  // A name the table lacks fails the test and yields nullopt instead of calling through a null
  // pointer.
  result call(std::string_view name, const words& w) {
    const spec_function* f = find_spec_function(run, name);
    EXPECT_NE(f, nullptr) << name;
    return f ? f->function(run, w) : std::nullopt;
  }

  // The program name set here is the "velk++" that begins the fatal messages the death tests
  // match.
  void SetUp() override {
    run.options = &options;
    set_program_name("velk++");
    engine_init(global_engine, 0);
    scratch_.emplace("specfn");
    dir_ = scratch_->path();
  }
  // Removes registered cleanup files, such as the temporary dump name made by
  // compare-debug-dump-opt, before the scratch directory goes away.
  void TearDown() override {
    remove_cleanup_files();
    scratch_.reset();
  }
  // Creates dir_/relative (and its directories) and returns its path.
  std::string make_file(const std::string& relative) {
    // The first slash searched for lies after dir_, so only directories below dir_ are created.
    // For example, "lib 100%/plugin/x" creates "lib 100%" and then "lib 100%/plugin" before
    // writing the file.
    std::string path = dir_ + "/" + relative;
    for (std::size_t at = path.find('/', dir_.size() + 1);
         at != std::string::npos; at = path.find('/', at + 1))
      mkdir(path.substr(0, at).c_str(), 0755);
    std::ofstream(path) << "x\n";
    return path;
  }
  // b_option priority puts the prefix ahead of any standard startfile prefixes.
  void add_startfile_prefix(const std::string& prefix) {
    add_search_prefix(run.prefixes, run.search.startfile, prefix, "",
                      search_priority::b_option);
  }
  // The switch keeps switch_entry's default liveness and is appended after the existing ones.
  void add_switch(const std::string& name) {
    switch_entry e;
    e.name = name;
    switches_.append(e);
  }

  std::optional<test::scratch_dir> scratch_;
  std::string dir_;
  // The run's tables, which the functions read and write.
  switch_table& switches_ = run.tables.switches;
  std::vector<std::string>& outputs_ = run.tables.output_names;
  current_input_record& input_ = run.tables.current;
  spec_interpreter_state& interpreter_ = run.interpreter;
};

TEST_F(SpecFunctions, TableOrder) {
  // The table must hold exactly these names in exactly this order, and lookup matches whole names
  // only, case included.
  const char* names[] = {"getenv",
                         "if-exists",
                         "if-exists-else",
                         "if-exists-then-else",
                         "sanitize",
                         "replace-outfile",
                         "remove-outfile",
                         "version-compare",
                         "include",
                         "find-file",
                         "find-plugindir",
                         "print-asm-header",
                         "compare-debug-dump-opt",
                         "compare-debug-self-opt",
                         "pass-through-libs",
                         "dumps",
                         "gt",
                         "debug-level-gt",
                         "dwarf-version-gt",
                         "fortran-preinclude-file",
                         "local_cpu_detect",
                         "rewrite_mcpu"};
  std::span<const spec_function> table = spec_function_table();
  ASSERT_EQ(table.size(), std::size(names));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, names[i]);
    EXPECT_EQ(find_spec_function(run, names[i]), &table[i]);
  }
  EXPECT_EQ(find_spec_function(run, "if-exist"), nullptr);
  EXPECT_EQ(find_spec_function(run, "GT"), nullptr);
  // The CPU entries are the CPU detection code.
  EXPECT_EQ(call("rewrite_mcpu", {"cortex-a72+crypto"}),
            rewrite_mcpu(std::vector<std::string>{"cortex-a72+crypto"}));
  // Called with no arguments, local_cpu_detect ends with an internal error, status 4.
  EXPECT_EXIT(call("local_cpu_detect", {}), ExitedWithCode(4),
              "internal compiler error: in host_detect_local_cpu");
}

TEST_F(SpecFunctions, QuoteSpecWord) {
  // An empty word becomes %" and each space, tab, newline, "|", "%" and "\" gets a backslash in
  // front.
  EXPECT_EQ(quote_spec_word(""), "%\"");
  EXPECT_EQ(quote_spec_word("a.c"), "a.c");
  EXPECT_EQ(quote_spec_word("a b\tc\nd|e%f\\g"),
            "a\\ b\\\tc\\\nd\\|e\\%f\\\\g");
  // Specials first, last and side by side.
  EXPECT_EQ(quote_spec_word(" x "), "\\ x\\ ");
  EXPECT_EQ(quote_spec_word("%%||"), "\\%\\%\\|\\|");
  EXPECT_EQ(quote_spec_word("\\"), "\\\\");
}

TEST_F(SpecFunctions, Getenv) {
  test::scoped_env home("VELK_TEST_HOME", "/home/a");
  // Every character of the variable's value is backslash-quoted and the second word is appended as
  // is; an empty value leaves just the second word.
  EXPECT_EQ(call("getenv", {"VELK_TEST_HOME", "/x"}),
            "\\/\\h\\o\\m\\e\\/\\a/x");
  home.set("");
  EXPECT_EQ(call("getenv", {"VELK_TEST_HOME", "tail"}), "tail");
  // Any argument count other than two gives nullopt.
  EXPECT_EQ(call("getenv", {"VELK_TEST_HOME"}), std::nullopt);
  EXPECT_EQ(call("getenv", {"VELK_TEST_HOME", "a", "b"}), std::nullopt);
  home.unset();
  EXPECT_EXIT(call("getenv", {"VELK_TEST_HOME", "/x"}), ExitedWithCode(1),
              "^velk\\+\\+: fatal error: environment variable "
              "'VELK_TEST_HOME' not defined\ncompilation terminated.\n$");
  // With undefined variables allowed, an unset variable no longer ends the run and the call
  // returns a text.
  interpreter_.undefined_env_allowed = true;
  EXPECT_EQ(call("getenv", {"VELK_TEST_HOME", "/x"}), "/VELK_TEST_HOME");
}

TEST_F(SpecFunctions, IfExistsFamily) {
  // A directory whose name holds characters special to specs: the path
  // must come back as one literal word.
  std::string file = make_file("odd dir%x/lib.a");
  std::string quoted = quote_spec_word(file);
  ASSERT_NE(quoted, file);
  std::string missing = dir_ + "/missing";
  // The current directory holds the relative name, so its rejection shows that only absolute paths
  // count.
  const test::scoped_cwd cwd(dir_);
  std::string relative = "odd dir%x/lib.a"; // exists, but relative

  struct {
    const char* function;
    words args;
    result expected;
  } cases[] = {
      {"if-exists", {file}, quoted},
      {"if-exists", {missing}, std::nullopt},
      {"if-exists", {relative}, std::nullopt},
      {"if-exists", {file, file}, std::nullopt},
      {"if-exists", {}, std::nullopt},
      {"if-exists-else", {file, "other"}, quoted},
      {"if-exists-else", {missing, "other"}, "other"},
      {"if-exists-else", {relative, "a b"}, "a\\ b"},
      {"if-exists-else", {file}, std::nullopt},
      {"if-exists-then-else", {file, "then"}, "then"},
      {"if-exists-then-else", {file, "then", "else"}, "then"},
      {"if-exists-then-else", {missing, "then", "else"}, "else"},
      {"if-exists-then-else", {missing, "then"}, std::nullopt},
      {"if-exists-then-else", {file}, std::nullopt},
      {"if-exists-then-else", {file, "a", "b", "c"}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.function, c.args), c.expected)
        << c.function << " " << c.args.size();
}

TEST_F(SpecFunctions, Sanitize) {
  struct {
    std::uint32_t flags, trap;
    const char* kind;
    bool expected;
  } cases[] = {
      {0x3, 0, "address", true},
      {0x5, 0, "address", false},
      {0x5, 0, "kernel-address", true},
      {0x30000000, 0, "hwaddress", true},
      {0x50000000, 0, "kernel-hwaddress", true},
      {0x50000000, 0, "hwaddress", false},
      {0x8, 0, "thread", true},
      {0x0, 0, "thread", false},
      {0x20, 0, "undefined", true},
      {0x20, 0x20, "undefined", false},
      {0x60, 0x20, "undefined", true},
      {0x4000000, 0, "undefined", false}, // outside the undefined mask
      {0x10, 0, "leak", true},
      {0x13, 0, "leak", false}, // with address
      {0x18, 0, "leak", false}, // with thread
      {0xffffffff, 0, "memory", false},
  };
  // Each row sets both option words. An empty text means the named kind is in force and nullopt
  // means it is not. A trap bit equal to the row's bits cancels "undefined" (0x20 with trap 0x20),
  // while 0x60 with the same trap still holds.
  for (const auto& c : cases) {
    options.values.flag_sanitize = c.flags;
    options.values.flag_sanitize_trap = c.trap;
    EXPECT_EQ(call("sanitize", {c.kind}),
              c.expected ? result(empty_text) : std::nullopt)
        << c.kind << " " << std::hex << c.flags;
  }
  options.values.flag_sanitize = 0xffffffff;
  // Zero arguments, or more than one, give nullopt whatever the flags.
  EXPECT_EQ(call("sanitize", {}), std::nullopt);
  EXPECT_EQ(call("sanitize", {"address", "thread"}), std::nullopt);
}

TEST_F(SpecFunctions, OutputNames) {
  // replace-outfile replaces every equal entry. remove-outfile blanks matches with "" instead of
  // erasing them, so positions stay the same, and an unknown name changes nothing.
  outputs_ = {"a.o", "b.o", "a.o", ""};
  EXPECT_EQ(call("replace-outfile", {"a.o", "c.o"}), std::nullopt);
  EXPECT_EQ(outputs_, (words{"c.o", "b.o", "c.o", ""}));
  EXPECT_EQ(call("remove-outfile", {"b.o"}), std::nullopt);
  EXPECT_EQ(outputs_, (words{"c.o", "", "c.o", ""}));
  EXPECT_EQ(call("remove-outfile", {"zz.o"}), std::nullopt);
  EXPECT_EQ(outputs_, (words{"c.o", "", "c.o", ""}));
}

// A misused function is a fault of a built-in spec (internal error, status
// 4) but the user's error in a spec file (spec failure, status 1).
TEST_F(SpecFunctions, MisuseReports) {
  struct {
    const char* function;
    words args;
    const char* internal; // the function the internal error names
    const char* user;     // the message for a user's spec file
  } cases[] = {
      {"replace-outfile",
       {"a"},
       "replace_outfile_spec_function",
       "wrong number of arguments to '%:replace-outfile'"},
      {"remove-outfile",
       {},
       "remove_outfile_spec_function",
       "wrong number of arguments to '%:remove-outfile'"},
      {"include",
       {"a", "b"},
       "include_spec_function",
       "wrong number of arguments to '%:include'"},
      {"find-file",
       {},
       "find_file_spec_function",
       "wrong number of arguments to '%:find-file'"},
      {"find-plugindir",
       {"x"},
       "find_plugindir_spec_function",
       "wrong number of arguments to '%:find-plugindir'"},
      {"gt",
       {},
       "greater_than_spec_func",
       "wrong number of arguments to '%:gt'"},
      {"gt",
       {"x", "1"},
       "greater_than_spec_func",
       "invalid argument 'x' to '%:gt'"},
      {"gt",
       {"1", "1x"},
       "greater_than_spec_func",
       "invalid argument '1x' to '%:gt'"},
      {"debug-level-gt",
       {"one"},
       "debug_level_greater_than_spec_func",
       "invalid argument 'one' to '%:debug-level-gt'"},
      {"dwarf-version-gt",
       {""},
       "dwarf_version_greater_than_spec_func",
       "invalid argument '' to '%:dwarf-version-gt'"},
      {"version-compare",
       {"", "1", "m", "x"},
       "version_compare_spec_function",
       "invalid argument '' to '%:version-compare'"},
  };
  // Each case runs twice: with user_spec false it must be an internal error naming the function,
  // and with user_spec true a spec failure with status 1.
  for (const auto& c : cases) {
    interpreter_.user_spec = false;
    EXPECT_EXIT(call(c.function, c.args), ExitedWithCode(4),
                std::string("internal compiler error: in ") + c.internal +
                    ", at specs/spec_functions.cc")
        << c.function;
    interpreter_.user_spec = true;
    EXPECT_EXIT(call(c.function, c.args), ExitedWithCode(1),
                std::string("^velk\\+\\+: fatal error: spec failure: ") +
                    c.user + "\ncompilation terminated.\n$")
        << c.function;
  }
}

TEST_F(SpecFunctions, FatalMessages) {
  struct {
    const char* function;
    words args;
    const char* message;
  } cases[] = {
      {"compare-debug-dump-opt",
       {"x"},
       "too many arguments to %:compare-debug-dump-opt"},
      {"compare-debug-self-opt",
       {"x"},
       "too many arguments to %:compare-debug-self-opt"},
      {"dumps", {"a", "b"}, "too many arguments for %:dumps"},
      {"debug-level-gt", {}, "wrong number of arguments to %:debug-level-gt"},
      {"dwarf-version-gt",
       {"1", "2"},
       "wrong number of arguments to %:dwarf-version-gt"},
      {"version-compare",
       {">=", "1"},
       "too few arguments to %:version-compare"},
      {"version-compare",
       {">=", "1", "m", "x", "y"},
       "too many arguments to %:version-compare"},
      {"version-compare",
       {"><", "1", "m", "x"},
       "too many arguments to %:version-compare"},
      {"version-compare",
       {"=", "1", "m", "x"},
       "unknown operator '=' in %:version-compare"},
  };
  // These argument errors end with status 1 and a plain fatal error, with user_spec left as the
  // fixture made it.
  for (const auto& c : cases)
    EXPECT_EXIT(call(c.function, c.args), ExitedWithCode(1),
                std::string("^velk\\+\\+: fatal error: ") + c.message +
                    "\ncompilation terminated.\n$")
        << c.function;
}

// The words are an operator, one or two versions, a switch prefix and a result word. The result
// word comes back when the comparison holds. With no matching switch, !<, <, !> and <> hold while
// >= and >< do not. A switch with another prefix ("mbar=1") counts as absent.
TEST_F(SpecFunctions, VersionCompare) {
  struct {
    const char* switch_name; // empty: no switch
    words args;
    bool expected;
  } cases[] = {
      {"mfoo=10.3.9", {">=", "10.3", "mfoo=", "-lbar"}, true},
      {"mfoo=10.3", {">=", "10.3", "mfoo=", "-lbar"}, true},
      {"mfoo=10.2", {">=", "10.3", "mfoo=", "-lbar"}, false},
      {"mfoo=9", {">=", "10", "mfoo=", "-lbar"}, false}, // numbers, not text
      {"", {">=", "10.3", "mfoo=", "-lbar"}, false},
      {"", {"!<", "10.3", "mfoo=", "-lbar"}, true},
      {"mfoo=10.2", {"!<", "10.3", "mfoo=", "-lbar"}, false},
      {"mfoo=10.2", {"<", "10.3", "mfoo=", "-lbar"}, true},
      {"mfoo=10.3", {"<", "10.3", "mfoo=", "-lbar"}, false},
      {"", {"<", "10.3", "mfoo=", "-lbar"}, true},
      {"", {"!>", "10.3", "mfoo=", "-lbar"}, true},
      {"mfoo=11", {"!>", "10.3", "mfoo=", "-lbar"}, false},
      {"mfoo=2.5", {"><", "2", "3", "mfoo=", "-lbar"}, true},
      {"mfoo=3", {"><", "2", "3", "mfoo=", "-lbar"}, false},
      {"mfoo=1.9", {"><", "2", "3", "mfoo=", "-lbar"}, false},
      {"", {"><", "2", "3", "mfoo=", "-lbar"}, false},
      {"mfoo=3", {"<>", "2", "3", "mfoo=", "-lbar"}, true},
      {"mfoo=2.0", {"<>", "2", "3", "mfoo=", "-lbar"}, false},
      {"", {"<>", "2", "3", "mfoo=", "-lbar"}, true},
      {"mbar=1", {">=", "0", "mfoo=", "-lbar"}, false},
  };
  for (const auto& c : cases) {
    // The switch table is emptied for each row, so only that row's switch is seen.
    switches_.clear();
    if (*c.switch_name)
      add_switch(c.switch_name);
    EXPECT_EQ(call("version-compare", c.args),
              c.expected ? result(c.args.back()) : std::nullopt)
        << c.switch_name << " " << c.args[0] << " " << c.args[1];
  }
  // The last live switch wins; the liveness test decides which count.
  switches_.clear();
  add_switch("mfoo=1");
  add_switch("mfoo=5");
  words ge3 = {">=", "3", "mfoo=", "yes"};
  // Both switches match. The later one, mfoo=5, is compared, and 5 >= 3 holds.
  EXPECT_EQ(call("version-compare", ge3), "yes");
  // The interpreter's liveness rules apply: a switch made dead does not
  // count.
  switches_[1].liveness = liveness_bits::dead;
  // With the later switch dead, the comparison no longer holds.
  EXPECT_EQ(call("version-compare", ge3), std::nullopt);
}

TEST_F(SpecFunctions, VersionSyntax) {
  // The result is -1, 0 or 1, compared part by part as numbers: 1.10 is above 1.9, and "0" is
  // below "0.0".
  EXPECT_EQ(compare_version_strings("10.3.9", "10.3"), 1);
  EXPECT_EQ(compare_version_strings("1.10", "1.9"), 1);
  EXPECT_EQ(compare_version_strings("0", "0.0"), -1);
  // A twenty-digit part still compares as greater than 2.
  EXPECT_EQ(compare_version_strings("12345678901234567890", "2"), 1);
  EXPECT_EQ(compare_version_strings("4.0.1", "4.0.1"), 0);
  // Leading zeros, empty parts, non-digits and signs are each a fatal error naming the bad text.
  for (const char* bad : {"10.03", "", "1.", ".1", "1..2", "01", "1.a", "-1"})
    EXPECT_EXIT(compare_version_strings("1", bad), ExitedWithCode(1),
                std::string("fatal error: invalid version number '") + bad +
                    "'")
        << bad;
  add_switch("mfoo=10.3");
  EXPECT_EXIT(call("version-compare", {">=", "10.03", "mfoo=", "x"}),
              ExitedWithCode(1), "invalid version number '10.03'");
}

TEST_F(SpecFunctions, NumericTests) {
  struct {
    const char* function;
    words args;
    bool expected;
  } cases[] = {
      {"gt", {"1"}, false}, // -ftree-parallelize-loops= not given
      {"gt", {"4", "1"}, true},
      {"gt", {"1", "1"}, false},
      {"gt", {"junk", "-2", "-3"}, true}, // only the last two count
      {"gt", {"+7", "6"}, true},
  };
  // gt compares its last two words, so earlier words are ignored; a leading "+" is accepted.
  for (const auto& c : cases)
    EXPECT_EQ(call(c.function, c.args),
              c.expected ? result(empty_text) : std::nullopt)
        << c.args[0];
  // debug-level-gt and dwarf-version-gt hold only when the option value is strictly greater than
  // the argument.
  options.values.debug_info_level = 2;
  EXPECT_EQ(call("debug-level-gt", {"1"}), empty_text);
  EXPECT_EQ(call("debug-level-gt", {"2"}), std::nullopt);
  options.values.debug_info_level = 0;
  EXPECT_EQ(call("debug-level-gt", {"0"}), std::nullopt);
  options.values.dwarf_version = 5;
  EXPECT_EQ(call("dwarf-version-gt", {"4"}), empty_text);
  EXPECT_EQ(call("dwarf-version-gt", {"5"}), std::nullopt);
}

TEST_F(SpecFunctions, PassThroughLibs) {
  // Each "-l..." word and each word ending in ".a" becomes one pass-through option, while words
  // like "foo.o" and "a" are dropped. A bare "-l" is joined to the next word, and at the end it is
  // dropped. The text always starts and ends with a space, so no arguments give " ".
  EXPECT_EQ(call("pass-through-libs", {"-lm", "libx.a", "foo.o", "-l"}),
            " -plugin-opt=-pass-through=-lm -plugin-opt=-pass-through=libx.a ");
  EXPECT_EQ(call("pass-through-libs", {"-l", "c", "-lvelk", ".a", "a"}),
            " -plugin-opt=-pass-through=-lc -plugin-opt=-pass-through=-lvelk "
            "-plugin-opt=-pass-through=.a ");
  EXPECT_EQ(call("pass-through-libs", {}), " ");
  // Paths stay one word.
  EXPECT_EQ(call("pass-through-libs", {"/my libs/libx.a"}),
            " -plugin-opt=-pass-through=/my\\ libs/libx.a ");
  EXPECT_EQ(call("pass-through-libs", {"-l", "my lib", "-lx|y%"}),
            " -plugin-opt=-pass-through=-lmy\\ lib "
            "-plugin-opt=-pass-through=-lx\\|y\\% ");
}

TEST_F(SpecFunctions, Dumps) {
  input_.set("dir/a.c", 0);
  // The base is the input's file name without its directory, and the extension is its suffix.
  EXPECT_EQ(call("dumps", {}), " -dumpbase a.c -dumpbase-ext .c");
  // The second compilation of -fcompare-debug.
  interpreter_.compare_debug = compare_debug_pass::second;
  // The second -fcompare-debug compilation puts ".gk" before the suffix.
  EXPECT_EQ(call("dumps", {}), " -dumpbase a.gk.c -dumpbase-ext .c");
  interpreter_.compare_debug = compare_debug_pass::off;
  // An extension word that differs from the suffix replaces it.
  EXPECT_EQ(call("dumps", {".ada"}), " -dumpbase a.ada -dumpbase-ext .ada");
  interpreter_.dump_dir = "out dir/";
  EXPECT_EQ(call("dumps", {}),
            " -dumpdir out\\ dir/ -dumpbase a.c -dumpbase-ext .c");
  interpreter_.dump_dir = "";
  // An empty dump directory is still passed, as the empty word %".
  EXPECT_EQ(call("dumps", {}), " -dumpdir %\" -dumpbase a.c -dumpbase-ext .c");
  interpreter_.dump_dir.reset();
  // An output base: the extension is always appended.
  interpreter_.output_base = "hello-extra";
  // Only the first five characters of the output base ("hello") are used, then the input's suffix.
  interpreter_.output_base_length = 5;
  EXPECT_EQ(call("dumps", {}), " -dumpbase hello.c -dumpbase-ext .c");
  // -dumpbase: no extension unless -dumpbase-ext gives one.
  interpreter_.dump_base = "base.x";
  // With -dumpbase, the length of four keeps "base". No extension follows until dump_base_ext is
  // set, and then that extension is used in both options.
  interpreter_.output_base_length = 4;
  EXPECT_EQ(call("dumps", {}), " -dumpbase base");
  interpreter_.dump_base_ext = ".x";
  EXPECT_EQ(call("dumps", {}), " -dumpbase base.x -dumpbase-ext .x");
  interpreter_.dump_base_ext = ".y";
  EXPECT_EQ(call("dumps", {}), " -dumpbase base.y -dumpbase-ext .y");
}

TEST_F(SpecFunctions, CompareDebugDumpOpt) {
  spec_interpreter_state& c = run.interpreter;
  input_.set("dir/a b.c", 0);
  // What -fdump-final-insns= gives, as a switch.
  auto given = [&](const char* value) {
    switches_.clear();
    if (value)
      add_switch(std::string("fdump-final-insns=") + value);
  };
  // Outside -fcompare-debug, the function gives nothing, whether or not -fdump-final-insns= was
  // given.
  given(nullptr);
  // Not in force, no option given: nothing.
  EXPECT_EQ(call("compare-debug-dump-opt", {}), std::nullopt);
  given("my.dump");
  EXPECT_EQ(call("compare-debug-dump-opt", {}), std::nullopt);

  c.compare_debug = compare_debug_pass::first;
  given(nullptr);
  result first = call("compare-debug-dump-opt", {});
  ASSERT_TRUE(first);
  // The first pass makes a seed written as "0x" plus at most sixteen hex digits, which is 18
  // characters.
  ASSERT_TRUE(c.random_seed);
  EXPECT_TRUE(c.random_seed->starts_with("0x"));
  EXPECT_LE(c.random_seed->size(), 18u);
  // A temporary name (%g.gkd) without -save-temps.
  ASSERT_TRUE(c.compare_debug_dumps[0]);
  const std::string temp = *c.compare_debug_dumps[0];
  // Without -save-temps, the dump goes to a temporary ".gkd" file, recorded as the first pass's
  // dump name.
  EXPECT_TRUE(temp.ends_with(".gkd")) << temp;
  EXPECT_EQ(*first, "%{!frandom-seed=*:-frandom-seed=" + *c.random_seed +
                        "} -fdump-final-insns=" + quote_spec_word(temp));

  // The second compilation reuses the seed, then forgets it.
  c.compare_debug = compare_debug_pass::second;
  std::string seed = *c.random_seed;
  given(".");
  // A value of "." names the dump after the second compilation's base, "a b.gk.c", plus ".gkd",
  // and the name is quoted for the spec.
  EXPECT_EQ(call("compare-debug-dump-opt", {}),
            "%{!frandom-seed=*:-frandom-seed=" + seed +
                "} -fdump-final-insns=a\\ b.gk.c.gkd");
  // %B of the second compilation carries its ".gk".
  EXPECT_EQ(c.compare_debug_dumps[1], "a b.gk.c.gkd");
  // The second pass uses the seed left by the first and then clears it.
  EXPECT_FALSE(c.random_seed);

  // A name the user chose is recorded and gets no option of its own.
  given("my.dump");
  // A dump name the user gave is recorded for the pass, and the function adds no option.
  EXPECT_EQ(call("compare-debug-dump-opt", {}), std::nullopt);
  EXPECT_EQ(c.compare_debug_dumps[1], "my.dump");
}

TEST_F(SpecFunctions, CompareDebugSelfOpt) {
  spec_interpreter_state& c = run.interpreter;
  c.compare_debug_option = "-gtoggle";
  c.compare_debug = compare_debug_pass::first;
  // Only the second pass gets the option text, which ends with the configured compare-debug
  // option.
  EXPECT_EQ(call("compare-debug-self-opt", {}), std::nullopt);
  c.compare_debug = compare_debug_pass::second;
  EXPECT_EQ(call("compare-debug-self-opt", {}),
            "%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* "
            "-w -S -o %j %{!fcompare-debug-second:-fcompare-debug-second} "
            "-gtoggle");
}

TEST_F(SpecFunctions, FileLookups) {
  std::string prefix = dir_ + "/lib 100%/";
  std::string found = make_file("lib 100%/crt1.o");
  make_file("lib 100%/plugin/x");
  add_startfile_prefix(prefix);
  const std::string quoted_prefix = quote_spec_word(prefix);
  // A found file comes back as its quoted full path. A name not found, or an absolute path that
  // does not exist, comes back unchanged.
  EXPECT_EQ(call("find-file", {"crt1.o"}), quote_spec_word(found));
  EXPECT_EQ(call("find-file", {"crtx.o"}), "crtx.o");
  EXPECT_EQ(call("find-file", {found}), quote_spec_word(found));
  EXPECT_EQ(call("find-file", {"/no/such.o"}), "/no/such.o");
  // The plugin directory is looked up as "plugin" in the startfile list; with the list empty, the
  // bare name is used.
  EXPECT_EQ(call("find-plugindir", {}),
            "-iplugindir=" + quoted_prefix + "plugin");
  run.search.startfile.clear();
  EXPECT_EQ(call("find-plugindir", {}), "-iplugindir=plugin");
}

TEST_F(SpecFunctions, Include) {
  static std::vector<std::string> read;
  read.clear();
  // The callback captures nothing, so it records paths in a function-local static that the test
  // clears first.
  run.callbacks.read_spec_file = [](specs_run_state&, const std::string& path) {
    read.push_back(path);
  };
  std::string found = make_file("lib/libzebomp.spec");
  make_file("cwd/libzebomp.spec");
  make_file("cwd/stray.spec");
  add_startfile_prefix(dir_ + "/lib/");
  const test::scoped_cwd cwd(dir_ + "/cwd");
  // The relative name is found through the startfile list, not in the current directory, which
  // holds a file of the same name.
  EXPECT_EQ(call("include", {"libzebomp.spec"}), std::nullopt);
  EXPECT_EQ(read, (words{found}));
  // Absolute names are read as given.
  EXPECT_EQ(call("include", {dir_ + "/cwd/stray.spec"}), std::nullopt);
  EXPECT_EQ(read.back(), dir_ + "/cwd/stray.spec");
  // A file found only in the current directory is not read.
  EXPECT_EXIT(call("include", {"stray.spec"}), ExitedWithCode(1),
              "^velk\\+\\+: fatal error: cannot read spec file 'stray.spec': "
              "No such file or directory\ncompilation terminated.\n$");
}

TEST_F(SpecFunctions, FortranPreincludeFile) {
  std::string in_dir = make_file("fdir/omp_lib.h");
  // Found in the directory given as the third word, the option and path are quoted together as one
  // word.
  EXPECT_EQ(call("fortran-preinclude-file",
                 {"-fpre-include=", "omp_lib.h", dir_ + "/fdir"}),
            quote_spec_word("-fpre-include=" + in_dir));
  // The include list comes first.
  std::string in_include = make_file("inc/omp_lib.h");
  add_search_prefix(run.prefixes, run.search.include, dir_ + "/inc/", "",
                    search_priority::b_option);
  // A match in the include list wins over the directory argument, and there only the path part is
  // quoted.
  EXPECT_EQ(call("fortran-preinclude-file",
                 {"-fpre-include=", "omp_lib.h", dir_ + "/fdir"}),
            "-fpre-include=" + quote_spec_word(in_include));
  // A missing file, or a missing directory word, gives nullopt.
  EXPECT_EQ(call("fortran-preinclude-file",
                 {"-fpre-include=", "none.h", dir_ + "/fdir"}),
            std::nullopt);
  EXPECT_EQ(call("fortran-preinclude-file", {"-fpre-include=", "omp_lib.h"}),
            std::nullopt);
}

TEST_F(SpecFunctions, PrintAsmHeader) {
  testing::internal::CaptureStdout();
  // The header goes to standard output, the argument is ignored, and the function returns nothing.
  EXPECT_EQ(call("print-asm-header", {"ignored"}), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Assembler options\n=================\n\n"
            "Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
}

} // namespace
} // namespace velk
