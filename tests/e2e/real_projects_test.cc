// Real open-source projects built through the installed velk++ with the host
// adapter toolchain, the way their users build them: pugixml with CMake (the
// toolchain file velk++ installs), UnitTest++ with autotools and libtool
// (./configure CXX=velk++), and GoogleTest from the sources the
// distribution installs, with CMake.  Each is built shared and static and
// runs its own tests, which must pass.  Each is also built once with the
// host compiler alone; the test prints both build times (wall clock and
// the processor time of everything the build ran) and asserts nothing
// about them.  The builds are kept to what the projects' tests need, two
// jobs at a time.
#include "tests/e2e/harness.h"
#include "tests/e2e/host_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velk::test {
namespace {

struct timing {
  double wall = 0; // seconds
  double cpu = 0;  // seconds of processor time, user and system
};

// Processor time of the finished processes this one has waited for, and of
// theirs.
double children_cpu_seconds() {
  rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool readable(const std::string& path) {
  return access(path.c_str(), R_OK) == 0;
}

class RealProjects : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::string why = host_adapter_missing(); !why.empty())
      GTEST_SKIP() << why;
    velk_ = install_host_adapter(box_);
  }

  // Runs one step of a build in `dir` (relative to the working directory),
  // failing the test with its output when it fails, and adds its time to
  // `spent`.
  run_result step(const std::string& program,
                  const std::vector<std::string>& args, const std::string& dir,
                  const run_options& base, timing* spent = nullptr) {
    run_options opts = base;
    opts.program = program;
    opts.cwd = box_.work() + "/" + dir;
    opts.timeout_seconds = 1200;
    const double cpu_before = children_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    run_result r = box_.run(args, opts);
    if (spent != nullptr) {
      spent->wall += std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count();
      spent->cpu += children_cpu_seconds() - cpu_before;
    }
    EXPECT_EQ(r.exit_status, 0)
        << program << " in " << dir << "\n"
        << r.out.substr(r.out.size() > 6000 ? r.out.size() - 6000 : 0)
        << r.err.substr(r.err.size() > 6000 ? r.err.size() - 6000 : 0);
    return r;
  }

  // Unpacks an archive of VELK_REALWORLD_DIR into the working directory.
  void unpack(const std::string& archive) {
    step(VELK_TAR, {"-xzf", std::string(VELK_REALWORLD_DIR) + "/" + archive},
         ".", velk_);
  }

  std::string toolchain_file() const {
    return box_.prefix() + "/share/velk/cmake/velk.cmake";
  }

  // Configures and builds a CMake project: with velk++ through the
  // toolchain file, or with the host compiler alone.
  void cmake_build(const std::string& source, const std::string& build,
                   std::vector<std::string> options, bool host,
                   const std::vector<std::string>& targets, timing* spent) {
    options.insert(options.end(),
                   {"-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" VELK_NINJA, "-S",
                    source, "-B", build});
    if (host)
      options.push_back("-DCMAKE_CXX_COMPILER=" + host_cxx());
    else
      options.push_back("-DCMAKE_TOOLCHAIN_FILE=" + toolchain_file());
    step(VELK_CMAKE, options, ".", velk_, spent);
    std::vector<std::string> build_args = {"--build", build, "-j2"};
    if (!targets.empty()) {
      build_args.push_back("--target");
      build_args.insert(build_args.end(), targets.begin(), targets.end());
    }
    step(VELK_CMAKE, build_args, ".", velk_, spent);
  }

  // Runs a CMake project's tests (those matching `regex`, when given).
  void ctest(const std::string& build, const std::string& regex = "") {
    std::vector<std::string> args = {"--test-dir", build, "-j2",
                                     "--output-on-failure"};
    if (!regex.empty())
      args.insert(args.end(), {"-R", regex});
    run_result r = step(VELK_CTEST, args, ".", velk_);
    EXPECT_NE(r.out.find("100% tests passed"), std::string::npos) << r.out;
  }

  static void report(const std::string& what, const timing& velk,
                     const timing& host) {
    std::printf("%s: velk++ + host adapter %.1f s (processor %.1f s), host "
                "compiler alone %.1f s (processor %.1f s)\n",
                what.c_str(), velk.wall, velk.cpu, host.wall, host.cpu);
    std::fflush(stdout);
  }

  sandbox box_;
  run_options velk_;
};

TEST_F(RealProjects, PugixmlWithCMake) {
  if (!readable(VELK_REALWORLD_DIR "/pugixml.tar.gz"))
    GTEST_SKIP() << "no " VELK_REALWORLD_DIR "/pugixml.tar.gz";
  unpack("pugixml.tar.gz");
  timing velk, host;
  for (const char* shared : {"OFF", "ON"}) {
    SCOPED_TRACE(std::string("BUILD_SHARED_LIBS=") + shared);
    const std::string build = std::string("build-shared-") + shared;
    cmake_build("pugixml", build,
                {"-DPUGIXML_BUILD_TESTS=ON",
                 std::string("-DBUILD_SHARED_LIBS=") + shared},
                false, {}, shared == std::string("OFF") ? &velk : nullptr);
    EXPECT_TRUE(
        box_.exists(build + (shared == std::string("ON") ? "/libpugixml.so"
                                                         : "/libpugixml.a")));
    ctest(build);
  }
  cmake_build("pugixml", "build-host", {"-DPUGIXML_BUILD_TESTS=ON"}, true, {},
              &host);
  report("pugixml, static, its tests", velk, host);
}

TEST_F(RealProjects, UnitTestCppWithAutotoolsAndLibtool) {
  if (!readable(VELK_REALWORLD_DIR "/unittest-cpp.tar.gz"))
    GTEST_SKIP() << "no " VELK_REALWORLD_DIR "/unittest-cpp.tar.gz";
  if (std::string(VELK_AUTORECONF).empty() ||
      std::string(VELK_AUTOMAKE).empty() ||
      std::string(VELK_LIBTOOLIZE).empty())
    GTEST_SKIP() << "autoconf, automake or libtool is not installed";
  unpack("unittest-cpp.tar.gz");
  // configure.ac takes the version from `git describe` in the project's
  // repository, which the archive does not carry: the archive's commit
  // comes after release 2.0.0.
  box_.write_file(box_.root() + "/git/git", "#!/bin/sh\necho v2.0.0\n");
  chmod((box_.root() + "/git/git").c_str(), 0755);
  run_options autotools = velk_;
  autotools.env["PATH"] = box_.root() + "/git:/usr/bin:/bin";
  step(VELK_AUTORECONF, {"-fi"}, "unittest-cpp", autotools);

  timing velk, host;
  const std::string configure = box_.work() + "/unittest-cpp/configure";
  std::filesystem::create_directory(box_.work() + "/build-velk");
  step(configure, {"CXX=" + box_.driver()}, "build-velk", velk_, &velk);
  step(VELK_MAKE, {"-j2"}, "build-velk", velk_, &velk);
  EXPECT_TRUE(box_.exists("build-velk/UnitTest++/.libs/libUnitTest++.so"));
  EXPECT_TRUE(box_.exists("build-velk/UnitTest++/.libs/libUnitTest++.a"));
  // libtool builds the library both ways; the tests link the shared one,
  // and again, with -static, the static one.
  for (const char* ldflags : {"", "-static"}) {
    SCOPED_TRACE(std::string("LDFLAGS=") + ldflags);
    std::remove(
        (box_.work() + "/build-velk/UnitTest++/TestUnitTest++").c_str());
    run_result r =
        step(VELK_MAKE, {"-j2", "check", std::string("LDFLAGS=") + ldflags},
             "build-velk", velk_);
    EXPECT_NE(r.out.find("# PASS:  1"), std::string::npos) << r.out;
    // Linked with the uninstalled shared library, the test program is a
    // libtool script that finds it; linked statically, it is the program.
    EXPECT_EQ(box_.read_file("build-velk/UnitTest++/TestUnitTest++")
                  .starts_with("\x7f"
                               "ELF"),
              *ldflags != '\0');
  }

  std::filesystem::create_directory(box_.work() + "/build-host");
  step(configure, {"CXX=" + host_cxx()}, "build-host", velk_, &host);
  step(VELK_MAKE, {"-j2"}, "build-host", velk_, &host);
  report("UnitTest++, configure and make", velk, host);
}

TEST_F(RealProjects, GoogleTestWithCMake) {
  const std::string source = VELK_GOOGLETEST_SOURCES;
  if (!readable(source + "/googletest/CMakeLists.txt"))
    GTEST_SKIP() << "no GoogleTest sources in " << source
                 << " (the Debian package googletest installs them)";
  // The library, its main, and a few of its own tests (death tests, file
  // paths, messages, environments, typed tests).
  const std::vector<std::string> tests = {
      "googletest-death-test-test", "googletest-filepath-test",
      "googletest-message-test", "gtest_environment_test",
      "gtest-typed-test_test"};
  std::vector<std::string> targets = {"gtest", "gtest_main"};
  targets.insert(targets.end(), tests.begin(), tests.end());
  std::string regex;
  for (const std::string& test : tests)
    regex += (regex.empty() ? "^(" : "|") + test;
  regex += ")$";

  timing velk, host;
  for (const char* shared : {"OFF", "ON"}) {
    SCOPED_TRACE(std::string("BUILD_SHARED_LIBS=") + shared);
    const std::string build = std::string("build-shared-") + shared;
    cmake_build(source, build,
                {"-DBUILD_GMOCK=OFF", "-Dgtest_build_tests=ON",
                 std::string("-DBUILD_SHARED_LIBS=") + shared},
                false, targets, shared == std::string("OFF") ? &velk : nullptr);
    EXPECT_TRUE(
        box_.exists(build + (shared == std::string("ON") ? "/lib/libgtest.so"
                                                         : "/lib/libgtest.a")));
    ctest(build, regex);
  }
  cmake_build(source, "build-host",
              {"-DBUILD_GMOCK=OFF", "-Dgtest_build_tests=ON"}, true, targets,
              &host);
  report("GoogleTest, static, five of its tests", velk, host);
}

} // namespace
} // namespace velk::test
