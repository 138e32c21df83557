// The diagnostic engine: labels, counters, the settings the option handlers
// change (-Werror, -Werror=, -w, -Wfatal-errors, -fmax-errors=), the ends
// of a run (fatal error, internal error), escaping of what reaches the
// terminal, and the machine-readable formats.
#include "diagnostics/diagnostic.h"
#include "diagnostics/structured_output.h"
#include "tests/lib/process_state.h"
#include "tests/lib/scratch_dir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace velk {
namespace {

using ::testing::ExitedWithCode;
using ::testing::internal::CaptureStderr;

// A diagnostic of a kind the driver itself never reports, as the engine
// receives it from a reporting function.
template <typename... Args>
bool report(diagnostic_kind kind, int option, const char* format,
            const Args&... args) {
  // Packs the arguments with detail::arguments and passes them on with the kind and option
  // unchanged, so a test can raise a kind such as kind_sorry that has no reporting function of its
  // own.
  return detail::report(kind, option, format, detail::arguments(args...), 0);
}
using ::testing::internal::GetCapturedStderr;

// Runs the action while googletest captures standard error and returns everything written
// meanwhile; expectations inside the action still count.
std::string stderr_of(const std::function<void()>& action) {
  CaptureStderr();
  action();
  return GetCapturedStderr();
}

// A regular expression matching `text` exactly.
std::string exactly(std::string_view text) {
  // Builds an anchored pattern for death-test matchers so the child's whole output must match, not
  // just a substring. For example, "velk++:" becomes "^velk\+\+:$". The '\0' check is there
  // because strchr also finds the terminator, so a NUL byte would otherwise be escaped.
  std::string re = "^";
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr && c != '\0')
      re += '\\';
    re += c;
  }
  return re + "$";
}

// The closing lines of an internal error when report-bug mode is off and no backtrace is printed,
// appended after the "internal compiler error:" line.
const char* const bug_lines =
    "Please submit a full bug report, with preprocessed source (by using "
    "-freport-bug).\nSee <https://velk.example.org/bugs> for instructions.\n";

// Each test starts from a freshly initialised global engine that knows options 0 to 7. The program
// name is set as a full path, and only its last component appears in the "velk++:" prefix.
class DiagnosticEngine : public ::testing::Test {
protected:
  void SetUp() override {
    set_program_name("/usr/local/brae13/bin/velk++");
    engine_init(global_engine, 8);
  }
  // The reporting functions act on global_engine, so settings changed through this alias apply to
  // every report a test makes.
  diagnostic_engine& e = global_engine;
};

TEST_F(DiagnosticEngine, KindLabelsAndColours) {
  // One row per kind, kind_last included, whose label is a sentinel. kind_werror prints the same
  // label as kind_error but has no colour name, and neither pedwarn nor permerror has one.
  struct {
    diagnostic_kind kind;
    const char* label;
    const char* color;
  } cases[] = {
      {kind_unspecified, "", ""},
      {kind_ignored, "", ""},
      {kind_fatal, "fatal error: ", "error"},
      {kind_ice, "internal compiler error: ", "error"},
      {kind_error, "error: ", "error"},
      {kind_sorry, "sorry, unimplemented: ", "error"},
      {kind_warning, "warning: ", "warning"},
      {kind_anachronism, "anachronism: ", "warning"},
      {kind_note, "note: ", "note"},
      {kind_debug, "debug: ", "note"},
      {kind_path, "path: ", "path"},
      {kind_pedwarn, "pedwarn: ", ""},
      {kind_permerror, "permerror: ", ""},
      {kind_werror, "error: ", ""},
      {kind_ice_nobt, "internal compiler error: ", "error"},
      {kind_last, "must-not-happen", ""},
  };
  // Streaming the kind into each failure message identifies the row that failed.
  for (const auto& c : cases) {
    EXPECT_STREQ(diagnostic_kind_label(c.kind), c.label) << c.kind;
    EXPECT_EQ(diagnostic_kind_color(c.kind), c.color) << c.kind;
  }
}

// In the POSIX locale %qs quotes with apostrophes. Each message is counted under its own kind, and
// error_and_sorry_count adds errors and sorries: 2 + 1 = 3.
TEST_F(DiagnosticEngine, EachKindPrintsOneLineAndCounts) {
  EXPECT_EQ(stderr_of([] { error_at_input("bad %qs", "x"); }),
            "velk++: error: bad 'x'\n");
  EXPECT_EQ(stderr_of([] { EXPECT_TRUE(warning_at_input(0, "careful")); }),
            "velk++: warning: careful\n");
  EXPECT_EQ(stderr_of([] { inform("by the way"); }),
            "velk++: note: by the way\n");
  EXPECT_EQ(stderr_of([] { report(kind_sorry, 0, "not %d", 1); }),
            "velk++: sorry, unimplemented: not 1\n");
  EXPECT_EQ(stderr_of([] { error_at_input("again"); }),
            "velk++: error: again\n");
  EXPECT_EQ(e.counters[kind_error], 2);
  EXPECT_EQ(e.counters[kind_warning], 1);
  EXPECT_EQ(e.counters[kind_note], 1);
  EXPECT_EQ(e.counters[kind_sorry], 1);
  EXPECT_EQ(error_and_sorry_count(), 3);
  EXPECT_TRUE(any_errors_seen());
}

// A sorry alone makes any_errors_seen true, with no error counted.
TEST_F(DiagnosticEngine, SorryAloneMakesTheRunFail) {
  EXPECT_FALSE(any_errors_seen());
  stderr_of([] { report(kind_sorry, 0, "later"); });
  EXPECT_TRUE(any_errors_seen());
}

// -Werror: the warning is printed as an error but counted apart, so the
// exit status does not change.
TEST_F(DiagnosticEngine, WerrorPrintsWarningsAsErrorsWithoutFailingTheRun) {
  // Turning on -Werror globally.
  engine_set_warnings_as_errors(e, true);
  EXPECT_EQ(stderr_of([] { EXPECT_TRUE(warning_at_input(0, "w")); }),
            "velk++: error: w\n");
  // The warning is counted only under kind_werror, so neither the error count nor the warning
  // count moves, and the run is not marked as failed.
  EXPECT_EQ(e.counters[kind_werror], 1);
  EXPECT_EQ(e.counters[kind_error], 0);
  EXPECT_EQ(e.counters[kind_warning], 0);
  EXPECT_FALSE(any_errors_seen());
  // The summary note waits for the end of the run.
  EXPECT_EQ(stderr_of([] { engine_finish(global_engine); }),
            "velk++: all warnings being treated as errors\n");
}

// With -Wfatal-errors as well, the first promoted warning ends the run with status 1. The
// fatal-errors notice comes first and the -Werror summary last.
TEST_F(DiagnosticEngine, WerrorSummaryComesAfterTheFatalErrorsNotice) {
  engine_set_warnings_as_errors(e, true);
  engine_set_fatal_errors(e, true);
  EXPECT_EXIT(warning_at_input(0, "w"), ExitedWithCode(1),
              exactly("velk++: error: w\n"
                      "compilation terminated due to -Wfatal-errors.\n"
                      "velk++: all warnings being treated as errors\n"));
}

// After a fatal error the -Werror summary is printed before the closing "compilation terminated."
// line.
TEST_F(DiagnosticEngine, WerrorSummaryComesBeforeCompilationTerminated) {
  engine_set_warnings_as_errors(e, true);
  EXPECT_EXIT(
      {
        warning_at_input(0, "w");
        fatal_error("no input files");
      },
      ExitedWithCode(1),
      exactly("velk++: error: w\n"
              "velk++: fatal error: no input files\n"
              "velk++: all warnings being treated as errors\n"
              "compilation terminated.\n"));
}

// -Werror=OPTION and -Wno-error=OPTION classify one option.
TEST_F(DiagnosticEngine, PerOptionClassification) {
  // The call returns the option's previous classification, which is kind_unspecified for an option
  // never classified. Only option 3 becomes an error; option 4 stays a warning.
  EXPECT_EQ(engine_set_option_error(e, 3, true), kind_unspecified);
  EXPECT_EQ(stderr_of([] {
              warning_at_input(3, "three");
              warning_at_input(4, "four");
            }),
            "velk++: error: three\nvelk++: warning: four\n");
  EXPECT_EQ(e.counters[kind_werror], 1);
  EXPECT_FALSE(any_errors_seen());
  // A per-option promotion gives the "some warnings" wording, while a global -Werror gives "all
  // warnings".
  EXPECT_EQ(stderr_of([] { engine_finish(global_engine); }),
            "velk++: some warnings being treated as errors\n");

  // Re-initialising clears the counters and classifications. Global -Werror with option 3 exempted
  // then reverses the previous result.
  engine_init(e, 8);
  engine_set_warnings_as_errors(e, true);
  engine_set_option_error(e, 3, false); // -Wno-error=3
  EXPECT_EQ(stderr_of([] {
              warning_at_input(3, "three");
              warning_at_input(4, "four");
            }),
            "velk++: warning: three\nvelk++: error: four\n");

  // An option classified as ignored prints nothing, and warning_at_input reports false.
  engine_classify(e, 5, kind_ignored);
  EXPECT_EQ(stderr_of([] { EXPECT_FALSE(warning_at_input(5, "off")); }), "");
}

TEST_F(DiagnosticEngine, ClassifyRejectsOptionsAndKindsOutOfRange) {
  // Options -1 and 8 lie outside 0 to 7 for this engine, so nothing is stored and kind_unspecified
  // comes back.
  EXPECT_EQ(engine_classify(e, -1, kind_error), kind_unspecified);
  EXPECT_EQ(engine_classify(e, 8, kind_error), kind_unspecified);
  // Option 2 is in range. This call stores kind_error and returns the previous kind_unspecified;
  // the next call returns that stored kind_error.
  EXPECT_EQ(engine_classify(e, 2, kind_error), kind_unspecified);
  EXPECT_EQ(engine_classify(e, 2, kind_warning), kind_error);
  // The driver's engine knows no option: nothing can be classified.
  engine_init(e, 0);
  // With zero options every option number is out of range, and warnings keep their default kind.
  EXPECT_EQ(engine_classify(e, 0, kind_error), kind_unspecified);
  EXPECT_EQ(stderr_of([] { warning_at_input(0, "w"); }),
            "velk++: warning: w\n");
}

TEST_F(DiagnosticEngine, OptionEnabledHookCanSilenceAWarning) {
  // The hook decides per option whether a warning is enabled. Returning false for option 6
  // suppresses both the printing and the count.
  e.option_enabled = [](int option, unsigned, void*) { return option != 6; };
  EXPECT_EQ(stderr_of([] {
              EXPECT_FALSE(warning_at_input(6, "off"));
              EXPECT_TRUE(warning_at_input(7, "on"));
            }),
            "velk++: warning: on\n");
  EXPECT_EQ(e.counters[kind_warning], 1);
}

// -w: warnings are neither printed nor counted.
TEST_F(DiagnosticEngine, InhibitedWarnings) {
  // -w wins over -Werror: the suppressed warning is neither promoted nor counted, while real
  // errors still print.
  engine_set_inhibit_warnings(e, true);
  engine_set_warnings_as_errors(e, true);
  EXPECT_EQ(stderr_of([] {
              EXPECT_FALSE(warning_at_input(0, "w"));
              error_at_input("e");
            }),
            "velk++: error: e\n");
  EXPECT_EQ(e.counters[kind_warning] + e.counters[kind_werror], 0);
}

TEST_F(DiagnosticEngine, MaxErrorsEndsTheRunBeforeTheNextDiagnostic) {
  // With a limit of 1, the run ends when the next diagnostic after the first error is reported. A
  // note still passes, but the second error is replaced by the limit notice.
  engine_set_max_errors(e, 1);
  const std::string first = "velk++: error: first\n";
  const std::string notice = "compilation terminated due to -fmax-errors=1.\n";
  EXPECT_EXIT(
      {
        error_at_input("first");
        inform("notes still pass");
        error_at_input("second");
      },
      ExitedWithCode(1),
      exactly(first + "velk++: note: notes still pass\n" + notice));
  // A warning arriving after the limit is reached also ends the run, even though warnings are not
  // counted against the limit.
  EXPECT_EXIT(
      {
        error_at_input("first");
        warning_at_input(0, "a warning too");
      },
      ExitedWithCode(1), exactly(first + notice));
  // Warnings alone never reach the limit.
  EXPECT_EQ(stderr_of([] { warning_at_input(0, "w"); }),
            "velk++: warning: w\n");
}

TEST_F(DiagnosticEngine, FatalErrorsEndTheRunAtTheFirstError) {
  engine_set_fatal_errors(e, true);
  // The death tests ran in child processes, so this engine still holds no errors, and warnings
  // alone never end the run.
  EXPECT_EQ(stderr_of([] { warning_at_input(0, "w"); }),
            "velk++: warning: w\n");
  // Under -Wfatal-errors, the first real error is printed, followed by the fatal-errors notice,
  // and the process exits with status 1.
  EXPECT_EXIT(error_at_input("first"), ExitedWithCode(1),
              exactly("velk++: error: first\n"
                      "compilation terminated due to -Wfatal-errors.\n"));
}

TEST_F(DiagnosticEngine, FatalErrorTerminatesCompilation) {
  // An explicit fatal error exits with status 1 and prints the plain "compilation terminated."
  // line.
  EXPECT_EXIT(fatal_error("no input files"), ExitedWithCode(1),
              exactly("velk++: fatal error: no input files\n"
                      "compilation terminated.\n"));
}

TEST_F(DiagnosticEngine, InternalErrorReportsABugWithStatus4) {
  // Internal errors exit with status 4. With no backtrace reader installed, both variants print
  // the same text.
  EXPECT_EXIT(internal_error("broken %s", "thing"), ExitedWithCode(4),
              exactly(std::string("velk++: internal compiler error: broken "
                                  "thing\n") +
                      bug_lines));
  EXPECT_EXIT(internal_error_no_backtrace("quiet"), ExitedWithCode(4),
              exactly(std::string("velk++: internal compiler error: quiet\n") +
                      bug_lines));
  // In report-bug mode the bug-report line drops the hint about the -freport-bug option.
  engine_set_report_bug(e, true);
  EXPECT_EXIT(internal_error("again"), ExitedWithCode(4),
              exactly("velk++: internal compiler error: again\n"
                      "Please submit a full bug report, with preprocessed "
                      "source.\n"
                      "See <https://velk.example.org/bugs> for "
                      "instructions.\n"));
}

// A stand-in backtrace reader: frames of the reporting code first
// (skipped), a frame without anything (skipped), two real ones, then main
// (stops).
bool fake_backtrace(int skip, backtrace_visitor visit, void* data) {
  // The engine asks the reader to skip two frames.
  EXPECT_EQ(skip, 2);
  const backtrace_frame frames[] = {
      {0x08, "/src/diagnostics/backtrace.cc", 80, "velk::print_backtrace"},
      {0x10, "/src/diagnostics/diagnostic.cc", 10, "velk::engine_report"},
      {0x11, nullptr, 0, nullptr},
      {0x20, "/src/driver/driver.cc", 42, "_ZN4velk6driver4mainEiPPc"},
      {0x30, nullptr, 0, "helper"},
      {0x40, "/src/driver/main.cc", 3, "main"},
      {0x50, "/src/x.cc", 1, "never_printed"},
  };
  // A visitor returning true ends the walk.
  for (const backtrace_frame& f : frames)
    if (visit(data, f))
      break;
  return true;
}

// With a reader installed, the frames appear between the error line and the bug text, and an extra
// line asks for the complete backtrace.
TEST_F(DiagnosticEngine, InternalErrorPrintsTheBacktrace) {
  e.backtrace_reader = fake_backtrace;
  EXPECT_EXIT(internal_error("boom"), ExitedWithCode(4),
              exactly("velk++: internal compiler error: boom\n"
                      "0x20 velk::driver::main(int, char**)\n"
                      "\t/src/driver/driver.cc:42\n"
                      "0x30 helper\n\t???:0\n"
                      "Please submit a full bug report, with preprocessed "
                      "source (by using -freport-bug).\n"
                      "Please include the complete backtrace with any bug "
                      "report.\n"
                      "See <https://velk.example.org/bugs> for "
                      "instructions.\n"));
  // Without a backtrace of its own.
  EXPECT_EXIT(internal_error_no_backtrace("quiet"), ExitedWithCode(4),
              exactly(std::string("velk++: internal compiler error: quiet\n") +
                      bug_lines));
}

bool endless_backtrace(int, backtrace_visitor visit, void* data) {
  // Offers 99 frames and stops only when the visitor asks it to.
  for (std::uintptr_t pc = 1; pc < 100; ++pc)
    if (visit(data, {pc, "f.cc", 1, "f"}))
      return true;
  return true;
}

TEST_F(DiagnosticEngine, BacktraceStopsAtTwentyFrames) {
  e.backtrace_reader = endless_backtrace;
  std::string out = stderr_of([] { print_backtrace(global_engine); });
  // Every printed frame has its location on a tab-indented line, so counting tabs counts frames:
  // 20 of the 99 offered.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\t'), 20);
}

TEST_F(DiagnosticEngine, InternalErrorAfterAnErrorBailsOut) {
  // When an error has already been reported, an internal error prints only the "confused by
  // earlier errors" line, with none of the bug text, and still exits with status 4.
  EXPECT_EXIT(
      {
        error_at_input("first");
        internal_error("second");
      },
      ExitedWithCode(4),
      exactly("velk++: error: first\n"
              "velk++:0: confused by earlier errors, bailing out\n"));
}

TEST_F(DiagnosticEngine, MalformedFormatInAReportIsAnInternalError) {
  // The format asks for two strings but gets one. The pattern checks the prefix, the printer's
  // location with any line number, and the start of the bug text.
  EXPECT_EXIT(
      error_at_input("%s %s", "one"), ExitedWithCode(4),
      "^velk\\+\\+: internal compiler error: in message_printer::format, at "
      "pretty_print\\.cc:[0-9]+\nPlease submit");
}

TEST_F(DiagnosticEngine, ReportingFromInsideAReportAborts) {
  // The starter hook runs at the start of each report, so reporting from it re-enters the engine;
  // the process dies rather than exiting with a status.
  e.starter = [](diagnostic_engine&, const diagnostic_record&) {
    error_at_input("inner");
  };
  EXPECT_DEATH(error_at_input("outer"),
               "internal compiler error: error reporting routines "
               "re-entered\\.");
}

TEST_F(DiagnosticEngine, ErrorNumberIsSavedAtTheCall) {
  // %m reads the error number saved when the reporting function is called, so errno is set just
  // before the call.
  errno = ENOENT;
  EXPECT_EQ(stderr_of([] { error_at_input("%s: %m", "a.o"); }),
            "velk++: error: a.o: No such file or directory\n");
}

// Nothing from the command line reaches the terminal raw: neither an
// argument nor the program name itself.
TEST_F(DiagnosticEngine, UserTextIsEscaped) {
  // Escape, control and invalid bytes in the argument come out as \xNN inside the quotes.
  EXPECT_EQ(stderr_of([] {
              error_at_input("unrecognized command-line option %<-%s%>",
                             "\x1b[2J\x1b]0;x\x07\xff");
            }),
            "velk++: error: unrecognized command-line option "
            "'-\\x1b[2J\\x1b]0;x\\x07\\xff'\n");
  // The program name is escaped as well, with its newline shown as \x0a, after the directory part
  // is dropped.
  set_program_name("/tmp/ve\x1b[1mlk\nx");
  EXPECT_EQ(stderr_of([] { error_at_input("e"); }),
            "ve\\x1b[1mlk\\x0ax: error: e\n");
}

TEST_F(DiagnosticEngine, ColouredPrefix) {
  // With colour on, the program name, the label and the quoted argument each have their own start
  // sequence and a matching reset.
  e.printer->use_color = true;
  EXPECT_EQ(stderr_of([] { error_at_input("bad %qs", "x"); }),
            "\33[01m\33[Kvelk++:\33[m\33[K \33[01;31m\33[Kerror: \33[m\33[K"
            "bad '\33[01m\33[Kx\33[m\33[K'\n");
}

std::string option_name(diagnostic_engine&, int option, diagnostic_kind,
                        diagnostic_kind) {
  // Option 0 has an empty name, which the engine treats as no option to annotate.
  return option == 0 ? "" : "-Wopt" + std::to_string(option);
}

std::string option_url(diagnostic_engine&, int option) {
  return "https://velk.example.org/opt" + std::to_string(option);
}

TEST_F(DiagnosticEngine, Annotations) {
  e.option_name = option_name;
  e.option_url = option_url;
  // Annotations appear only once show_option is set.
  EXPECT_EQ(stderr_of([] { warning_at_input(3, "w"); }),
            "velk++: warning: w\n");
  e.show_option = true;
  EXPECT_EQ(stderr_of([] { warning_at_input(3, "w"); }),
            "velk++: warning: w [-Wopt3]\n");
  EXPECT_EQ(stderr_of([] { warning_at_input(0, "w"); }),
            "velk++: warning: w\n");
  // The hyperlink style wraps the option name in a link to its address, ended by BEL.
  e.printer->url_style = url_format_bel;
  EXPECT_EQ(stderr_of([] { warning_at_input(3, "w"); }),
            "velk++: warning: w [\33]8;;https://velk.example.org/opt3\a-Wopt3"
            "\33]8;;\a]\n");
}

TEST_F(DiagnosticEngine, TerminalWidthAndCaretWidth) {
  struct {
    const char* columns;
    int width;
  } cases[] = {{nullptr, INT_MAX}, {"80", 80},       {"0", INT_MAX},
               {"-5", INT_MAX},    {"12x", INT_MAX}, {"", INT_MAX}};
  test::scoped_env columns("COLUMNS", std::nullopt);
  for (const auto& c : cases) {
    if (c.columns != nullptr)
      columns.set(c.columns);
    else
      columns.unset();
    EXPECT_EQ(terminal_width(), c.width) << (c.columns ? c.columns : "unset");
  }
  columns.unset();
  // The caret width is one less than the width given, so 10 gives 9. A width of 1 would leave no
  // columns, so it means no limit.
  set_caret_width(e, 10);
  EXPECT_EQ(e.caret_width, 9);
  set_caret_width(e, 1);
  EXPECT_EQ(e.caret_width, INT_MAX);
  std::FILE* f = std::tmpfile();
  e.printer->buffer->stream = f; // not a terminal
  // Width 0 means use the terminal's width, and a stream that is not a terminal has none.
  set_caret_width(e, 0);
  EXPECT_EQ(e.caret_width, INT_MAX);
  // The printer is pointed back at stderr before the temporary file is closed, so it never writes
  // to a closed stream.
  e.printer->buffer->stream = stderr;
  std::fclose(f);
  // Setting the message length also sets the printer's line cutoff and makes the caret width one
  // column narrower: 30 gives 29.
  engine_set_message_length(e, 30);
  EXPECT_EQ(e.printer->line_cutoff, 30);
  EXPECT_EQ(e.caret_width, 29);
}

TEST(TrimSourcePath, RelativeToTheCommonTree) {
  // This file's tree is the tree of the diagnostics module.
  std::string here = __FILE__;
  // The tree root is the path up to and including the slash before "tests/".
  std::string root = here.substr(0, here.rfind("/tests/") + 1);
  // Paths are made relative to the common tree, and files of the diagnostics module lose their
  // directory as well.
  EXPECT_STREQ(trim_source_path((root + "driver/driver.cc").c_str()),
               "driver/driver.cc");
  EXPECT_STREQ(trim_source_path((root + "diagnostics/pretty_print.cc").c_str()),
               "pretty_print.cc");
}

// Runs python3 with `script` on `file` and returns what it prints.
std::string python(const std::string& script, const std::string& file) {
  // The script is wrapped in single quotes for the shell, so it must not contain any. stderr is
  // merged into the output so a Python error shows up in the compared text.
  std::string command =
      std::string(VELK_PYTHON3) + " -c '" + script + "' '" + file + "' 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  // Reads until fread returns 0, then closes the pipe.
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
    out.append(buffer, n);
  pclose(p);
  return out;
}

class StructuredOutput : public DiagnosticEngine {
protected:
  // Tests are skipped when the build found no python3. Each test gets its own scratch directory,
  // and option names are installed so that a warning carries a rule id.
  void SetUp() override {
    DiagnosticEngine::SetUp();
    if (std::string(VELK_PYTHON3).empty())
      GTEST_SKIP() << "python3 not found";
    scratch_ = std::make_unique<test::scratch_dir>("diag");
    dir_ = scratch_->path();
    e.option_name = option_name;
  }
  void report_some() {
    {
      // Inside the group the note becomes a child of the error. The error's argument holds a
      // double quote and a control byte, so the escaping shows in the output.
      diagnostic_group group;
      error_at_input("bad %qs", "x\"y\x01");
      inform("see here");
    }
    // The warning lies outside the group and carries option 2, so it gets the option name -Wopt2.
    warning_at_input(2, "careful");
  }
  std::unique_ptr<test::scratch_dir> scratch_;
  std::string dir_;
};

// Prints, for each diagnostic, its kind, message, option (None when absent) and the messages of
// its children.
const char* const json_summary =
    "import json,sys\n"
    "for d in json.load(open(sys.argv[1])):\n"
    "  print(d[\"kind\"], \"|\", d[\"message\"], \"|\", d.get(\"option\"),"
    " \"|\", [c[\"message\"] for c in d[\"children\"]])\n";

TEST_F(StructuredOutput, JsonFile) {
  // Output goes to the given base path with ".driver.json" appended, and nothing is printed to
  // stderr.
  diagnostic_output_format_init(e, dir_ + "/out", output_format_json_file);
  EXPECT_EQ(stderr_of([this] { report_some(); }), "");
  // The file is read only after engine_finish, which is when the document is written.
  engine_finish(e);
  EXPECT_EQ(python(json_summary, dir_ + "/out.driver.json"),
            "error | bad 'x\"y\\x01' | None | ['see here']\n"
            "warning | careful | -Wopt2 | []\n");
}

TEST_F(StructuredOutput, SarifFile) {
  diagnostic_output_format_init(e, dir_ + "/out", output_format_sarif_file);
  stderr_of([this] { report_some(); });
  engine_finish(e);
  // executionSuccessful is False because an error was reported. Rules list only the options that
  // were used, and the grouped note shows up as one related location.
  EXPECT_EQ(
      python(
          "import json,sys\n"
          "d = json.load(open(sys.argv[1]))\n"
          "r = d[\"runs\"][0]\n"
          "print(d[\"version\"], r[\"tool\"][\"driver\"][\"name\"],"
          " r[\"invocations\"][0][\"executionSuccessful\"],"
          " [x[\"id\"] for x in r[\"tool\"][\"driver\"][\"rules\"]])\n"
          "for x in r[\"results\"]:\n"
          "  print(x[\"level\"], x.get(\"ruleId\"), x[\"message\"][\"text\"],"
          " len(x.get(\"relatedLocations\", [])))\n",
          dir_ + "/out.driver.sarif"),
      "2.1.0 velk++ False ['-Wopt2']\n"
      "error None bad 'x\"y\\x01' 1\n"
      "warning -Wopt2 careful 0\n");
}

// On standard error the document is all there is: the notices that would
// break it are left out.
TEST_F(StructuredOutput, JsonOnStandardErrorAfterAFatalError) {
  std::string file = dir_ + "/stderr.txt";
  // In the child, stderr is redirected before the format is set up so the document lands in the
  // file; status 99 marks a failed redirect.
  EXPECT_EXIT(
      {
        if (!std::freopen(file.c_str(), "w", stderr))
          std::exit(99);
        diagnostic_output_format_init(global_engine, "",
                                      output_format_json_stderr);
        error_at_input("first");
        fnotice(stderr, "dropped\n");
        fatal_error("no input files");
      },
      ExitedWithCode(1), "");
  // The fnotice text and the termination notice are left out, while the fatal error itself becomes
  // an entry.
  EXPECT_EQ(python(json_summary, file),
            "error | first | None | []\n"
            "fatal error | no input files | None | []\n");
}

TEST_F(StructuredOutput, SarifOnStandardErrorAtExit) {
  std::string file = dir_ + "/stderr.txt";
  // The SARIF document is still written when the process ends through std::exit.
  EXPECT_EXIT(
      {
        if (!std::freopen(file.c_str(), "w", stderr))
          std::exit(99);
        diagnostic_output_format_init(global_engine, "",
                                      output_format_sarif_stderr);
        warning_at_input(0, "only a warning");
        std::exit(0);
      },
      ExitedWithCode(0), "");
  // A warning alone leaves executionSuccessful True.
  EXPECT_EQ(python("import json,sys\n"
                   "d = json.load(open(sys.argv[1]))\n"
                   "r = d[\"runs\"][0]\n"
                   "print(r[\"invocations\"][0][\"executionSuccessful\"],"
                   " r[\"results\"][0][\"message\"][\"text\"])\n",
                   file),
            "True only a warning\n");
}

} // namespace
} // namespace velk
