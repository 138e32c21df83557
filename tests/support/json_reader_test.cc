// The reader of JSON arrays of objects that other programs wrote.
#include "support/json_reader.h"
#include "support/quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

const std::string_view names[] = {"directory", "file", "output"};

// Each element as "begin-end-separator:file", or "refused@offset".
std::string elements_of(std::string_view text) {
  std::string out;
  json_object_array_reader reader(text, names);
  const bool read =
      reader.read([&](const json_array_element& e,
                      const json_object_array_reader::members& m) {
        out += std::to_string(e.begin) + "-" + std::to_string(e.end) + "-" +
               std::to_string(e.separator) + ":" +
               (m[1].present ? json_string_value(m[1]) : "?") + " ";
      });
  return read ? out : "refused@" + std::to_string(reader.offset());
}

TEST(JsonReader, ElementsWithWhereTheyLieAndTheirMembers) {
  EXPECT_EQ(elements_of(""), "");
  EXPECT_EQ(elements_of(" [ \n ] \n "), "");
  EXPECT_EQ(elements_of(R"([{"file": "a"}   , {"fi\u006ce": "b"}
])"),
            "1-14-17:a 19-37-38:b ");
  // Members that are no strings, or nested, are passed over.
  EXPECT_EQ(elements_of(R"([{"file": 1, "x": {"file": "in"}}, {}])"),
            "1-33-33:? 35-37-37:? ");
  json_object_array_reader reader(" [ {} ]  ", names);
  ASSERT_TRUE(reader.read([](auto&, auto&) {}));
  EXPECT_EQ(reader.close_offset(), 6u);
}

TEST(JsonReader, TextThatIsNoArrayOfObjectsIsRefused) {
  struct {
    std::string text;
    std::size_t offset;
  } cases[] = {
      {"{}", 0},
      {"[", 1},
      {"[1]", 1},
      {"[{}", 3},
      {"[{},]", 4},
      {"[{}] x", 5},
      {"[{}][]", 4},
      {R"([{"a": tru}])", 7},
      {R"([{"a": 01}])", 8},
      {R"([{"a": -}])", 8},
      {R"([{"a": 1.}])", 9},
      {R"([{"a": 1e}])", 9},
      {R"([{"a" 1}])", 6},
      {R"([{"a": 1,}])", 9},
      {R"([{a: 1}])", 2},
      {"[{\"a\": \"x\x01\"}]", 9},
      {R"([{"a": "\x"}])", 10},
      {R"([{"a": "\u12g4"}])", 13},
      {R"([{"a": "open}])", 14},
      {R"([{"file": 1, "x": [1 2]}])", 21},
  };
  for (const auto& c : cases)
    EXPECT_EQ(elements_of(c.text), "refused@" + std::to_string(c.offset))
        << c.text;
  // Nesting is read to a depth far beyond any database, not without end.
  std::string deep =
      "[{\"a\": " + std::string(100, '[') + std::string(100, ']') + "}]";
  EXPECT_EQ(elements_of(deep), "1-208-208:? ");
  deep =
      "[{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}]";
  EXPECT_EQ(elements_of(deep).substr(0, 8), "refused@");
}

TEST(JsonReader, WhatTheWriterWritesReadsBackAsItWas) {
  // Valid UTF-8, escapes, and bytes outside UTF-8 (a stray byte, a cut
  // sequence, an overlong form, an encoded surrogate) next to the valid
  // character they would be mistaken for.
  const std::vector<std::string> texts = {"plain",
                                          "-DX=\"a b\"",
                                          "C:\\dir",
                                          "tab\tnew\nline\x01\x7f",
                                          "l\xe9.cc",
                                          "l\xc3\xa9.cc",
                                          "\xc3",
                                          "\xc0\x80",
                                          "\xed\xa0\x80",
                                          "\xf0\x9f\x98\x80",
                                          std::string("nul\0x", 5)};
  for (const std::string& text : texts) {
    std::string json = "[{\"file\": ";
    append_compile_commands_json_string(json, text);
    json += "}]";
    std::string back;
    json_object_array_reader reader(json, names);
    ASSERT_TRUE(reader.read([&](auto&, auto& m) {
      back = json_string_value(m[1]);
    })) << json;
    EXPECT_EQ(back, text) << json;
  }
  // Written by others: escaped characters and pairs decode to UTF-8.
  EXPECT_EQ(elements_of(R"([{"file": "\u00e9\ud83d\ude00\/"}])"),
            "1-33-33:\xc3\xa9\xf0\x9f\x98\x80/ ");
}

} // namespace
} // namespace velk
