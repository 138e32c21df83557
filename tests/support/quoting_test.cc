#include "support/quoting.h"

#include "support/argument_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace velk {
namespace {

// Every rule applied to the same awkward texts.
TEST(Quoting, EveryRule) {
  const std::string texts[] = {"", "plain-1.o", "a b\tc", "it's", "$x`\"\\"};
  auto echoed = [](std::string_view text, bool quote) {
    std::string out;
    append_echoed_argument(out, text, quote);
    return out;
  };
  auto time_report = [](std::string_view text) {
    std::string out;
    append_time_report_argument(out, text);
    return out;
  };
  auto velk_options = [](std::string_view text) {
    // The length leaves out the lead, here the dash.
    std::string out(sheaf_velk_options_quoted_length(text) + 1, '?');
    char* end = put_sheaf_velk_options_quoted(out.data(), "-", text);
    EXPECT_EQ(end, out.data() + out.size());
    return out;
  };
  auto response_file = [](std::string_view text) {
    std::string out;
    append_response_file_argument(out, text);
    return out;
  };
  struct row {
    std::string rule;
    std::vector<std::string> expected; // one per text
  };
  std::vector<row> rows;
  auto add = [&](std::string rule, auto f) {
    row r{std::move(rule), {}};
    for (const std::string& text : texts)
      r.expected.push_back(f(text));
    rows.push_back(std::move(r));
  };
  add("-v", [&](std::string_view t) { return echoed(t, false); });
  add("-###", [&](std::string_view t) { return echoed(t, true); });
  add("-time=", time_report);
  add("SHEAF_VELK_OPTIONS", velk_options);
  add("SHEAF_AS_OPTIONS", as_options_word);
  add("SHEAF_LOOMER", loomer_path_text);
  add("spec text", escape_spec_text);
  add("spec word", quote_spec_word);
  add("getenv", escape_every_spec_character);
  add("@file", response_file);

  const std::vector<std::vector<std::string>> expected = {
      {" \"\"", " plain-1.o", " a b\tc", " it's", " $x`\"\\"},
      {" \"\"", " plain-1.o", " \"a b\tc\"", " \"it's\"",
       " \"\\$x\\`\\\"\\\\\""},
      {" ", " plain-1.o", " \"a b\tc\"", " it's", " \"\\$x\\`\\\"\\\\\""},
      {"'-'", "'-plain-1.o'", "'-a b\tc'", "'-it'\\''s'", "'-$x`\"\\'"},
      {"''", "'plain-1.o'", "'a b\tc'", "'it's'", "'$x`\"\\'"},
      {"", "plain-1.o", "a\\ b\\\tc", "it's", "$x`\"\\"},
      {"", "plain-1.o", "a\\ b\\\tc", "it's", "$x`\"\\\\"},
      {"%\"", "plain-1.o", "a\\ b\\\tc", "it's", "$x`\"\\\\"},
      {"", "\\p\\l\\a\\i\\n\\-\\1\\.\\o", "\\a\\ \\b\\\t\\c", "\\i\\t\\'\\s",
       "\\$\\x\\`\\\"\\\\"},
      {"\"\"", "plain-1.o", "a\\ b\\\tc", "it\\'s", "$x`\\\"\\\\"},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].expected, expected[i]) << rows[i].rule;
}

// The two JSON rules agree on everything but DEL and bytes that are not
// valid UTF-8 (a stray byte, a cut sequence, an overlong form, an encoded
// surrogate).
TEST(Quoting, JsonStrings) {
  struct {
    std::string text;
    std::string diagnostics, compile_commands;
  } cases[] = {
      {"a\"\\\n\t\r", R"("a\"\\\n\t\r")", R"("a\"\\\n\t\r")"},
      {std::string("\x01\0\x1f", 3), R"("\u0001\u0000\u001f")",
       R"("\u0001\u0000\u001f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\x7f", R"("\u007f")", "\"\x7f\""},
      {"\xff", R"("\ufffd")", R"("\udcff")"},
      {"a\xc3", R"("a\ufffd")", R"("a\udcc3")"},
      {"\xc0\x80", R"("\ufffd\ufffd")", R"("\udcc0\udc80")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\udced\udca0\udc80")"},
  };
  for (const auto& c : cases) {
    std::string diagnostics = "[";
    append_diagnostics_json_string(diagnostics, c.text);
    EXPECT_EQ(diagnostics, "[" + c.diagnostics) << c.text;
    std::string compile_commands;
    append_compile_commands_json_string(compile_commands, c.text);
    EXPECT_EQ(compile_commands, c.compile_commands) << c.text;
  }
}

// What a response file says is what its reader gets back.
TEST(Quoting, ResponseFileArgumentsReadBack) {
  const std::vector<std::string> args = {"",       "a b",  "'q'", "\"d\"",
                                         "back\\", "\n\v", "x"};
  std::string text;
  for (const std::string& arg : args) {
    append_response_file_argument(text, arg);
    text += '\n';
  }
  EXPECT_EQ(split_arguments(text), args);
}

// The blockwise test must agree with the table for every byte at every
// place of the word and of texts of every length around the blocks of eight
// and sixteen, where the last block overlaps the ones before.
TEST(Quoting, AllPlainCharsAgreesWithTheTable) {
  for (int b = 0; b < 256; ++b) {
    const bool plain = quoting_detail::plain_chars[b];
    for (std::size_t length = 1; length <= 40; ++length)
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, "aZ_9-./x"[at % 8]);
        text[at] = static_cast<char>(b);
        ASSERT_EQ(all_plain_chars(text), plain)
            << b << " " << length << " " << at;
        if (length == 8) {
          std::uint64_t word;
          std::memcpy(&word, text.data(), sizeof word);
          ASSERT_EQ(all_plain_chars(word), plain) << b << " " << at;
        }
      }
  }
  EXPECT_TRUE(all_plain_chars(std::string_view()));
}

// A character that keeps its meaning inside double quotes gets its
// backslash wherever it stands in a long word, in a block or in the tail.
TEST(Quoting, EchoedLongWordsEscapeEverywhere) {
  for (const char special : {'"', '\\', '$', '`'})
    for (std::size_t length : {16u, 17u, 33u, 40u})
      for (std::size_t at = 0; at < length; ++at) {
        std::string word(length, '=');
        word[at] = special;
        std::string expected = " \"" + word + "\"";
        expected.insert(2 + at, 1, '\\');
        std::string out;
        append_echoed_argument(out, word, true);
        ASSERT_EQ(out, expected) << special << " " << length << " " << at;
      }
}

} // namespace
} // namespace velk
