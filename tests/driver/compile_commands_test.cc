// The compilation database engine: entries as JSON, and the database on
// disk updated in place, checked against a model after every update.
#include "driver/compile_commands.h"

#include "support/files.h"
#include "support/json_reader.h"
#include "tests/lib/files.h"
#include "tests/lib/poll.h"
#include "tests/lib/scratch.h"
#include "tests/lib/unprivileged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sys/file.h>
#include <sys/mman.h>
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

  // The database's entries by key, as written; fails the test unless it
  // is a JSON array of objects with one entry per key.
  std::map<std::string, std::string> read_back() {
    std::string text;
    EXPECT_EQ(read_whole_file(db(), text), 0);
    return entries_in(text);
  }

  static std::map<std::string, std::string>
  entries_in(const std::string& text) {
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
  // the index's, the rename of a file written anew for a reader or by a
  // compaction): the file left holds every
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
    bool reader = false; // the file held open meanwhile: written anew
  } scenarios[] = {
      {"in place, outgrown last and not last, new",
       [&] {
         for (const char* file : {"a", "b", "c"})
           update({entry(file, std::string(file) + ".o")});
       },
       {entry("a", "a.o"), grown("c"), grown("b"), entry("d", "d.o")}},
      {"written anew for a reader",
       [&] {
         for (const char* file : {"a", "b", "c"})
           update({entry(file, std::string(file) + ".o")});
       },
       {entry("a", "a.o"), grown("b"), entry("d", "d.o")},
       true},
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
      const int reader = s.reader ? open(db().c_str(), O_RDONLY) : -1;
      const pid_t pid = fork();
      if (pid == 0) {
        update_compile_commands(db(), s.run, 5, stop_at_write);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (reader >= 0)
        close(reader);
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
          // Every other update outgrows its slot: the entry moves.
          const std::string pad(i % 2 == 0 ? 40 : 1200 + i, 'p');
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

// What is wrong with a read of the database that the writers of
// ReadersFindACompleteArrayWithAllWrittenBefore update, when `ended` of
// each writer's updates had ended before it began: the empty text when
// nothing is.
std::string fault_of_read(const std::string& text, const long* ended,
                          int writers, int sources) {
  std::map<std::string, long> iteration;
  const std::string_view names[] = {"directory", "file", "output"};
  json_object_array_reader reader(text, names);
  bool twice = false;
  if (!reader.read([&](const json_array_element& e,
                       const json_object_array_reader::members& m) {
        const std::string element = text.substr(e.begin, e.end - e.begin);
        const std::size_t n = element.find("-Dn=");
        twice = !iteration
                     .emplace(json_string_value(m[1]),
                              n == std::string::npos
                                  ? -1
                                  : std::atol(element.c_str() + n + 4))
                     .second ||
                twice;
      }))
    return "not an array from byte " + std::to_string(reader.offset());
  if (twice)
    return "an entry twice";
  for (int w = 0; w < writers; ++w)
    for (long i = std::max(0L, ended[w] - sources); i < ended[w]; ++i) {
      const std::string name =
          "w" + std::to_string(w) + "s" + std::to_string(i % sources) + ".cc";
      const auto it = iteration.find(name);
      if (it == iteration.end())
        return name + " missing";
      if (it->second < i)
        return name + " older than an update that had ended";
    }
  return "";
}

TEST_F(CompileCommandsFile, ReadersFindACompleteArrayWithAllWrittenBefore) {
  // Eight writers update their own sources over and over (every other
  // update outgrows its slot, so the entry moves) while three readers,
  // this process among them, read the file again and again: every read is
  // a complete array holding, for every update that had ended before the
  // read began, that entry or a later one.  A writer that a reader's open
  // signalled (SIGIO) lives on.
  constexpr int writers = 8, readers = 2, sources = 20, rounds = 1000;
  auto* shared = static_cast<std::atomic<long>*>(
      mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
           -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  std::atomic<long>* done = shared; // updates ended, by writer
  std::atomic<long>& running = shared[writers];
  for (int w = 0; w <= writers; ++w)
    shared[w] = 0;
  running = writers;
  update({entry("first.cc", "first.o")});
  // Reads until the writers are done: the number made, or the fault found.
  const auto read_on = [&](std::string& fault) {
    int reads = 0;
    for (bool last = false; !last && fault.empty(); ++reads) {
      last = running == 0;
      long ended[writers];
      for (int w = 0; w < writers; ++w)
        ended[w] = done[w];
      std::string text;
      fault = read_whole_file(db(), text) != 0
                  ? "unreadable"
                  : fault_of_read(text, ended, writers, sources);
      if (!fault.empty())
        fault += " in read " + std::to_string(reads);
    }
    return reads;
  };
  std::vector<pid_t> children;
  for (int w = 0; w < writers + readers; ++w) {
    const pid_t pid = fork();
    if (pid == 0 && w >= writers) {
      std::string fault;
      read_on(fault);
      if (!fault.empty())
        std::fprintf(stderr, "%s\n", fault.c_str());
      _exit(fault.empty() ? 0 : 1);
    }
    if (pid == 0) {
      bool all = true;
      for (long i = 0; i < rounds; ++i) {
        const std::string name =
            "w" + std::to_string(w) + "s" + std::to_string(i % sources);
        const std::string n = "-Dn=" + std::to_string(i);
        const std::string pad(i % 2 == 0 ? 40 : 1200 + i, 'p');
        const char* const args[] = {"velk++", n.c_str(), pad.c_str()};
        const compile_command e{"/src", args, name + ".cc", name + ".o"};
        all = update_compile_commands(db(), {&e, 1}, 30).result ==
                  database_update::outcome::recorded &&
              all;
        done[w] = i + 1;
      }
      --running;
      _exit(all ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::string fault;
  const int reads = read_on(fault);
  EXPECT_EQ(fault, "");
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a writer or reader ended with status " << status;
  }
  munmap(shared, 4096);
  EXPECT_GT(reads, 1);
  EXPECT_EQ(read_back().size(), 1u + writers * sources);
  EXPECT_EQ(test::list_dir(dir_),
            (std::vector<std::string>{".cc.json.velk-index", "cc.json"}));
}

TEST_F(CompileCommandsFile, AReaderHoldingTheFileKeepsItCompleteAndWhole) {
  // A reader keeps the file open across updates that replace, move and add
  // entries: what it reads is the array as it opened it; the name leads to
  // every entry.  Once it lets go, updates are made in place again.
  const std::string pad(1500, 'p');
  const char* const long_args[] = {"velk++", pad.c_str()};
  for (const char* file : {"a", "b", "c"})
    update({entry(file, std::string(file) + ".o")});
  const std::map<std::string, std::string> opened = read_back();
  const int reader = open(db().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::map<std::string, std::string> expected = opened;
  for (int i = 0; i < 100; ++i) {
    compile_command e =
        entry(i % 2 ? "b" : "n" + std::to_string(i), i % 2 ? "b.o" : "n.o");
    if (i % 4 == 1)
      e.arguments = long_args;
    update({e});
    expected[key_of(e)] = format_compile_command(e);
  }
  std::string held;
  char buffer[65536];
  for (ssize_t n; (n = pread(reader, buffer, sizeof buffer,
                             static_cast<off_t>(held.size()))) > 0;)
    held.append(buffer, static_cast<std::size_t>(n));
  close(reader);
  EXPECT_EQ(entries_in(held), opened);
  EXPECT_EQ(read_back(), expected);

  struct stat before {
  }, after{};
  ASSERT_EQ(stat(db().c_str(), &before), 0);
  update({entry("a", "a.o"), entry("z", "z.o")});
  ASSERT_EQ(stat(db().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_back().size(), expected.size() + 1);
  EXPECT_EQ(test::list_dir(dir_),
            (std::vector<std::string>{".cc.json.velk-index", "cc.json"}));

  // A file of two names keeps both, reader or not.
  const std::string other = dir_ + "/other.json";
  ASSERT_EQ(link(db().c_str(), other.c_str()), 0);
  const int second = open(other.c_str(), O_RDONLY | O_CLOEXEC);
  update({entry("y", "y.o")});
  close(second);
  struct stat linked {};
  ASSERT_EQ(stat(db().c_str(), &after), 0);
  ASSERT_EQ(stat(other.c_str(), &linked), 0);
  EXPECT_EQ(after.st_ino, linked.st_ino);
  EXPECT_EQ(read_back().size(), expected.size() + 2);
}

// Whether SIGIO is in the process's blocked or pending signals.
bool sigio_in(bool pending) {
  sigset_t set;
  sigemptyset(&set);
  if (pending)
    sigpending(&set);
  else
    sigprocmask(SIG_BLOCK, nullptr, &set);
  return sigismember(&set, SIGIO) == 1;
}

// Set by open_during_write: the reader it started, and whether the reader's
// open reached the update (SIGIO became pending).
pid_t reader_during_write = -1;
bool reader_signalled = false;
std::string database_for_reader;

// Called before each write of an update: at the first one made while
// SIGIO is blocked (the database's lease held), starts a process that
// opens and reads the database, and waits until its open has reached the
// lease.  The reader ends with 0 when it found the entry "new.cc".
void open_during_write(std::size_t) {
  if (reader_during_write >= 0 || !sigio_in(false))
    return;
  reader_during_write = fork();
  if (reader_during_write == 0) {
    std::string text;
    _exit(read_whole_file(database_for_reader, text) == 0 &&
                  text.find("\"new.cc\"") != std::string::npos
              ? 0
              : 1);
  }
  reader_signalled =
      test::poll_until([] { return sigio_in(true); }, std::chrono::seconds(10));
}

TEST_F(CompileCommandsFile, AReaderOpeningDuringAnUpdateWaitsAndNoSignalStays) {
  // A reader opens the file while an update writes it: it waits until the
  // update is made and then finds it whole; the SIGIO sent meanwhile
  // neither ends nor stays with the process, and SIGIO is not left
  // blocked.
  update({entry("a.cc", "a.o")});
  database_for_reader = db();
  reader_during_write = -1;
  const compile_command e = entry("new.cc", "new.o");
  EXPECT_EQ(update_compile_commands(db(), {&e, 1}, 5, open_during_write).result,
            database_update::outcome::recorded);
  ASSERT_GT(reader_during_write, 0);
  EXPECT_TRUE(reader_signalled);
  int status = 0;
  ASSERT_EQ(waitpid(reader_during_write, &status, 0), reader_during_write);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(sigio_in(true));
  EXPECT_FALSE(sigio_in(false));
  EXPECT_EQ(read_back().size(), 2u);
}

TEST_F(CompileCommandsFile, TurnsAreKeptWhateverTakesTheIndexsName) {
  // The index's name taken by a link (never followed), a FIFO or a
  // directory: the database's own lock keeps the turns and every update
  // reads the whole file.  A run that locks the database itself (as older
  // versions do) is waited for.
  struct {
    const char* what;
    std::function<void(const std::string&)> take;
  } cases[] = {
      {"link",
       [&](const std::string& index) {
         ASSERT_EQ(symlink((dir_ + "/planted").c_str(), index.c_str()), 0);
       }},
      {"fifo",
       [](const std::string& index) {
         ASSERT_EQ(mkfifo(index.c_str(), 0666), 0);
       }},
      {"directory",
       [](const std::string& index) {
         ASSERT_EQ(mkdir(index.c_str(), 0777), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : test::list_dir(dir_))
      std::filesystem::remove_all(dir_ + "/" + name);
    const std::string index = compile_commands_index_path(db());
    c.take(index);
    update({entry("a.cc", "a.o")});
    update({entry("b.cc", "b.o")});
    update({entry("a.cc", "a.o")});
    EXPECT_EQ(read_back().size(), 2u);
    EXPECT_EQ(test::list_dir(dir_),
              (std::vector<std::string>{".cc.json.velk-index", "cc.json"}));
    struct stat info {};
    ASSERT_EQ(lstat(index.c_str(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));

    const int held = open(db().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const compile_command e = entry("c.cc", "c.o");
    EXPECT_EQ(update_compile_commands(db(), {&e, 1}, 0.2).result,
              database_update::outcome::lock_timeout);
    close(held);
    EXPECT_EQ(read_back().size(), 2u);
  }
}

TEST_F(CompileCommandsFile, ADirectoryThatCannotBeWrittenStillGetsItsEntries) {
  // No index and no new file can be made beside a database in a directory
  // that the run cannot write: it is updated in place, under its own lock.
  const std::string locked_dir = dir_ + "/locked";
  ASSERT_EQ(mkdir(locked_dir.c_str(), 0755), 0);
  const std::string database = locked_dir + "/cc.json";
  ASSERT_TRUE(test::write_file(database, "[]"));
  ASSERT_EQ(chmod(database.c_str(), 0666), 0);
  const std::string result = test::in_unprivileged_child(
      [&]() -> std::string {
        if (access(locked_dir.c_str(), W_OK) == 0)
          return "";
        for (const char* file : {"a.cc", "b.cc", "a.cc"}) {
          const compile_command e = entry(file, std::nullopt);
          const database_update done =
              update_compile_commands(database, {&e, 1}, 5);
          if (done.result != database_update::outcome::recorded)
            return std::string(file) + " not recorded, error " +
                   std::to_string(done.error);
        }
        return "";
      },
      {dir_});
  EXPECT_EQ(result, "");
  std::string text;
  ASSERT_EQ(read_whole_file(database, text), 0);
  EXPECT_EQ(entries_in(text).size(), 2u);
  EXPECT_EQ(test::list_dir(locked_dir), std::vector<std::string>{"cc.json"});
}

TEST_F(CompileCommandsFile, EachNewEntryIsWrittenWithinOnePage) {
  // Entries of many lengths added, moved when outgrown and given back by
  // a compaction: each with its comma lies within one 4 KiB page, so that
  // a run killed while writing it, or over it, cannot leave half of it.
  std::mt19937 random(35);
  std::vector<std::string> pads;
  for (int i = 0; i < 400; ++i)
    pads.push_back(std::string(random() % 3000, 'p'));
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 400; ++i) {
      const char* const args[] = {"velk++", pads[(i + round) % 400].c_str()};
      compile_command e = entry("s" + std::to_string(i % 300), "s.o");
      e.arguments = args;
      update({e});
    }
  std::string text;
  ASSERT_EQ(read_whole_file(db(), text), 0);
  int elements = 0;
  json_object_array_reader reader(text, key_names);
  ASSERT_TRUE(reader.read([&](const json_array_element& e,
                              const json_object_array_reader::members&) {
    const std::size_t from = elements++ == 0 ? e.begin : e.begin - 1;
    EXPECT_EQ(from / 4096, (e.end - 1) / 4096)
        << "element " << elements << " at " << e.begin;
  }));
  EXPECT_EQ(elements, 300);
}

} // namespace
} // namespace velk
