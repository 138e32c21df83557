/*
 * Tests a trace file that holds a JSON array of event lines. append_trace_file writes "[" before
 * the first line of an empty or missing file and "," before every later line, and it returns an
 * empty optional on success or a trace_write_error. It takes a file lock that it waits for only
 * for a limited time. It refuses paths that are no regular file and files that already hold
 * something other than a trace. The TraceEvents tests check the exact lines that
 * append_program_events and append_run_event produce for a finished program and for a whole run.
 */
#include "support/trace_file.h"
#include "tests/lib/files.h"
#include "tests/lib/poll.h"
#include "tests/lib/scratch.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk {
namespace {

class TraceFile : public test::scratch_dir_test {};

// True while the process `pid` has the file `path` open and sleeps: a
// writer that has looked at the file and waits for its lock.
bool waits_with_open(pid_t pid, const std::string& path) {
  // Uses the /proc files of the process, so these tests need Linux.
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = test::read_file(proc + "/stat");
  // "pid (name) state ...": the name may hold anything.
  const std::size_t name_end = stat.rfind(')');
  // The state letter follows the last ')', and S means the process is sleeping, here on the lock.
  if (name_end == std::string::npos || stat.substr(name_end, 4) != ") S ")
    return false;
  std::error_code error;
  // The descriptor links in /proc hold resolved paths, so the path is made canonical before the
  // two are compared.
  const auto wanted = std::filesystem::canonical(path, error);
  for (const std::string& fd : test::list_dir(proc + "/fd"))
    if (std::filesystem::read_symlink(proc + "/fd/" + fd, error) == wanted)
      return true;
  return false;
}

TEST_F(TraceFile, FirstWriteOpensTheArrayAndEveryLaterLineStartsWithAComma) {
  // A missing file and an empty one both get the "[".
  for (const bool exists : {false, true}) {
    const std::string path = dir_ + (exists ? "/empty.json" : "/new.json");
    if (exists)
      ASSERT_TRUE(test::write_file(path, ""));
    EXPECT_FALSE(append_trace_file(path, "{\"a\":1}\n{\"b\":2}\n"));
    EXPECT_FALSE(append_trace_file(path, "{\"c\":3}")); // line end added
    // The first call's two lines each already end in a newline, and the second call's line gets
    // one added.
    EXPECT_EQ(test::read_file(path), "[{\"a\":1}\n,{\"b\":2}\n,{\"c\":3}\n");
  }
}

TEST_F(TraceFile, RunsRacingForTheFirstWriteOpenTheArrayOnce) {
  const std::string path = dir_ + "/trace.json";
  ASSERT_TRUE(test::write_file(path, ""));
  constexpr int writers = 24;
  // Every child blocks in read until the write end is closed everywhere, so read returns at end of
  // file and all 24 writers race at once.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < writers; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      (void)read(gate[0], &c, 1); // all start when the gate closes
      const std::string line = "{\"w\":" + std::to_string(i) + "}\n";
      // The child exits with 1 when the append reports an error, which fails the check on its
      // status.
      _exit(append_trace_file(path, line + line) ? 1 : 0);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  // Closing gate[1] here is the last close of the write end, because each child closed its own
  // copy, and that opens the gate.
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = test::lines_of(test::read_file(path));
  // 24 writers each add two lines, so 48 lines are expected, only one of them, the first, starting
  // with "[".
  ASSERT_EQ(lines.size(), 2u * writers);
  int opened = 0;
  for (const std::string& line : lines) {
    opened += line.starts_with('[');
    EXPECT_TRUE(line.starts_with("[{\"w\":") || line.starts_with(",{\"w\":"))
        << line;
    EXPECT_TRUE(line.ends_with("}")) << line;
  }
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(lines.front().starts_with('['));
}

TEST_F(TraceFile, FirstWriteWaitsForTheLockAndLooksAgainBeforeOpening) {
  const std::string path = dir_ + "/trace.json";
  ASSERT_TRUE(test::write_file(path, ""));
  const int held = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(held, 0);
  // The parent holds an exclusive flock on its own descriptor, so the child's append finds the
  // file empty and then blocks.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const pid_t pid = fork();
  if (pid == 0)
    _exit(append_trace_file(path, "{\"b\":2}\n") ? 1 : 0);
  // The writer finds the file empty and waits; meanwhile another run
  // opens the array.
  ASSERT_TRUE(test::poll_until([&] { return waits_with_open(pid, path); },
                               std::chrono::seconds(10)))
      << "the writer never waited for the lock";
  EXPECT_EQ(test::read_file(path), "");
  // While the child waits, the array is opened on its behalf: 9 bytes, "[" included. After the
  // unlock the child must look at the file again and start its line with ",".
  ASSERT_EQ(write(held, "[{\"a\":1}\n", 9), 9);
  flock(held, LOCK_UN);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test::read_file(path), "[{\"a\":1}\n,{\"b\":2}\n");

  // A lock that is never given up: the writer gives up instead of hanging.
  ASSERT_TRUE(test::write_file(path, ""));
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::optional<trace_write_error> failed =
      append_trace_file(path, "{}\n"); // another descriptor: a lock of its own
  close(held);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, ETIMEDOUT);
  EXPECT_EQ(test::read_file(path), "");
}

TEST_F(TraceFile, WhatIsNoRegularFileIsLeftAlone) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere/trace.json", (dir_ + "/dangling").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "/dir").c_str(), 0700), 0);
  struct {
    std::string path;
    bool not_regular;
    int error;
  } cases[] = {
      {fifo, true, 0}, // never opened: a FIFO without a reader would block
      {"/dev/full", true, 0},
      {dir_ + "/dir", true, 0},
      {dir_ + "/missing/trace.json", false, ENOENT},
      {dir_ + "/dangling", false, ENOENT}, // no file made where it points
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<trace_write_error> failed =
        append_trace_file(c.path, "{}\n");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->not_regular, c.not_regular);
    EXPECT_EQ(failed->error, c.error);
  }
  EXPECT_EQ(test::list_dir(dir_),
            (std::vector<std::string>{"dangling", "dir", "fifo"}));
  // /dev/null is a character device, yet writing to it is expected to succeed, unlike /dev/full.
  EXPECT_FALSE(append_trace_file("/dev/null", "{}\n"));

  // A file of something else, named by mistake, is left as it is.
  const std::string makefile = dir_ + "/Makefile";
  ASSERT_TRUE(test::write_file(makefile, "all:\n"));
  const std::optional<trace_write_error> failed =
      append_trace_file(makefile, "{}\n");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->not_trace);
  EXPECT_EQ(test::read_file(makefile), "all:\n");
}

// The file already holds 4 bytes and the limit is 4, so the write would go past the limit. The
// write must come back as EFBIG rather than end the child, which would otherwise die of SIGXFSZ
// and fail the WIFEXITED check.
TEST_F(TraceFile, FileSizeLimitFailsTheWriteWithoutEndingTheProcess) {
  const std::string path = dir_ + "/trace.json";
  ASSERT_TRUE(test::write_file(path, "[{}\n"));
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::optional<trace_write_error> failed =
        append_trace_file(path, "{\"long\":\"line\"}\n");
    _exit(failed && failed->error == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::read_file(path), "[{}\n");
}

TEST(TraceEvents, ProgramEventsSayHowTheProgramEndedAndMarkFailures) {
  pex_time t;
  t.pid = 42;
  t.start_microseconds = 1000;
  t.end_microseconds = 3500;
  t.user_seconds = 1;
  t.user_microseconds = 5;
  t.system_microseconds = 7;
  t.max_rss_kib = 2048;
  struct {
    int status;
    // A wait status of 1 << 8 is a normal exit with status 1, while a bare SIGSEGV means death by
    // that signal. Either one adds an instant "problem" event stamped at the end time.
    std::string expected;
  } cases[] = {
      {0, "{\"name\":\"tarn1xx\",\"cat\":\"program\",\"ph\":\"X\",\"ts\":1000,"
          "\"pid\":7,\"tid\":42,\"dur\":2500,\"args\":{\"user_us\":1000005,"
          "\"system_us\":7,\"max_rss_kib\":2048,\"exit_status\":0,"
          "\"input\":\"a\\udcff.cc\"}}\n"},
      {1 << 8,
       "{\"name\":\"tarn1xx\",\"cat\":\"program\",\"ph\":\"X\",\"ts\":1000,"
       "\"pid\":7,\"tid\":42,\"dur\":2500,\"args\":{\"user_us\":1000005,"
       "\"system_us\":7,\"max_rss_kib\":2048,\"exit_status\":1,"
       "\"input\":\"a\\udcff.cc\"}}\n"
       "{\"name\":\"failed\",\"cat\":\"problem\",\"ph\":\"i\",\"ts\":3500,"
       "\"pid\":7,\"tid\":42,\"s\":\"t\",\"args\":{\"program\":\"tarn1xx\","
       "\"exit_status\":1}}\n"},
      {SIGSEGV,
       "{\"name\":\"tarn1xx\",\"cat\":\"program\",\"ph\":\"X\",\"ts\":1000,"
       "\"pid\":7,\"tid\":42,\"dur\":2500,\"args\":{\"user_us\":1000005,"
       "\"system_us\":7,\"max_rss_kib\":2048,\"signal\":\"SIGSEGV\","
       "\"input\":\"a\\udcff.cc\"}}\n"
       "{\"name\":\"signal\",\"cat\":\"problem\",\"ph\":\"i\",\"ts\":3500,"
       "\"pid\":7,\"tid\":42,\"s\":\"t\",\"args\":{\"program\":\"tarn1xx\","
       "\"signal\":\"SIGSEGV\"}}\n"},
  };
  for (const auto& c : cases) {
    std::string lines;
    append_program_events(lines, 7, "/opt/libexec/tarn1xx", t, c.status,
                          "a\xff.cc");
    EXPECT_EQ(lines, c.expected);
  }
}

TEST(TraceEvents, RunEventHoldsDirectoryArgumentsAndStatusWhenKnown) {
  const char* argv[] = {"velk++", "-c", "say \"hi\".cc"};
  std::string lines;
  append_run_event(lines, "a.o", 9, 100, 250, "/src", argv, 0);
  // An end of 50 before the start of 100 gives a duration of 0, empty arguments give [], and an
  // unknown status leaves exit_status out altogether.
  append_run_event(lines, "a.o", 9, 100, 50, "/src", {}, std::nullopt);
  EXPECT_EQ(lines,
            "{\"name\":\"a.o\",\"cat\":\"run\",\"ph\":\"X\",\"ts\":100,"
            "\"pid\":9,\"tid\":0,\"dur\":150,\"args\":{\"directory\":\"/src\","
            "\"arguments\":[\"velk++\",\"-c\",\"say \\\"hi\\\".cc\"],"
            "\"exit_status\":0}}\n"
            "{\"name\":\"a.o\",\"cat\":\"run\",\"ph\":\"X\",\"ts\":100,"
            "\"pid\":9,\"tid\":0,\"dur\":0,\"args\":{\"directory\":\"/src\","
            "\"arguments\":[]}}\n");
}

} // namespace
} // namespace velk
