// End-to-end cases of the informational queries: what velk++ reports about
// itself, exact to the byte, since build tools parse these answers.
#include "tests/e2e/harness.h"
#include "tests/lib/configured.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velk::test {
namespace {

// The machine name with a trailing slash, so that appending it to a directory such as "/lib/velk/"
// yields that directory's machine-specific subdirectory, itself ending in a slash.
const std::string machine = configured::machine + "/";
const std::string& target = configured::target;

// What -v writes to standard error once without_echo has dropped the environment and specs lines;
// it must match byte for byte, including the space before the final newline of the version line.
const std::string banner =
    "Target: " + target + "\n" +
    "Configured with: /usr/src/velk/configure --prefix=" + configured::prefix +
    " --target=" + target + " --enable-languages=c,c++ " +
    "--with-system-zlib --disable-nls\n"
    "Thread model: posix\n"
    "Supported LTO compression algorithms: zlib\n"
    "velk version " +
    configured::version + " 20240521 (release) [brae13 build 1] (VELK) \n";

// The exact standard output of --version; it ends with an empty line, and with -v another newline
// follows before anything else (see the --version -v case).
const std::string version_text =
    "velk++ (VELK) " + configured::version +
    " 20240521 (release) [brae13 build 1]\n"
    "Copyright (C) 2024 The Velk Project.\n"
    "This is free software; see the source for copying conditions.  There is "
    "NO\nwarranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR "
    "PURPOSE.\n\n";

// Builds the expected --help text for a driver invoked as velk++; the two forms differ only in the
// hint line, which -v leaves out because the subprocesses' help follows it.
std::string help_text(bool verbose) {
  std::string text = "Usage: velk++ [options] file...\n"
                     "Options:\n"
                     "  -pass-exit-codes         Exit with highest error code "
                     "from a phase.\n"
                     "  --help                   Display this information.\n"
                     "  --target-help            Display target specific "
                     "command line options (including assembler and linker "
                     "options).\n"
                     "  --help={common|optimizers|params|target|warnings|[^]{"
                     "joined|separate|undocumented}}[,...].\n"
                     "                           Display specific types of "
                     "command line options.\n";
  // Without -v, the help suggests -v --help to see the subprocesses' options.
  if (!verbose)
    text += "  (Use '-v --help' to display command line options of "
            "sub-processes).\n";
  // Everything from --version on is identical in both forms, including the closing paragraph that
  // names velk++.
  text +=
      "  --version                Display compiler version information.\n"
      "  -dumpspecs               Display all of the built in spec strings.\n"
      "  -dumpversion             Display the version of the compiler.\n"
      "  -dumpmachine             Display the compiler's target processor.\n"
      "  -foffload=<targets>      Specify offloading targets.\n"
      "  -print-search-dirs       Display the directories in the compiler's "
      "search path.\n"
      "  -print-libvelk-file-name  Display the name of the compiler's "
      "companion library.\n"
      "  -print-file-name=<lib>   Display the full path to library <lib>.\n"
      "  -print-prog-name=<prog>  Display the full path to compiler component "
      "<prog>.\n"
      "  -print-multiarch         Display the target's normalized ZEB "
      "triplet, used as\n"
      "                           a component in the library path.\n"
      "  -print-multi-directory   Display the root directory for versions of "
      "libvelk.\n"
      "  -print-multi-lib         Display the mapping between command line "
      "options and\n"
      "                           multiple library search directories.\n"
      "  -print-multi-os-directory Display the relative path to OS "
      "libraries.\n"
      "  -print-sysroot           Display the target libraries directory.\n"
      "  -print-sysroot-headers-suffix Display the sysroot suffix used to "
      "find headers.\n"
      "  -Wa,<options>            Pass comma-separated <options> on to the "
      "assembler.\n"
      "  -Wp,<options>            Pass comma-separated <options> on to the "
      "preprocessor.\n"
      "  -Wl,<options>            Pass comma-separated <options> on to the "
      "linker.\n"
      "  -Xassembler <arg>        Pass <arg> on to the assembler.\n"
      "  -Xpreprocessor <arg>     Pass <arg> on to the preprocessor.\n"
      "  -Xlinker <arg>           Pass <arg> on to the linker.\n"
      "  -save-temps              Do not delete intermediate files.\n"
      "  -save-temps=<arg>        Do not delete intermediate files.\n"
      "  -no-canonical-prefixes   Do not canonicalize paths when building "
      "relative\n"
      "                           prefixes to other velk components.\n"
      "  -pipe                    Use pipes rather than intermediate files.\n"
      "  -time                    Time the execution of each subprocess.\n"
      "  -specs=<file>            Override built-in specs with the contents "
      "of <file>.\n"
      "  -std=<standard>          Assume that the input sources are for "
      "<standard>.\n"
      "  --sysroot=<directory>    Use <directory> as the root directory for "
      "headers\n"
      "                           and libraries.\n"
      "  -B <directory>           Add <directory> to the compiler's search "
      "paths.\n"
      "  -v                       Display the programs invoked by the "
      "compiler.\n"
      "  -###                     Like -v but options quoted and commands not "
      "executed.\n"
      "  -E                       Preprocess only; do not compile, assemble "
      "or link.\n"
      "  -S                       Compile only; do not assemble or link.\n"
      "  -c                       Compile and assemble, but do not link.\n"
      "  -o <file>                Place the output into <file>.\n"
      "  -pie                     Create a dynamically linked position "
      "independent\n"
      "                           executable.\n"
      "  -shared                  Create a shared library.\n"
      "  -x <language>            Specify the language of the following "
      "input files.\n"
      "                           Permissible languages include: c c++ "
      "assembler none\n"
      "                           'none' means revert to the default "
      "behavior of\n"
      "                           guessing the language based on the file's "
      "extension.\n"
      "\nOptions starting with -g, -f, -m, -O, -W, or --param are "
      "automatically\n passed on to the various sub-processes invoked by "
      "velk++.  In order to pass\n other options on to these processes the "
      "-W<letter> options must be used.\n";
  return text;
}

// Standard error without the lines -v prints about the environment and
// the specs.
std::string without_echo(const std::string& err) {
  // Lines are filtered by prefix, so any new exported variable named SHEAF_... is dropped without
  // changing this function.
  std::string kept;
  // Every kept line keeps its order and is re-ended with a newline, so the result compares
  // directly with banner.
  for (const std::string& line : lines_of(err))
    if (!line.starts_with("SHEAF_") && !line.starts_with("VELK_EXEC_PREFIX=") &&
        line != "Using built-in specs.")
      kept += line + "\n";
  return kept;
}

// --version writes only standard output and starts no tool; -v or -### without inputs writes only
// the banner to standard error and also starts no tool.
TEST(Queries, VersionAndBanner) {
  sandbox box;
  run_result r = box.run({"--version"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, version_text);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.calls.empty());

  // -v alone: the banner, and nothing to compile.
  r = box.run({"-v"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(without_echo(r.err), banner);
  EXPECT_TRUE(r.calls.empty());
  // -### without inputs too; options that reach no command change nothing.
  r = box.run({"-###", "-O2"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(without_echo(r.err), banner);

  // -v with an input: the banner, then the compilation.
  box.write_file("a.c", "int x;\n");
  // With -c, the C input is compiled and assembled, so the run starts tarn1xx and as and no
  // linker.
  r = box.run({"-v", "-c", "a.c"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(without_echo(r.err).starts_with(banner)) << r.err;
  EXPECT_EQ(r.programs(), (std::vector<std::string>{"tarn1xx", "as"}));

  // --version -v: the version, an empty line, the banner, and the
  // subprocesses asked for their versions.
  r = box.run({"--version", "-v"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(version_text + "\n")) << r.out;
  EXPECT_TRUE(without_echo(r.err).starts_with(banner)) << r.err;
  ASSERT_FALSE(r.calls.empty());
  // joined_args is searched for a substring, so this only checks that "--version" appears
  // somewhere in the last tool's arguments.
  EXPECT_NE(r.calls.back().joined_args().find("--version"), std::string::npos);
}

TEST(Queries, HelpText) {
  sandbox box;
  // Ends without the final ".", since plain --help ends with ".\n" but -v --help ends with just
  // "\n".
  const std::string bug_lines =
      "\nFor bug reporting instructions, please see:\n"
      "<https://velk.example.org/bugs>";
  run_result r = box.run({"--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, help_text(false) + bug_lines + ".\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.calls.empty());

  // The help acts before the version.
  r = box.run({"--help", "--version"});
  EXPECT_EQ(r.out, help_text(false) + bug_lines + ".\n");

  // -v --help: the help without the hint, the subprocesses' help on a
  // dummy input, then where to report bugs.
  r = box.run({"-v", "--help"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(help_text(true) + "\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with(bug_lines + "\n")) << r.out;
  EXPECT_TRUE(without_echo(r.err).starts_with(banner)) << r.err;
  ASSERT_EQ(r.programs(), (std::vector<std::string>{"tarn1", "as", "sheaf2"}));
  for (const tool_call& call : r.calls)
    EXPECT_NE(call.joined_args().find("--help"), std::string::npos)
        << call.program;

  // The program name is the one invoked.
  r = box.run({"--help"}, {.argv0 = "/x/aarch64-velk++"});
  EXPECT_TRUE(r.out.starts_with("Usage: aarch64-velk++ [options] file...\n"));
  EXPECT_NE(r.out.find("invoked by aarch64-velk++.  In order"),
            std::string::npos);
}

TEST(Queries, SearchDirectories) {
  sandbox box;
  // The driver builds paths from its own bin directory without normalising them, so every expected
  // path starts at prefix/bin/.. rather than at the prefix.
  const std::string p = box.prefix() + "/bin/..";
  const std::string m = machine, t = target;
  // The install directory; it ends in a slash, so exec + "../../../../" climbs from
  // prefix/lib/velk/<machine>/ back up to the prefix.
  const std::string exec = p + "/lib/velk/" + m;
  // For each base directory, the machine-specific form comes before the generic one: libexec, then
  // the target's bin directory.
  const std::string programs = "programs: =" + p + "/libexec/velk/" + m + ":" +
                               p + "/libexec/velk/:" + exec + "../../../../" +
                               t + "/bin/" + m + ":" + exec + "../../../../" +
                               t + "/bin/\n";
  // Order: the install directory, lib/velk/, the target's lib directory, prefix/lib, then /lib and
  // /usr/lib, each machine-specific before generic.
  const std::string libraries =
      "libraries: =" + exec + ":" + p + "/lib/velk/:" + exec + "../../../../" +
      t + "/lib/" + m + ":" + exec + "../../../../" + t + "/lib/:" + exec +
      "../../../" + m + ":" + exec + "../../../:/lib/" + m +
      ":/lib/:/usr/lib/" + m + ":/usr/lib/\n";
  run_result r = box.run({"-print-search-dirs"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "install: " + exec + "\n" + programs + libraries);
  EXPECT_EQ(r.err, "");

  // Later queries are not answered; an unknown option is reported and the
  // status stays 0.
  r = box.run({"-fno-such-thing", "-print-search-dirs", "-print-file-name=x",
               "-print-multi-lib"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "install: " + exec + "\n" + programs + libraries);
  EXPECT_TRUE(r.err.starts_with(
      "velk++: error: unrecognized command-line option '-fno-such-thing'"))
      << r.err;

  // Immediate options act first.
  r = box.run({"-dumpmachine", "-print-search-dirs"});
  EXPECT_EQ(r.out, t + "\n");

  // -B directories come first in both lists; COMPILER_PATH after the
  // install's own program directories, LIBRARY_PATH after its library
  // directories.
  const std::string b = box.work() + "/b/";
  // Each COMPILER_PATH entry expands to two directories, e.g. "/cp1" to "/cp1/<machine>/" then
  // "/cp1/"; LIBRARY_PATH entries do the same in the library list.
  r = box.run(
      {"-B", b, "-print-search-dirs"},
      {.env = {{"COMPILER_PATH", "/cp1:/cp2"}, {"LIBRARY_PATH", "/lp"}}});
  std::vector<std::string> lines = split(r.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1], "programs: =" + b + m + ":" + b + ":" + p +
                          "/libexec/velk/" + m + ":" + p +
                          "/libexec/velk/:/cp1/" + m + ":/cp1/:/cp2/" + m +
                          ":/cp2/:" + exec + "../../../../" + t + "/bin/" + m +
                          ":" + exec + "../../../../" + t + "/bin/");
  // Only the head of the library list is checked; the directories after LIBRARY_PATH's are the
  // ordinary ones shown above.
  EXPECT_TRUE(lines[2].starts_with("libraries: =" + b + m + ":" + b + ":" +
                                   exec + ":" + p + "/lib/velk/:/lp/" + m +
                                   ":/lp/:"))
      << lines[2];

  // An install that was not relocated: the configured directories.
  r = box.run({"-print-search-dirs"},
              {.env = {{"PATH", "/nonexistent"}}, .argv0 = "velk++"});
  lines = split(r.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const std::string& prefix = configured::prefix;
  EXPECT_EQ(lines[0], "install: " + prefix + "/lib/velk/" + m);
  EXPECT_TRUE(
      lines[1].starts_with("programs: =" + prefix + "/libexec/velk/" + m))
      << lines[1];
  EXPECT_TRUE(lines[2].starts_with("libraries: =" + prefix + "/lib/velk/" + m))
      << lines[2];
}

TEST(Queries, FileAndProgramNames) {
  sandbox box;
  const std::string exec_lib = box.prefix() + "/bin/../lib/velk/" + machine;
  // These two files are written so that the lookups below find them in the install directory.
  box.write_file(box.prefix() + "/lib/velk/" + machine + "libvelkcxx.so", "");
  box.write_file(box.prefix() + "/lib/velk/" + machine + "libvelk.a", "");
  // A name that is found comes back as a full path; a name found nowhere comes back unchanged, as
  // libnone.so and tarn9 show.
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-print-file-name=libvelkcxx.so"}, exec_lib + "libvelkcxx.so\n"},
      {{"-print-file-name=crt1.o"}, exec_lib + "crt1.o\n"},
      {{"-print-file-name=libnone.so"}, "libnone.so\n"},
      {{"-print-libvelk-file-name"}, exec_lib + "libvelk.a\n"},
      {{"-print-prog-name=tarn1xx"},
       box.prefix() + "/bin/../libexec/velk/" + machine + "tarn1xx\n"},
      {{"-print-prog-name=tarn9"}, "tarn9\n"},
      // A -fuse-ld= linker that is not installed: its name with the suffix.
      {{"-fuse-ld=mold", "-print-prog-name=ld"}, "ld.mold\n"},
      {{"-print-multi-lib"}, ".;\n"},
      {{"-print-multi-directory"}, ".\n"},
      {{"-print-multi-os-directory"}, ".\n"},
      {{"-print-multiarch"}, "\n"},
      {{"-print-sysroot"}, ""},
      {{"--sysroot=/sr", "-print-sysroot"}, "/sr\n"},
  };
  // The last argument labels a failure, since it is the query being asked.
  for (const auto& c : cases) {
    run_result r = box.run(c.args);
    EXPECT_EQ(r.exit_status, 0) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, "") << c.args.back();
  }
  // `as` is the configured assembler when it is executable, else the one
  // in the install.
  run_result r = box.run({"-print-prog-name=as"});
  // Any of three places is accepted, because the answer depends on what is installed on the host.
  EXPECT_TRUE(r.out == "/usr/local/bin/as\n" ||
              r.out == box.tool_dir() + "/as\n" ||
              r.out.ends_with("/" + target + "/bin/as\n"))
      << r.out;

  // This query fails with a fatal error and status 1 because no sysroot headers suffix is
  // configured.
  r = box.run({"-print-sysroot-headers-suffix"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velk++: fatal error: not configured with sysroot headers "
                   "suffix\ncompilation terminated.\n");
}

// Each query is run through /bin/sh so that its standard output can be pointed at /dev/full, where
// every write fails with ENOSPC.
TEST(Queries, WriteErrorOnStandardOutput) {
  sandbox box;
  for (const char* query :
       {"-print-multi-lib", "-print-search-dirs", "--version", "--help"}) {
    // The driver's path is passed as $0 to the sh -c script, and exec makes the driver's exit
    // status the shell's.
    run_result r =
        box.run({"-c", "exec \"$0\" " + std::string(query) + " >/dev/full",
                 box.driver()},
                {.program = "/bin/sh"});
    EXPECT_EQ(r.exit_status, 1) << query;
    EXPECT_EQ(r.err, "velk++: error: cannot write to standard output: No "
                     "space left on device\n")
        << query;
  }
}

// The listing of -### and -v on standard error is an answer too: when it
// cannot be written the run fails, whatever else it did.  A run that lists
// nothing is not concerned.
TEST(Queries, WriteErrorOnTheListing) {
  // Each row is run through /bin/sh with standard error redirected; a closed descriptor (2>&-)
  // counts as a write failure just as /dev/full does.
  sandbox box;
  box.write_file("a.cc", "int x;\n");
  const struct {
    const char* args;
    const char* redirection;
    // 1 when the listing (or the banner of a bare -v) cannot be written; 0 when nothing is listed
    // or the writes succeed, as with /dev/null.
    int status;
  } rows[] = {
      {"-### -c a.cc", "2>/dev/full", 1}, {"-### -c a.cc", "2>&-", 1},
      {"-v -c a.cc", "2>/dev/full", 1},   {"-v", "2>/dev/full", 1},
      {"-c a.cc", "2>/dev/full", 0},      {"-### -c a.cc", "2>/dev/null", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.args) + " " + row.redirection);
    run_result r = box.run(
        {"-c", std::string("exec \"$0\" ") + row.args + " " + row.redirection,
         box.driver()},
        {.program = "/bin/sh"});
    EXPECT_EQ(r.exit_status, row.status);
    // Standard error is redirected away from the harness, so nothing reaches the captured stream
    // in any row.
    EXPECT_EQ(r.err, "");
  }
}

// A spec file that adds an ilp32 variant of the libraries.
TEST(Queries, MultilibAnswersForAnIlp32Variant) {
  // The spec file pairs each library directory with the options that select it; the answers below
  // show "." as the default and "ilp32" as chosen by -mabi=ilp32.
  sandbox box;
  box.write_file("ilp32.specs",
                 "*multilib:\n. !mabi=ilp32;\nilp32 mabi=ilp32;\n\n"
                 "*multilib_matches:\nmabi=ilp32 mabi=ilp32;\n\n");
  run_result r = box.run({"-specs=ilp32.specs", "-print-multi-lib"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, ".;\nilp32;@mabi=ilp32\n");

  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-print-multi-directory"}, ".\n"},
      {{"-print-multi-os-directory"}, ".\n"},
      {{"-mabi=ilp32", "-print-multi-directory"}, "ilp32\n"},
      {{"-mabi=ilp32", "-print-multi-os-directory"}, "ilp32\n"},
      {{"-mabi=ilp32", "-print-multiarch"}, "\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The spec file must be on every command line, since the variant exists only in a run that
    // reads it.
    args.insert(args.begin(), "-specs=ilp32.specs");
    r = box.run(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.front();
  }

  // The variant's directory is searched first for libraries.
  const std::string exec = box.prefix() + "/bin/../lib/velk/" + machine;
  // The library is placed in both directories, so the answer shows which one is searched first.
  box.write_file(box.prefix() + "/lib/velk/" + machine + "libq.a", "");
  box.write_file(box.prefix() + "/lib/velk/" + machine + "ilp32/libq.a", "");
  r = box.run({"-specs=ilp32.specs", "-mabi=ilp32", "-print-file-name=libq.a"});
  EXPECT_EQ(r.out, exec + "ilp32/libq.a\n");
  r = box.run({"-specs=ilp32.specs", "-print-file-name=libq.a"});
  EXPECT_EQ(r.out, exec + "libq.a\n");
  // The variant's directory heads the library list, ahead of the install directory itself.
  r = box.run({"-specs=ilp32.specs", "-mabi=ilp32", "-print-search-dirs"});
  EXPECT_NE(r.out.find("libraries: =" + exec + "ilp32/:"), std::string::npos)
      << r.out;
}

// Meson reads the library directories from the "libraries: =" line of
// -print-search-dirs, split at colons.
TEST(Queries, MesonReadsLibraryDirectories) {
  sandbox box;
  run_result r = box.run({"-print-search-dirs"});
  std::vector<std::string> dirs;
  // The same parsing Meson does: take the text after "libraries: =" and split it at colons.
  for (const std::string& line : split(r.out, '\n'))
    if (line.starts_with("libraries: ="))
      for (const std::string& dir :
           split(line.substr(std::string("libraries: =").size()), ':'))
        dirs.push_back(dir);
  const std::string exec = box.prefix() + "/bin/../lib/velk/" + machine;
  // At least four entries are needed so that the first, second and last can be checked separately.
  ASSERT_GE(dirs.size(), 4u);
  EXPECT_EQ(dirs.front(), exec);
  EXPECT_EQ(dirs[1], box.prefix() + "/bin/../lib/velk/");
  EXPECT_EQ(dirs.back(), "/usr/lib/");
  // Every directory must be absolute and end in a slash, so a file name can be appended to it
  // directly.
  for (const std::string& dir : dirs)
    EXPECT_TRUE(!dir.empty() && dir.front() == '/' && dir.back() == '/') << dir;
}

// CMake's implicit link information: the linker command of -v, split into
// words, gives the -L directories and -l libraries.
TEST(Queries, CMakeReadsImplicitLinkInformation) {
  sandbox box;
  box.write_file("a.o", "");
  // Linking an object file alone with -v makes the linker command appear on standard error.
  run_result r = box.run({"-v", "a.o", "-o", "a.out"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string link_line;
  // The listed commands are the indented lines; the linker command is the one naming sheaf2, and
  // if several match, the last one is kept.
  for (const std::string& line : lines_of(r.err))
    if (line.starts_with(" ") && line.find("/sheaf2 ") != std::string::npos)
      link_line = line;
  ASSERT_FALSE(link_line.empty()) << r.err;
  std::vector<std::string> dirs, libs;
  std::istringstream words(link_line);
  // Words are split at whitespace, as CMake does, so a quoted argument containing spaces would
  // split differently.
  for (std::string word; words >> word;) {
    if (word.starts_with("-L"))
      dirs.push_back(word.substr(2));
    else if (word.starts_with("-l"))
      libs.push_back(word.substr(2));
  }
  const std::string lib = box.prefix() + "/bin/../lib/velk";
  const std::string dir = lib + "/" + configured::machine;
  // The -L directories, in order: the machine directory, lib/velk, then prefix/lib reached from
  // the machine directory.
  EXPECT_EQ(dirs, (std::vector<std::string>{dir, lib, dir + "/../../.."}));
  // The -l libraries in command order; velk_s and velk appear twice, once before c and once after
  // it.
  EXPECT_EQ(libs, (std::vector<std::string>{"velkcxx", "m", "velk_s", "velk",
                                            "c", "velk_s", "velk"}));
}

} // namespace
} // namespace velk::test
