#include "specs/spec_setup.h"

#include "diagnostics/diagnostic.h"
#include "options/handle.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/spec_functions.h"
#include "specs/spec_interpreter.h"
#include "specs/spec_scanner.h"
#include "specs/specs_run_state.h"
#include "specs/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

using ::testing::ExitedWithCode;
using words = std::vector<std::string>;

class SpecSetup : public ::testing::Test {
protected:
  // The run each test works on, made new for each test, and the options
  // layer's record that self specs decode into.
  options_run_state options;
  specs_run_state run;

  void SetUp() override {
    run.options = &options;
    set_program_name("velk++");
    engine_init(global_engine, 0);
  }
  std::string text(std::string_view name) {
    const named_spec* spec = find_named_spec(run, name);
    EXPECT_NE(spec, nullptr) << name;
    return spec ? std::string(spec->text) : std::string();
  }
  words expand(std::string_view spec) {
    run_spec_fresh(run, spec, std::nullopt);
    return run.interpreter.argument_vector;
  }
};

TEST_F(SpecSetup, SetNamedSpec) {
  // The first definition links the built-in specs; a new name goes to the
  // head of the list, a known one is changed in place.
  set_named_spec(run, "mine", "-a");
  const named_spec_list_t& list = run.named_specs;
  ASSERT_EQ(list.size(), builtin_spec_count + 1);
  EXPECT_EQ(list.front().name, "mine");
  EXPECT_EQ(list[1].name, "asm");
  set_named_spec(run, "lib", "-lx", true);
  EXPECT_EQ(list.size(), builtin_spec_count + 1);
  EXPECT_EQ(text("lib"), "-lx");
  EXPECT_TRUE(find_named_spec(run, "lib")->user);
  EXPECT_EQ(find_named_spec(run, "lib")->default_text,
            builtin_spec(spec_lib).text);
  // "+" and a white-space character appends; other texts replace.
  set_named_spec(run, "mine", "+ -b");
  EXPECT_EQ(text("mine"), "-a -b");
  set_named_spec(run, "mine", "+\t-c");
  EXPECT_EQ(text("mine"), "-a -b\t-c");
  set_named_spec(run, "mine", "+-d");
  EXPECT_EQ(text("mine"), "+-d");
  // Texts survive the list growing.
  for (int i = 0; i < 100; ++i)
    set_named_spec(run, "grow" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(text("mine"), "+-d");
  EXPECT_EQ(text("grow7"), "7");
}

TEST_F(SpecSetup, SetStaticSpec) {
  set_named_spec(run, "linker", "x", true);
  set_static_spec(run, spec_linker, "ld");
  EXPECT_EQ(text("linker"), "ld");
  EXPECT_FALSE(find_named_spec(run, "linker")->user);
  set_static_spec(run, spec_linker_plugin_file, "/p/libweft.so");
  EXPECT_EQ(expand("%(linker) %(linker_plugin_file)"),
            (words{"ld", "/p/libweft.so"}));
}

TEST_F(SpecSetup, InstallBuiltinSpecs) {
  install_builtin_specs(run, false);
  const named_spec_list_t& list = run.named_specs;
  ASSERT_EQ(list.size(), builtin_spec_count + 1);
  EXPECT_EQ(list.front().name, "asm");
  EXPECT_EQ(list[builtin_spec_count - 1].name, "self_spec");
  EXPECT_EQ(list.back().name, "asm_cpu_spec");
  EXPECT_EQ(text("asm_cpu_spec"),
            " %{mcpu=*:-march=%:rewrite_mcpu(%{mcpu=*:%*})}");
  EXPECT_EQ(text("libvelk"),
            "%{static|static-libvelk|static-pie:-lvelk -lvelk_eh}"
            "%{!static:%{!static-libvelk:%{!static-pie:%{!shared-libvelk:"
            "-lvelk --push-state --as-needed -lvelk_s --pop-state}"
            "%{shared-libvelk:-lvelk_s%{!shared: -lvelk}}}}}");
  EXPECT_EQ(text("link"), "%{!static|static-pie:--eh-frame-hdr} " +
                              std::string(builtin_spec(spec_link).text));
  // A second installation, or one over a list a spec file filled, changes
  // nothing.
  install_builtin_specs(run, false);
  EXPECT_EQ(list.size(), builtin_spec_count + 1);
  EXPECT_TRUE(text("link").starts_with("%{!static|static-pie:--eh-frame-hdr} "
                                       "%{p:"));
}

// The validation finds what the built-in texts name from tables made when
// the program was built.  It must validate exactly the switches a scan of
// every text of the run would: one by one (a few switches, looked up among
// the atoms) and all at once (many, marked atom by atom), with the built-in
// texts as installed and with some replaced, renamed or given by a user.
TEST_F(SpecSetup, ValidationAgreesWithScanningEveryText) {
  install_builtin_specs(run, false);
  for (std::size_t i = 0; i < builtin_compiler_count; ++i)
    run.compilers.push_back(builtin_compiler(i));

  auto check = [&](const std::string& round) {
    struct atom {
      std::string word;
      bool starred, user;
    };
    std::vector<atom> atoms;
    auto scan = [&](std::string_view text, bool user) {
      for (auto& [word, starred] : switch_atoms(text))
        atoms.push_back({word, starred, user});
    };
    for (const compiler_record& row : run.compilers) {
      scan(row.spec, false);
      if (row.preprocessor_spec)
        scan(*row.preprocessor_spec, false);
    }
    scan(link_command_spec(run), false);
    for (const named_spec& spec : run.named_specs)
      scan(spec.text, spec.user);
    // Each atom's word, longer and shorter, as known and unknown switches.
    std::vector<std::pair<std::string, bool>> names = {{"nosuch", true},
                                                       {"", true}};
    for (const atom& a : atoms)
      for (const std::string& n :
           {a.word, a.word + "x", a.word.substr(0, a.word.size() / 2)})
        for (bool known : {true, false})
          names.emplace_back(n, known);
    auto expected = [&](const std::pair<std::string, bool>& n) {
      for (const atom& a : atoms)
        if ((n.second || a.user) &&
            (a.starred ? n.first.starts_with(a.word) : n.first == a.word))
          return true;
      return false;
    };
    for (std::size_t group : {std::size_t{1}, std::size_t{7}, names.size()})
      for (std::size_t first = 0; first < names.size(); first += group) {
        run.tables.switches.clear();
        const std::size_t end = std::min(names.size(), first + group);
        for (std::size_t i = first; i < end; ++i)
          add_switch(run.tables.switches, "-" + names[i].first, {}, false,
                     names[i].second);
        validate_switches_against_specs(run);
        for (std::size_t i = first; i < end; ++i)
          EXPECT_EQ(run.tables.switches[i - first].validated,
                    expected(names[i]))
              << round << ": -" << names[i].first << " known "
              << names[i].second << " in groups of " << group;
      }
  };
  check("as installed");
  // A text replaced, one moved to another name, a user's spec.
  set_named_spec(run, "asm_debug", "%{qq*:x} %{O*}");
  move_named_spec_text(run, "cpp_options", "old_cpp_options", false);
  set_named_spec(run, "mine", "%{fmine} %{Wq*}", true);
  set_link_command_spec(run, "%{zlink*:y}");
  check("changed");
}

TEST_F(SpecSetup, InstallSaysSoUnderVerbose) {
  testing::internal::CaptureStderr();
  install_builtin_specs(run, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using built-in specs.\n");
}

std::optional<std::string> shadow_gt(specs_run_state&,
                                     const std::vector<std::string>&) {
  return "shadowed";
}

// The interpreter calls the built-in functions from the one constant table;
// an added function is found first.
TEST_F(SpecSetup, FunctionTable) {
  EXPECT_EQ(spec_function_table().size(), 22u);
  EXPECT_EQ(expand("%{%:gt(3 2):yes}"), words{"yes"});
  run.added_functions = {{"gt", shadow_gt}};
  EXPECT_EQ(find_spec_function(run, "gt")->function, shadow_gt);
  EXPECT_EQ(expand("%:gt(1 2)"), words{"shadowed"});
  run.added_functions.clear();
  EXPECT_EQ(expand("%{%:gt(1 2):yes}"), words{});
}

// A spec function misused by a user's spec text is the user's error; the
// same misuse in a built-in text is an internal error.
TEST_F(SpecSetup, MisusedFunctionInUserSpec) {
  set_named_spec(run, "mine", "%:find-file(a b)", true);
  EXPECT_EXIT(expand("%(mine)"), ExitedWithCode(1),
              "^velk\\+\\+: fatal error: spec failure: wrong number of "
              "arguments to [^ ]+%:find-file[^ ]+\ncompilation terminated.\n$");
  set_named_spec(run, "mine", "%:find-file(a b)", false);
  EXPECT_EXIT(expand("%(mine)"), ExitedWithCode(4), "internal compiler error");
}

// The compilers table, the system-root suffixes and the link prefix of a
// system root.
TEST_F(SpecSetup, SelfSpecHidesForGood) {
  add_switch(run.tables.switches, "-a", {}, false, true);
  add_switch(run.tables.switches, "-b", {}, false, true);
  expand("%{a:x}"); // -a found live
  apply_self_spec(run, "%<a");
  EXPECT_TRUE(
      has_any(run.tables.switches[0].liveness, liveness_bits::hidden_for_good));
  EXPECT_EQ(expand("%{a:x}"), words{});
  // A switch another spec hid is made hidden for good by the next self
  // spec, even one that hides nothing itself.
  expand("%<b");
  EXPECT_FALSE(
      has_any(run.tables.switches[1].liveness, liveness_bits::hidden_for_good));
  apply_self_spec(run, "");
  EXPECT_TRUE(
      has_any(run.tables.switches[1].liveness, liveness_bits::hidden_for_good));
}

std::vector<std::string>& self_spec_options() {
  static std::vector<std::string> options;
  return options;
}

TEST_F(SpecSetup, SelfSpecOptions) {
  self_spec_options().clear();
  run.callbacks.self_spec_option = [](decoded_option& d) {
    self_spec_options().emplace_back(d.canonical[0]);
  };
  add_switch(run.tables.switches, "-a", {}, false, true);
  apply_self_spec(run, "%{a:-O2 -o out} -fcompare-debug-second");
  run.callbacks.self_spec_option = nullptr;
  EXPECT_EQ(self_spec_options(), words{"-O2"});
  const switch_table& t = run.tables.switches;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].name, "o");
  EXPECT_EQ(t[1].args, words{"out"});
  EXPECT_TRUE(t[1].known);
  EXPECT_FALSE(t[1].validated);
  EXPECT_EQ(t[2].name, "fcompare-debug-second");

  EXPECT_EXIT(apply_self_spec(run, "foo"), ::testing::ExitedWithCode(1),
              "fatal error: switch 'foo' does not start with '-'");
  EXPECT_EXIT(apply_self_spec(run, "-"), ::testing::ExitedWithCode(1),
              "fatal error: spec-generated switch is just '-'");
}

TEST_F(SpecSetup, PrepareSpecs) {
  set_named_spec(run, "sysroot_suffix_spec", "%{mfoo:a b;:suffix}");
  set_named_spec(run, "sysroot_hdrs_suffix_spec", "headers");
  run.prefixes.sysroot = "/sys";
  spec_setup_request request;
  prepare_specs(run, request);
  EXPECT_EQ(run.compilers.size(), builtin_compiler_count);
  EXPECT_EQ(run.compilers[38].key, ".c");
  EXPECT_EQ(run.prefixes.sysroot_suffix, "suffix");
  EXPECT_EQ(run.prefixes.sysroot_headers_suffix, "headers");
  EXPECT_TRUE(text("link").starts_with("%(sysroot_spec) %{p:")) << text("link");
  // The list was filled before: no built-in rewrites.
  EXPECT_EQ(find_named_spec(run, "asm_cpu_spec"), nullptr);

  // More than one word is the spec's failure; the suffix stays unset.
  run.prefixes = prefix_settings();
  add_switch(run.tables.switches, "-mfoo", {}, false, true);
  testing::internal::CaptureStderr();
  prepare_specs(run, request);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("velk++: error: spec failure: more than one "
                              "argument to "))
      << err;
  EXPECT_NE(err.find("SYSROOT_SUFFIX_SPEC"), std::string::npos) << err;
  EXPECT_EQ(err.find("HEADERS"), std::string::npos) << err;
  EXPECT_EQ(run.prefixes.sysroot_suffix, "");
  // --no-sysroot-suffix: neither spec is read.
  run.prefixes = prefix_settings();
  request.no_sysroot_suffix = true;
  testing::internal::CaptureStderr();
  prepare_specs(run, request);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(run.prefixes.sysroot_headers_suffix, "");
}

} // namespace
} // namespace velk
