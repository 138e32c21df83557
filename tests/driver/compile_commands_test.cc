// The compilation database engine: entries as JSON, and the database on
// disk updated in place, checked against a model after every update.
#include "driver/compile_commands.h"

#include "support/files.h"
#include "support/json_reader.h"
#include "tests/lib/files.h"
#include "tests/lib/scratch.h"
#include "tests/lib/unprivileged.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velk {
namespace {

const char* const args_c[] = {"velk++", "-c", "a.cc"};

compile_command entry(std::string file, std::optional<std::string> output,
                      std::string directory = "/src") {
  return {std::move(directory), args_c, std::move(file), std::move(output)};
}

TEST(CompileCommands, EntryIsOneLineOfJson) {
  EXPECT_EQ(format_compile_command(entry("a.cc", "a.o")),
            "{\"directory\": \"/src\", \"arguments\": [\"velk++\", \"-c\", "
            "\"a.cc\"], \"file\": \"a.cc\", \"output\": \"a.o\"}");
  EXPECT_EQ(format_compile_command(entry("a.cc", std::nullopt)),
            "{\"directory\": \"/src\", \"arguments\": [\"velk++\", \"-c\", "
            "\"a.cc\"], \"file\": \"a.cc\"}");
}

TEST(CompileCommands, StringsAreEscapedIntoValidJson) {
  struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"-DX=\"a b\"", R"("-DX=\"a b\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"tab\tnew\nline\rbell\x07", R"("tab\tnew\nline\rbell\u0007")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", // valid UTF-8 stays
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Bytes outside valid UTF-8 (a stray byte, a cut sequence, an
      // overlong form, an encoded surrogate) become lone surrogates of
      // their own number, which no valid text is written as.
      {"\xff", R"("\udcff")"},
      {"\xc3", R"("\udcc3")"},
      {"\xc0\x80", R"("\udcc0\udc80")"},
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
  };
  for (const auto& c : cases) {
    compile_command e = entry(c.text, std::nullopt);
    const std::string json = format_compile_command(e);
    EXPECT_NE(json.find("\"file\": " + c.json + "}"), std::string::npos)
        << json;
  }
}

class CompileCommandsFile : public test::scratch_dir_test {
protected:
  std::string db() const { return dir_ + "/cc.json"; }

  // The database's entries by file name, as written; fails the test
  // unless it is a JSON array of objects with one entry per key.
  std::map<std::string, std::string> read_back() {
    std::string text;
    EXPECT_EQ(read_whole_file(db(), text), 0);
    std::map<std::string, std::string> found;
    json_object_array_reader reader(text, key_names);
    EXPECT_TRUE(reader.read([&](const json_array_element& e,
                                const json_object_array_reader::members& m) {
      const std::string key = json_string_value(m[0]) + "|" +
                              json_string_value(m[1]) + "|" +
                              (m[2].present ? json_string_value(m[2]) : "-");
      EXPECT_EQ(found.count(key), 0u) << key;
      found[key] = text.substr(e.begin, e.end - e.begin);
    })) << "at byte "
        << reader.offset() << " of " << text.size() << ": "
        << text.substr(reader.offset() > 300 ? reader.offset() - 300 : 0, 600);
    return found;
  }

  // Whether the database reads as a JSON array.
  bool complete() const {
    std::string text;
    return read_whole_file(db(), text) == 0 &&
           json_object_array_reader(text, key_names)
               .read([](const json_array_element&,
                        const json_object_array_reader::members&) {});
  }

  long size() const {
    struct stat info {};
    stat(db().c_str(), &info);
    return static_cast<long>(info.st_size);
  }

  void update(std::vector<compile_command> entries) {
    EXPECT_EQ(update_compile_commands(db(), entries, 5).result,
              database_update::outcome::recorded);
  }

  static constexpr std::string_view key_names[] = {"directory", "file",
                                                   "output"};
};

std::string key_of(const compile_command& e) {
  return e.directory + "|" + e.file + "|" + e.output.value_or("-");
}

TEST_F(CompileCommandsFile, EveryUpdateLeavesOneLatestEntryPerKey) {
  // Random runs of one or two inputs, of 40 sources, with commands that
  // grow and shrink (slots outgrown, blanked and given back), checked
  // against a model after each; a rebuild of an unchanged command never
  // grows the file.
  std::mt19937 random(31);
  std::vector<std::string> args_text;
  std::vector<std::vector<const char*>> args_storage;
  std::map<std::string, std::string> model;
  for (int round = 0; round < 300; ++round) {
    std::vector<compile_command> run;
    const int inputs = random() % 4 == 0 ? 2 : 1;
    args_storage.emplace_back();
    args_text.push_back("-D" + std::string(random() % 3000, 'x'));
    args_storage.back() = {"velk++", args_text.back().c_str(), "-c"};
    for (int k = 0; k < inputs; ++k) {
      const int source = static_cast<int>(random() % 40);
      std::optional<std::string> output;
      if (source % 3 != 0)
        output = "s" + std::to_string(source) + ".o";
      run.push_back({source % 5 == 0 ? "/w\xe9" : "/w", args_storage.back(),
                     "s" + std::to_string(source) + ".cc", output});
    }
    update(run);
    for (const compile_command& e : run)
      model[key_of(e)] = format_compile_command(e);
    ASSERT_EQ(read_back(), model) << "round " << round;
    if (round % 50 == 0) {
      const long before = size();
      update(run);
      EXPECT_EQ(size(), before);
    }
  }
  // A run of many inputs at once (the index grows to take them).
  std::vector<compile_command> many;
  for (int i = 0; i < 300; ++i) {
    many.push_back(entry("m" + std::to_string(i) + ".cc", std::nullopt));
    model[key_of(many.back())] = format_compile_command(many.back());
  }
  update(many);
  ASSERT_EQ(read_back(), model);
  // Blanked space was given back on the way.
  long live = 0;
  for (const auto& [key, text] : model)
    live += static_cast<long>(text.size());
  EXPECT_LT(size(), 4 * live + 1024 * 1024);
}

TEST_F(CompileCommandsFile, OtherWritersEntriesAndChangesAreKept) {
  const std::string foreign_a = "{\n  \"directory\": \"\\/src\",\n"
                                "  \"command\": \"cc -c a.cc\",\n"
                                "  \"fi\\u006ce\": \"a.cc\",\n"
                                "  \"output\": \"a.o\"\n}";
  const std::string foreign_b =
      R"({"directory": "/src", "arguments": ["cc", {"x": [1, -0.5e+3, true, false, null]}], "file": "b.cc", "output": "b.o", "extra": "\ud83d\ude00"})";
  const std::string old_c = R"({"directory": "/src", "file": "c.cc"})";
  const std::string new_c = R"({"directory": "/src", "file": "c.cc", "n": 2})";
  // Two entries of one key (a run killed half-way, another tool): the
  // later stays.
  test::write_file(db(), "[" + foreign_a + ",\n" + old_c + "," + foreign_b +
                             ",\n" + new_c + "]");
  update({entry("a.cc", "a.o")});
  std::map<std::string, std::string> expected = {
      {"/src|a.cc|a.o", format_compile_command(entry("a.cc", "a.o"))},
      {"/src|b.cc|b.o", foreign_b},
      {"/src|c.cc|-", new_c}};
  EXPECT_EQ(read_back(), expected);

  // Another output, another directory or no output: another entry.
  for (const compile_command& other :
       {entry("a.cc", "x.o"), entry("a.cc", std::nullopt),
        entry("a.cc", "a.o", "/elsewhere")}) {
    update({other});
    expected[key_of(other)] = format_compile_command(other);
  }
  EXPECT_EQ(read_back(), expected);

  // The file rewritten by someone else, then the index lost or damaged:
  // each time the database is read afresh.
  test::write_file(db(), "[" + foreign_b + "]");
  update({entry("d.cc", "d.o")});
  expected = {{"/src|b.cc|b.o", foreign_b},
              {"/src|d.cc|d.o", format_compile_command(entry("d.cc", "d.o"))}};
  EXPECT_EQ(read_back(), expected);
  const std::string index = compile_commands_index_path(db());
  unlink(index.c_str());
  update({entry("e.cc", "e.o")});
  expected["/src|e.cc|e.o"] = format_compile_command(entry("e.cc", "e.o"));
  EXPECT_EQ(read_back(), expected);
  std::string damaged;
  ASSERT_EQ(read_whole_file(index, damaged), 0);
  for (std::size_t i = 100; i < damaged.size(); i += 7)
    damaged[i] = static_cast<char>(i);
  test::write_file(index, damaged);
  update({entry("d.cc", "d.o"), entry("f.cc", "f.o")});
  expected["/src|f.cc|f.o"] = format_compile_command(entry("f.cc", "f.o"));
  EXPECT_EQ(read_back(), expected);
}

TEST_F(CompileCommandsFile, ARunOfOneUserNeverStopsAnotherUsersRun) {
  // A database shared by two users (one of them root here): the second
  // records too, whatever the first left beside it (its index, which the
  // second cannot write).
  update({entry("a.cc", "a.o")});
  ASSERT_EQ(chmod(db().c_str(), 0666), 0);
  const std::string result = test::in_unprivileged_child(
      [&]() -> std::string {
        const compile_command e = entry("b.cc", "b.o");
        const database_update done = update_compile_commands(db(), {&e, 1}, 5);
        return done.result == database_update::outcome::recorded
                   ? ""
                   : "not recorded, error " + std::to_string(done.error);
      },
      {dir_});
  EXPECT_EQ(result, "");
  update({entry("c.cc", "c.o")});
  EXPECT_EQ(read_back().size(), 3u);
}

// The write at which stop_at_write kills the process it runs in.
std::size_t kill_at_write = 0;
void stop_at_write(std::size_t writes_made) {
  if (writes_made == kill_at_write)
    raise(SIGKILL);
}

TEST_F(CompileCommandsFile,
       AnUpdateKilledBeforeAnyOfItsWritesLeavesEachKeyOnce) {
  // An update killed before each of its writes in turn (the database's,
  // the index's, the rename of a compaction): the file left holds every
  // other entry as it was and each of the run's entries once, old or new
  // or (its own) missing; the next run mends it, and from then on a
  // rebuild does not grow the file.
  const std::string long_arg(700, 'x');
  const char* const long_args[] = {"velk++", long_arg.c_str(), "-c"};
  const auto grown = [&](std::string file) {
    compile_command e = entry(file, file + ".o");
    e.arguments = long_args;
    return e;
  };
  const std::string foreign_b = R"({"directory": "/src", "file": "b"})";
  struct scenario {
    const char* what;
    std::function<void()> set_up;
    std::vector<compile_command> run;
  } scenarios[] = {
      {"in place, outgrown last and not last, new",
       [&] {
         for (const char* file : {"a", "b", "c"})
           update({entry(file, std::string(file) + ".o")});
       },
       {entry("a", "a.o"), grown("c"), grown("b"), entry("d", "d.o")}},
      {"read afresh, then given back by a compaction",
       [&] {
         test::write_file(
             db(), "[" + format_compile_command(entry("a", "a.o")) + "," +
                       std::string(600'000, ' ') + foreign_b + "]");
       },
       {grown("a"), entry("n", "n.o")}},
  };
  for (const scenario& s : scenarios) {
    for (kill_at_write = 0;; ++kill_at_write) {
      SCOPED_TRACE(std::string(s.what) + ", killed before write " +
                   std::to_string(kill_at_write));
      for (const std::string& name : test::list_dir(dir_))
        unlink((dir_ + "/" + name).c_str());
      s.set_up();
      const std::map<std::string, std::string> before = read_back();
      const pid_t pid = fork();
      if (pid == 0) {
        update_compile_commands(db(), s.run, 5, stop_at_write);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      std::map<std::string, std::string> changed;
      for (const compile_command& e : s.run)
        changed[key_of(e)] = format_compile_command(e);
      // Each of the run's keys old or new, or missing until mended; the
      // rest as before.
      const auto check = [&](bool mended) {
        std::map<std::string, std::string> found = read_back();
        std::map<std::string, std::string> rest = before;
        found.erase("/src|z|z.o");
        rest.erase("/src|z|z.o");
        for (const auto& [key, text] : changed) {
          const auto it = found.find(key);
          const auto old = before.find(key);
          if (it == found.end())
            EXPECT_FALSE(mended && old != before.end()) << key << " lost";
          else
            EXPECT_TRUE(it->second == text ||
                        (old != before.end() && it->second == old->second))
                << key << ": " << it->second;
          found.erase(key);
          rest.erase(key);
        }
        EXPECT_EQ(found, rest);
        EXPECT_EQ(test::list_dir(dir_),
                  (std::vector<std::string>{".cc.json.velk-index", "cc.json"}));
      };
      check(false);
      // The next run (of another source) mends; a rebuild of it then
      // leaves the size as it is.
      update({entry("z", "z.o")});
      check(true);
      const long mended = size();
      update({entry("z", "z.o")});
      EXPECT_EQ(size(), mended);
      if (WIFEXITED(status))
        break;
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      ASSERT_LT(kill_at_write, 50u);
    }
  }
}

TEST_F(CompileCommandsFile, AKilledUpdateIsNeverReplayedIntoAnotherFile) {
  // Another tool writes the database anew, in place or renamed over it,
  // after an update was killed at any of its writes: the next run keeps
  // that file's entries as they are.
  const std::string pad(2000, 'p');
  const char* const args[] = {"velk++", pad.c_str(), "-c"};
  std::string foreign = "[";
  for (int i = 0; i < 40; ++i)
    foreign += std::string(i ? ",\n" : "") +
               R"({"directory": "/t", "file": "f)" + std::to_string(i) +
               R"(.c", "command": ")" + std::string(200, 'c') + "\"}";
  foreign += "]";
  for (const bool renamed : {false, true})
    for (kill_at_write = 0;; ++kill_at_write) {
      SCOPED_TRACE((renamed ? "renamed over, killed before write "
                            : "written in place, killed before write ") +
                   std::to_string(kill_at_write));
      for (const std::string& name : test::list_dir(dir_))
        unlink((dir_ + "/" + name).c_str());
      for (const char* file : {"a", "b", "c"})
        update({entry(file, std::string(file) + ".o")});
      const pid_t pid = fork();
      if (pid == 0) {
        std::vector<compile_command> run = {entry("a", "a.o"),
                                            entry("d", "d.o")};
        for (compile_command& e : run)
          e.arguments = args;
        update_compile_commands(db(), run, 5, stop_at_write);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      const std::string other = dir_ + "/other.json";
      ASSERT_TRUE(test::write_file(renamed ? other : db(), foreign));
      if (renamed)
        ASSERT_EQ(rename(other.c_str(), db().c_str()), 0);
      update({entry("z", "z.o")});
      const std::map<std::string, std::string> found = read_back();
      EXPECT_EQ(found.size(), 41u);
      if (WIFEXITED(status))
        break;
      ASSERT_LT(kill_at_write, 50u);
    }
}

TEST_F(CompileCommandsFile, RunsKilledAtAnyMomentLoseAtMostTheirOwnEntry) {
  // Writers of their own sources at once, killed at random moments, then
  // every source recorded once more: the file is a complete array with
  // one entry per key after every kill (or after the next run, see below),
  // and at the end holds every source once.
  std::mt19937 random(33);
  constexpr int writers = 4, sources = 25;
  // There from the start, however late the writers begin.
  update({entry("w0s0.cc", "w0s0.o")});
  for (int round = 0; round < 12; ++round) {
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
      const pid_t pid = fork();
      if (pid == 0) {
        for (int i = 0;; ++i) {
          const std::string name =
              "w" + std::to_string(w) + "s" + std::to_string(i % sources);
          compile_command e = entry(name + ".cc", name + ".o");
          const std::string pad(static_cast<std::size_t>(i * 37 % 900), 'p');
          const char* const args[] = {"velk++", pad.c_str()};
          e.arguments = args;
          update_compile_commands(db(), {&e, 1}, 5);
        }
      }
      children.push_back(pid);
    }
    usleep(static_cast<useconds_t>(2000 + random() % 20000));
    for (const pid_t pid : children)
      kill(pid, SIGKILL);
    for (const pid_t pid : children)
      waitpid(pid, nullptr, 0);
    SCOPED_TRACE("after the kills of round " + std::to_string(round));
    // The system writes a page at a time, so a kill can cut a write that
    // spans two: the file is then mended by the next run (from the log of
    // the run killed), here one of another source.
    if (!complete())
      update({entry("w0s0.cc", "w0s0.o")});
    read_back();
  }
  std::map<std::string, std::string> expected;
  for (int w = 0; w < writers; ++w)
    for (int i = 0; i < sources; ++i) {
      const std::string name =
          "w" + std::to_string(w) + "s" + std::to_string(i);
      const compile_command e = entry(name + ".cc", name + ".o");
      update({e});
      expected[key_of(e)] = format_compile_command(e);
    }
  EXPECT_EQ(read_back(), expected);
  std::vector<std::string> names = test::list_dir(dir_);
  EXPECT_EQ(names,
            (std::vector<std::string>{".cc.json.velk-index", "cc.json"}));
}

} // namespace
} // namespace velk
