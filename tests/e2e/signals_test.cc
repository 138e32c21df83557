// Signals at random moments of a build of several files, sent to velk++
// alone (as build tools and time-outs send them) and to its whole process
// group (as a terminal sends Ctrl-C): wherever the signal lands, in the
// driver's own work, while it creates a temporary or response file, while
// it starts a program or waits for one, the run leaves nothing in the
// temporary directory and no program running.  A bounded number of runs;
// the counts of how the runs ended are printed.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace velk::test {
namespace {

constexpr int inputs = 6;
constexpr int runs = 240;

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

// The processes of the group `group` that still run (not ended and
// waiting to be reaped), as far as /proc shows them; -1 without /proc.
int running_in_group(int group) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr)
    return -1;
  int count = 0;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9')
      continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    // "pid (name) state ppid pgrp ...": the name may hold anything.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    int parent = 0, process_group = 0;
    if (fields >> state >> parent >> process_group && process_group == group &&
        state != 'Z')
      ++count;
  }
  closedir(proc);
  return count;
}

TEST(Signals, RandomMomentsLeaveNothingBehind) {
  sandbox box;
  // The @file makes the driver write response files too (for the -I
  // options of each compilation and the -L options of the link).
  std::string build =
      "-I" + box.work() + "/include -L" + box.work() + "/lib -o prog";
  std::vector<std::string> expected_work = {"build"};
  for (int i = 0; i < inputs; ++i) {
    const std::string name = "f" + std::to_string(i) + ".cc";
    box.write_file(name, "int f" + std::to_string(i) + ";\n");
    build += " " + name;
    expected_work.push_back(name);
  }
  box.write_file("build", build + "\n");
  const std::size_t calls_per_build = 2 * inputs + 1;

  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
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

  // (to the group?, how the run ended) -> count
  std::map<std::pair<bool, std::string>, int> counts;
  // Per target (alone, group): runs that left a process of the build
  // (running, or ended but not reaped by the driver), runs whose processes
  // still ran, runs that left files.
  int left_process[2] = {0, 0}, left_running[2] = {0, 0},
      left_files[2] = {0, 0};
  for (int run = 0; run < runs; ++run) {
    const bool to_group = run % 2 == 1;
    const int signum = signals[random() % 4];
    box.clear_calls();
    background_process driver =
        box.start({box.driver(), "@build"}, box.root() + "/output", opts);
    // A random number of the build's programs started, then a random
    // moment more.
    ASSERT_TRUE(box.wait_for_calls(random() % (calls_per_build + 1)));
    spin(static_cast<long>(random() % 3000));
    kill(to_group ? -driver.pid() : driver.pid(), signum);
    const int status = driver.wait();

    const bool gone = kill(-driver.pid(), 0) != 0 && errno == ESRCH;
    const int running = gone ? 0 : running_in_group(driver.pid());
    // The program stays only when its link was complete, even if the
    // signal came after that.
    std::vector<std::string> work = box.list_dir(box.work());
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (box.read_file("prog") == "standin output of sheaf2\n")
      std::erase(work, std::string("prog"));
    const std::vector<std::string> tmp = box.list_dir(box.tmp());
    EXPECT_TRUE(gone) << "run " << run << ": a process of the build is left";
    EXPECT_EQ(tmp, std::vector<std::string>{}) << "run " << run;
    EXPECT_EQ(work, expected_work) << "run " << run;
    left_process[to_group] += !gone;
    left_running[to_group] += running != 0;
    left_files[to_group] += !tmp.empty() || work != expected_work;

    std::string ending;
    if (finished)
      ending = "finished before the signal";
    else if (WIFSIGNALED(status) && WTERMSIG(status) == signum)
      ending = "ended by the signal";
    else if (WIFEXITED(status))
      ending = "exited with status " + std::to_string(WEXITSTATUS(status));
    else
      ending = "ended by signal " + std::to_string(WTERMSIG(status));
    ++counts[{to_group, ending}];

    // Whatever the run left is cleared for the next one.
    driver.stop();
    for (const std::string& name : box.list_dir(box.work()))
      if (std::find(expected_work.begin(), expected_work.end(), name) ==
          expected_work.end())
        unlink((box.work() + "/" + name).c_str());
    for (const std::string& name : tmp)
      unlink((box.tmp() + "/" + name).c_str());
  }
  for (const auto& [key, count] : counts)
    std::printf("%s: %s: %d\n", key.first ? "to the group" : "to velk++ alone",
                key.second.c_str(), count);
  for (bool to_group : {false, true})
    std::printf("%s: %d runs; %d left a process of the build, %d of them "
                "still running; %d left files\n",
                to_group ? "to the group" : "to velk++ alone", runs / 2,
                left_process[to_group], left_running[to_group],
                left_files[to_group]);
}

} // namespace
} // namespace velk::test
