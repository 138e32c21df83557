#include "support/pipeline.h"
#include "tests/lib/files.h"
#include "tests/lib/poll.h"
#include "tests/lib/process_state.h"
#include "tests/lib/scratch.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <type_traits>
#include <unistd.h>

namespace velk {
namespace {

using args = std::vector<std::string>;

// The flags of a pipeline and of a stage are sets of their own: neither
// combines with the other, nor with a number.
template <typename A, typename B>
concept combine = requires(A a, B b) {
  a | b;
};
static_assert(combine<stage_flags, stage_flags>);
static_assert(combine<pipeline_flags, pipeline_flags>);
static_assert(!combine<stage_flags, pipeline_flags>);
static_assert(!combine<stage_flags, int>);
static_assert(!std::is_invocable_v<decltype(pex_create), int>);
static_assert(has_all(stage_flags::final_stage | stage_flags::path_search,
                      stage_flags::path_search));
static_assert(!has_all(stage_flags::final_stage,
                       stage_flags::final_stage | stage_flags::path_search));

class Pipeline : public test::scratch_dir_test {
protected:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string read(const std::string& file) {
    return test::read_file(file);
  }
  std::vector<std::string> entries() const { return test::list_dir(dir_); }
  static args sh(const std::string& script) { return {"sh", "-c", script}; }
};

TEST_F(Pipeline, OneStageWithFilesAndStatus) {
  int status = -1, error = -1;
  std::string out = path("out"), err = path("err");
  const char* failure = pex_one(stage_flags::path_search, "sh",
                                sh("echo to-out; echo to-err >&2; exit 3"),
                                out.c_str(), err.c_str(), status, error);
  ASSERT_EQ(failure, nullptr);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read(out), "to-out\n");
  EXPECT_EQ(read(err), "to-err\n");
  // Appending to both files.
  failure = pex_one(stage_flags::append_stdout | stage_flags::append_stderr,
                    "/bin/sh", sh("echo more; echo again >&2"), out.c_str(),
                    err.c_str(), status, error);
  ASSERT_EQ(failure, nullptr);
  EXPECT_EQ(read(out), "to-out\nmore\n");
  EXPECT_EQ(read(err), "to-err\nagain\n");
}

TEST_F(Pipeline, TwoStagesThroughAPipe) {
  pipeline_ptr p = pex_create(pipeline_flags::pipes);
  int error = 0;
  std::string out = path("out");
  ASSERT_EQ(pex_launch(*p, stage_flags::path_search, "sh",
                       sh("printf 'b\\na\\n'"), nullptr, nullptr, error),
            nullptr);
  ASSERT_EQ(pex_launch(*p, stage_flags::final_stage, "/bin/cat",
                       args{"cat", "-n"}, out.c_str(), nullptr, error),
            nullptr);
  EXPECT_STREQ(pex_launch(*p, stage_flags::final_stage, "/bin/cat", args{"cat"},
                          nullptr, nullptr, error),
               "pipeline already complete");
  EXPECT_EQ(error, 0);
  int statuses[3] = {-1, -1, -1};
  ASSERT_EQ(pex_get_status(*p, statuses), 1);
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], 0);
  EXPECT_EQ(statuses[2], 0); // no third stage
  pex_time t[1];
  EXPECT_EQ(pex_times(*p, t), 0); // times were not recorded
  pex_release(std::move(p));
  EXPECT_EQ(read(out), "     1\tb\n     2\ta\n");
}

TEST_F(Pipeline, StagesJoinedByFilesThatAreRemoved) {
  pipeline_ptr p = pex_create(pipeline_flags::none);
  int error = 0;
  std::string between = path("between"), out = path("out");
  ASSERT_EQ(pex_launch(*p, stage_flags::path_search, "sh",
                       sh("echo one; echo two"), between.c_str(), nullptr,
                       error),
            nullptr);
  ASSERT_EQ(pex_launch(*p, stage_flags::path_search | stage_flags::final_stage,
                       "sh", sh("wc -l | tr -d ' '"), out.c_str(), nullptr,
                       error),
            nullptr);
  int statuses[2];
  ASSERT_EQ(pex_get_status(*p, statuses), 1);
  EXPECT_EQ(entries().size(), 2u); // the file between stages and out
  pex_release(std::move(p));
  EXPECT_EQ(read(out), "2\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"out"});
}

// The hook runs once for each child that was started, never for a start
// that failed, and while the cleanup signals are blocked, with the child
// already recorded.
int hook_calls = 0;
bool hook_saw_signals_blocked = true;
void count_started_child() {
  ++hook_calls;
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  hook_saw_signals_blocked =
      hook_saw_signals_blocked && sigismember(&mask, SIGTERM) == 1;
}

TEST_F(Pipeline, StartedHookRunsForEachStartedChild) {
  set_child_started_hook(count_started_child);
  int status = 0, error = 0;
  EXPECT_STREQ(pex_one(stage_flags::none, "/nonexistent/prog", args{"x"},
                       nullptr, nullptr, status, error),
               "execv");
  EXPECT_EQ(hook_calls, 0);
  EXPECT_EQ(pex_one(stage_flags::path_search, "true", args{"true"}, nullptr,
                    nullptr, status, error),
            nullptr);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_TRUE(hook_saw_signals_blocked);
  set_child_started_hook(nullptr);
  pex_one(stage_flags::path_search, "true", args{"true"}, nullptr, nullptr,
          status, error);
  EXPECT_EQ(hook_calls, 1);
}

TEST_F(Pipeline, MissingProgramFailsInTheParentSilently) {
  testing::internal::CaptureStderr();
  int status = 0, error = 0;
  const char* failure =
      pex_one(stage_flags::path_search, "velk-no-such-program", args{"x"},
              nullptr, nullptr, status, error);
  EXPECT_STREQ(failure, "execvp");
  EXPECT_EQ(error, ENOENT);
  failure = pex_one(stage_flags::none, "/nonexistent/prog", args{"x"}, nullptr,
                    nullptr, status, error);
  EXPECT_STREQ(failure, "execv");
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A failed second stage leaves the first to the release, which stops it
  // and reaps it: no child of this process is left, running or not, and no
  // orphan of one either (they are this process's to reap meanwhile).  The
  // stage is the program itself: a shell ended by the release could leave
  // it running.
#ifdef __linux__
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
#endif
  pipeline_ptr p = pex_create(pipeline_flags::pipes);
  ASSERT_EQ(pex_launch(*p, stage_flags::path_search, "sleep",
                       args{"sleep", "30"}, nullptr, nullptr, error),
            nullptr);
  EXPECT_STREQ(pex_launch(*p, stage_flags::final_stage, "/nonexistent/prog",
                          args{"x"}, nullptr, nullptr, error),
               "execv");
  pex_release(std::move(p));
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
#ifdef __linux__
  prctl(PR_SET_CHILD_SUBREAPER, 0);
#endif
}

TEST_F(Pipeline, FileErrors) {
  pipeline_ptr p = pex_create(pipeline_flags::pipes);
  int error = 0;
  EXPECT_STREQ(pex_launch(*p, stage_flags::final_stage, "/bin/cat", args{"cat"},
                          path("no/dir/out").c_str(), nullptr, error),
               "open temporary output file");
  EXPECT_EQ(error, ENOENT);
  p = pex_create(pipeline_flags::pipes);
  EXPECT_STREQ(pex_launch(*p, stage_flags::final_stage, "/bin/cat", args{"cat"},
                          nullptr, path("no/dir/err").c_str(), error),
               "open error file");
  pex_release(std::move(p));
}

TEST_F(Pipeline, SignalsStatusesAndTimes) {
  pipeline_ptr p = pex_create(pipeline_flags::pipes | pipeline_flags::times);
  int error = 0;
  // The first stage burns CPU, the second kills itself.
  ASSERT_EQ(pex_launch(*p, stage_flags::path_search, "sh",
                       sh("i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done"),
                       nullptr, nullptr, error),
            nullptr);
  ASSERT_EQ(pex_launch(*p, stage_flags::path_search | stage_flags::final_stage,
                       "sh", sh("cat >/dev/null; kill -SEGV $$"), nullptr,
                       nullptr, error),
            nullptr);
  int statuses[2];
  ASSERT_EQ(pex_get_status(*p, statuses), 1);
  EXPECT_TRUE(WIFEXITED(statuses[0]));
  ASSERT_TRUE(WIFSIGNALED(statuses[1]));
  EXPECT_EQ(WTERMSIG(statuses[1]), SIGSEGV);
  pex_time t[2];
  ASSERT_EQ(pex_times(*p, t), 1);
  auto seconds = [](const pex_time& time) {
    return static_cast<double>(time.user_seconds) +
           static_cast<double>(time.user_microseconds) / 1e6 +
           static_cast<double>(time.system_seconds) +
           static_cast<double>(time.system_microseconds) / 1e6;
  };
  // Each stage has its own times: the busy one spent more than the one
  // that only waited for it.
  EXPECT_GT(seconds(t[0]), 0.0);
  EXPECT_GT(seconds(t[0]), seconds(t[1]));
}

TEST_F(Pipeline, EnvironmentAndIgnoredSignals) {
  // An ignored SIGINT stays ignored in the child, which inherits the
  // caller's environment.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old);
  const test::scoped_env given("VELK_PIPELINE_TEST", "given");
  std::string out = path("out");
  pipeline_ptr p = pex_create(pipeline_flags::pipes);
  int error = 0;
  ASSERT_EQ(pex_launch(*p, stage_flags::final_stage, "/bin/sh",
                       sh("echo $VELK_PIPELINE_TEST; "
                          "grep '^SigIgn' /proc/self/status || echo none"),
                       out.c_str(), nullptr, error),
            nullptr);
  int status;
  ASSERT_EQ(pex_get_status(*p, {&status, 1}), 1);
  sigaction(SIGINT, &old, nullptr);
  std::string text = read(out);
  EXPECT_EQ(text.substr(0, 6), "given\n");
  if (text.find("SigIgn") != std::string::npos) {
    unsigned long mask =
        std::stoul(text.substr(text.find('\t') + 1), nullptr, 16);
    EXPECT_TRUE(mask & (1UL << (SIGINT - 1))) << text;
  }
}

TEST_F(Pipeline, ScriptWithoutInterpreterLineRunsThroughTheShell) {
  // Found through PATH, as execvp runs it; by its path alone (execv) it is
  // no program.
  std::string bin = path("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  std::string tool = bin + "/velk-plain-script";
  std::ofstream(tool) << "echo \"plain $0 $*\"\n";
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const test::scoped_env search("PATH", bin + ":" + old_path);
  std::string out = path("out");
  for (const std::string& program : {std::string("velk-plain-script"), tool}) {
    int status = -1, error = 0;
    EXPECT_EQ(pex_one(stage_flags::path_search, program.c_str(),
                      args{program, "a b"}, out.c_str(), nullptr, status,
                      error),
              nullptr)
        << program;
    EXPECT_EQ(status, 0) << program;
    EXPECT_EQ(read(out), "plain " + tool + " a b\n") << program;
  }
  int status = -1, error = 0;
  EXPECT_STREQ(pex_one(stage_flags::none, tool.c_str(), args{tool}, nullptr,
                       nullptr, status, error),
               "execv");
  EXPECT_EQ(error, ENOEXEC);

  // A file with a NUL byte in its first block is no script, whatever
  // lines it holds: the system's refusal stands, and nothing of it runs.
  const std::string marker = path("ran");
  std::ofstream(tool, std::ios::binary)
      << std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\n",
                     11)
      << "touch " << marker << "\n";
  error = 0;
  EXPECT_STREQ(pex_one(stage_flags::path_search, "velk-plain-script",
                       args{"velk-plain-script"}, out.c_str(), nullptr, status,
                       error),
               "execvp");
  EXPECT_EQ(error, ENOEXEC);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

// Releasing a pipeline whose stages were never waited for stops every
// process of their group, the programs a stage started included, and
// kills what ignores SIGTERM: the release neither hangs nor leaves
// anything running.
TEST_F(Pipeline, ReleaseStopsTheWholeGroup) {
#ifdef __linux__
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
#endif
  const std::string pids = path("pids");
  pipeline_ptr p =
      pex_create(pipeline_flags::pipes | pipeline_flags::process_group);
  int error = 0;
  ASSERT_EQ(pex_launch(*p, stage_flags::path_search | stage_flags::final_stage,
                       "sh",
                       sh("trap '' TERM; sleep 30 & echo $! > " + pids +
                          "; sleep 30 & echo $! >> " + pids + "; wait"),
                       nullptr, nullptr, error),
            nullptr);
  test::poll_until([&] { return test::lines_of(read(pids)).size() >= 2; },
                   std::chrono::seconds(5), std::chrono::milliseconds(10));
  const std::vector<std::string> started = test::lines_of(read(pids));
  ASSERT_EQ(started.size(), 2u);
  timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  pex_release(std::move(p));
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_LT(after.tv_sec - before.tv_sec, 10);
  for (const std::string& pid_text : started) {
    const pid_t pid = std::stoi(pid_text);
    // Ended: gone, or a zombie this process reaps (within a moment for
    // the system to hand it over).
    EXPECT_TRUE(test::poll_until(
        [&] {
          return kill(pid, 0) != 0 || waitpid(pid, nullptr, WNOHANG) == pid;
        },
        std::chrono::seconds(2), std::chrono::milliseconds(10)))
        << pid;
  }
#ifdef __linux__
  prctl(PR_SET_CHILD_SUBREAPER, 0);
#endif
}

} // namespace
} // namespace velk
