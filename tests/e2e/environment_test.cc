// End-to-end cases of what the tools are given on real runs: the
// environment the driver exports, the names of dumps and saved temporaries,
// the libraries the C++ driver adds, and which inputs reach the link.
#include "tests/e2e/harness.h"
#include "tests/lib/configured.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velk::test {
namespace {

// The names of the variables -v showed, in order.
std::vector<std::string> shown_variables(const std::string& err) {
  std::vector<std::string> names;
  for (const std::string& line : lines_of(err)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0)
      continue;
    const std::string name = line.substr(0, eq);
    if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
        std::string::npos)
      names.push_back(name);
  }
  return names;
}

TEST(Environment, ExportedInOrderAndShownByVerbose) {
  sandbox box;
  box.write_file("a.cc", "\n");
  run_options opts;
  opts.env["MAKEFLAGS"] = " -j2 --jobserver-auth=98,99";
  run_result r =
      box.run({"-v", "-Wa,--it's", "-DQ=it's", "a.cc", "-o", "prog"}, opts);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.programs(),
            (std::vector<std::string>{"tarn1xx", "as", "sheaf2"}));
  const std::vector<std::string> expected = {
      "VELK_EXEC_PREFIX", "SHEAF_AS_OPTIONS", "SHEAF_VELK", "SHEAF_LOOMER",
      "SHEAF_VELK_OPTIONS", "SHEAF_VELK_OPTIONS", "MAKEFLAGS", "COMPILER_PATH",
      "LIBRARY_PATH", "SHEAF_VELK_OPTIONS",
      // Refreshed once more at the end of the link spec.
      "SHEAF_VELK_OPTIONS"};
  EXPECT_EQ(shown_variables(r.err), expected) << r.err;

  const tool_call& compile = r.calls[0];
  const tool_call& link = r.calls[2];
  // The assembler argument as it is; the definition's quote escaped for a
  // shell-style reader.
  EXPECT_EQ(compile.env.at("SHEAF_AS_OPTIONS"), "'--it's'");
  EXPECT_TRUE(compile.env.at("SHEAF_VELK_OPTIONS")
                  .starts_with("'-v' '-D' 'Q=it'\\''s' '-o' 'prog' "))
      << compile.env.at("SHEAF_VELK_OPTIONS");
  EXPECT_EQ(compile.env.at("SHEAF_VELK"), box.driver());
  EXPECT_EQ(compile.env.at("VELK_EXEC_PREFIX"),
            box.prefix() + "/bin/../lib/velk/");
  EXPECT_EQ(compile.env.at("SHEAF_LOOMER"),
            box.prefix() + "/bin/../libexec/velk/" + configured::machine +
                "/loomer");
  // The jobserver and the search lists only for the link; the compiler
  // sees MAKEFLAGS as the driver got it.
  EXPECT_EQ(compile.env.at("MAKEFLAGS"), " -j2 --jobserver-auth=98,99");
  EXPECT_EQ(compile.env.count("COMPILER_PATH"), 0u);
  EXPECT_EQ(compile.env.count("LIBRARY_PATH"), 0u);
  EXPECT_EQ(link.env.at("MAKEFLAGS"), " -j2 ");
  EXPECT_TRUE(link.env.at("COMPILER_PATH").starts_with(box.prefix() + "/bin/"))
      << link.env.at("COMPILER_PATH");
  EXPECT_TRUE(link.env.at("LIBRARY_PATH").starts_with(box.prefix() + "/bin/"))
      << link.env.at("LIBRARY_PATH");
  EXPECT_EQ(compile.env.count("SOURCE_DATE_EPOCH"), 0u);
}

// No loomer after -c; a loomer under a directory with a blank is named with
// the blank escaped.
TEST(Environment, Loomer) {
  sandbox box;
  box.write_file("a.cc", "\n");
  run_result r = box.run({"-c", "a.cc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.calls.at(0).env.count("SHEAF_LOOMER"), 0u);

  const std::string dir = box.work() + "/my tools %d";
  box.write_file(dir + "/loomer", "");
  ASSERT_EQ(chmod((dir + "/loomer").c_str(), 0755), 0);
  box.clear_calls();
  r = box.run({"-B", dir + "/", "a.cc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.calls.at(0).env.at("SHEAF_LOOMER"),
            box.work() + "/my\\ tools\\ %d/loomer");
  // The link gets the exact path, and nothing in it marks the file for
  // deletion.
  EXPECT_NE(
      r.calls.back().joined_args().find(" -plugin-opt=" + dir + "/loomer "),
      std::string::npos)
      << r.calls.back().joined_args();
  EXPECT_TRUE(box.exists(dir + "/loomer"));
}

// A variable too large for the environment names a file that holds its
// value, in its own format; the build runs, and the file is gone after it.
TEST(Environment, LargeValuesReachTheToolsThroughFiles) {
  sandbox box;
  box.write_file("a.cc", "\n");
  // 8,000 definitions in an @file: about 180 KiB of arguments, and more in
  // SHEAF_VELK_OPTIONS.
  std::string defines, quoted;
  for (int i = 0; i < 8000; ++i) {
    const std::string d =
        "MACRO_NUMBER_" + std::to_string(i) + "=" + std::to_string(i);
    defines += "-D" + d + "\n";
    quoted += "'-D' '" + d + "' ";
  }
  box.write_file("defines", defines);
  run_result r = box.run({"@defines", "a.cc", "-o", "prog"});
  ASSERT_EQ(r.exit_status, 0) << r.err.substr(0, 1000);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.programs(),
            (std::vector<std::string>{"tarn1xx", "as", "sheaf2"}));
  for (const tool_call& call : r.calls) {
    SCOPED_TRACE(call.program);
    const std::string& options = call.env.at("SHEAF_VELK_OPTIONS");
    EXPECT_TRUE(options.starts_with(quoted)) << options.substr(0, 200);
    const std::string& file = call.env.at("SHEAF_VELK_OPTIONS@");
    EXPECT_TRUE(file.starts_with(box.tmp()) && file.ends_with(".velk-env"))
        << file;
  }
  std::size_t defined = 0;
  for (const std::string& arg : r.calls[0].args)
    defined += arg.starts_with("MACRO_NUMBER_");
  EXPECT_EQ(defined, 8000u);
  EXPECT_TRUE(box.exists("prog"));
  EXPECT_TRUE(box.list_dir(box.tmp()).empty());

  // 2,500 -B directories make COMPILER_PATH and LIBRARY_PATH large, 4,000
  // assembler options SHEAF_AS_OPTIONS.
  std::string options, as_options;
  std::vector<std::string> dirs;
  ASSERT_EQ(mkdir((box.work() + "/prefixes").c_str(), 0755), 0);
  for (int i = 0; i < 2500; ++i) {
    dirs.push_back(box.work() + "/prefixes/directory-number-" +
                   std::to_string(i) + "/");
    ASSERT_EQ(mkdir(dirs.back().c_str(), 0755), 0);
    options += "-B" + dirs.back() + "\n";
  }
  for (int i = 0; i < 4000; ++i) {
    options += "-Wa,--defsym,SYMBOL_NUMBER_" + std::to_string(i) + "=1\n";
    as_options += std::string(i == 0 ? "" : " ") +
                  "'--defsym' 'SYMBOL_NUMBER_" + std::to_string(i) + "=1'";
  }
  box.write_file("options", options);
  box.clear_calls();
  r = box.run({"@options", "a.cc", "-o", "prog"});
  ASSERT_EQ(r.exit_status, 0) << r.err.substr(0, 1000);
  ASSERT_EQ(r.programs(),
            (std::vector<std::string>{"tarn1xx", "as", "sheaf2"}));
  EXPECT_EQ(r.calls[1].env.at("SHEAF_AS_OPTIONS"), as_options);
  EXPECT_EQ(r.calls[1].env.count("SHEAF_AS_OPTIONS@"), 1u);
  const tool_call& link = r.calls[2];
  for (const char* variable : {"COMPILER_PATH", "LIBRARY_PATH"}) {
    SCOPED_TRACE(variable);
    std::vector<std::string> listed = split(link.env.at(variable), ':');
    ASSERT_GT(listed.size(), dirs.size());
    listed.resize(dirs.size());
    EXPECT_EQ(listed, dirs);
    EXPECT_EQ(link.env.count(std::string(variable) + "@"), 1u);
  }
  EXPECT_TRUE(box.list_dir(box.tmp()).empty());

  // velk++ started by a tool with such a variable reads it the same way.
  box.write_file("tools/myprog", "");
  ASSERT_EQ(chmod((box.work() + "/tools/myprog").c_str(), 0755), 0);
  box.write_file("ccAbc123.velk-env", box.work() + "/tools");
  run_options opts;
  opts.env["COMPILER_PATH"] = "@" + box.work() + "/ccAbc123.velk-env";
  r = box.run({"-print-prog-name=myprog"}, opts);
  EXPECT_EQ(r.out, box.work() + "/tools/myprog\n");
}

// A value beginning with "@" names a file only when velk++ made it for the
// run that started this one: the user's own COMPILER_PATH=@x is the
// directory "@x" as it always was.  Even a name of velk's form is read only
// when it is a regular file of reasonable size: a FIFO is never waited on,
// a device never read.
TEST(Environment, OnlyFilesVelkMadeAreReadForExportedValues) {
  sandbox box;
  box.write_file("tools/myprog", "");
  ASSERT_EQ(chmod((box.work() + "/tools/myprog").c_str(), 0755), 0);
  const std::string w = box.work() + "/";
  const std::string found = w + "tools/myprog\n", not_found = "myprog\n";
  box.write_file("list", w + "tools");
  box.write_file("ccRegul1.velk-env", w + "tools");
  // A temporary directory whose name is not UTF-8.
  ASSERT_EQ(mkdir((w + "d\351").c_str(), 0755), 0);
  box.write_file("d\351/cc\351\351\351\351\351\351.velk-env", w + "tools");
  ASSERT_EQ(mkfifo((w + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((w + "ccFifo01.velk-env").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (w + "ccZero01.velk-env").c_str()), 0);
  ASSERT_EQ(symlink("ccRegul1.velk-env", (w + "ccLink01.velk-env").c_str()), 0);
  // Beyond the bound: a sparse file that begins with the directory.
  box.write_file("ccLarge1.velk-env", w + "tools:");
  ASSERT_EQ(truncate((w + "ccLarge1.velk-env").c_str(), 65 * 1024 * 1024), 0);
  const struct {
    std::string value;
    std::string out;
  } rows[] = {
      {"@" + w + "list", not_found},
      {"@list", not_found},
      {"@/dev/zero", not_found},
      {"@" + w + "fifo", not_found},
      {"@" + w + "ccRegul1.velk-env", found},
      {"@" + w + "ccLink01.velk-env", found},
      {"@" + w + "d\351/cc\351\351\351\351\351\351.velk-env", found},
      {"@ccRegul1.velk-env", not_found}, // not absolute
      {"@" + w + "ccFifo01.velk-env", not_found},
      {"@" + w + "ccZero01.velk-env", not_found},
      {"@" + w + "ccLarge1.velk-env", not_found},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    run_result r =
        box.run({"-print-prog-name=myprog"},
                {.env = {{"COMPILER_PATH", row.value}}, .timeout_seconds = 10});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, row.out);
    EXPECT_LT(r.peak_memory_kib, 40 * 1024);
  }

  // LIBRARY_PATH the same: the user's "@list" stays one directory, and no
  // line of the file (with its newline) becomes one.
  box.write_file("list", "/from-the-file\n");
  run_result r =
      box.run({"-print-search-dirs"}, {.env = {{"LIBRARY_PATH", "@list"}}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find(":@list/"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("from-the-file"), std::string::npos) << r.out;
}

// -fcompare-debug fixes the build time for both compilations, without
// replacing a time the user set, and -v does not show it.
TEST(Environment, SourceDateEpoch) {
  sandbox box;
  box.write_file("a.cc", "\n");
  run_result r = box.run({"-v", "-fcompare-debug", "-c", "a.cc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.calls.size(), 3u);
  const std::string epoch = r.calls[0].env.at("SOURCE_DATE_EPOCH");
  EXPECT_FALSE(epoch.empty());
  EXPECT_EQ(r.calls[2].env.at("SOURCE_DATE_EPOCH"), epoch);
  EXPECT_EQ(r.err.find("SOURCE_DATE_EPOCH"), std::string::npos);
  box.clear_calls();
  run_options opts;
  opts.env["SOURCE_DATE_EPOCH"] = "12345";
  r = box.run({"-fcompare-debug", "-c", "a.cc"}, opts);
  EXPECT_EQ(r.calls.at(0).env.at("SOURCE_DATE_EPOCH"), "12345");
}

// The names the compilations and the link are given for their dumps.
TEST(Environment, DumpNames) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> compile; // words of the first compilation
    std::string dump_dir;             // end of the last tool's switches
  } cases[] = {
      {{"foo.cc", "bar.cc"},
       {"-dumpdir", "a-", "-dumpbase", "foo.cc"},
       "'-dumpdir' 'a.'"},
      {{"foo.cc", "-o", "foo"}, {"-dumpbase", "foo.cc"}, "'-dumpdir' 'foo.'"},
      {{"foo.cc", "-o", "out/prog.exe"},
       {"-dumpdir", "out/prog-", "-dumpbase", "foo.cc"},
       "'-dumpdir' 'out/prog.'"},
      {{"-dumpdir", "d/", "foo.cc", "bar.cc"},
       {"-dumpdir", "d/", "-dumpbase", "foo.cc"},
       "'-dumpdir' 'd/'"},
      {{"-c", "foo.cc", "-o", "out/foo.o"},
       {"-dumpdir", "out/", "-dumpbase", "foo.cc"},
       "'-dumpdir' 'out/'"},
      {{"-c", "foo.cc", "bar.cc", "-dumpbase", "x"},
       {"-dumpdir", "x-", "-dumpbase", "foo.cc"},
       "'-dumpdir' 'x-'"},
      {{"-c", "foo.cc"}, {"-dumpbase", "foo.cc"}, "'-mabi=lp64'"},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("foo.cc", "\n");
    box.write_file("bar.cc", "\n");
    box.write_file("out/.keep");
    box.write_file("d/.keep");
    run_result r = box.run(c.args);
    std::string line;
    for (const std::string& arg : c.args)
      line += " " + arg;
    ASSERT_EQ(r.exit_status, 0) << line << "\n" << r.err;
    const std::string compile = " " + r.calls.at(0).joined_args() + " ";
    std::string words;
    for (const std::string& word : c.compile)
      words += " " + word;
    EXPECT_NE(compile.find(words + " "), std::string::npos) << line << "\n"
                                                            << compile;
    const std::string& options = r.calls.back().env.at("SHEAF_VELK_OPTIONS");
    EXPECT_TRUE(options.ends_with(c.dump_dir)) << line << "\n" << options;
  }
}

// Where -save-temps keeps the intermediate files.
TEST(Environment, SaveTempsLocations) {
  using names = std::vector<std::string>;
  struct {
    std::vector<std::string> args;
    names work, out;
  } cases[] = {
      {{"-save-temps", "-c", "foo.cc", "-o", "out/foo.o"},
       {"bar.cc", "foo.cc", "out"},
       {"foo.ii", "foo.o", "foo.s"}},
      {{"-save-temps=obj", "-c", "foo.cc", "-o", "out/foo.o"},
       {"bar.cc", "foo.cc", "out"},
       {"foo.ii", "foo.o", "foo.s"}},
      {{"-save-temps=cwd", "-c", "foo.cc", "-o", "out/foo.o"},
       {"bar.cc", "foo.cc", "foo.ii", "foo.s", "out"},
       {"foo.o"}},
      {{"-save-temps", "foo.cc", "bar.cc"},
       {"a-bar.ii", "a-bar.o", "a-bar.s", "a-foo.ii", "a-foo.o", "a-foo.s",
        "bar.cc", "foo.cc", "out"},
       {}},
      {{"-save-temps=obj", "foo.cc", "-o", "out/prog"},
       {"bar.cc", "foo.cc", "out"},
       {"prog", "prog-foo.ii", "prog-foo.o", "prog-foo.s"}},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("foo.cc", "\n");
    box.write_file("out/.keep");
    box.write_file("bar.cc", "\n");
    ASSERT_EQ(unlink((box.work() + "/out/.keep").c_str()), 0);
    run_result r = box.run(c.args);
    std::string line;
    for (const std::string& arg : c.args)
      line += " " + arg;
    EXPECT_EQ(r.exit_status, 0) << line << "\n" << r.err;
    EXPECT_EQ(box.list_dir(box.work()), c.work) << line;
    EXPECT_EQ(box.list_dir("out"), c.out) << line;
    EXPECT_TRUE(box.list_dir(box.tmp()).empty()) << line;
  }
}

// The libraries the C++ driver adds, where they go on the link line.
TEST(Environment, CxxLibrariesOnTheLinkLine) {
  struct {
    std::vector<std::string> args;
    std::string present; // consecutive words of the link
    std::vector<std::string> absent;
  } cases[] = {
      {{"d.o"}, "d.o -lvelkcxx -lm -lvelk_s", {}},
      {{"d.o", "-lm"}, "d.o -lvelkcxx -lm -lvelk_s", {}},
      {{"-static-libvelkcxx", "d.o"},
       "d.o -Bstatic -lvelkcxx -Bdynamic -lm",
       {"-static-libvelkcxx"}},
      {{"-static", "-static-libvelkcxx", "d.o"},
       "d.o -lvelkcxx -lm",
       {"-Bdynamic"}},
      {{"-pg", "d.o"}, "-lvelkcxx -lm_p", {"-lm"}},
      {{"-nostdlib++", "d.o"},
       "d.o -lvelk_s",
       {"-lvelkcxx", "-lm", "-nostdlib++"}},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("d.o", "");
    run_result r = box.run(c.args);
    std::string line;
    for (const std::string& arg : c.args)
      line += " " + arg;
    ASSERT_EQ(r.programs(), std::vector<std::string>{"sheaf2"}) << line << "\n"
                                                                << r.err;
    const std::string link = " " + r.calls[0].joined_args() + " ";
    EXPECT_NE(link.find(" " + c.present + " "), std::string::npos)
        << line << "\n"
        << link;
    for (const std::string& word : c.absent)
      EXPECT_EQ(link.find(" " + word + " "), std::string::npos)
          << line << ": " << word << "\n"
          << link;
  }
}

// Inputs of unknown suffixes go to the link as they are; a failing input
// does not stop the next one, but nothing is linked.
TEST(Environment, InputsReachingTheLink) {
  sandbox box;
  box.write_file("a.cc", "\n");
  box.write_file("b.cc", "\n");
  box.write_file("data.xyz", "\n");
  run_result r = box.run({"a.cc", "data.xyz", "-o", "prog"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.programs(),
            (std::vector<std::string>{"tarn1xx", "as", "sheaf2"}));
  const std::vector<std::string>& link = r.calls[2].args;
  const std::string object = r.calls[1].args.at(r.calls[1].args.size() - 2);
  std::size_t o = 0, x = 0;
  for (std::size_t i = 0; i < link.size(); ++i) {
    if (link[i] == object)
      o = i;
    if (link[i] == "data.xyz")
      x = i;
  }
  EXPECT_TRUE(o > 0 && x == o + 1) << r.calls[2].joined_args();

  box.clear_calls();
  ASSERT_EQ(unlink((box.work() + "/prog").c_str()), 0);
  tool_behaviour fails;
  fails.exit_status = 1;
  fails.unless_arg = "b.cc";
  box.set_behaviour("tarn1xx", fails);
  r = box.run({"a.cc", "b.cc", "-o", "prog"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.programs(),
            (std::vector<std::string>{"tarn1xx", "tarn1xx", "as"}));
  EXPECT_EQ(box.list_dir(box.work()),
            (std::vector<std::string>{"a.cc", "b.cc", "data.xyz"}));
  EXPECT_TRUE(box.list_dir(box.tmp()).empty());
}

// Help from the tools runs no link; without the plug-in a missing
// libweft.so does not matter.
TEST(Environment, LinkOrNot) {
  sandbox box;
  box.write_file("d.o", "");
  run_result r = box.run({"--help=optimizers", "d.o"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(r.calls.empty()) << r.programs().front();
  r = box.run({"--help=optimizers"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.programs(), (std::vector<std::string>{"tarn1", "as"}));
  EXPECT_NE(r.calls[0].joined_args().find(" --help=optimizers "),
            std::string::npos)
      << r.calls[0].joined_args();
  box.clear_calls();
  ASSERT_EQ(unlink((box.exec_dir() + "/libweft.so").c_str()), 0);
  r = box.run({"-fno-use-linker-plugin", "d.o"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.programs(), std::vector<std::string>{"sheaf2"});
  r = box.run({"d.o"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "velk++: fatal error: '-fuse-linker-plugin', but "
                   "libweft.so not found\ncompilation terminated.\n");
}

} // namespace
} // namespace velk::test
