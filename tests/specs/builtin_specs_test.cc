/*
 * Tests that the build-time spec tables match what the run-time code derives from the same texts.
 * It checks the compilers table rows, the named spec list, the precomputed switch atoms and parsed
 * forms, reference resolution, the libvelk rewrite and language-entry lookup. The helpers
 * builtin_rows, builtin_texts and all_texts gather the texts in table order. render flattens a
 * parsed program into a string, so a form the build made can be compared with one parsed at run
 * time. The LanguageEntry fixture sets the program name before each lookup because the expected
 * error messages begin with it.
 */
#include "specs/builtin_specs.h"
#include "specs/specs_run_state.h"

#include "diagnostics/diagnostic.h"
#include "specs/spec_functions.h"
#include "specs/spec_interpreter.h"
#include "specs/spec_scanner.h"
#include "specs/spec_validation.h"
#include "support/configuration.h"
#include "tests/lib/files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace velk {
namespace {

using test::replace_all;
using ::testing::ExitedWithCode;

// These checks run at compile time and pin the table sizes and the first entries, so the fixed
// indexes used below (rows[5], rows[38], rows[55]) still name the rows they expect.
static_assert(builtin_compiler_count == 77);
static_assert(builtin_spec_count == 45);
static_assert(builtin_compiler(0).key == ".m");
static_assert(builtin_spec(spec_asm).name == "asm");
static_assert(builtin_spec(spec_self_spec).name == "self_spec");

// Copies the compilers table in index order, from 0 to builtin_compiler_count - 1, so position in
// the vector equals the table index.
std::vector<compiler_record> builtin_rows() {
  std::vector<compiler_record> rows;
  for (std::size_t i = 0; i < builtin_compiler_count; ++i)
    rows.push_back(builtin_compiler(i));
  return rows;
}

// An unknown name records a non-fatal failure and returns an empty view, so the caller's
// comparison fails instead of dereferencing an empty optional.
std::string_view spec_text(std::string_view name) {
  auto id = find_builtin_spec(name);
  EXPECT_TRUE(id.has_value()) << name;
  return id ? builtin_spec(*id).text : std::string_view();
}

// Counts down from the last row, so when a key occurs in several rows the latest row's spec is
// returned. For example, ".cc" is both row 5 and row 55, and this returns row 55's "@c++". The
// `i-- > 0` form stops after index 0 without unsigned wrap-around.
std::string_view row_spec(std::string_view key) {
  for (std::size_t i = builtin_compiler_count; i-- > 0;)
    if (builtin_compiler(i).key == key)
      return builtin_compiler(i).spec;
  ADD_FAILURE() << key;
  return {};
}

TEST(BuiltinSpecs, CompilersTableRows) {
  std::vector<compiler_record> rows = builtin_rows();
  EXPECT_EQ(rows.front().spec, "#Objective-C");
  EXPECT_EQ(rows[5].key, ".cc");
  EXPECT_EQ(rows[5].spec, "#C++");
  EXPECT_EQ(rows[38].key, ".c");
  EXPECT_EQ(rows[38].spec, "@c");
  EXPECT_EQ(rows[40].key, "-");
  // ".cc" is in the table twice, as "#C++" at row 5 and "@c++" at row 55. LanguageEntry.BySuffix
  // expects "x.cc" to resolve to "@c++", the later row.
  EXPECT_EQ(rows[55].key, ".cc");
  EXPECT_EQ(rows[55].spec, "@c++");
  EXPECT_EQ(rows.back().key, "@lto");
  EXPECT_EQ(rows.back().spec,
            "loom1 %(tarn1_options) %i %{!fsyntax-only:%(invoke_as)}");

  // Keys are pushed in table order, so the expected vectors below also fix the order of these
  // rows.
  std::vector<std::string_view> combinable, with_cpp;
  for (const compiler_record& row : rows) {
    if (row.combinable)
      combinable.push_back(row.key);
    if (row.preprocessor_spec) {
      with_cpp.push_back(row.key);
      // Every row with a preprocessor spec must carry exactly the text of the named "cpp" spec.
      EXPECT_EQ(*row.preprocessor_spec, spec_text("cpp"));
    }
  }
  EXPECT_EQ(combinable,
            (std::vector<std::string_view>{".go", ".d", ".dd", ".di", "@lto"}));
  EXPECT_EQ(with_cpp,
            (std::vector<std::string_view>{"@c++-header", "@c++-system-header",
                                           "@c++-user-header", "@c++"}));
}

// The system and user header rows must be the plain header row with every "-fmodule-header"
// rewritten, for example to "-fmodule-header=system". Any other difference between the rows fails.
TEST(BuiltinSpecs, DerivedLanguageEntries) {
  std::string header(row_spec("@c++-header"));
  EXPECT_EQ(row_spec("@c++-system-header"),
            replace_all(header, "-fmodule-header", "-fmodule-header=system"));
  EXPECT_EQ(row_spec("@c++-user-header"),
            replace_all(header, "-fmodule-header", "-fmodule-header=user"));
  std::string fern(row_spec("@adafern"));
  EXPECT_EQ(row_spec("@adakite"),
            replace_all(replace_all(fern, "brae2fern", "brae2kite"),
                        "brae1fern", "brae1kite"));
}

TEST(BuiltinSpecs, NamedSpecsInListOrder) {
  EXPECT_EQ(builtin_spec(0).name, "asm");
  EXPECT_EQ(builtin_spec(builtin_spec_count - 1).name, "self_spec");
  EXPECT_EQ(builtin_spec(spec_linker).name, "linker");
  EXPECT_EQ(builtin_spec(spec_linker).text, "sheaf2");
  EXPECT_EQ(spec_text("version"), config::version);
  EXPECT_EQ(spec_text("multilib"), ". ;");
  EXPECT_EQ(spec_text("multilib_defaults"), "mabi=lp64");
  EXPECT_EQ(spec_text("libvelk"), "-lvelk");
  EXPECT_EQ(spec_text("tarn1"), "");
  EXPECT_FALSE(find_builtin_spec("asm_cpu_spec"));
  EXPECT_FALSE(find_builtin_spec("link_command"));
  for (std::size_t i = 0; i < builtin_spec_count; ++i) {
    builtin_named_spec s = builtin_spec(i);
    // Reads the byte just past each view, so every named spec text must sit in storage followed by
    // a NUL.
    EXPECT_EQ(s.text.data()[s.text.size()], '\0') << s.name;
    // The round trip from name to id for every index also proves that names are unique. With a
    // duplicate, one of the two indexes would get the other's id back.
    EXPECT_EQ(find_builtin_spec(s.name), static_cast<builtin_spec_id>(i));
  }
}

// Every constant spec text of the build: the fixed texts, the rows of the
// compilers table and the named specs.
std::vector<std::string_view> builtin_texts() {
  // The fixed texts come first, then each row's spec followed by its preprocessor spec if present,
  // then the named specs. A text such as the cpp spec can therefore appear more than once.
  std::vector<std::string_view> texts = {
      link_command_text, asm_cpu_spec_text, libvelk_construct_text,
      link_eh_frame_prefix_text, sysroot_link_prefix_text};
  for (const compiler_record& row : builtin_rows()) {
    texts.push_back(row.spec);
    if (row.preprocessor_spec)
      texts.push_back(*row.preprocessor_spec);
  }
  for (std::size_t i = 0; i < builtin_spec_count; ++i)
    texts.push_back(builtin_spec(i).text);
  return texts;
}

// Switch validation takes the atoms of a built-in text from the table the
// build made: they must be exactly what the scanner finds in the text at
// run time.
TEST(BuiltinSpecs, SwitchAtomsAreThoseOfTheScan) {
  std::vector<std::string_view> texts = builtin_texts();
  std::size_t texts_with_atoms = 0;
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    auto atoms = builtin_switch_atoms(text);
    // A text without '%' has no construct, so both the build table and the run-time scan must
    // report nothing.
    if (text.find('%') == std::string_view::npos) {
      // No construct: nothing in the table, nothing to find.
      EXPECT_FALSE(atoms.has_value());
      EXPECT_TRUE(switch_atoms(text).empty());
      continue;
    }
    ASSERT_TRUE(atoms.has_value());
    std::vector<std::pair<std::string, bool>> built;
    // atom_name resolves each table reference to its switch name. The pair with the starred flag
    // matches the element type of switch_atoms, and the comparison is order-sensitive.
    for (const builtin_data::atom_ref& atom : *atoms)
      built.emplace_back(builtin_data::atom_name(atom), atom.starred);
    EXPECT_EQ(built, switch_atoms(text));
    // Counts texts whose atom list is non-empty. The lower bound keeps the test from passing when
    // almost every text has no atoms.
    texts_with_atoms += built.empty() ? 0 : 1;
  }
  EXPECT_GT(texts_with_atoms, 30u);
  // A copy of a built-in text, or a part of one, is scanned like any other.
  const std::string copy(link_command_text);
  // Equal content in other storage gets no table entry, and neither does a prefix starting at the
  // same address. The lookup therefore does not go by content alone.
  EXPECT_FALSE(builtin_switch_atoms(copy));
  EXPECT_FALSE(builtin_switch_atoms(link_command_text.substr(0, 10)));
  EXPECT_FALSE(builtin_switch_atoms(std::string_view()));
}

// Renders sequence `index` of `program` with every offset made relative to
// the text it points into, so that forms of the same text parsed in
// different places compare equal.
// `built`: the form the build made, whose %(name) of a built-in spec holds
// that spec's id.
std::string render(const spec_program& program, std::uint32_t index,
                   bool built) {
  const spec_sequence& s = program.sequences[index];
  // Offsets printed by the text lambda are relative to the sequence's own text, so the same text
  // parsed at another position renders identically.
  const char* const base = program.text + s.text_offset;
  auto text = [&](std::uint32_t offset, std::uint32_t length) {
    return "[" + std::to_string(program.text + offset - base) + "]" +
           std::string(program.text + offset, length);
  };
  std::string out = "(" + std::string(program.text_of(s));
  for (std::uint32_t i = 0; i < s.op_count; ++i) {
    const spec_op& op = program.ops[s.first_op + i];
    out += " op" + std::to_string(static_cast<int>(op.kind)) + ":" +
           std::to_string(op.letter) + ":" + std::to_string(op.flags) + ":";
    switch (op.kind) {
    case spec_op_kind::braces:
      // A braces op's x is stored as an absolute offset and printed relative to the sequence
      // start, for the same reason.
      out += std::to_string(op.x - s.text_offset) + ":" +
             std::to_string(op.atom_keys);
      // quiet_body holds a sequence index plus one, with 0 meaning there is no quiet body, hence
      // the subtraction.
      if (op.quiet_body != 0)
        out += ":quiet" + render(program, op.quiet_body - 1, built);
      for (std::uint32_t k = 0; k < op.b; ++k) {
        const brace_step& t = program.steps[op.a + k];
        out += " step" + std::to_string(static_cast<int>(t.kind)) + ":" +
               std::to_string(t.flags) + ":" + std::to_string(t.next) + ":" +
               std::to_string(t.at - s.text_offset) + ":";
        // Pooled atom words live in program.words rather than program.text. Fault steps print no
        // word even when a length is set.
        const bool pooled = t.kind == brace_step_kind::atom &&
                            (t.flags & atom_word_in_pool) != 0;
        if (pooled)
          out += std::string(program.words + t.word_offset, t.word_length);
        else if (t.kind != brace_step_kind::fault && t.word_length > 0)
          out += text(t.word_offset, t.word_length);
        // Only function atoms and terminated bodies are recursed into; an unterminated body's
        // sequence is not rendered.
        const bool nested = (t.kind == brace_step_kind::atom &&
                             (t.flags & atom_function) != 0) ||
                            (t.kind == brace_step_kind::body &&
                             (t.flags & body_unterminated) == 0);
        if (nested)
          out += render(program, t.sequence, built);
      }
      break;
    case spec_op_kind::function_call:
      out += text(op.a, op.b) + render(program, op.x, built);
      break;
    case spec_op_kind::named_spec: {
      const std::string_view name(program.text + op.a, op.b);
      const std::optional<builtin_spec_id> id = find_builtin_spec(name);
      // In the built form x holds the built-in spec id plus one, so spec_asm (id 0) gives 1. In
      // the run-time parse and for unknown names x is 0. x is checked here and left out of the
      // output so the two forms can render equal.
      EXPECT_EQ(op.x, built && id ? *id + 1u : 0u) << name;
      out += text(op.a, op.b);
      break;
    }
    case spec_op_kind::literal:
    case spec_op_kind::suffix:
    case spec_op_kind::hide:
    case spec_op_kind::temporary_name:
    case spec_op_kind::linker_option:
    case spec_op_kind::error_message:
    case spec_op_kind::notice:
      out += text(op.a, op.b) + ":" + std::to_string(op.x);
      break;
    default:
      // The remaining op kinds print their raw fields, so any difference in a, b or x still shows
      // up in the comparison.
      out += std::to_string(op.a) + ":" + std::to_string(op.b) + ":" +
             std::to_string(op.x);
    }
  }
  return out + ")";
}

// The interpreter walks the form the build made of a built-in or installed
// text: it must be the one the same parser makes of the text at run time.
TEST(BuiltinSpecs, ParsedFormIsThatOfTheText) {
  std::vector<std::string_view> texts = builtin_texts();
  for (std::size_t i = 0; i < driver_self_spec_count; ++i)
    texts.push_back(driver_self_spec(i));
  texts.push_back(installed_libvelk_text);
  texts.push_back(installed_link_text);
  // The installed texts must equal what the run-time rewrites produce from the built-in libvelk
  // and link specs, so their built forms stay consistent with those functions.
  EXPECT_EQ(installed_libvelk_text,
            rewrite_libvelk(builtin_spec(spec_libvelk).text));
  EXPECT_EQ(installed_link_text,
            prefix_link_spec(builtin_spec(spec_link).text));
  std::size_t braces = 0;
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    const std::optional<builtin_form> built = find_builtin_form(text);
    ASSERT_TRUE(built.has_value());
    const parsed_spec parsed(text);
    // The run-time parse is rendered with built = false, so its named-spec ops must all carry x ==
    // 0.
    const std::string expected = render(parsed.program(), parsed.root(), false);
    EXPECT_EQ(render(built->program, built->sequence, true), expected);
    // Counts every "%{" in all texts, nested ones included. The bound below ensures the braces
    // branch of render was exercised a real number of times.
    for (std::size_t at = text.find("%{"); at != std::string_view::npos;
         at = text.find("%{", at + 1))
      ++braces;
  }
  EXPECT_GT(braces, 300u);
  // A named spec's form is found by its id as by its text.
  for (std::size_t id = 0; id < builtin_spec_count; ++id) {
    const std::optional<builtin_form> by_id =
        builtin_spec_form(static_cast<builtin_spec_id>(id));
    ASSERT_TRUE(by_id.has_value()) << builtin_spec(id).name;
    // Lookup by id and lookup by text must land on the same sequence of the shared program.
    EXPECT_EQ(by_id->sequence,
              find_builtin_form(builtin_spec(id).text)->sequence)
        << builtin_spec(id).name;
  }
  // Only the exact texts of the pool have a built-in form.
  EXPECT_FALSE(find_builtin_form(std::string(link_command_text)));
  EXPECT_FALSE(find_builtin_form(link_command_text.substr(0, 10)));
  EXPECT_FALSE(find_builtin_form(installed_link_text.substr(0, 10)));
  EXPECT_FALSE(find_builtin_form(std::string_view()));
}

// Texts are compared byte for byte, so embedded newlines and the spaces around them must survive
// the build.
TEST(BuiltinSpecs, TextsAreExact) {
  // Newlines end commands; they and the blanks around them are kept.
  EXPECT_EQ(spec_text("asm_final"),
            "%{gsplit-dwarf: \n objcopy --extract-dwo "
            "%{c:%{o*:%*}%{!o*:%w%b%O}}%{!c:%U%O} %b.dwo \n objcopy "
            "--strip-dwo %{c:%{o*:%*}%{!o*:%w%b%O}}%{!c:%U%O} }");
  EXPECT_EQ(spec_text("invoke_as"),
            "%{!fwpa*: "
            "%{fcompare-debug=*|fdump-final-insns=*:%:compare-debug-dump-opt()}"
            " %{!S:-o %|.s |\n as %(asm_options) %m.s %A } }");
  EXPECT_TRUE(spec_text("link").starts_with(
      "%{p:%nconsider using `-pg' instead of `-p' with gprof (1)} %{v:-V} "));
  EXPECT_TRUE(link_command_text.starts_with(
      "%{!fsyntax-only:%{!c:%{!M:%{!MM:%{!E:%{!S: %(linker) "));
  EXPECT_TRUE(link_command_text.ends_with(" %{T*} \n%(post_link) }}}}}}"));
  EXPECT_EQ(asm_cpu_spec_text,
            " %{mcpu=*:-march=%:rewrite_mcpu(%{mcpu=*:%*})}");
  ASSERT_EQ(driver_self_spec_count, 6u);
  EXPECT_EQ(driver_self_spec(0),
            "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns");
  // An empty self spec is kept as its own entry rather than dropped, which keeps the count at 6.
  EXPECT_EQ(driver_self_spec(2), "");
  EXPECT_EQ(driver_self_spec(5), "%<fmultiflags");
}

// Every text the driver starts from, with a name for messages.
std::vector<std::pair<std::string, std::string_view>> all_texts() {
  // Names serve only to label failures. Rows get "row " and preprocessor specs get "cpp " before
  // their key, since one key can appear in two rows.
  std::vector<std::pair<std::string, std::string_view>> texts;
  for (std::size_t i = 0; i < builtin_compiler_count; ++i) {
    compiler_record row = builtin_compiler(i);
    texts.emplace_back("row " + std::string(row.key), row.spec);
    if (row.preprocessor_spec)
      texts.emplace_back("cpp " + std::string(row.key), *row.preprocessor_spec);
  }
  for (std::size_t i = 0; i < builtin_spec_count; ++i)
    texts.emplace_back(std::string(builtin_spec(i).name), builtin_spec(i).text);
  texts.emplace_back("link_command", link_command_text);
  texts.emplace_back("asm_cpu_spec", asm_cpu_spec_text);
  texts.emplace_back("libvelk_construct", libvelk_construct_text);
  texts.emplace_back("link_eh_frame_prefix", link_eh_frame_prefix_text);
  for (std::size_t i = 0; i < driver_self_spec_count; ++i)
    texts.emplace_back("self spec", driver_self_spec(i));
  return texts;
}

// The texts hang together: braces and parentheses balance, every %(name)
// is a built-in spec or one that spec files define, every %:name a spec
// function.
TEST(BuiltinSpecs, ReferencesResolve) {
  // A run with no functions added: only the built-in ones are found.
  specs_run_state no_added_functions;
  // References that no built-in spec defines. They pass because spec files are expected to define
  // them.
  const std::vector<std::string_view> from_spec_files = {
      "asm_cpu_spec", "cpp_cpu",       "cpp_arch",     "mfwrap",
      "mflib",        "link_weld",     "link_libasan", "link_libhwasan",
      "link_libtsan", "link_libubsan", "link_liblsan"};
  for (const auto& [name, text] : all_texts()) {
    int braces = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '{')
        ++braces;
      else if (text[i] == '}')
        EXPECT_GE(--braces, 0) << name;
      // After a '%', the next character is consumed as the escape, so "%%" does not start a second
      // escape. A '%' at the end of the text is ignored.
      if (text[i] != '%' || i + 1 == text.size())
        continue;
      char escape = text[++i];
      if (escape == '(') {
        // The referenced name runs up to the first ')' after "%(", with no nesting.
        std::size_t end = text.find(')', i);
        ASSERT_NE(end, std::string_view::npos) << name;
        std::string_view ref = text.substr(i + 1, end - i - 1);
        EXPECT_TRUE(find_builtin_spec(ref) ||
                    std::ranges::find(from_spec_files, ref) !=
                        from_spec_files.end())
            << name << ": %(" << ref << ")";
      } else if (escape == ':') {
        // The function name runs from after ':' up to the first '('. A lookup with no added
        // functions can only find built-in functions.
        std::size_t open = text.find('(', i);
        ASSERT_NE(open, std::string_view::npos) << name;
        std::string_view function = text.substr(i + 1, open - i - 1);
        EXPECT_NE(find_spec_function(no_added_functions, function), nullptr)
            << name << ": %:" << function;
      } else if (escape == '{') {
        // The '{' of "%{" is counted here because the index already moved past it and the plain
        // '{' check above will not see it.
        ++braces;
      }
    }
    // Every text must end with balanced braces. A '}' that would drop the count below zero fails
    // at once above.
    EXPECT_EQ(braces, 0) << name;
  }
}

// The expected expansion of a single "-lvelk" word: static links get both archives, otherwise the
// shared library is linked as needed.
constexpr std::string_view shared_construct =
    "%{static|static-libvelk|static-pie:-lvelk -lvelk_eh}"
    "%{!static:%{!static-libvelk:%{!static-pie:%{!shared-libvelk:-lvelk "
    "--push-state --as-needed -lvelk_s --pop-state}%{shared-libvelk:-lvelk_s"
    "%{!shared: -lvelk}}}}}";

TEST(BuiltinSpecs, LibvelkRewrite) {
  std::string shared(shared_construct);
  // The archive form is the same construct with "libvelk.a%s libvelk_eh.a%s" in place of "-lvelk
  // -lvelk_eh".
  std::string archive =
      replace_all(shared, "-lvelk -lvelk_eh", "libvelk.a%s libvelk_eh.a%s");
  struct {
    std::string text, expected;
  } cases[] = {
      {"-lvelk", shared},
      {"libvelk.a%s", archive},
      {"-lfoo -lvelk", "-lfoo " + shared},
      {"-lvelk\t-lvelk", shared + "\t" + shared},
      {"-lvelk_s x-lvelk -lvelkx", "-lvelk_s x-lvelk -lvelkx"},
      {"", ""},
  };
  // Only whole "-lvelk" words are expanded, and separators such as a tab are kept. "-lvelk_s",
  // "x-lvelk" and "-lvelkx" pass through unchanged, and an empty text stays empty.
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_libvelk(c.text), c.expected) << c.text;
  // Both prefixes prepend their construct and one space to the given spec.
  EXPECT_EQ(prefix_link_spec("-X"), "%{!static|static-pie:--eh-frame-hdr} -X");
  EXPECT_EQ(prefix_sysroot_link_spec("-X"), "%(sysroot_spec) -X");
}

class LanguageEntry : public ::testing::Test {
protected:
  void SetUp() override {
    set_program_name("velk++");
    engine_init(global_engine, 0);
    rows_ = builtin_rows();
  }
  std::string key_for(std::string_view name,
                      std::optional<std::string> language = std::nullopt,
                      bool preprocess_only = false) {
    // Returns the matched key, a space and the first 8 characters of the spec, or "none" when no
    // entry matches. For example, "@c++" and "%{E|M|MM" give "@c++ %{E|M|MM".
    const compiler_record* r =
        find_language_entry(name, language, rows_, preprocess_only);
    return r ? std::string(r->key) + " " + std::string(r->spec.substr(0, 8))
             : "none";
  }
  std::vector<compiler_record> rows_;
};

TEST_F(LanguageEntry, BySuffix) {
  struct {
    const char* name;
    const char* expected; // key and the first characters of the spec
  } cases[] = {
      {"x.cc", "@c++ %{E|M|MM"},
      {"dir/x.C", "@c++ %{E|M|MM"},
      {"x.c", "@c %{E|M|MM"},
      {"x.i", "@cpp-output %{!M:%{!"},
      {"x.ii", "@c++-cpp-output %{!E:%{!"},
      {"x.s", "@assembler %{!M:%{!"},
      {"x.S", "@assembler-with-cpp %(trad_c"},
      {"x.sx", "@assembler-with-cpp %(trad_c"},
      {"x.h", "@c-header %{E|M|MM"},
      {"x.hpp", "@c++-header %{E|M|MM"},
      {"x.adb", "@ada %{pg:%{f"},
      {"x.f90", ".f90 #Fortran"},
      {"x.m", ".m #Objecti"},
      {"x.go", ".go #Go"},
      {"-", "- %{!E:%e-"},
      {"x.o", "none"},
      {".c", "none"}, // the key must be shorter than the name
      {"x", "none"},
      // Only standard input is "-", and language entries are reached by
      // their language only.
      {"notes-", "none"},
      {"notes@c", "none"},
  };
  // Suffix entries map to a language entry whose spec is reported. ".f90", ".m" and ".go" keep
  // their '#' specs, and "x.o" has no row.
  for (const auto& c : cases)
    EXPECT_EQ(key_for(c.name), c.expected) << c.name;
}

TEST_F(LanguageEntry, ByLanguage) {
  // An explicit language overrides the suffix, and "*" or a name starting with "*" matches no
  // entry. EXPECT_EXIT runs the call in a child process. A header language read from "-" exits
  // with status 1 unless preprocess_only is set, and the system-header language is not refused.
  EXPECT_EQ(key_for("x.txt", "c++"), "@c++ %{E|M|MM");
  EXPECT_EQ(key_for("x.c", "assembler-with-cpp"),
            "@assembler-with-cpp %(trad_c");
  EXPECT_EQ(key_for("x.c", "*"), "none");
  EXPECT_EQ(key_for("x.c", "*anything"), "none");
  EXPECT_EQ(key_for("-", "c++-header", true), "@c++-header %{E|M|MM");
  EXPECT_EQ(key_for("-", "c++-system-header"), "@c++-system-header %{E|M|MM");
  EXPECT_EXIT(key_for("-", "c++-header"), ExitedWithCode(1),
              "^velk\\+\\+: fatal error: cannot use '-' as input filename for "
              "a precompiled header\ncompilation terminated.\n$");
  EXPECT_EXIT(key_for("-", "c-header"), ExitedWithCode(1),
              "precompiled header");
}

TEST_F(LanguageEntry, UnknownLanguageIsAnError) {
  testing::internal::CaptureStderr();
  // An unknown language prints a non-fatal error and yields no entry, so the lookup returns
  // instead of exiting.
  EXPECT_EQ(key_for("x.c", "cobol"), "none");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "velk++: error: language cobol not recognized\n");
  // An alias to a language that no row defines.
  rows_.push_back({".zz", "@zz", std::nullopt, false});
  testing::internal::CaptureStderr();
  EXPECT_EQ(key_for("x.zz"), "none");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "velk++: error: language zz not recognized\n");
}

TEST_F(LanguageEntry, LaterRowsWin) {
  // Rows appended after the built-ins override them: ".c" now resolves to "@c++". Adding a later
  // "@c" row changes what ".foo" resolves to, so alias targets also take the last matching row.
  rows_.push_back({".foo", "@c", std::nullopt, false});
  rows_.push_back({".c", "@c++", std::nullopt, false});
  EXPECT_EQ(key_for("x.foo"), "@c %{E|M|MM");
  EXPECT_EQ(key_for("x.c"), "@c++ %{E|M|MM");
  rows_.push_back({"@c", "my-c %i", std::nullopt, false});
  EXPECT_EQ(key_for("x.foo"), "@c my-c %i");
}

} // namespace
} // namespace velk
