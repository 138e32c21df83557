/*
 * Tests for the spec interpreter. A fixture builds a fresh specs_run_state with the current input
 * "dir/a.c", three added spec functions and an execute callback that records each command group in
 * a static list. Each test adds switches to the run's switch table in command-line order and runs
 * spec texts through run_spec_fresh or run_spec_command. It then compares the argument vector, the
 * switch-table bits, the cleanup and failure lists, or the exit status and stderr of a death test.
 * SetUp() must come before use_switches, because it replaces the whole run and drops any switches
 * already added.
 */
#include "specs/spec_interpreter.h"
#include "support/argument_files.h"

#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/sheaf_velk_options.h"
#include "specs/spec_functions.h"
#include "specs/spec_validation.h"
#include "specs/specs_run_state.h"
#include "specs/switches.h"
#include "support/temp_files.h"
#include "tests/lib/files.h"
#include "tests/lib/process_state.h"
#include "tests/lib/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace velk {
namespace {

// One switch for the table, in command-line order; known is passed through to add_switch, and the
// validation tests show that a switch added with known false stays unvalidated even when a spec
// names it.
struct test_switch {
  test_switch(const char* o, std::vector<std::string> a = {}, bool k = true)
      : option(o), args(std::move(a)), known(k) {}
  std::string option; // with its dash
  std::vector<std::string> args;
  bool known;
};

// Kept static so record_group, a plain function with no captures, can reach it; SetUp clears it
// because it outlives each run.
std::vector<std::vector<std::string>>& executed() {
  static std::vector<std::vector<std::string>> groups;
  return groups;
}

// Execute callback that stores a copy of each command group and reports success; a non-zero return
// stops the rest of the spec, as the test returning 7 shows.
int record_group(const std::vector<std::string>& arguments) {
  executed().push_back(arguments);
  return 0;
}

// Joins its argument words with nothing between them, so cat(a b) gives "ab"; with no words it
// returns an empty string, which still counts as a result and so as a true condition.
std::optional<std::string> cat_function(specs_run_state&,
                                        const std::vector<std::string>& w) {
  std::string text;
  for (const std::string& word : w)
    text += word;
  return text;
}
// Returns no value, which a %{%:none():...} condition treats as false, so the default alternative
// runs.
std::optional<std::string> none_function(specs_run_state&,
                                         const std::vector<std::string>&) {
  return std::nullopt;
}
// Returns the number of argument words, so two switches gathered by %{f*} give "2".
std::optional<std::string> count_function(specs_run_state&,
                                          const std::vector<std::string>& w) {
  return std::to_string(w.size());
}

class SpecInterpreter : public ::testing::Test {
protected:
  // The run each test works on: new for each test, and again each time a
  // test starts over with SetUp().
  specs_run_state run;

  // Assigning a fresh state lets tests call SetUp() again mid-test. The input "dir/a.c" is what %b
  // ("a"), %B ("a.c") and %i ("dir/a.c") are built from.
  void SetUp() override {
    run = specs_run_state(); // also when a test starts over
    run.tables.current.set("dir/a.c", 0);
    run.added_functions = {{"cat", cat_function},
                           {"none", none_function},
                           {"count", count_function}};
    run.callbacks.execute = record_group;
    executed().clear();
  }
  // Removes files named on the cleanup list and empties the failure list, so names from one test
  // do not show up in the next.
  void TearDown() override {
    remove_cleanup_files();
    forget_failure_files();
  }

  // Switches are appended in the given order, which matters: a later -fno-X cancels an earlier
  // -fX, and a later -O cancels an earlier one.
  void use_switches(const std::vector<test_switch>& switches) {
    for (const test_switch& sw : switches)
      add_switch(run.tables.switches, sw.option, sw.args, false, sw.known);
  }

  // The words one spec text produces.
  std::vector<std::string> words(std::string_view spec) {
    // run_spec_fresh returns 0 on success and -1 when the spec reports an error such as %e, so a
    // failing text is flagged here; the words are whatever the run left in argument_vector.
    EXPECT_EQ(run_spec_fresh(run, spec, std::nullopt), 0) << spec;
    return run.interpreter.argument_vector;
  }
};

using words_t = std::vector<std::string>;

// One row of the construct table: a label for SCOPED_TRACE, the switches to add, the spec text and
// the words it must produce.
struct spec_case {
  const char* what;
  std::vector<test_switch> switches;
  const char* spec;
  words_t expected;
};

// Worked example for the cancelling rows: with -fX then -fno-X, %{fX:yes} is false and %{fno-X:no}
// true, giving {"no"}. For %{fX*:<%*>} with -fXa, -fno-Xa, -fXb, the cancelled -fXa is skipped and
// %* is the text after "fX", giving {"<b>"}.
TEST_F(SpecInterpreter, TableOfConstructs) {
  const std::vector<spec_case> cases = {
      {"blanks and tabs separate words", {}, "a  b\tc", {"a", "b", "c"}},
      {"backslash makes a blank literal", {}, "a\\ b \\%", {"a b", "%"}},
      {"%% is a percent sign", {}, "100%% %%", {"100%"}},
      {"%\" is an empty word", {}, "a %\" b", {"a", "", "b"}},
      {"%O appends .o", {}, "x%O", {"x.o"}},
      {"%M without multilib is .", {}, "-L%M", {"-L."}},
      {"unknown named spec is nothing", {}, "a%(nosuch)b", {"ab"}},
      {"switch with its argument", {{"-o", {"out"}}}, "%{o}", {"-o", "out"}},
      {"exact name only", {{"-fa"}, {"-fab"}}, "%{fa}", {"-fa"}},
      {"prefix", {{"-fa"}, {"-fab"}, {"-g"}}, "%{f*}", {"-fa", "-fab"}},
      {"later -fno-X kills -fX",
       {{"-fX"}, {"-fno-X"}},
       "%{fX:yes} %{fno-X:no}",
       {"no"}},
      {"later -fX kills -fno-X",
       {{"-fno-X"}, {"-fX"}},
       "%{fX:yes} %{fno-X:no}",
       {"yes"}},
      {"-fno- without a name is killed by a later -f alone",
       {{"-fno-"}, {"-f"}, {"-fno-"}},
       "%{fno-:a} %{f:b}",
       {"a", "b"}},
      {"an earlier -fX is killed, a later one is not",
       {{"-fX"}, {"-fno-X"}, {"-fX"}, {"-fno-Y"}},
       "%{fX*} %{fno-*}",
       {"-fX", "-fno-Y"}},
      {"later -O wins", {{"-O2"}, {"-O0"}}, "%{O2:two} %{O0:zero}", {"zero"}},
      {"one-letter prefix cancels nothing",
       {{"-O2"}, {"-O0"}, {"-Wfoo"}, {"-Wno-foo"}},
       "%{O*} %{W*}",
       {"-O2", "-O0", "-Wfoo", "-Wno-foo"}},
      // A starred body passes over switches cancelled by a later one.
      {"starred body skips a cancelled switch",
       {{"-fXa"}, {"-fno-Xa"}, {"-fXb"}},
       "%{fX*:<%*>}",
       {"<b>"}},
      {"starred body of cancelled switches alone does not run",
       {{"-fXa"}, {"-fno-Xa"}},
       "%{fX*:<%*>} %{fno-X*:[%*]}",
       {"[a]"}},
      {"an -O found overridden stays out of a later starred body",
       {{"-O2"}, {"-O0"}},
       "%{O2:two} %{O*:<%*>}",
       {"<0>"}},
      {"nested negations, -M given", {{"-M"}}, "%{!E:%{!M:body}}", {}},
      {"nested negations, neither", {}, "%{!E:%{!M:body}}", {"body"}},
      // Every brace counts where a body ends, escaped or not.
      {"escaped braces in nested bodies",
       {{"-a"}, {"-b"}},
       "%{a:%{b:x\\}y;:n}-%{c:q;:%{b:r}}t}",
       {"x\\y-rt}"}},
      {"escaped characters in atoms",
       {{"-a:b"}, {"-x"}},
       "%{a\\:b:yes} %{x\\:y:no} %{a\\:*:%*}",
       {"yes", "b"}},
      {"nested bodies after a false alternative",
       {{"-b"}},
       "%{a:%{b:no}x;b:%{!a:%{b:y;:z}}}",
       {"y"}},
      {"N-way default", {}, "%{S:X;:D}", {"D"}},
      {"N-way first match", {{"-S"}, {"-T"}}, "%{S:X;T:Y}", {"X"}},
      {"N-way second", {{"-T"}}, "%{S:X;T:Y;:D}", {"Y"}},
      {"default after a match is skipped",
       {{"-static"}},
       "%{static:s;shared|pie:p;:crtbegin.o}",
       {"s"}},
      {"default after a disjunction",
       {{"-pie"}},
       "%{static:s;shared|pie:p;:c}",
       {"p"}},
      {"default taken", {}, "%{static:s;shared|pie:p;:c}", {"c"}},
      {"star body glued",
       {{"-foox"}, {"-fooy"}},
       "%{foo*:bar%*}",
       {"barx", "bary"}},
      {"star body in table order",
       {{"-fooy"}, {"-fno-x"}, {"-foox"}},
       "%{foo*:<%*>}",
       {"<y>", "<x>"}},
      {"star body spaced",
       {{"-foox"}, {"-fooy"}},
       "%{foo*:bar %*}",
       {"bar", "x", "bar", "y"}},
      {"star body passes arguments",
       {{"-Dx", {"1"}}},
       "%{D*:-d%*}",
       {"-dx", "1"}},
      {"suffix test", {}, "%{.c:C} %{.cc:CC}", {"C"}},
      {"escaped brace in a body",
       {{"-a"}},
       "%{a:x\\}y} %{a:\\{}}",
       {"x\\y}", "{}"}},
      {"alternatives", {{"-b"}}, "%{a|b:ab} %{!a|!b:n}", {"ab", "n"}},
      {"negation", {{"-a"}}, "%{!a:x} %{!b:y}", {"y"}},
      {"ordered set in table order",
       {{"-b"}, {"-c"}, {"-a"}},
       "%{a&b}",
       {"-b", "-a"}},
      {"-D with a separate argument",
       {{"-D", {"foo=1"}}},
       "%{Dfoo*:s} %{Dfoo:e} %{Dfoo=1:x}",
       {"s", "x"}},
      {"-D and -U joined and separate",
       {{"-DX"}, {"-D", {"Y"}}, {"-UY"}},
       "%{DY:a} %{DX:b} %{D:c} %{UY:u} %{DY*:s} %{UX:no} %{DZ*:no}",
       {"a", "b", "c", "u", "s"}},
      // A prefix test examines switches in table order until one is
      // present; that one keeps counting as present once hidden.
      {"prefix test finds the first switch in table order",
       {{"-Wxb"}, {"-Wxa"}},
       "%{Wx*:A} %<Wxb %{Wxb:B}",
       {"A", "B"}},
      {"prefix test leaves later switches unexamined",
       {{"-Wxa"}, {"-Wxb"}},
       "%{Wx*:A} %<Wxb %{Wxb:B}",
       {"A"}},
      {"hidden before use counts as absent", {{"-a"}}, "%<a %{a} %{a:x}", {}},
      {"hidden after use stays present but is not emitted",
       {{"-a"}},
       "%{a:x} %<a %{a:y} %{a}",
       {"x", "y"}},
      {"hiding a prefix",
       {{"-fa"}, {"-fb"}, {"-g"}},
       "%<f* %{f*} %{g}",
       {"-g"}},
      {"suffix substitution on arguments",
       {{"-o", {"dir.x/out.c"}}},
       "%.s%{o}",
       {"-o", "dir.x/out.s"}},
      {"suffix substitution ends at a blank",
       {{"-o", {"out"}}},
       "%.i %{o}",
       {"-o", "out.i"}},
      {"named spec", {{"-a"}}, "<%(n)>", {"<x>"}},
      {"function result ends the word",
       {{"-mabi=lp64"}},
       "%:cat(-march= armv8-a)%{mabi=*:-mabi=%*}",
       {"-march=armv8-a", "-mabi=lp64"}},
      {"function joins what precedes", {}, "-I%:cat(a b) c", {"-Iab", "c"}},
      {"function gets words", {{"-fa"}, {"-fb"}}, "%:count(%{f*})", {"2"}},
      {"function condition", {}, "%{%:none():X;:Y} %{%:cat():Z}", {"Y", "Z"}},
      {"%* in function arguments ends each word",
       {{"-ma"}, {"-mb"}},
       "%{m*:%:cat(%* -)}",
       {"a-", "b-"}},
      {"%X %Y %Z", {}, "%X%Y%Z", {"-L1", "-a1", "-p1"}},
  };
  // A long command line's switches are looked up through an index, a
  // short one's by their first characters: each case is run again after
  // switches that no construct names.
  for (std::size_t padding : {0, 40}) {
    // Each row starts from a fresh run, so switches and named specs from the previous row do not
    // leak into it.
    for (const spec_case& test : cases) {
      SCOPED_TRACE(test.what);
      SetUp();
      // Adds "-zpad0" to "-zpad6" over and over before the row's own switches; no row names a z
      // switch, so the expected words stay the same while the table grows long.
      for (std::size_t k = 0; k < padding; ++k)
        add_switch(run.tables.switches, "-zpad" + std::to_string(k % 7), {},
                   false, true);
      use_switches(test.switches);
      // Named spec used by the "<%(n)>" row, which gives "<x>" only when -a is present.
      set_named_spec(run, "n", "%{a:x}");
      // These three lists are what the "%X %Y %Z" row emits, one word each.
      run.interpreter.linker_args = {"-L1"};
      run.interpreter.assembler_args = {"-a1"};
      run.interpreter.preprocessor_args = {"-p1"};
      EXPECT_EQ(words(test.spec), test.expected)
          << test.spec << " after " << padding << " switches";
    }
  }
}

// Checks the per-switch bits a run leaves behind. A switch examined and found cancelled by a later
// one is marked dead; validated follows from whether the option is known, not from whether the
// switch was used.
TEST_F(SpecInterpreter, LivenessBitsAndValidation) {
  use_switches({{"-fX"},
                {"-fno-X"},
                {"-O2"},
                {"-O0"},
                {"-funknown", {}, false},
                {"-fno-unknown", {}, false}});
  words("%{fX:a} %{O2:b} %{funknown:c}");
  const switch_table& t = run.tables.switches;
  EXPECT_EQ(t[0].liveness, liveness_bits::dead);
  EXPECT_TRUE(t[0].validated);
  EXPECT_EQ(t[1].liveness, liveness_bits::none); // never examined
  EXPECT_EQ(t[2].liveness, liveness_bits::dead);
  EXPECT_TRUE(t[2].validated);
  // -funknown is cancelled by -fno-unknown and marked dead, yet it stays unvalidated because it
  // was added as unknown.
  EXPECT_EQ(t[4].liveness, liveness_bits::dead);
  EXPECT_FALSE(t[4].validated); // unknown to the option table

  // %< and %>: the bits, and the listing in SHEAF_VELK_OPTIONS.
  SetUp();
  use_switches({{"-a"}, {"-b"}, {"-c", {"it's"}}, {"-x", {}, false}});
  // %< hides -a outright; %> hides -b but keeps it listed; %<x hides an unknown switch, which
  // stays unvalidated.
  words("%<a %>b %<x");
  EXPECT_EQ(t[0].liveness, liveness_bits::hidden);
  EXPECT_EQ(t[1].liveness, liveness_bits::hidden | liveness_bits::still_listed);
  EXPECT_TRUE(t[0].validated);
  EXPECT_FALSE(t[3].validated);
  // Each listed word is single-quoted, and an embedded quote is written as '\''. The hidden -a and
  // -x are left out, while -b, hidden with %>, stays in; a given dump value adds '-dumpdir' and
  // that value at the end.
  EXPECT_EQ(sheaf_velk_options_value(t, "a-"),
            " '-b' '-c' 'it'\\''s'  '-dumpdir' 'a-'");
  EXPECT_EQ(sheaf_velk_options_value(t, std::nullopt),
            " '-b' '-c' 'it'\\''s' ");
}

// Checks that temporary-name escapes share or differ by suffix and kind, and that every name they
// make lands on the cleanup list.
TEST_F(SpecInterpreter, TemporaryNames) {
  words_t w = words("%g.s %g.s %u.o %u.o %U.o %g.i %g.o %U.s %gx%O");
  ASSERT_EQ(w.size(), 9u);
  EXPECT_EQ(w[0], w[1]); // %g: one name per suffix
  EXPECT_NE(w[2], w[3]); // %u: a new name each time
  EXPECT_EQ(w[4], w[3]); // %U: the last %u name
  EXPECT_NE(w[5], w[0]); // another suffix, another name
  EXPECT_NE(w[6], w[3]); // %g and %u keep apart
  EXPECT_NE(w[7], w[0]);
  EXPECT_TRUE(w[0].ends_with(".s"));
  // In %gx%O the suffix is "x" followed by the appended ".o", so the name ends in "x.o".
  EXPECT_TRUE(w[8].ends_with("x.o"));
  for (const std::string& name : w)
    EXPECT_TRUE(cleanup_list().contains(name)) << name;
  // The names last the whole run.
  EXPECT_EQ(words("%U.o %g.s"), (words_t{w[4], w[0]}));

  // %j outside -save-temps gives the null device instead of a file name.
  EXPECT_EQ(words("%j.o"), words_t{"/dev/null"});
  // %| and %m: a pipe under -pipe, otherwise %g's names.
  EXPECT_EQ(words("%|.s %m.s"), (words_t{w[0], w[0]}));
  run.interpreter.use_pipes = true;
  // Under pipes, %| becomes "-" and %m produces nothing, leaving only the literal "x".
  EXPECT_EQ(words("%|.s x%m.s"), (words_t{"-", "x"}));
}

// Under save_temps, names come from the input's base "a" rather than being random. dump_dir_length
// is set alongside dump_dir to match its two characters, and output_base then replaces the base in
// %g and %b.
TEST_F(SpecInterpreter, SaveTempsNames) {
  spec_interpreter_state& st = run.interpreter;
  st.save_temps = true;
  EXPECT_EQ(words("%g.i %u.s"), (words_t{"a.i", "a.s"}));
  st.dump_dir = "d/";
  st.dump_dir_length = 2;
  EXPECT_EQ(words("%g.i"), words_t{"d/a.i"});
  st.output_base = "out";
  EXPECT_EQ(words("%g.i %b %w%b"), (words_t{"d/out.i", "d/out", "a"}));

  // A name that would overwrite the input gets a true temporary name.
  const test::scratch_dir dir("spec");
  // The input file really exists in the scratch directory and the test runs from there, so "a.i"
  // would be the input itself; %g must choose another name.
  std::string input = dir / "a.i";
  std::ofstream(input) << "x";
  words_t w;
  {
    const test::scoped_cwd cwd(dir.path());
    run.tables.current.set(input, 0);
    st.dump_dir.reset();
    st.dump_dir_length = 0;
    st.output_base.reset();
    w = words("%g.i");
  }
  EXPECT_NE(w[0], "a.i");
  EXPECT_TRUE(w[0].ends_with(".i"));
}

// Checks base-name and input escapes, combining several inputs, and the output and failure-list
// escapes.
TEST_F(SpecInterpreter, BaseNamesAndInputs) {
  spec_interpreter_state& st = run.interpreter;
  EXPECT_EQ(words("%b %B %i"), (words_t{"a", "a.c", "dir/a.c"}));
  st.compare_debug = compare_debug_pass::second;
  // On the second compare-debug pass, ".gk" is inserted after the base, before the suffix.
  EXPECT_EQ(words("%b %B"), (words_t{"a.gk", "a.gk.c"}));
  st.compare_debug = compare_debug_pass::off;

  // Combining: every input of the record, and the output names.
  st.combine_inputs = true;
  // The lib.a entry, added with language "*", is left out of %i, and its empty output name is left
  // out of %o; only x.c and y.c, with x.o and y.o, appear.
  add_input(run.tables.inputs, "x.c", std::nullopt);
  add_input(run.tables.inputs, "lib.a", std::string("*"));
  add_input(run.tables.inputs, "y.c", std::nullopt);
  run.tables.output_names = {"x.o", "", "y.o"};
  EXPECT_EQ(words("%i %o"), (words_t{"x.c", "y.c", "x.o", "y.o"}));
  EXPECT_TRUE(run.tables.inputs[0].compiled);

  // %w stores the output name; %V clears it.
  run.tables.output_names = {""};
  // %w marks the next word as the output: it is stored in output_names[0] and put on the failure
  // list.
  words_t output = words("-o %w%g.o");
  EXPECT_EQ(output, (words_t{"-o", run.tables.output_names[0]}));
  EXPECT_TRUE(failure_list().contains(run.tables.output_names[0]));
  words("%V");
  EXPECT_EQ(run.tables.output_names[0], "");
  // %W{...}: the last argument of the braces goes on the failure list.
  use_switches({{"-o", {"final"}}});
  // -o and its argument are both emitted, and the last of them, "final", goes on the failure list.
  EXPECT_EQ(words("%W{o}"), (words_t{"-o", "final"}));
  EXPECT_TRUE(failure_list().contains("final"));
  // %d: delete what the argument names, after "=" for an option.
  words("%d-fdump=/tmp/velk-never-made");
  EXPECT_TRUE(cleanup_list().contains("/tmp/velk-never-made"));
}

// Checks that a large number of emitted switches keeps every word, in order, both when emitted
// twice into one command and when gathered into a response group.
TEST_F(SpecInterpreter, ManyEmittedSwitchesKeepEveryWordInOrder) {
  // Enough switches that the command's list is grown in steps, emitted
  // twice into one command and once through a response group, with words
  // before, between and after them.
  std::vector<test_switch> switches;
  words_t each;
  for (int i = 0; i < 1000; ++i) {
    // Builds "-DN0" through "-DN999"; the temporary string lives until the end of the full
    // expression, long enough for test_switch to copy it.
    switches.push_back({("-DN" + std::to_string(i)).c_str()});
    each.push_back("-DN" + std::to_string(i));
  }
  use_switches(switches);
  words_t expected{"first"};
  expected.insert(expected.end(), each.begin(), each.end());
  expected.push_back("mid");
  expected.insert(expected.end(), each.begin(), each.end());
  expected.push_back("last");
  EXPECT_EQ(words("first %{D*} mid %{D*} last"), expected);
  run.interpreter.response_files_wanted = true;
  const words_t w = words("a %@{D*} b");
  ASSERT_EQ(w.size(), 3u);
  std::string file_text;
  for (const std::string& word : each)
    file_text += word + "\n";
  // The response file holds one word per line in switch order; substr(1) drops the leading "@".
  EXPECT_EQ(test::read_file(w[1].substr(1)), file_text);
}

// Without response files, %@{...} emits its words inline; with them, it emits one "@file" word and
// writes the words to that file.
TEST_F(SpecInterpreter, ResponseGroups) {
  use_switches({{"-L", {"dir one"}}, {"-Lx"}});
  EXPECT_EQ(words("a %@{L*} b"), (words_t{"a", "-L", "dir one", "-Lx", "b"}));
  run.interpreter.response_files_wanted = true;
  words_t w = words("a %@{L*} b");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], "a");
  EXPECT_EQ(w[2], "b");
  ASSERT_TRUE(w[1].starts_with("@"));
  EXPECT_EQ(test::read_file(w[1].substr(1)), "-L\ndir\\ one\n-Lx\n");
  EXPECT_TRUE(cleanup_list().contains(w[1].substr(1)));
  // Nothing gathered, no file.
  EXPECT_EQ(words("%@{nosuch}"), words_t{});
  // A %@ group inside another group's body is a fatal error, checked in a child process.
  EXPECT_EXIT(words("%@{L*:%@{Lx}}"), ::testing::ExitedWithCode(1),
              "fatal error: cannot open nested response file");
  // Under -save-temps the file is named after the dump names and kept.
  const test::scratch_dir dir("spec-args");
  std::optional<test::scoped_cwd> cwd(dir.path());
  spec_interpreter_state& st = run.interpreter;
  st.save_temps = true;
  st.dump_dir = "a.";
  st.dump_dir_trailing_dash = true;
  // The file is named from dump_dir plus "args" and a counter that rises with each group, 0 and
  // then 1. A set dump_base replaces dump_dir in the name, and the file is kept off the cleanup
  // list.
  EXPECT_EQ(words("%@{Lx}"), words_t{"@a.args.0"});
  st.dump_base = "base";
  EXPECT_EQ(words("%@{Lx}"), words_t{"@base.args.1"});
  EXPECT_FALSE(cleanup_list().contains("a.args.0"));
  cwd.reset();
  st.save_temps = false;

  // A failed group does not stay open.
  testing::internal::CaptureStderr();
  // %e inside a group makes the run fail with -1; the next %@ then yields a single "@file" word,
  // so the failed group was closed rather than left open as an enclosing one.
  EXPECT_EQ(run_spec_fresh(run, "%@{L*:%efailed}", std::nullopt), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(words("%@{Lx}").size(), 1u);
}

TEST_F(SpecInterpreter, CommandGroupsAndPipes) {
  // Each line is one command group, and the trailing "|" on a line is dropped without -pipe.
  EXPECT_EQ(run_spec_command(run, "tarn1 a\nas b |"), 0);
  EXPECT_EQ(executed(), (std::vector<words_t>{{"tarn1", "a"}, {"as", "b"}}));
  // Without -pipe a "|" at the end of a line is dropped.
  executed().clear();
  EXPECT_EQ(run_spec_command(run, "tarn1 -o x |\nas x"), 0);
  EXPECT_EQ(executed(),
            (std::vector<words_t>{{"tarn1", "-o", "x"}, {"as", "x"}}));
  // With -pipe the two lines are one group.
  executed().clear();
  run.interpreter.use_pipes = true;
  // Under pipes, the "|" joins the two lines into one group: %|.s becomes "-", the "|" stays as a
  // word, and %m.s adds nothing after "as".
  EXPECT_EQ(run_spec_command(run, "tarn1 -o %|.s |\nas %m.s"), 0);
  EXPECT_EQ(executed(),
            (std::vector<words_t>{{"tarn1", "-o", "-", "|", "as"}}));
  // An empty line executes nothing; a failing group stops the spec.
  executed().clear();
  // A non-capturing lambda that records each group and fails with 7.
  run.callbacks.execute = [](const std::vector<std::string>& a) {
    executed().push_back(a);
    return 7;
  };
  // The leading empty lines run nothing; "first" fails, so "second" never runs and the failure
  // status is returned.
  EXPECT_EQ(run_spec_command(run, "\n\nfirst\nsecond"), 7);
  EXPECT_EQ(executed(), (std::vector<words_t>{{"first"}}));
}

TEST_F(SpecInterpreter, LinkerOptionsOnce) {
  // Each %x{...} adds its word to linker_args once, even when given twice, and emits nothing in
  // the command itself.
  EXPECT_EQ(words("%x{-lfoo} a %x{-lfoo} b"), words_t{"a"});
  EXPECT_EQ(run.interpreter.linker_args, words_t{"-lfoo"});
}

// Each one-letter escape stands for a named spec: %1 for tarn1, %2 for tarn1xx, %A for asm_final,
// and so on down to %C for cpp.
TEST_F(SpecInterpreter, NamedSpecEscapes) {
  set_named_spec(run, "tarn1", "one");
  set_named_spec(run, "tarn1xx", "two");
  set_named_spec(run, "asm_final", "A");
  set_named_spec(run, "asm", "a");
  set_named_spec(run, "endfile", "E");
  set_named_spec(run, "libvelk", "G");
  set_named_spec(run, "lib", "L");
  set_named_spec(run, "link", "l");
  set_named_spec(run, "startfile", "S");
  set_named_spec(run, "cpp", "cpp");
  EXPECT_EQ(words("%1 %2 %A %a %E %G %L %l %S %C"),
            (words_t{"one", "two", "A", "a", "E", "G", "L", "l", "S", "cpp"}));
  // A set cpp_spec takes the place of the named "cpp" spec for %C.
  run.interpreter.cpp_spec = "own";
  EXPECT_EQ(words("%C"), words_t{"own"});
  run.interpreter.language = "c++";
  // %{,L:...} tests the current language: with "c++", ",c++" is true, ",c" is false and "!,c" is
  // true.
  EXPECT_EQ(words("%{,c++:cxx} %{,c:c} %{!,c:notc}"), (words_t{"cxx", "notc"}));
}

// Non-fatal errors are printed to stderr while interpretation goes on. The unknown %Q emits
// nothing, so "a" and "b" join into "ab", and %* used outside a pattern match is dropped.
TEST_F(SpecInterpreter, ErrorsThatLetInterpretationGoOn) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(words("a%Qb %* c"), (words_t{"ab", "c"}));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("error: spec failure: unrecognized spec option 'Q'"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("error: spec failure: '%*' has not been initialized by "
                     "pattern match"),
            std::string::npos)
      << err;

  testing::internal::CaptureStderr();
  EXPECT_EQ(run_spec_fresh(run, "a %eyou lose\nb", std::nullopt), -1);
  EXPECT_EQ(run_spec_fresh(run, "%{x:y;:%estop}", std::nullopt), -1);
  // %n prints a note and the run still succeeds; argument_vector is left holding the words of the
  // last line, "b".
  EXPECT_EQ(run_spec_fresh(run, "%nhello\nb", std::nullopt), 0);
  EXPECT_EQ(run.interpreter.argument_vector, words_t{"b"});
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("error: you lose\n"), std::string::npos) << err;
  EXPECT_NE(err.find("error: stop\n"), std::string::npos) << err;
  EXPECT_NE(err.find("note: hello\n"), std::string::npos) << err;

  testing::internal::CaptureStderr();
  // A linker script that cannot be found is an error but not fatal, and the word after it is still
  // emitted.
  EXPECT_EQ(words("%Tno-such-script.ld x"), words_t{"x"});
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("error: unable to locate default linker script "
                     "'no-such-script.ld' in the library search paths"),
            std::string::npos)
      << err;
}

// Checks the escapes built from search lists. Only directories that exist are emitted:
// /nonexistent-velk/ gives nothing for %I, and %D gives only the scratch lib directory.
TEST_F(SpecInterpreter, SearchListEscapes) {
  namespace fs = std::filesystem;
  const test::scratch_dir dir("spec-lists");
  const std::string& root = dir.path();
  fs::create_directories(root + "/include");
  fs::create_directories(root + "/include-fixed");
  fs::create_directories(root + "/lib");
  search_lists& lists = run.search;
  lists.include.clear();
  lists.startfile.clear();
  add_search_prefix(run.prefixes, lists.include, root + "/", "");
  add_search_prefix(run.prefixes, lists.include, "/nonexistent-velk/", "");
  add_search_prefix(run.prefixes, lists.startfile, root + "/lib/", "");
  add_search_prefix(run.prefixes, lists.startfile, "/usr/lib/", "");
  run.interpreter.include_prefix = "/p/";
  run.multilib.multilib_dir = "ml";

  EXPECT_EQ(words("%I"),
            (words_t{"-imultilib", "ml", "-iprefix", "/p/", "-isystem",
                     root + "/include", "-isystem", root + "/include-fixed"}));
  EXPECT_EQ(words("%D"), words_t{"-L" + root + "/lib"});
  run.prefixes.sysroot = "/sys";
  run.prefixes.sysroot_suffix = "/sfx";
  // %R is the sysroot followed by its suffix, "/sys" + "/sfx".
  EXPECT_EQ(words("-B%R/lib"), words_t{"-B/sys/sfx/lib"});

  run.prefixes.sysroot.reset();
  run.prefixes.sysroot_suffix.clear();
  run.multilib.multilib_dir.reset();
  lists.include.clear();
  lists.startfile.clear();
}

struct fatal_case {
  const char* spec;
  const char* message;
};

TEST_F(SpecInterpreter, MalformedSpecsAreFatal) {
  // A named spec that refers to itself, for the case that checks the recursion limit of 100
  // levels.
  set_named_spec(run, "self", "x %(self)");
  // The messages are matched as regular expressions by EXPECT_EXIT, so |, *, ? and { are written
  // escaped.
  const std::vector<fatal_case> cases = {
      {"abc%", "spec 'abc%' invalid"},
      {"%{a", "braced spec 'a' is invalid at end of text"},
      {"%{:X}", "braced spec ':X}' is invalid at ':'"},
      {"%{!a}", "braced spec '!a}' is invalid at '}'"},
      {"%{a|b}", "braced spec 'a\\|b}' is invalid at '}'"},
      {"%{a:x", "braced spec body 'x' is invalid"},
      {"%{a\\", "braced spec 'a\\\\' ends in escape"},
      {"%{.c*:x}", "braced spec '.c\\*:x}' is invalid at ':'"},
      {"%{a:x;:y;b:z}", "braced spec 'a:x;:y;b:z}' is invalid at ';'"},
      {"%{a:x;|b:z}", "braced spec 'a:x;\\|b:z}' is invalid at '\\|'"},
      // Valid only when "-b" is given: "otherwise" after a matched atom.
      {"%{a:x;!b|:y}", "braced spec 'a:x;!b\\|:y}' is invalid at ':'"},
      {"%{a*&b:x}", "braced spec 'a\\*&b:x}' is invalid at ':'"},
      {"%{a?}", "braced spec 'a\\?}' is invalid at '\\?'"},
      {"%{a:%*}", "braced spec body '%\\*' is invalid"},
      {"%@x", "spec '%@x' has invalid '%@x'"},
      {"%Wx", "spec '%Wx' has invalid '%Wx'"},
      {"%xx", "spec '%xx' has invalid '%xx'"},
      {"%x{-lfoo", "spec '%x\\{-lfoo' has '%x\\{' without its closing '}'"},
      {"%g.s%Ox", "spec '%g.s%Ox' has invalid '%0x'"},
      {"%:f", "no arguments for spec function"},
      {"%:f x", "malformed spec function name"},
      {"%:f(a(b)", "malformed spec function arguments"},
      {"%:nosuch()", "unknown spec function 'nosuch'"},
      {"%:cat(%ebad)", "error in arguments to spec function 'cat'"},
      {"%(self)", "spec 'self' is expanded recursively more than 100 levels "
                  "deep"},
  };
  for (const fatal_case& test : cases) {
    SCOPED_TRACE(test.spec);
    // Each malformed text must end the process with code 1 and print the fatal message followed by
    // "compilation terminated.".
    EXPECT_EXIT(run_spec_fresh(run, test.spec, std::nullopt),
                ::testing::ExitedWithCode(1),
                std::string("fatal error: ") + test.message +
                    "\ncompilation terminated.");
  }
}

// With no -a given, each %{!a: condition is true, so the run descends through all 300 levels and
// hits the nesting limit.
TEST_F(SpecInterpreter, DeepNestingIsFatal) {
  std::string spec;
  for (int i = 0; i < 300; ++i)
    spec += "%{!a:";
  spec += std::string(300, '}');
  EXPECT_EXIT(run_spec_fresh(run, spec, std::nullopt),
              ::testing::ExitedWithCode(1),
              "fatal error: spec '.*' nests too deeply");
}

// A text is parsed as a whole before it runs, but a fault in it is
// reported only where the interpreter comes to it: parts that do not run
// may be malformed, and what runs before the fault has run.
TEST_F(SpecInterpreter, FaultsAreReportedWhenReached) {
  // No -a or -b is given, so each malformed body sits in an alternative that is never chosen and
  // no fault is reported. In "%{!b:ok;a:%:f x}" the first alternative is taken, giving "ok".
  const std::vector<std::pair<const char*, words_t>> unrun = {
      {"%{a:abc%}", {}},  {"%{a:%{b:x;:y;:z}}", {}},    {"%{a:%g.s%Ox}", {}},
      {"%{a:%Wx}", {}},   {"%{!b:ok;a:%:f x}", {"ok"}}, {"%{a:%:f(}", {}},
      {"%{a:%{b\\}}", {}}};
  for (const auto& [spec, expected] : unrun)
    EXPECT_EQ(words(spec), expected) << spec;
  // With -a present, the same body now runs and its fault becomes fatal.
  use_switches({{"-a"}});
  EXPECT_EXIT(run_spec_fresh(run, "%{a:abc%}", std::nullopt),
              ::testing::ExitedWithCode(1), "fatal error: spec 'abc%' invalid");
  // The first command runs before the second line's fault is reached.
  run.callbacks.execute = [](const std::vector<std::string>& words) {
    std::fprintf(stderr, "ran %s\n", words.front().c_str());
    return 0;
  };
  EXPECT_EXIT(run_spec_command(run, "first\nsecond %{a:x%{"),
              ::testing::ExitedWithCode(1),
              "ran first\n.*fatal error: braced spec body 'x%\\{' is invalid");
}

// Parsing does not recurse without bound: a text nested far deeper than
// any spec may run is read (and, where it runs, refused) all the same.
TEST_F(SpecInterpreter, DeeplyNestedTextsAreParsedSafely) {
  // 100000 levels of %{a: and %:cat( would overflow a recursive parser. Without -a nothing runs,
  // giving no words; with -a the run reaches the nesting limit and stops with a fatal error.
  const int depth = 100000;
  std::string unrun;
  for (int i = 0; i < depth; ++i)
    unrun += "%{a:%:cat(";
  unrun += "x";
  for (int i = 0; i < depth; ++i)
    unrun += ")}";
  EXPECT_EQ(words(unrun), words_t{});
  use_switches({{"-a"}});
  EXPECT_EXIT(run_spec_fresh(run, unrun, std::nullopt),
              ::testing::ExitedWithCode(1),
              "fatal error: spec '.*' nests too deeply");
}

// A named spec's text is parsed when it first runs and kept: a new text
// replaces the form, even one of the same length, and a spec that replaces
// its own text while it runs finishes the text it started.
std::optional<std::string> redefine_function(specs_run_state& run,
                                             const std::vector<std::string>&) {
  set_named_spec(run, "mine", "later text");
  return std::nullopt;
}

TEST_F(SpecInterpreter, NamedSpecsAreParsedAgainWhenChanged) {
  set_named_spec(run, "mine", "one");
  EXPECT_EQ(words("%(mine)"), words_t{"one"});
  set_named_spec(run, "mine", "two");
  EXPECT_EQ(words("%(mine)"), words_t{"two"});
  set_named_spec(run, "mine", "+ three");
  // A text starting with "+" is added to the existing one, so "two" followed by "three".
  EXPECT_EQ(words("%(mine)"), (words_t{"two", "three"}));
  run.added_functions.push_back({"redefine", redefine_function});
  set_named_spec(run, "mine", "before %:redefine() after");
  // The run that was started finishes its old parsed text; only the next %(mine) sees "later
  // text".
  EXPECT_EQ(words("%(mine)"), (words_t{"before", "after"}));
  EXPECT_EQ(words("%(mine)"), (words_t{"later", "text"}));
}

// A construct none of whose atoms can name a switch of the command line
// runs the body chosen when its text was parsed, without testing switches;
// a switch sharing the first characters of its atoms makes it test them.
// Either way the words are the same.
TEST_F(SpecInterpreter, ConstructsNamingNoSwitchRunAsWhenTested) {
  // Every atom starts with "qq", which no switch of the first run shares. The second run adds
  // -qqzz, -Dzz and -Uzz so that atoms sharing those first characters get tested, and the words
  // must match either way.
  const std::vector<std::pair<const char*, words_t>> cases = {
      {"%{qqa:x} %{!qqa:y}", {"y"}},
      {"%{qqa:x;!qqb:y;:z} %{qqa:x;qqb:y;:z}", {"y", "z"}},
      {"%{qqa|!qqb:x} %{qqa|qqb:x;!qqc:y}", {"x", "y"}},
      {"%{qqa*:%*} %{!qqa*:x} %{!qqa*:%*} %{qqa|qqb*:x}", {"x"}},
      {"%{qqa&qqb*} %{qqa} %{Dqq:x;!Uqq:y}", {"y"}},
      {"p%{!qqa:q%{!qqb:r}s}t %{!qqa:%{qqb:%{:bad}};qqc:%{:bad}}", {"pqrst"}},
      {"%{!qqa:x %{!qqb:y %{qqc:z}}} %{!qqa:%:cat(u v)}", {"x", "y", "uv"}},
      {"%{!qqa:%{qqb*:%*;:w}} %W{!qqa:x} %@{!qqa:y}", {"w", "x", "y"}},
  };
  for (const auto& [spec, expected] : cases) {
    SCOPED_TRACE(spec);
    // SetUp before each run, so the switches added for the second run do not carry over to the
    // next row.
    SetUp();
    EXPECT_EQ(words(spec), expected);
    SetUp();
    use_switches({{"-qqzz"}, {"-Dzz"}, {"-Uzz", {"zz"}}});
    EXPECT_EQ(words(spec), expected);
  }
}

TEST_F(SpecInterpreter, ValidationOfSwitches) {
  use_switches({{"-fa"},
                {"-fab"},
                {"-b"},
                {"-c"},
                {"-d"},
                {"-e"},
                {"-g"},
                {"-h"},
                {"-nope", {}, false},
                {"-user", {}, false},
                {"-k"},
                {"-m"},
                {"-r*t"},
                {"-r"},
                {"-x yz"},
                {"-sa"},
                {"-s"}});
  set_named_spec(run, "one", "%{fa*:x} %{!b:y;c:%{d}} %<e %W{g} %@{h} %{.k:z}");
  set_named_spec(run, "two", "%{nope:x} %{user:y} %{m|n&o}");
  set_named_spec(run, "three", "%{user}", true);
  // Escaped atoms name the unescaped switch; "%<S*" hides by prefix.
  set_named_spec(run, "four", "%{r\\*t:x} %{x\\ y*:z} %<sa*");
  // Marks as validated the known switches that the named specs' constructs name. -nope stays
  // unvalidated because it is unknown. -k is named only by the suffix test %{.k:z}, -r only
  // through the escaped atom "r\*t", and -s only under the prefix hide %<sa*, so all three are
  // missing from the expected list.
  mark_spec_switches_validated(run, {});
  words_t validated;
  for (const switch_entry& sw : run.tables.switches)
    if (sw.validated)
      validated.push_back(sw.name);
  EXPECT_EQ(validated, (words_t{"fa", "fab", "b", "c", "d", "e", "g", "h",
                                "user", "m", "r*t", "x yz", "sa"}));
}

} // namespace
} // namespace velk
