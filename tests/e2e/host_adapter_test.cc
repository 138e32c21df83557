// The host adapter toolchain (tests/adapter/), end to end through velk++:
// it carries velk++'s commands out with the host's clang and tools, so what
// velk++ makes runs, and what the host cannot do fails with a message that
// names the adapter.  Every case skips without clang.
#include "tests/e2e/harness.h"
#include "tests/e2e/host_adapter.h"
#include "tests/lib/poll.h"

#include "options/option_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <elf.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velk::test {
namespace {

class HostAdapter : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::string why = host_adapter_missing(); !why.empty())
      GTEST_SKIP() << why;
    opts_ = install_host_adapter(box_);
  }

  // velk++ (or `program`) with the adapter, standard input `in`.
  run_result run(const std::vector<std::string>& args,
                 const std::string& program = "", const std::string& in = "") {
    run_options opts = opts_;
    if (!program.empty())
      opts.program = program;
    opts.stdin_text = in;
    return box_.run(args, opts);
  }

  // Runs velk++ and expects success.
  void velk(const std::vector<std::string>& args) {
    run_result r = run(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }

  // Runs a program velk++ made in the working directory.
  run_result program(const std::string& name) {
    return box_.run({}, {.program = box_.work() + "/" + name});
  }

  std::string bin(const std::string& name) const {
    return box_.prefix() + "/bin/" + name;
  }

  sandbox box_;
  run_options opts_;
};

constexpr const char* answer_cc = "int answer() { return 42; }\n";
constexpr const char* main_cc = "#include <cstdio>\nint answer();\n"
                                "int main() { std::printf(\"%d\\n\", "
                                "answer()); }\n";

// What velk-ar, velk-nm and velk-ranlib run, and the linker velk++ names for
// build tools (libtool runs it with -v to learn which linker it is), are the
// host's own tools: the archive has the object and its symbols, and links.
TEST_F(HostAdapter, ArchiveToolsAndLinkerAreTheHosts) {
  box_.write_file("answer.cc", answer_cc);
  box_.write_file("main.cc", main_cc);
  velk({"-c", "answer.cc"});
  run_result r = run({"rcs", "libanswer.a", "answer.o"}, bin("velk-ar"));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(box_.read_file("libanswer.a").starts_with("!<arch>\n"));
  r = run({"libanswer.a"}, bin("velk-nm"));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("answer"), std::string::npos) << r.out;
  r = run({"libanswer.a"}, bin("velk-ranlib"));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  velk({"main.cc", "libanswer.a", "-o", "main"});
  EXPECT_EQ(program("main").out, "42\n");

  r = run({"-print-prog-name=ld"});
  ASSERT_EQ(r.exit_status, 0);
  const std::string ld = r.out.substr(0, r.out.find('\n'));
  EXPECT_TRUE(std::filesystem::equivalent(ld, box_.tool_dir() + "/ld")) << ld;
  r = run({"-v"}, ld);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_FALSE(r.out.empty());
}

// The preprocessor's macro dumps reach the host compiler; the one it cannot
// make fails, naming the adapter.
TEST_F(HostAdapter, PreprocessorDumpsMacros) {
  box_.write_file("defs.c", "#define PAIR(a, b) a b\n#define ONE 1\n"
                            "#include \"part.h\"\nint x = ONE;\n");
  box_.write_file("part.h", "int y;\n");
  struct {
    std::vector<std::string> args;
    std::vector<std::string> present, absent;
  } const cases[] = {
      {{"-E", "-dM", "-DVELK_PROBE=7", "-"},
       {"#define VELK_PROBE 7\n", "#define __STDC__ 1\n"},
       {}},
      {{"-E", "-dD", "-x", "c", "defs.c"},
       {"#define PAIR(", "#define ONE 1\n", "int x = 1;"},
       {}},
      {{"-E", "-dN", "-x", "c", "defs.c"},
       {"#define PAIR\n", "#define ONE\n", "int x = 1;"},
       {"#define ONE 1"}},
      {{"-E", "-dI", "-x", "c", "defs.c"}, {"#include \"part.h\""}, {}},
  };
  for (const auto& c : cases) {
    run_result r = run(c.args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    for (const std::string& text : c.present)
      EXPECT_NE(r.out.find(text), std::string::npos) << text;
    for (const std::string& text : c.absent)
      EXPECT_EQ(r.out.find(text), std::string::npos) << text;
  }
  run_result r = run({"-E", "-dU", "-x", "c", "defs.c"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("tarn1 (host adapter):"), std::string::npos) << r.err;
}

// Linker options whose value is a separate argument reach the linker with
// their value, however velk++ was given them.
TEST_F(HostAdapter, LinkerOptionsKeepTheirValues) {
  box_.write_file("alias.cc", "#include <cstdio>\n"
                              "extern \"C\" int velk_target() { return 7; }\n"
                              "extern \"C\" int velk_alias();\n"
                              "int main() { std::printf(\"%d\\n\", "
                              "velk_alias()); }\n");
  const std::vector<std::vector<std::string>> spellings = {
      {"-Wl,-Map,alias.map", "-Wl,--defsym,velk_alias=velk_target"},
      {"-Xlinker", "-Map", "-Xlinker", "alias.map", "-Xlinker", "--defsym",
       "-Xlinker", "velk_alias=velk_target"},
  };
  for (const auto& options : spellings) {
    SCOPED_TRACE(options[0]);
    std::vector<std::string> args = {"alias.cc", "-o", "alias"};
    args.insert(args.end(), options.begin(), options.end());
    velk(args);
    EXPECT_EQ(program("alias").out, "7\n");
    EXPECT_NE(box_.read_file("alias.map").find("velk_alias"),
              std::string::npos);
    std::remove((box_.work() + "/alias.map").c_str());
  }
}

// Whether an executable names a program interpreter (a dynamic loader),
// which a static executable does not.
bool has_interpreter(const std::string& image) {
  Elf64_Ehdr header;
  if (image.size() < sizeof header)
    return false;
  image.copy(reinterpret_cast<char*>(&header), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + i * sizeof segment;
    if (at + sizeof segment > image.size())
      return false;
    image.copy(reinterpret_cast<char*>(&segment), sizeof segment, at);
    if (segment.p_type == PT_INTERP)
      return true;
  }
  return false;
}

TEST_F(HostAdapter, StaticLinkIsStatic) {
  box_.write_file("answer.cc", answer_cc);
  box_.write_file("main.cc", main_cc);
  velk({"-static", "main.cc", "answer.cc", "-o", "static"});
  velk({"main.cc", "answer.cc", "-o", "dynamic"});
  EXPECT_EQ(program("static").out, "42\n");
  EXPECT_FALSE(has_interpreter(box_.read_file("static")));
  EXPECT_TRUE(has_interpreter(box_.read_file("dynamic")));
}

// Help and version runs, where velk++ asks its programs for their part of
// the answer: they answer, and nothing is built.
TEST_F(HostAdapter, HelpRunsAnswer) {
  const std::vector<std::vector<std::string>> runs = {{"--target-help"},
                                                      {"--help=warnings"},
                                                      {"-v", "--help"},
                                                      {"--version", "-v"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    run_result r = run(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
    EXPECT_NE((r.out + r.err).find("host adapter toolchain"),
              std::string::npos);
    EXPECT_TRUE(box_.list_dir(".").empty());
  }
}

// Link-time optimisation end to end: objects of intermediate code (not
// host objects), an archive of them, and the program links and runs.
TEST_F(HostAdapter, LinkTimeOptimisationLinks) {
  box_.write_file("answer.cc", answer_cc);
  box_.write_file("main.cc", main_cc);
  velk({"-flto", "-O2", "-c", "answer.cc"});
  EXPECT_FALSE(box_.read_file("answer.o")
                   .starts_with("\x7f"
                                "ELF"));
  run_result r = run({"rcs", "libanswer.a", "answer.o"}, bin("velk-ar"));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  velk({"-flto", "-O2", "main.cc", "libanswer.a", "-o", "full"});
  EXPECT_EQ(program("full").out, "42\n");
  velk({"-flto=thin", "-O2", "main.cc", "answer.cc", "-o", "thin"});
  EXPECT_EQ(program("thin").out, "42\n");
}

// A precompiled header is made where velk++ says and used for -include: a
// compile with a header changed since fails on the stale one.
TEST_F(HostAdapter, PrecompiledHeaderIsMadeAndUsed) {
  box_.write_file("common.h", "#pragma once\n#include <string>\n"
                              "inline std::string word() { return \"pch\"; "
                              "}\n");
  box_.write_file("use.cc", "#include <cstdio>\n#include \"common.h\"\n"
                            "int main() { std::puts(word().c_str()); }\n");
  velk({"-x", "c++-header", "common.h", "-o", "common.h.gch"});
  EXPECT_FALSE(box_.read_file("common.h.gch").empty());
  velk({"-include", "common.h", "use.cc", "-o", "use"});
  EXPECT_EQ(program("use").out, "pch\n");

  // A different size, so the change shows even within the second the
  // header was first written in.
  box_.write_file("common.h", "#pragma once\n#include <string>\n"
                              "inline std::string word() { return \"newer\"; "
                              "}\n");
  run_result r = run({"-include", "common.h", "use.cc", "-o", "use"});
  EXPECT_EQ(r.exit_status, 1);
  // The failure is the stale header's, named as such.
  EXPECT_NE(r.err.find("common.h"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("has been modified since the precompiled header"),
            std::string::npos)
      << r.err;
}

// -fuse-ld= chooses among the host's linkers, or fails naming the adapter
// when the host has no such linker.
TEST_F(HostAdapter, LinkerChoice) {
  box_.write_file("answer.cc", answer_cc);
  box_.write_file("main.cc", main_cc);
  run_result r = run({"-fuse-ld=quill", "main.cc", "answer.cc"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("sheaf2 (host adapter): the host has no linker "
                       "ld.quill for -fuse-ld=quill"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(box_.exists("a.out"));
  // The host's linkers, on the sandbox's PATH.
  if (access("/usr/bin/ld.lld", X_OK) != 0 && access("/bin/ld.lld", X_OK) != 0)
    GTEST_SKIP() << "the host has no ld.lld on the sandbox's PATH, so "
                    "-fuse-ld=lld with a host linker is not tried";
  velk({"-fuse-ld=lld", "main.cc", "answer.cc", "-o", "chosen"});
  EXPECT_EQ(program("chosen").out, "42\n");
}

// Coverage notes and counts are named as velk++ names them (after the
// output and the source), next to the program, not after temporary files.
TEST_F(HostAdapter, CoverageFilesFollowVelkNames) {
  box_.write_file("count.cc", "int main(int argc, char**) { return argc - 1; "
                              "}\n");
  velk({"--coverage", "count.cc", "-o", "prog"});
  EXPECT_TRUE(box_.exists("prog-count.gcno"));
  EXPECT_EQ(program("prog").exit_status, 0);
  EXPECT_TRUE(box_.exists("prog-count.gcda"));
  velk({"--coverage", "-c", "count.cc"});
  EXPECT_TRUE(box_.exists("count.gcno"));
}

// The address sanitizer's run-time comes with the link: a use after free
// stops the program, a clean program runs.
TEST_F(HostAdapter, AddressSanitizerLinksItsRunTime) {
  box_.write_file("clean.cc", "int main() { int* p = new int(1); int v = *p; "
                              "delete p; return v - 1; }\n");
  box_.write_file("stale.cc", "int main() { int* p = new int(1); delete p; "
                              "return *p; }\n");
  velk({"-fsanitize=address", "-g", "clean.cc", "-o", "clean"});
  velk({"-fsanitize=address", "-g", "stale.cc", "-o", "stale"});
  EXPECT_EQ(program("clean").exit_status, 0);
  run_result r = program("stale");
  EXPECT_NE(r.exit_status, 0);
  EXPECT_NE(r.err.find("heap-use-after-free"), std::string::npos) << r.err;
}

// velk++'s dialects reach the host compiler as the ISO dialect of the same
// year (the newest under the name the host knows).
TEST_F(HostAdapter, DialectsBecomeTheHostsIsoDialects) {
  box_.write_file("cxx.cc", "long version = __cplusplus;\n"
                            "#ifdef __STRICT_ANSI__\nint iso;\n#endif\n");
  box_.write_file("c.c", "long version = __STDC_VERSION__;\n"
                         "#ifdef __STRICT_ANSI__\nint iso;\n#endif\n");
  struct {
    const char* dialect;
    const char* source;
    long version; // the least value of the version macro
  } const cases[] = {
      {"-std=c++98", "cxx.cc", 199711},
      {"-std=zeb++11", "cxx.cc", 201103},
      {"-std=c++1y", "cxx.cc", 201402},
      {"-std=zeb++17", "cxx.cc", 201703},
      {"-std=c++2a", "cxx.cc", 202002},
      {"-std=zeb++23", "cxx.cc", 202100},
      {"-std=iso9899:199409", "c.c", 199409},
      {"-std=zeb99", "c.c", 199901},
      {"-std=c11", "c.c", 201112},
      {"-std=zeb17", "c.c", 201710},
      {"-std=c2x", "c.c", 202000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialect);
    std::vector<std::string> args = {"-E", "-P", c.dialect};
    if (std::string(c.source) == "c.c")
      args.insert(args.end(), {"-x", "c"});
    args.push_back(c.source);
    run_result r = run(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::size_t at = r.out.find("long version = ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GE(std::stol(r.out.substr(at + 15)), c.version) << r.out;
    EXPECT_NE(r.out.find("int iso;"), std::string::npos) << r.out;
  }
  // A C dialect for a C++ source is ignored, as the compiler proper does.
  run_result r = run({"-c", "-std=c11", "cxx.cc"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("tarn1xx (host adapter): -std=c11 is not a dialect "
                       "of C++; ignored"),
            std::string::npos)
      << r.err;
}

// A missing input is the compiler proper's error: it names the file, the run
// fails and leaves no output.
TEST_F(HostAdapter, MissingInputIsAnError) {
  run_result r = run({"-c", "nosuch.cc"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("tarn1xx: error: nosuch.cc: No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(box_.list_dir(".").empty());
}

// -v shows the compiler's include directories and the linker's library
// directories, in the form build tools read them from.
TEST_F(HostAdapter, VerboseRunShowsDirectories) {
  box_.write_file("answer.cc", answer_cc);
  box_.write_file("main.cc", main_cc);
  run_result r = run({"-v", "main.cc", "answer.cc", "-o", "main"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("#include <...> search starts here:\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("End of search list.\n"), std::string::npos);
  EXPECT_NE(r.err.find("Library search paths:\n\t/"), std::string::npos);
}

// The spellings of one option of the table worth handing velk++: the option
// with an argument it takes (each end of a range, an enumeration's first
// value), and its "no-" form when it has one.
std::vector<std::string> spellings_of(const option_record& option) {
  const std::string text(option.text.get());
  std::vector<std::string> out;
  if (option.flags & OPTF_JOINED) {
    if (option.variable_kind == VK_ENUM) {
      out.push_back(
          text +
          std::string(option_enums[option.enum_index].values.front().text));
    } else if (has_range(option)) {
      out.push_back(text + std::to_string(option.range_min));
      out.push_back(text + std::to_string(option.range_max));
    } else if (option.attributes & (ATTR_UNSIGNED_ARG | ATTR_SIZE_UNITS)) {
      out.push_back(text + "4096");
    } else if (option.attributes & ATTR_ARG_OPTIONAL) {
      out.push_back(text);
      out.push_back(text + "3");
    } else if (text == "-Werror=") {
      out.push_back(text + "unused-variable");
    } else {
      out.push_back(text + "velk");
    }
  } else if (!(option.flags & OPTF_SEPARATE)) {
    out.push_back(text);
  }
  if (!(option.attributes & ATTR_NO_NEGATIVE) &&
      !(option.flags & OPTF_JOINED) && text.size() > 2)
    out.push_back(text.substr(0, 2) + "no-" + text.substr(2));
  return out;
}

// The lines of a run's standard error that velk++ did not write.
std::string foreign_lines(const std::string& err) {
  std::string foreign;
  for (const std::string& line : lines_of(err))
    if (!line.starts_with("velk++: "))
      foreign += line + "\n";
  return foreign;
}

// Every warning and debugging option of velk++'s table, in each spelling,
// reaches the host compiler as something it takes without a word: what the
// host has is mapped, what it lacks is dropped.  velk++ may answer for
// itself (an option of another language, one it rejects); the host never
// does.  The options go in groups; a group the host spoke up for is tried
// option by option to name the culprits.
TEST_F(HostAdapter, WarningAndDebugOptionsNeverTroubleTheHost) {
  std::vector<std::string> spellings;
  for (const option_record& option : option_table) {
    const std::string_view text = option.text.get();
    const bool warning =
        (option.flags & OPTF_WARNING) && text.starts_with("-W");
    const bool debug = text.starts_with("-g") && (option.flags & OPTF_COMMON);
    if ((!warning && !debug) || is_placeholder(option) ||
        (option.attributes & (ATTR_DISABLED | ATTR_DRIVER_REJECTS)))
      continue;
    for (std::string& s : spellings_of(option))
      spellings.push_back(std::move(s));
  }
  ASSERT_GT(spellings.size(), 400u);
  box_.write_file("quiet.cc", "int main() { return 0; }\n");
  box_.write_file("quiet.c", "int main(void) { return 0; }\n");

  // The host's say in one run of velk++ with `options`, or nothing.
  auto host_says = [&](const std::vector<std::string>& options,
                       const std::string& source) {
    std::vector<std::string> args = {"-c", source, "-o", "quiet.o"};
    args.insert(args.end(), options.begin(), options.end());
    run_result r = run(args);
    const std::string foreign = foreign_lines(r.err);
    if (!foreign.empty())
      return foreign;
    if (r.exit_status != 0 && r.err.find("velk++: ") == std::string::npos)
      return "status " + std::to_string(r.exit_status) + " without a word";
    return std::string();
  };
  for (const char* source : {"quiet.cc", "quiet.c"}) {
    SCOPED_TRACE(source);
    constexpr std::size_t group = 60;
    for (std::size_t first = 0; first < spellings.size(); first += group) {
      const std::vector<std::string> some(
          spellings.begin() + first,
          spellings.begin() + std::min(first + group, spellings.size()));
      if (host_says(some, source).empty())
        continue;
      for (const std::string& option : some) {
        const std::string said = host_says({option}, source);
        EXPECT_TRUE(said.empty()) << option << ":\n" << said;
      }
    }
  }
}

// What the host has an equivalent for takes effect there: a warning velk++
// hands on with a level, a debugging flavour of velk's own.
TEST_F(HostAdapter, WarningAndDebugOptionsTakeEffect) {
  box_.write_file("hide.cc", "struct base { virtual void f(int); };\n"
                             "struct derived : base { void f(); };\n");
  run_result r = run({"-c", "-Werror", "-Woverloaded-virtual", "hide.cc"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("[-Werror,-Woverloaded-virtual]"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("unknown"), std::string::npos) << r.err;
  velk({"-c", "-Werror", "-Woverloaded-virtual", "-Wno-overloaded-virtual",
        "hide.cc"});

  box_.write_file("answer.cc", answer_cc);
  velk({"-c", "-gwren", "answer.cc", "-o", "debug.o"});
  velk({"-c", "-gwren", "-g0", "answer.cc", "-o", "plain.o"});
  EXPECT_NE(box_.read_file("debug.o").find(".debug_info"), std::string::npos);
  EXPECT_EQ(box_.read_file("plain.o").find(".debug_info"), std::string::npos);
}

// A link whose objects velk++ hands its linker in a response file (as it
// does when its own command line had an @file): the adapter reads it, names
// with blanks and quotes included.
TEST_F(HostAdapter, ResponseFilesAreRead) {
  box_.write_file("answer.cc", answer_cc);
  box_.write_file("main.cc", main_cc);
  velk({"-c", "answer.cc", "-o", "my 'answer'.o"});
  velk({"-c", "main.cc"});
  box_.write_file("objs.rsp", "main.o \"my 'answer'.o\"\n");
  velk({"@objs.rsp", "-o", "p"});
  EXPECT_EQ(program("p").out, "42\n");
  // Compiles take @files too.
  box_.write_file("compile.rsp", "-c answer.cc -o from-rsp.o\n");
  velk({"@compile.rsp"});
  EXPECT_TRUE(box_.exists("from-rsp.o"));
}

// Programs and libraries linked through velk++ carry no run path into the
// target's installation prefix, which means nothing here; run paths a user
// asks for stay.
TEST_F(HostAdapter, TargetRunPathIsDropped) {
  box_.write_file("answer.cc", answer_cc);
  box_.write_file("main.cc", main_cc);
  velk({"main.cc", "answer.cc", "-o", "plain"});
  velk({"-shared", "-fPIC", "answer.cc", "-o", "libanswer.so"});
  velk({"-nostdlib", "-shared", "-fPIC", "answer.cc", "-o", "libbare.so"});
  velk({"main.cc", "answer.cc", "-o", "asked", "-Wl,-rpath,/opt/velk-probe"});
  for (const char* image : {"plain", "libanswer.so", "libbare.so"})
    EXPECT_EQ(box_.read_file(image).find("/usr/local/brae13"),
              std::string::npos)
        << image;
  EXPECT_NE(box_.read_file("asked").find("/opt/velk-probe"), std::string::npos);
  EXPECT_EQ(program("plain").out, "42\n");
}

// velk++ -v through the adapter: velk++'s own lines and the include
// directories build tools read, not the host compiler's banner or notes.
TEST_F(HostAdapter, VerboseRunKeepsTheHostQuiet) {
  box_.write_file("answer.cc", answer_cc);
  run_result r = run({"-v", "-c", "answer.cc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("#include <...> search starts here:\n"),
            std::string::npos);
  // The host's chatter; velk++'s banner says " version " too: only its own
  // lines may.
  for (const std::string& line : lines_of(r.err))
    for (const char* chatter : {" version ", "ignoring nonexistent directory",
                                "Target: x86", "Thread model", "InstalledDir"})
      if (line.find(chatter) != std::string::npos)
        EXPECT_TRUE(is_banner_line(line)) << line;
  EXPECT_TRUE(box_.exists("answer.o"));
}

// A signal to velk++ while the adapter's assembler reads a pipe (-pipe):
// the assembler is the host compiler itself by then (it execs it), so the
// signal velk++ passes on stops it; nothing is written after velk++ has
// cleaned up, and no scratch file is left in TMPDIR.
TEST_F(HostAdapter, SignalledPipeRunsLeaveNothingBehind) {
  // A host compiler that, asked to assemble, notes who started it and then
  // dawdles before doing the work.
  const std::string probe = box_.root() + "/slow-host-cc";
  box_.write_file(probe, "#!/bin/sh\n"
                         "case \" $* \" in *\" assembler \"*)\n"
                         "  echo $PPID > " +
                             box_.root() +
                             "/asm-parent\n"
                             "  sleep 1 ;;\n"
                             "esac\n"
                             "exec " +
                             host_cc() + " \"$@\"\n");
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  run_options opts = opts_;
  opts.env["VELK_HOST_CC"] = probe;
  box_.write_file("answer.cc", answer_cc);
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signum);
    std::remove((box_.root() + "/asm-parent").c_str());
    background_process velk =
        box_.start({box_.driver(), "-pipe", "-c", "answer.cc"},
                   box_.root() + "/velk.log", opts);
    ASSERT_TRUE(poll_until(
        [&] {
          return box_.exists(box_.root() + "/asm-parent") || !velk.running();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(10)))
        << "no assembler started within 60 s";
    ASSERT_TRUE(velk.running());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(velk.pid(), signum);
    const int status = velk.wait();
    EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) != 0);
    const std::string parent = box_.read_file(box_.root() + "/asm-parent");
    EXPECT_EQ(std::stoi(parent), velk.pid()) << "the assembler did not exec";
    // Longer than the host compiler dawdles.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(box_.exists("answer.o"));
    EXPECT_TRUE(box_.list_dir(box_.tmp()).empty());
  }
  // Unsignalled, the same run builds.
  run_result r = box_.run({"-pipe", "-c", "answer.cc"}, opts);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(box_.exists("answer.o"));
}

} // namespace
} // namespace velk::test
