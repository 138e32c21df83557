// Fuzz target: any text read as a compilation database (a file another
// program may have written).  Elements lie in order where the reader says,
// each an object from '{' to '}' followed by white space and its ',' or
// ']'; the string members picked out read back the same after the writer
// has written them again.
#include "support/json_reader.h"
#include "support/quoting.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string_view names[] = {"directory", "file", "output"};

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t last_separator = 0;
  bool first = true;
  velk::json_object_array_reader reader(text, names);
  const bool read =
      reader.read([&](const velk::json_array_element& e,
                      const velk::json_object_array_reader::members& found) {
        if (e.begin >= e.end || e.end > e.separator ||
            e.separator >= text.size() || text[e.begin] != '{' ||
            text[e.end - 1] != '}' ||
            (text[e.separator] != ',' && text[e.separator] != ']') ||
            (!first && e.begin <= last_separator))
          std::abort();
        for (std::size_t i = e.end; i < e.separator; ++i)
          if (!is_space(text[i]))
            std::abort();
        first = false;
        last_separator = e.separator;
        for (const velk::json_string_text& member : found) {
          if (!member.present)
            continue;
          const std::string value = velk::json_string_value(member);
          std::string again = "[{\"file\": ";
          velk::append_compile_commands_json_string(again, value);
          again += "}]";
          std::string back;
          velk::json_object_array_reader reread(again, names);
          if (!reread.read(
                  [&](const velk::json_array_element&,
                      const velk::json_object_array_reader::members& m) {
                    back = velk::json_string_value(m[1]);
                  }) ||
              back != value)
            std::abort();
        }
      });
  if (read && !first && reader.close_offset() != last_separator)
    std::abort();
  return 0;
}
