// The compilation database of VELK_COMPILE_COMMANDS: what each kind of run
// records, a Makefile project built two jobs at a time and again after a
// change, many runs at once against one file, files that cannot be used,
// and the database an interceptor (bear) makes of the same build.  Every
// database is read back with python's json module.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace velk::test {
namespace {

// Prints every entry of the database named as first argument on one line,
// "directory|file|output|arguments" (output "-" when there is none), sorted;
// fails unless the file is a JSON array of such objects.
constexpr const char* summary_script = R"(import json, sys
entries = json.load(open(sys.argv[1], encoding="utf-8"))
assert isinstance(entries, list)
lines = []
for e in entries:
    assert isinstance(e["directory"], str) and isinstance(e["file"], str)
    assert all(isinstance(a, str) for a in e["arguments"])
    lines.append("|".join([e["directory"], e["file"], e.get("output", "-"),
                           " ".join(e["arguments"])]))
print("\n".join(sorted(lines)))
)";

// The summary lines of the database at `path`.
std::vector<std::string> summary(sandbox& box, const std::string& path) {
  box.write_file(box.root() + "/summary.py", summary_script);
  run_result r =
      run_host_program(box, VELK_PYTHON, {box.root() + "/summary.py", path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> lines;
  for (std::string& line : lines_of(r.out))
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

// Files that a database update may leave behind by mistake: lock files and
// temporary files (the index beside the database is meant to stay).
std::vector<std::string> debris(sandbox& box, const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : box.list_dir(dir))
    if (name.find(".json.") != std::string::npos &&
        !name.ends_with(".json.velk-index"))
      found.push_back(name);
  return found;
}

run_options with_database(const std::string& path) {
  run_options opts;
  opts.env["VELK_COMPILE_COMMANDS"] = path;
  return opts;
}

TEST(CompileCommands, EachKindOfRunRecordsItsInputs) {
  // Expected lines without the directory, "file|output|arguments after
  // velk++"; no line at all means nothing is recorded and no file made.
  struct {
    std::vector<std::string> args;
    std::vector<std::string> expected;
  } cases[] = {
      {{"-c", "a.cc"}, {"a.cc|a.o|-c a.cc"}},
      {{"-c", "a.cc", "b.c"}, {"a.cc|a.o|-c a.cc b.c", "b.c|b.o|-c a.cc b.c"}},
      {{"-c", "a.cc", "-o", "x.o"}, {"a.cc|x.o|-c a.cc -o x.o"}},
      {{"-S", "a.cc"}, {"a.cc|a.s|-S a.cc"}},
      {{"-c", "-save-temps", "a.cc"}, {"a.cc|a.o|-c -save-temps a.cc"}},
      {{"-E", "a.cc"}, {"a.cc|-|-E a.cc"}},
      {{"-E", "a.cc", "-o", "a.ii"}, {"a.cc|a.ii|-E a.cc -o a.ii"}},
      {{"-fsyntax-only", "a.cc"}, {"a.cc|-|-fsyntax-only a.cc"}},
      {{"-M", "a.cc"}, {"a.cc|-|-M a.cc"}},
      {{"-MM", "a.cc", "-o", "a.d"}, {"a.cc|a.d|-MM a.cc -o a.d"}},
      {{"-c", "-MD", "a.cc"}, {"a.cc|a.o|-c -MD a.cc"}},
      {{"-c", "s.s"}, {"s.s|s.o|-c s.s"}},
      // A switch cancelled by its opposite (here one a spec file's self
      // spec adds) is not in effect, though the input's own commands never
      // asked about it.
      {{"-fsyntax-only", "-specs=no-syntax-only", "-c", "s.s"},
       {"s.s|s.o|-fsyntax-only -specs=no-syntax-only -c s.s"}},
      // A compile-and-link run: the program is each input's output.
      {{"a.cc", "b.c", "x.o", "-o", "prog"},
       {"a.cc|prog|a.cc b.c x.o -o prog", "b.c|prog|a.cc b.c x.o -o prog"}},
      {{"a.cc"}, {"a.cc|a.out|a.cc"}},
      // @files are expanded in the arguments.
      {{"@opts", "a.cc"}, {"a.cc|a.o|-c -O2 a.cc"}},
      // Nothing compiled, or nothing run.
      {{"-###", "-c", "a.cc"}, {}},
      {{"x.o", "-o", "prog"}, {}},
      {{"-x", "c++", "-c", "-", "-o", "s.o"}, {}},
      {{"-fno-such-option", "-c", "a.cc"}, {}},
      {{"--version"}, {}},
      {{"-v", "--help", "a.cc"}, {}},
      {{"--target-help"}, {}},
      {{"-print-search-dirs"}, {}},
      {{"-dumpmachine"}, {}},
  };
  for (const auto& c : cases) {
    sandbox box;
    for (const char* file : {"a.cc", "b.c", "s.s", "x.o"})
      box.write_file(file, "int x;\n");
    box.write_file("opts", "-c -O2\n");
    box.write_file("no-syntax-only", "*self_spec:\n-fno-syntax-only\n");
    const std::string db = box.work() + "/cc.json";
    const run_result r = box.run(c.args, with_database(db));
    std::string line = "velk++";
    for (const std::string& a : c.args)
      line += " " + a;
    SCOPED_TRACE(line);
    if (c.expected.empty()) {
      EXPECT_FALSE(box.exists(db));
      continue;
    }
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> expected;
    for (const std::string& e : c.expected) {
      const std::size_t bar = e.rfind('|');
      expected.push_back(box.work() + "|" + e.substr(0, bar) + "|" +
                         box.driver() + " " + e.substr(bar + 1));
    }
    EXPECT_EQ(summary(box, db), expected);
    EXPECT_EQ(debris(box, box.work()), std::vector<std::string>{});
  }
}

TEST(CompileCommands, FailedCompilationIsRecordedToo) {
  sandbox box;
  box.write_file("a.cc", "int x;\n");
  tool_behaviour fail;
  fail.exit_status = 1;
  box.set_behaviour("tarn1xx", fail);
  const std::string db = box.work() + "/cc.json";
  const run_result r = box.run({"a.cc", "-o", "prog"}, with_database(db));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(summary(box, db),
            std::vector<std::string>{box.work() + "|a.cc|prog|" + box.driver() +
                                     " a.cc -o prog"});
}

// `text` with the sandbox's directory written "$R" and the random part of
// temporary file names written "XXXXXX".
std::string without_names(std::string text, const sandbox& box) {
  text = replace_all(text, box.root(), "$R");
  static const std::regex temporary(R"(\$R/tmp/cc[A-Za-z0-9]{6})");
  return std::regex_replace(text, temporary, "$$R/tmp/ccXXXXXX");
}

TEST(CompileCommands, UnsetOrEmptyVariableLeavesEveryRunAsItWas) {
  // Recording changes nothing a run shows or does: the same output, status
  // and commands with the variable unset, empty or naming a database.
  const std::vector<std::vector<std::string>> runs = {
      {"-c", "a.cc"}, {"-v", "a.cc", "-o", "prog"}, {"-E", "a.cc"}};
  for (const std::vector<std::string>& args : runs) {
    std::vector<run_result> results;
    std::vector<std::vector<std::string>> files;
    for (const char* value : {"", "unset", "db.json"}) {
      sandbox box;
      box.write_file("a.cc", "int x;\n");
      run_options opts;
      if (std::string(value) != "unset")
        opts.env["VELK_COMPILE_COMMANDS"] = value;
      results.push_back(box.run(args, opts));
      // The run's own output paths hold the sandbox's name: compare the
      // lines without them.
      results.back().err = without_names(results.back().err, box);
      for (tool_call& call : results.back().calls)
        for (std::string& arg : call.args)
          arg = without_names(arg, box);
      std::vector<std::string> listing = box.list_dir(box.work());
      std::erase(listing, "db.json");
      std::erase(listing, ".db.json.velk-index");
      files.push_back(listing);
    }
    for (std::size_t k = 1; k < results.size(); ++k) {
      SCOPED_TRACE(args[0] + " case " + std::to_string(k));
      EXPECT_EQ(results[k].exit_status, results[0].exit_status);
      EXPECT_EQ(results[k].out, results[0].out);
      EXPECT_EQ(results[k].err, results[0].err);
      ASSERT_EQ(results[k].calls.size(), results[0].calls.size());
      for (std::size_t i = 0; i < results[0].calls.size(); ++i)
        EXPECT_EQ(results[k].calls[i].joined_args(),
                  results[0].calls[i].joined_args());
      EXPECT_EQ(files[k], files[0]);
    }
  }
}

TEST(CompileCommands, UnusableDatabaseDrawsAWarningAndTheBuildSucceeds) {
  struct {
    std::string name;    // the database, relative to the working directory
    std::string content; // written there first, unless empty
    std::string warning; // after "velk++: warning: "
  } cases[] = {
      {"cc.json", "[{\"file\": \"a.cc\", ",
       "compilation database '$W/cc.json' is not a JSON array of objects (at "
       "byte 18); it is left as it is"},
      {"cc.json", "{\"not\": \"an array\"}",
       "compilation database '$W/cc.json' is not a JSON array of objects (at "
       "byte 0); it is left as it is"},
      {"cc.json", "[1, 2]",
       "compilation database '$W/cc.json' is not a JSON array of objects (at "
       "byte 1); it is left as it is"},
      {"no/cc.json", "",
       "cannot open compilation database '$W/no/cc.json': No such file or "
       "directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    sandbox box;
    box.write_file("a.cc", "int x;\n");
    const std::string db = box.work() + "/" + c.name;
    if (!c.content.empty())
      box.write_file(db, c.content);
    // -Werror does not make it an error: the compilation is not at fault.
    for (bool werror : {false, true}) {
      std::vector<std::string> args = {"-c", "a.cc"};
      if (werror)
        args.insert(args.begin(), "-Werror");
      const run_result r = box.run(args, with_database(db));
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err, "velk++: warning: " +
                           replace_all(c.warning, "$W", box.work()) + "\n");
      EXPECT_TRUE(box.exists("a.o"));
      if (!c.content.empty())
        EXPECT_EQ(box.read_file(db), c.content);
      EXPECT_EQ(debris(box, box.work()), std::vector<std::string>{});
    }
  }
}

TEST(CompileCommands, AnythingButARegularFileIsLeftAloneWithoutWaiting) {
  // Devices (an endless one too), FIFOs, directories and the run's own
  // standard output, named directly or through links: a warning, nothing
  // read or written, nothing made beside them, and no wait.
  struct {
    std::string name; // "$W" the working directory
    std::string warning;
  } cases[] = {
      {"$W/null", "is not a regular file; it is left as it is"},
      {"$W/fifo", "is not a regular file; it is left as it is"},
      {"$W/to-fifo", "is not a regular file; it is left as it is"},
      {"$W/dir", "is not a regular file; it is left as it is"},
      {"/dev/zero", "is not a regular file; it is left as it is"},
      // Standard output is a pipe here.
      {"/dev/stdout", "is not a regular file; it is left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox box;
    box.write_file("a.cc", "int x;\n");
    box.write_file("dir/keep", "");
    ASSERT_EQ(
        mknod((box.work() + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)),
        0);
    ASSERT_EQ(mkfifo((box.work() + "/fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("fifo", (box.work() + "/to-fifo").c_str()), 0);
    const std::vector<std::string> before = box.list_dir(box.work());
    const bool lock_in_dev = box.exists("/dev/stdout.lock");
    const std::string name = replace_all(c.name, "$W", box.work());
    run_options opts = with_database(name);
    opts.timeout_seconds = 20;
    const run_result r = box.run({"-c", "a.cc", "-o", "b.o"}, opts);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "velk++: warning: compilation database '" + name + "' " +
                         c.warning + "\n");
    std::vector<std::string> after = box.list_dir(box.work());
    std::erase(after, "b.o");
    EXPECT_EQ(after, before);
    struct stat info {};
    ASSERT_EQ(lstat((box.work() + "/null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(box.exists("/dev/stdout.lock"), lock_in_dev);
  }

  // /dev/stdout that is a log file: the log keeps what is written after.
  sandbox box;
  box.write_file("a.cc", "int x;\n");
  run_options opts;
  opts.program = "/bin/sh";
  opts.env["VELK"] = box.driver();
  const run_result r = box.run(
      {"-c",
       "{ VELK_COMPILE_COMMANDS=/dev/stdout \"$VELK\" -c a.cc; echo done; "
       "} > build.log"},
      opts);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "velk++: warning: compilation database '/dev/stdout' is "
                   "this run's standard input, output or error; it is left "
                   "as it is\n");
  EXPECT_EQ(box.read_file("build.log"), "done\n");
  EXPECT_FALSE(box.exists(".build.log.velk-index"));
}

TEST(CompileCommands, NamesThatAreNotUtf8KeepOneEntryEach) {
  // Sources named with byte 0xe9 and with the UTF-8 "\xc3\xa9" it might be
  // mistaken for, built again and again in a directory whose name holds
  // 0xe9: one entry each, read back as the bytes they are (python reads the
  // lone surrogates with "surrogateescape", as it reads file names).
  sandbox box;
  const std::string dir = box.work() + "/d\xe9";
  for (const char* name : {"l\xe9.cc", "l\xc3\xa9.cc", "m.cc"})
    box.write_file(std::string("d\xe9/") + name, "int x;\n");
  const std::string db = box.work() + "/cc.json";
  for (int round = 0; round < 3; ++round)
    for (const char* name : {"l\xe9.cc", "m.cc", "l\xc3\xa9.cc"}) {
      run_options opts = with_database(db);
      opts.cwd = dir;
      const run_result r = box.run({"-c", name}, opts);
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
  box.write_file(
      box.root() + "/bytes.py",
      "import json, os, sys\n"
      "for e in json.load(open(sys.argv[1], encoding='utf-8')):\n"
      "    print(os.fsencode(e['directory']).hex(), "
      "os.fsencode(e['file']).hex(), os.fsencode(e['output']).hex())\n");
  run_options opts = host_program_options(VELK_PYTHON);
  opts.env["LC_ALL"] = "C.UTF-8";
  const run_result r = box.run({box.root() + "/bytes.py", db}, opts);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const auto hex = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
      out += two;
    }
    return out;
  };
  std::string expected;
  for (const char* name : {"l\xe9", "m", "l\xc3\xa9"})
    expected += hex(dir) + " " + hex(std::string(name) + ".cc") + " " +
                hex(std::string(name) + ".o") + "\n";
  EXPECT_EQ(r.out, expected);
}

TEST(CompileCommands, NoLockFileIsMadeFollowedOrLeft) {
  // A lock file planted as a link, or left behind by an older run of
  // anyone, is no concern: the database locks itself.
  sandbox box;
  box.write_file("a.cc", "int x;\n");
  const std::string db = box.work() + "/cc.json";
  ASSERT_EQ(symlink((box.work() + "/planted").c_str(), (db + ".lock").c_str()),
            0);
  run_result r = box.run({"-c", "a.cc"}, with_database(db));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(box.exists("planted"));
  struct stat info {};
  ASSERT_EQ(lstat((db + ".lock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(summary(box, db).size(), 1u);

  unlink((db + ".lock").c_str());
  box.write_file(db + ".lock", "");
  ASSERT_EQ(chmod((db + ".lock").c_str(), 0), 0);
  r = box.run({"-c", "a.cc", "-o", "b.o"}, with_database(db));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(summary(box, db).size(), 2u);
}

TEST(CompileCommands, DanglingLinkStaysALinkAndItsTargetIsMade) {
  // The usual link from the source tree, made before the first build.
  sandbox box;
  box.write_file("src/a.cc", "int x;\n");
  box.write_file("build/keep", "");
  ASSERT_EQ(symlink("../build/cc.json", (box.work() + "/src/cc.json").c_str()),
            0);
  run_options opts = with_database(box.work() + "/src/cc.json");
  opts.cwd = box.work() + "/src";
  const run_result r = box.run({"-c", "a.cc"}, opts);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  struct stat info {};
  ASSERT_EQ(lstat((box.work() + "/src/cc.json").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(summary(box, box.work() + "/build/cc.json").size(), 1u);
  EXPECT_EQ(box.list_dir(box.work() + "/src"),
            (std::vector<std::string>{"a.cc", "a.o", "cc.json"}));
}

TEST(CompileCommands, RunsKilledAtAnyMomentLeaveACompleteFileAndNoDebris) {
  // Runs killed (SIGKILL) a few milliseconds after they start, at every
  // moment of their work, then every source compiled once more at once:
  // all are there and nothing else is left.
  sandbox box;
  constexpr int count = 40;
  write_numbered_sources(box, count);
  // Another tool's entries of a large project: every update has much to
  // write, should it write the whole file.
  constexpr int others = 20000;
  std::string text = "[";
  for (int i = 0; i < others; ++i)
    text += std::string(i > 0 ? ",\n" : "\n") +
            "{\"directory\": \"/other\", \"arguments\": [\"cc\", \"-O2\", "
            "\"-Wall\", \"-I/some/include/directory\", \"-c\", \"f" +
            std::to_string(i) + ".c\"], \"file\": \"f" + std::to_string(i) +
            ".c\"}";
  text += "\n]\n";
  const std::string db = box.work() + "/cc.json";
  box.write_file(db, text);
  const std::string killed_one_by_one =
      "i=0; while [ $i -lt " + std::to_string(count) +
      " ]; do \"$VELK\" -c s$i.cc & sleep 0.0$((i % 9)); kill -9 $! "
      "2>/dev/null; wait; i=$((i+1)); done";
  const run_result r =
      compile_all_at_once(box, count, with_database(db), killed_one_by_one);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(summary(box, db).size(), static_cast<std::size_t>(count + others));
  EXPECT_EQ(debris(box, box.work()), std::vector<std::string>{});
}

TEST(CompileCommands, DatabaseBehindASymbolicLinkIsUpdatedWhereItLies) {
  sandbox box;
  box.write_file("a.cc", "int x;\n");
  box.write_file("build/cc.json", "[]");
  ASSERT_EQ(symlink("build/cc.json", (box.work() + "/cc.json").c_str()), 0);
  const run_result r =
      box.run({"-c", "a.cc"}, with_database(box.work() + "/cc.json"));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(summary(box, box.work() + "/build/cc.json").size(), 1u);
  EXPECT_EQ(box.read_file("cc.json"), box.read_file("build/cc.json"));
}

TEST(CompileCommands, MakefileProjectRecordsEverySourceOnceAcrossRebuilds) {
  sandbox box;
  write_make_project(box);
  const std::string src = box.work() + "/src";
  const std::string db = src + "/compile_commands.json";
  run_result r =
      run_make(box, {"-j2", "CXX=" + box.driver()}, with_database(db));
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  std::vector<std::string> expected;
  for (const char* name : {"greet", "main", "words"})
    expected.push_back(src + "|" + name + ".cc|" + name + ".o|" + box.driver() +
                       " -O2 -c " + name + ".cc -o " + name + ".o");
  EXPECT_EQ(summary(box, db), expected);

  // A rebuild after a change replaces the entry of the source it compiles.
  box.write_file("src/greet.cc", "#include \"greet.h\"\n"
                                 "const char* greet() { return \"ho\"; }\n");
  box.clear_calls();
  r = run_make(box, {"-j2", "CXX=" + box.driver()}, with_database(db));
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(box.calls().size(), 3u); // tarn1xx and as for greet.cc, the link
  EXPECT_EQ(summary(box, db), expected);
  EXPECT_EQ(debris(box, src), std::vector<std::string>{});
}

TEST(CompileCommands, TwoHundredRunsAtOnceLeaveEveryEntry) {
  sandbox box;
  constexpr int count = 200;
  write_numbered_sources(box, count);
  const std::string db = box.work() + "/cc.json";
  const run_result r = compile_all_at_once(box, count, with_database(db));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = summary(box, db);
  std::set<std::string> files;
  for (const std::string& line : lines)
    files.insert(line.substr(0, line.find('|', box.work().size() + 1)));
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(files.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(debris(box, box.work()), std::vector<std::string>{});
}

TEST(CompileCommands, ReadersAlwaysFindACompleteFileAndNoRunDiesOfThem) {
  // An editor reads the database again and again while 100 runs record
  // into it at once: every read is a complete array, and every run ends
  // well, though the reader's opens signal the run that is writing.
  sandbox box;
  constexpr int count = 100;
  write_numbered_sources(box, count);
  const std::string db = box.work() + "/cc.json";
  box.write_file(db, "[]");
  box.write_file(box.root() + "/reader.py",
                 "import json, os, sys\n"
                 "reads = 0\n"
                 "open(sys.argv[2] + '.ready', 'w').close()\n"
                 "while not os.path.exists(sys.argv[2]):\n"
                 "    try:\n"
                 "        with open(sys.argv[1], encoding='utf-8') as f:\n"
                 "            assert isinstance(json.load(f), list)\n"
                 "        reads += 1\n"
                 "    except FileNotFoundError:\n"
                 "        pass\n"
                 "print('reads', 'some' if reads > 1 else reads)\n");
  run_options opts = with_database(db);
  opts.program = "/bin/sh";
  opts.timeout_seconds = 240;
  opts.env["VELK"] = box.driver();
  opts.env["PYTHON"] = VELK_PYTHON;
  opts.env["ROOT"] = box.root();
  const run_result r = box.run(
      {"-c", "\"$PYTHON\" \"$ROOT/reader.py\" \"$VELK_COMPILE_COMMANDS\" "
             "\"$ROOT/stop\" & reader=$!; "
             "while [ ! -e \"$ROOT/stop.ready\" ]; do sleep 0.01; done; "
             "i=0; runs=; while [ $i -lt " +
                 std::to_string(count) +
                 " ]; do { \"$VELK\" -c s$i.cc || echo \"run $i: $?\" >&2; } "
                 "& runs=\"$runs $!\"; i=$((i+1)); done; "
                 "wait $runs; touch \"$ROOT/stop\"; wait $reader"},
      opts);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "reads some\n");
  EXPECT_EQ(summary(box, db).size(), static_cast<std::size_t>(count));
  EXPECT_EQ(debris(box, box.work()), std::vector<std::string>{});
}

// The entries of a database by absolute source path: the output (absolute)
// and the arguments, sorted (an interceptor may put them in another order).
std::map<std::string, std::string> by_source(sandbox& box,
                                             const std::string& path) {
  std::map<std::string, std::string> found;
  for (const std::string& line : summary(box, path)) {
    const std::vector<std::string> fields = split(line, '|');
    EXPECT_EQ(fields.size(), 4u) << line;
    if (fields.size() != 4)
      continue;
    const auto absolute = [&](const std::string& name) {
      return name.starts_with('/') ? name : fields[0] + "/" + name;
    };
    std::vector<std::string> args;
    std::istringstream words(fields[3]);
    for (std::string word; words >> word;)
      args.push_back(word);
    std::sort(args.begin(), args.end());
    std::string joined = absolute(fields[2]);
    for (const std::string& a : args)
      joined += " " + a;
    found[absolute(fields[1])] = joined;
  }
  return found;
}

TEST(CompileCommands, SameSourcesAndArgumentsAsTheInterceptorFinds) {
  if (std::string(VELK_BEAR).empty())
    GTEST_SKIP() << "bear is not installed";
  sandbox box;
  write_make_project(box);
  const std::string src = box.work() + "/src";
  box.write_file(box.root() + "/bear.conf",
                 "{\"compilation\": {\"compilers_to_recognize\": "
                 "[{\"executable\": \"" +
                     box.driver() + "\"}]}}\n");
  const std::string ours = src + "/ours.json";
  run_options opts = with_database(ours);
  opts.program = VELK_BEAR;
  opts.cwd = src;
  opts.timeout_seconds = 240;
  const run_result r = box.run({"--config", box.root() + "/bear.conf",
                                "--output", src + "/bear.json", "--",
                                make_program(), "-j2", "CXX=" + box.driver()},
                               opts);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  const std::map<std::string, std::string> expected = by_source(box, ours);
  EXPECT_EQ(expected.size(), 3u);
  EXPECT_EQ(by_source(box, src + "/bear.json"), expected);
}

} // namespace
} // namespace velk::test
