// Signals to velk++ while its programs run: sent to velk++ alone (as build
// tools and time-outs send them), to its whole process group (as a parent
// does), and typed at its terminal.  Wherever a signal lands, the run ends
// by it without leaving a file or a process behind, every program the run
// started (the linker under the linker front-end too) gets the signal
// once, and programs that ignore it do not keep the run alive.
#include "tests/e2e/harness.h"
#include "tests/lib/poll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace velk::test {
namespace {

long now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void pause_ms(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Spends `microseconds` of wall-clock time without sleeping, so that the
// moment of the signal is spread finely over the build.
void spin(long microseconds) {
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  do
    clock_gettime(CLOCK_MONOTONIC, &now);
  while ((now.tv_sec - start.tv_sec) * 1000000L +
             (now.tv_nsec - start.tv_nsec) / 1000 <
         microseconds);
}

bool ended_by(int status, int signum) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signum;
}

// The seed of the random moments: VELK_SIGNAL_SEED when set, so that a
// failing series can be run again, else a new one.
unsigned random_seed() {
  if (const char* given = std::getenv("VELK_SIGNAL_SEED"))
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  return std::random_device{}();
}

// Two builds: six sources compiled and linked, the @file making the driver
// write response files too; and a link of many objects, in which the
// linker front-end runs the linker as a child of its own.  Signals at
// random moments of both, to velk++ alone and to its group.
TEST(Signals, RandomMomentsLeaveNothingBehind) {
  constexpr int inputs = 6, objects = 40, runs = 240;
  sandbox box;
  std::string compile =
      "-I" + box.work() + "/include -L" + box.work() + "/lib -o prog";
  std::string link = "-o prog";
  std::vector<std::string> expected_work = {"compile", "link"};
  for (int i = 0; i < inputs; ++i) {
    const std::string name = "f" + std::to_string(i) + ".cc";
    box.write_file(name, "int f" + std::to_string(i) + ";\n");
    compile += " " + name;
    expected_work.push_back(name);
  }
  for (int i = 0; i < objects; ++i) {
    const std::string name = "o" + std::to_string(i) + ".o";
    box.write_file(name, "object\n");
    link += " " + name;
    expected_work.push_back(name);
  }
  std::sort(expected_work.begin(), expected_work.end());
  box.write_file("compile", compile + "\n");
  box.write_file("link", link + "\n");
  box.set_behaviour("sheaf2", {.run = box.tool_dir() + "/ld"});
  box.set_behaviour("ld", {.busy_ms = 5, .output_last = true});
  struct build {
    const char* name;
    std::size_t calls;
  } builds[] = {{"compile", 2 * inputs + 1}, {"link", 2}};

  const unsigned seed = random_seed();
  std::printf("seed %u (VELK_SIGNAL_SEED=%u replays it)\n", seed, seed);
  std::mt19937 random(seed);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  // Under LeakSanitizer, the leak check at the driver's exit runs in a
  // helper process of its own, which a signal at that moment leaves behind
  // when it ends the driver.  The other tests check for leaks.
  run_options opts;
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  opts.env["ASAN_OPTIONS"] =
      std::string(sanitizer_options != nullptr ? sanitizer_options : "") +
      ":detect_leaks=0";

  // (build, to the group?, how the run ended) -> count
  std::map<std::tuple<std::string, bool, std::string>, int> counts;
  // Per build and target: runs that left a process running, runs that
  // left files.
  std::map<std::pair<std::string, bool>, std::pair<int, int>> left;
  for (int run = 0; run < runs; ++run) {
    const build& b = builds[(run / 2) % 2];
    const bool to_group = run % 2 == 1;
    const int signum = signals[random() % 4];
    box.clear_calls();
    background_process driver =
        box.start({box.driver(), std::string("@") + b.name},
                  box.root() + "/output", opts);
    // A random number of the build's programs started, then a random
    // moment more.
    ASSERT_TRUE(box.wait_for_calls(random() % (b.calls + 1)));
    spin(static_cast<long>(random() % 3000));
    kill(to_group ? -driver.pid() : driver.pid(), signum);
    const int status = driver.wait();
    const int running = running_descendants();

    // A run that finished keeps its program; one that the signal ended
    // leaves none, whatever moment the signal came.
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::vector<std::string> work = box.list_dir(box.work());
    const auto program = std::find(work.begin(), work.end(), "prog");
    const bool has_program = program != work.end();
    EXPECT_EQ(has_program, finished) << "run " << run;
    if (has_program)
      work.erase(program);
    const std::vector<std::string> tmp = box.list_dir(box.tmp());
    const std::string what = "run " + std::to_string(run) + " (" + b.name +
                             ", signal " + std::to_string(signum) + ")";
    EXPECT_EQ(running, 0) << what << ": processes of the build left";
    EXPECT_EQ(tmp, std::vector<std::string>{}) << what;
    EXPECT_EQ(work, expected_work) << what;
    auto& [left_running, left_files] = left[{b.name, to_group}];
    left_running += running != 0;
    left_files +=
        !tmp.empty() || work != expected_work || has_program != finished;

    std::string ending;
    if (finished)
      ending = "finished before the signal";
    else if (ended_by(status, signum))
      ending = "ended by the signal";
    else if (WIFEXITED(status))
      ending = "exited with status " + std::to_string(WEXITSTATUS(status));
    else
      ending = "ended by signal " + std::to_string(WTERMSIG(status));
    ++counts[{b.name, to_group, ending}];

    // Whatever the run left is cleared for the next one.
    driver.stop();
    for (const std::string& name : box.list_dir(box.work()))
      if (!std::binary_search(expected_work.begin(), expected_work.end(), name))
        unlink((box.work() + "/" + name).c_str());
    for (const std::string& name : tmp)
      unlink((box.tmp() + "/" + name).c_str());
  }
  for (const auto& [key, count] : counts)
    std::printf("%s, %s: %s: %d\n", std::get<0>(key).c_str(),
                std::get<1>(key) ? "to the group" : "to velk++ alone",
                std::get<2>(key).c_str(), count);
  for (const auto& [key, count] : left)
    std::printf("%s, %s: %d runs; %d left a process running, %d left "
                "files\n",
                key.first.c_str(),
                key.second ? "to the group" : "to velk++ alone", runs / 4,
                count.first, count.second);
}

// A compiler that ignores the signal does not keep velk++ alive: after a
// second it is killed, and the run ends by the signal, leaving nothing.  A
// second signal to velk++ ends the wait at once.
TEST(Signals, ProgramThatIgnoresTheSignalIsKilled) {
  struct {
    const char* name;
    int second_signal; // sent 100 ms after the first, 0 for none
    long within_ms;    // after the last signal
  } cases[] = {
      {"one signal", 0, 5000},
      {"a second signal", SIGINT, 600},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("a.cc", "\n");
    box.set_behaviour(
        "tarn1xx",
        {.sleep_ms = 20000, .ignored_signals = {SIGTERM, SIGINT, SIGHUP}});
    background_process driver = box.start(
        {box.driver(), "-c", "a.cc", "-o", "x.o"}, box.root() + "/output");
    ASSERT_TRUE(box.wait_for_call("tarn1xx")) << c.name;
    kill(driver.pid(), SIGTERM);
    if (c.second_signal != 0) {
      pause_ms(100);
      kill(driver.pid(), c.second_signal);
    }
    const long signalled = now_ms();
    const int status = driver.wait();
    const long took = now_ms() - signalled;
    EXPECT_TRUE(ended_by(status, SIGTERM)) << c.name << ": " << status;
    EXPECT_LT(took, c.within_ms) << c.name;
    EXPECT_EQ(running_descendants(), 0) << c.name;
    EXPECT_EQ(box.list_dir(box.tmp()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(box.list_dir(box.work()), std::vector<std::string>{"a.cc"})
        << c.name;
  }
}

// A signal to velk++ alone during a link reaches the linker that the
// linker front-end runs: it neither goes on running nor writes the program
// after velk++ has deleted it, even when it ignores the signal.
TEST(Signals, SignalReachesTheLinkerUnderTheFrontEnd) {
  for (bool ignores : {false, true}) {
    const char* name = ignores ? "linker ignoring SIGTERM" : "linker";
    sandbox box;
    box.write_file("a.o", "object\n");
    box.set_behaviour("sheaf2", {.run = box.tool_dir() + "/ld"});
    tool_behaviour linker{.sleep_ms = 2000, .output_last = true};
    if (ignores)
      linker.ignored_signals = {SIGTERM};
    box.set_behaviour("ld", linker);
    background_process driver =
        box.start({box.driver(), "a.o", "-o", "prog"}, box.root() + "/output");
    ASSERT_TRUE(box.wait_for_call("ld")) << name;
    kill(driver.pid(), SIGTERM);
    EXPECT_TRUE(ended_by(driver.wait(), SIGTERM)) << name;
    EXPECT_EQ(running_descendants(), 0) << name;
    pause_ms(2500); // past the linker's end, had it gone on
    EXPECT_EQ(box.list_dir(box.work()), std::vector<std::string>{"a.o"})
        << name;
    EXPECT_EQ(box.list_dir(box.tmp()), std::vector<std::string>{}) << name;
  }
}

// velk++ started as the leader of a session whose controlling terminal
// (a new pseudo-terminal) is its standard input, output and error; `fd`
// is the terminal's master side.
struct terminal_session {
  pid_t pid = -1;
  int master = -1;
};

terminal_session start_on_terminal(sandbox& box,
                                   const std::vector<std::string>& args) {
  terminal_session s;
  s.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s.master < 0 || grantpt(s.master) != 0 || unlockpt(s.master) != 0)
    return s;
  const std::string terminal = ptsname(s.master);
  std::vector<std::string> argv_text = {box.driver()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text = box.environment({});
  std::vector<char*> argv, envp;
  for (std::string& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  s.pid = fork();
  if (s.pid == 0) {
    setsid();
    const int fd = open(terminal.c_str(), O_RDWR);
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0 || dup2(fd, 0) < 0 ||
        dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(box.work().c_str()) != 0)
      _exit(127);
    close(fd);
    signal(SIGINT, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return s;
}

// Waits until `program` has started and catches SIGINT (the stand-in logs
// its call before it sets up its handlers); false after 60 s.
bool catching(const std::string& program) {
  return poll_until([&] { return descendant_catches(program, SIGINT); },
                    std::chrono::seconds(60), std::chrono::milliseconds(5));
}

// Each program gets a signal once: passed on by velk++ when it was sent
// to velk++ alone, or to a group the program is not in, and not again
// when the program had it already (Ctrl-C at the terminal reaches every
// process of the terminal's foreground group).  The program here catches
// the signal and takes 300 ms to clean up, as a compiler does; a second
// signal meanwhile would be recorded.
TEST(Signals, EachProgramGetsTheSignalOnce) {
  enum class how { ctrl_c, terminal_alone, group, alone };
  struct {
    const char* name;
    how sent;
    const char* program;
  } cases[] = {
      {"Ctrl-C at the terminal, compiler", how::ctrl_c, "tarn1xx"},
      {"Ctrl-C at the terminal, assembler", how::ctrl_c, "as"},
      {"on a terminal, to velk++ alone", how::terminal_alone, "tarn1xx"},
      {"to velk++'s group", how::group, "tarn1xx"},
      {"to velk++'s group, linker under the front-end", how::group, "ld"},
      {"to velk++ alone", how::alone, "as"},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("a.cc", "\n");
    const std::string record = box.root() + "/signals";
    box.set_behaviour(c.program, {.sleep_ms = 20000, .signal_record = record});
    if (std::string(c.program) == "ld")
      box.set_behaviour("sheaf2", {.run = box.tool_dir() + "/ld"});
    const std::vector<std::string> args = {"a.cc", "-o", "prog"};
    int status = -1;
    if (c.sent == how::ctrl_c || c.sent == how::terminal_alone) {
      terminal_session s = start_on_terminal(box, args);
      ASSERT_GT(s.pid, 0) << c.name;
      ASSERT_TRUE(catching(c.program)) << c.name;
      if (c.sent == how::ctrl_c)
        ASSERT_EQ(write(s.master, "\x03", 1), 1);
      else
        kill(s.pid, SIGINT);
      while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
      }
      close(s.master);
    } else {
      background_process driver = box.start(
          {box.driver(), "a.cc", "-o", "prog"}, box.root() + "/output");
      ASSERT_TRUE(catching(c.program)) << c.name;
      kill(c.sent == how::group ? -driver.pid() : driver.pid(), SIGINT);
      status = driver.wait();
    }
    const std::string got = box.read_file(record);
    std::printf("%s: %s got %zu signal(s)\n", c.name, c.program,
                lines_of(got).size());
    EXPECT_EQ(got, std::string(c.program) + " " + std::to_string(SIGINT) + "\n")
        << c.name;
    EXPECT_TRUE(ended_by(status, SIGINT)) << c.name << ": " << status;
    EXPECT_EQ(running_descendants(), 0) << c.name;
    EXPECT_EQ(box.list_dir(box.tmp()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(box.list_dir(box.work()), std::vector<std::string>{"a.cc"})
        << c.name;
  }
}

// With the user's process limit reached, velk++ retries starting a
// program for a few seconds; a signal meanwhile ends the run at once.
// (The limit binds only an ordinary user.)
TEST(Signals, SignalActsBetweenStartRetries) {
  sandbox box;
  box.write_file("a.cc", "\n");
  EXPECT_EQ(in_unprivileged_child(
                [&] {
                  run_options opts;
                  opts.process_limit = 1; // velk++ itself
                  background_process driver =
                      box.start({box.driver(), "-c", "a.cc"},
                                box.root() + "/output", opts);
                  pause_ms(500);
                  kill(driver.pid(), SIGINT);
                  const long signalled = now_ms();
                  const int status = driver.wait();
                  const long took = now_ms() - signalled;
                  std::string result;
                  if (!ended_by(status, SIGINT))
                    result += "status " + std::to_string(status) + "; ";
                  if (took > 2500)
                    result += "ended " + std::to_string(took) +
                              " ms after the signal; ";
                  if (!box.list_dir(box.tmp()).empty())
                    result += "files left; ";
                  return result;
                },
                box.owned_directories()),
            "");
}

} // namespace
} // namespace velk::test
