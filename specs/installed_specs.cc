#include "specs/installed_specs.h"

#include "specs/builtin_spec_data.h"
#include "support/text.h"

#include <span>

namespace velk {

namespace {

struct word_replacement {
  std::string_view word;
  std::string_view by;
};

// Replaces each of the words that starts the text or follows a blank and
// ends at a blank or the end of the text; the rest is copied.
std::string replace_words(std::string_view text,
                          std::span<const word_replacement> replacements) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (i == 0 || is_blank(text[i - 1])) {
      for (const word_replacement& r : replacements) {
        std::size_t end = i + r.word.size();
        if (text.substr(i, r.word.size()) == r.word &&
            (end == text.size() || is_blank(text[end]))) {
          out += r.by;
          i = end;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced)
      out += text[i++];
  }
  return out;
}

} // namespace

std::string rewrite_libvelk(std::string_view text) {
  std::string shared(libvelk_construct_text);
  std::string archive = shared;
  // The static case names the archives themselves.
  constexpr std::string_view static_libs = "-lvelk -lvelk_eh";
  std::size_t at = archive.find(static_libs);
  if (at != std::string::npos)
    archive.replace(at, static_libs.size(), "libvelk.a%s libvelk_eh.a%s");
  const word_replacement replacements[] = {{"-lvelk", shared},
                                           {"libvelk.a%s", archive}};
  return replace_words(text, replacements);
}

std::string prefix_link_spec(std::string_view link_text) {
  std::string out(link_eh_frame_prefix_text);
  out += link_text;
  return out;
}

std::string prefix_sysroot_link_spec(std::string_view link_text) {
  std::string out(sysroot_link_prefix_text);
  out += link_text;
  return out;
}

} // namespace velk
