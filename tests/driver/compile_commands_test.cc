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
    })) << text.substr(0, 2000);
    return found;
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

TEST_F(CompileCommandsFile, RunsKilledAtAnyMomentLoseAtMostTheirOwnEntry) {
  // Writers of their own sources at once, killed at random moments, then
  // every source recorded once more: the file is a complete array after
  // every kill, and at the end holds every source once.
  std::mt19937 random(33);
  constexpr int writers = 4, sources = 25;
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
