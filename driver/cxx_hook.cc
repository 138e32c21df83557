#include "driver/cxx_hook.h"

#include "options/decode.h"
#include "options/option_codes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velk {

namespace {

// Whether a link gets the C++ library.
enum class library_need : std::uint8_t {
  never_add,     // no link, or the user said so
  if_needed,     // not yet known
  needed,        // added
  needed_static, // added, linked statically
};

bool adds_library(library_need need) {
  return need == library_need::needed || need == library_need::needed_static;
}

// The C++ library -stdlib= selects (the values of its enumeration).
enum class cxx_library : std::int64_t {
  velkcxx = 1, // the collection's own
  libcxx = 2,  // "c++" with "c++abi"
};

// Names after which a lone header needs no C++ library.
bool is_header_name(std::string_view name) {
  auto ends = [&](std::string_view suffix, std::size_t longer_than) {
    return name.size() > longer_than && name.ends_with(suffix);
  };
  return ends(".H", 2) || ends(".h", 2) || ends(".hp", 3) || ends(".hh", 3) ||
         ends(".hpp", 4) || ends(".hxx", 4) || ends(".h++", 4) ||
         ends(".HPP", 4) || ends(".tcc", 4);
}

// An option the hook adds, as if it had been given; its texts go to
// `texts`.
decoded_option make_option(decoded_text_pool& texts, std::size_t code,
                           const char* argument) {
  decoded_option d{};
  generate_option(texts, code, argument, 1, OPTF_DRIVER, d);
  return d;
}

// What the first pass marks an option for; an option carries one mark.
enum class option_mark : std::uint8_t {
  keep,
  wrap_as_cxx,  // a C source or header, compiled as C++
  math_library, // -lm, moved after the C++ library when one is added
  c_library,    // -lc, likewise
  drop,         // -nostdlib++ and -static-libvelkcxx: the hook's alone
};

// What the first pass learns of the command line.
struct link_survey {
  library_need library = library_need::if_needed;
  bool need_experimental = false; // -fcontracts
  bool need_math = true;          // no -lm given
  int profiling = 0;              // -p and -pg
  bool static_link = false;       // -static
  bool shared_companion = true;   // no -static-libvelk
  cxx_library which_library = cxx_library::velkcxx;
  std::vector<option_mark> marks; // by index in the decoded options
  bool any_marked = false;        // some option is not simply kept
};

// The first pass: whether and how a link needs the C++ library, and what
// becomes of each option.
link_survey survey_options(const std::vector<decoded_option>& decoded) {
  link_survey survey;
  survey.marks.assign(decoded.size(), option_mark::keep);
  library_need& library = survey.library;
  bool language_given = false;
  for (std::size_t i = 1; i < decoded.size(); ++i) {
    const decoded_option& d = decoded[i];
    if (d.errors & DE_MISSING_ARG)
      continue;
    auto argument = [&d] {
      return std::string_view(d.argument ? d.argument : "");
    };
    switch (d.index) {
    case option_code("-fcontracts"):
      survey.need_experimental = true;
      break;
    case option_code("-nostdlib"):
    case option_code("-nodefaultlibs"):
    case option_code("-r"):
    case option_code("-c"):
    case option_code("-S"):
    case option_code("-E"):
    case option_code("-M"):
    case option_code("-MM"):
    case option_code("-fsyntax-only"):
      library = library_need::never_add;
      break;
    case option_code("-nostdlib++"):
      library = library_need::never_add;
      survey.marks[i] = option_mark::drop;
      break;
    case option_code("-l"): {
      const std::string_view arg = argument();
      if (arg == "m") {
        survey.marks[i] = option_mark::math_library;
        survey.need_math = false;
      } else if (arg == "c") {
        survey.marks[i] = option_mark::c_library;
      } else if (library == library_need::if_needed) {
        library = library_need::needed;
      }
      break;
    }
    case option_code("-Wl,"):
    case option_code("-Xlinker"):
      if (library == library_need::if_needed)
        library = library_need::needed;
      break;
    case option_code("-p"):
    case option_code("-pg"):
      ++survey.profiling;
      break;
    case option_code("-x"): {
      const std::string_view arg = argument();
      if (library == library_need::if_needed &&
          (arg == "c++" || arg == "c++-cpp-output" || arg == "objective-c++" ||
           arg == "objective-c++-cpp-output"))
        library = library_need::needed;
      language_given = true;
      break;
    }
    case option_code("-static"):
      survey.static_link = true;
      break;
    case option_code("-static-libvelk"):
      survey.shared_companion = false;
      break;
    case option_code("-static-libvelkcxx"):
      if (library != library_need::never_add)
        library = library_need::needed_static;
      survey.marks[i] = option_mark::drop;
      break;
    case option_code("-stdlib="):
      survey.which_library = static_cast<cxx_library>(d.value);
      break;
    case OPTION_INPUT_FILE: {
      const std::string_view arg = argument();
      if (arg.size() <= 1)
        break;
      if (language_given) {
        // Only the first input after -x keeps the language it names.
        language_given = false;
        break;
      }
      const char last = arg.back();
      if (arg.size() > 2 && arg[arg.size() - 2] == '.' &&
          (last == 'c' || last == 'h' || last == 'i'))
        survey.marks[i] = option_mark::wrap_as_cxx;
      if (library == library_need::if_needed &&
          (arg.size() == 2 || !is_header_name(arg)))
        library = library_need::needed;
      break;
    }
    default:
      break;
    }
  }
  for (option_mark mark : survey.marks)
    survey.any_marked = survey.any_marked || mark != option_mark::keep;
  return survey;
}

// The first -lm and -lc, held back to follow the C++ library.
struct held_libraries {
  std::optional<decoded_option> math;
  std::optional<decoded_option> libc;
};

// The second pass: the options as marked, C sources between "-x LANGUAGE"
// and "-x none", the hook's own options gone.
std::vector<decoded_option>
rewrite_options(decoded_text_pool& texts,
                const std::vector<decoded_option>& decoded,
                const link_survey& survey, held_libraries& held) {
  std::vector<decoded_option> result;
  result.reserve(decoded.size() + 8);
  result.push_back(decoded[0]);
  const bool adds = adds_library(survey.library);
  for (std::size_t i = 1; i < decoded.size(); ++i) {
    const decoded_option& d = decoded[i];
    switch (survey.marks[i]) {
    case option_mark::math_library:
      if (adds && !held.math) {
        held.math = d;
        continue;
      }
      break;
    case option_mark::c_library:
      if (adds && !held.libc) {
        held.libc = d;
        continue;
      }
      break;
    case option_mark::drop:
      continue;
    case option_mark::wrap_as_cxx: {
      std::string_view name = d.argument;
      const char* language = name.back() == 'h'   ? "c++-header"
                             : name.back() == 'i' ? "c++-cpp-output"
                                                  : "c++";
      result.push_back(make_option(texts, option_code("-x"), language));
      result.push_back(d);
      result.push_back(make_option(texts, option_code("-x"), "none"));
      continue;
    }
    case option_mark::keep:
      break;
    }
    result.push_back(d);
  }
  return result;
}

// Appends the C++ library (with the linker options around a static one),
// then the math library and -lc, then the shared companion library.
// Returns how many inputs it made up.
int append_libraries(decoded_text_pool& texts,
                     std::vector<decoded_option>& result,
                     const link_survey& survey, held_libraries& held) {
  int added = 0;
  const bool adds = adds_library(survey.library);
  if (adds) {
    if (survey.need_experimental &&
        survey.which_library == cxx_library::velkcxx) {
      result.push_back(make_option(texts, option_code("-l"), "velkcxxexp"));
      ++added;
    }
    // The -Wl, pair around the library becomes linker inputs as well, so it
    // counts as added: inputs the hook made up never stand in for the
    // user's.
    const bool bracket_static =
        survey.library == library_need::needed_static && !survey.static_link;
    if (bracket_static) {
      result.push_back(make_option(texts, option_code("-Wl,"), "-Bstatic"));
      ++added;
    }
    if (survey.which_library == cxx_library::libcxx) {
      result.push_back(make_option(texts, option_code("-l"), "c++"));
      result.push_back(make_option(texts, option_code("-l"), "c++abi"));
      added += 2;
    } else {
      result.push_back(make_option(texts, option_code("-l"), "velkcxx"));
      ++added;
    }
    if (bracket_static) {
      result.push_back(make_option(texts, option_code("-Wl,"), "-Bdynamic"));
      ++added;
    }
  }
  if (held.math) {
    result.push_back(std::move(*held.math));
  } else if (adds && survey.need_math) {
    result.push_back(make_option(texts, option_code("-l"),
                                 survey.profiling > 0 ? "m_p" : "m"));
    ++added;
  }
  if (held.libc)
    result.push_back(std::move(*held.libc));
  if (survey.shared_companion && !survey.static_link)
    result.push_back(
        make_option(texts, option_code("-shared-libvelk"), nullptr));
  return added;
}

} // namespace

void lang_specific_driver(decoded_text_pool& texts,
                          std::vector<decoded_option>& decoded,
                          int& added_libraries) {
  const link_survey survey = survey_options(decoded);
  held_libraries held;
  if (!survey.any_marked) {
    // Every option stays as it is: the libraries join the list itself.
    added_libraries += append_libraries(texts, decoded, survey, held);
    return;
  }
  std::vector<decoded_option> result =
      rewrite_options(texts, decoded, survey, held);
  added_libraries += append_libraries(texts, result, survey, held);
  decoded = std::move(result);
}

} // namespace velk
