/*
 * Answers the driver's informational requests: search directories, the path of a file or program,
 * the multilib layout, the sysroot, --help, --version and the configuration banner shown under -v.
 * report_and_maybe_exit checks the settings in a fixed order and writes the first matching answer
 * to standard output, returning its status through finish_standard_output; --help and --version
 * under -v instead fall through, so the banner follows them. Translated formats are filled by
 * append_substituted, which handles only "%s" and "%%" itself and otherwise leaves the job to
 * vsnprintf through format_text. A returned std::nullopt means no query ended the run.
 */
#include "driver/queries.h"

#include "diagnostics/diagnostic.h"
#include "diagnostics/message_catalog.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/run_state.h"
#include "specs/multilib.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/switches.h"
#include "support/configuration.h"
#include "support/external_programs.h"
#include "support/standard_output.h"
#include "support/text_block.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <unistd.h>

namespace velk {

namespace {

// printf into a string of the size the text needs.
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...) {
  // Two passes: the first vsnprintf only measures, on a copy, because a va_list is used up once
  // read. For "a%sb" with "xy" the size is 4, so the buffer grows to 5 for the terminating NUL and
  // is cut back to 4.
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  // A size of 0, or a negative one from an encoding error, leaves the text empty.
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(size));
  }
  va_end(args);
  return text;
}

// Gives a string_view constant a std::string, so that "+" and c_str() can be used on it.
std::string str(std::string_view text) {
  return std::string(text);
}

// An absent spec and one with empty text both come back as an empty view.
std::string_view named_text(specs_run_state& specs, std::string_view name) {
  const named_spec* spec = find_named_spec(specs, name);
  return spec ? spec->text : std::string_view();
}

// For example an unset multilib directory with `none` "." gives ".\n".
std::string line(const std::optional<std::string>& text,
                 std::string_view none) {
  return (text ? *text : str(none)) + "\n";
}

// With a linker flavour, the default linker's name with the flavour appended is tried first as an
// executable path; failing that, the flavoured name is searched like any other program. A program
// that is not found is printed by its bare name.
std::string print_prog_name(const specs_run_state& specs,
                            const driver_settings& s, std::string name) {
  if (name == programs::linker && s.linker_flavour) {
    const std::string linker = str(config::default_linker) + *s.linker_flavour;
    if (access(linker.c_str(), X_OK) == 0)
      return linker + "\n";
    name += *s.linker_flavour;
  }
  return find_program(specs, name).value_or(name) + "\n";
}

} // namespace

namespace {

// Appends `format` with each "%s" replaced by the next of `args` and "%%"
// by "%".  False, with nothing appended, when the format holds any other
// directive (a translation may number its arguments) or wants more
// arguments: printf then does it.
bool append_substituted(std::string& text, const char* format,
                        std::initializer_list<std::string_view> args) {
  // The length before appending, so a rejected format can be rolled back completely.
  const std::size_t size = text.size();
  const std::string_view* arg = args.begin();
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      const char* plain = p;
      // Stops on the last plain character, so the loop's ++p lands on the next '%' or on the end.
      while (p[1] != '\0' && p[1] != '%')
        ++p;
      text.append(plain, static_cast<std::size_t>(p - plain + 1));
    } else if (p[1] == '%') {
      text += '%';
      ++p;
    } else if (p[1] == 's' && arg != args.end()) {
      // As printf, up to a NUL.
      const std::string_view value = *arg++;
      // find gives npos when there is no NUL, and substr then keeps the whole value.
      text += value.substr(0, value.find('\0'));
      ++p;
    } else {
      text.resize(size);
      return false;
    }
  }
  return true;
}

// One line of the banner: `format` (translated) with its "%s" arguments.
template <typename... Texts>
void append_line(std::string& text, const char* format, const Texts&... args) {
  // The fallback builds NUL-terminated copies, because printf needs C strings.
  if (append_substituted(text, format, {std::string_view(args)...}))
    return;
  text += format_text(format, std::string(args).c_str()...);
}

} // namespace

// Builds the lines -v writes to standard error: target, configure arguments, thread model, LTO
// compression and the version line.
std::string configuration_banner(specs_run_state& specs) {
  // Without a catalogue each line is its format with the texts put in.
  std::string text;
  text.reserve(512);
  append_line(text, translate("Target: %s\n"), config::target_name);
  append_line(text, translate("Configured with: %s\n"),
              config::configure_arguments);
  append_line(text, translate("Thread model: %s\n"), config::thread_model);
  text += translate("Supported LTO compression algorithms: zlib");
  text += "\n";
  const std::string_view full = config::full_version;
  const std::string_view driven = named_text(specs, "version");
  // Only the first word of the full version is compared: for a full version of "5.1 (x)" that is
  // "5.1". Without a space the whole text is compared, and a missing version spec never matches a
  // non-empty version, which yields the longer line naming both versions.
  if (full.substr(0, full.find(' ')) == driven)
    append_line(text, translate("velk version %s %s\n"), full,
                config::package_version);
  else
    append_line(
        text, translate("velk driver version %s %sexecuting velk version %s\n"),
        full, config::package_version, driven);
  return text;
}

namespace {

// The lines of --help around the note on -v --help, in order; kept in the
// program as the two blocks after them.
constexpr const char* help_lines_before_note[] = {
    translatable("Options:\n"),
    translatable("  -pass-exit-codes         Exit with highest error code "
                 "from a phase.\n"),
    translatable("  --help                   Display this information.\n"),
    translatable("  --target-help            Display target specific "
                 "command line options (including assembler and linker "
                 "options).\n"),
    translatable("  --help={common|optimizers|params|target|warnings|[^]{"
                 "joined|separate|undocumented}}[,...].\n"),
    translatable("                           Display specific types of "
                 "command line options.\n"),
};

constexpr const char* help_lines_after_note[] = {
    translatable(
        "  --version                Display compiler version information.\n"),
    translatable("  -dumpspecs               Display all of the built in spec "
                 "strings.\n"),
    translatable(
        "  -dumpversion             Display the version of the compiler.\n"),
    translatable("  -dumpmachine             Display the compiler's target "
                 "processor.\n"),
    translatable("  -foffload=<targets>      Specify offloading targets.\n"),
    translatable("  -print-search-dirs       Display the directories in the "
                 "compiler's search path.\n"),
    translatable("  -print-libvelk-file-name  Display the name of the "
                 "compiler's companion library.\n"),
    translatable("  -print-file-name=<lib>   Display the full path to "
                 "library <lib>.\n"),
    translatable("  -print-prog-name=<prog>  Display the full path to "
                 "compiler component <prog>.\n"),
    translatable("  -print-multiarch         Display the target's "
                 "normalized ZEB triplet, used as\n"
                 "                           a component in the library "
                 "path.\n"),
    translatable("  -print-multi-directory   Display the root directory for "
                 "versions of libvelk.\n"),
    translatable("  -print-multi-lib         Display the mapping between "
                 "command line options and\n"
                 "                           multiple library search "
                 "directories.\n"),
    translatable("  -print-multi-os-directory Display the relative path to "
                 "OS libraries.\n"),
    translatable("  -print-sysroot           Display the target libraries "
                 "directory.\n"),
    translatable("  -print-sysroot-headers-suffix Display the sysroot suffix "
                 "used to find headers.\n"),
    translatable("  -Wa,<options>            Pass comma-separated <options> "
                 "on to the assembler.\n"),
    translatable("  -Wp,<options>            Pass comma-separated <options> "
                 "on to the preprocessor.\n"),
    translatable("  -Wl,<options>            Pass comma-separated <options> "
                 "on to the linker.\n"),
    translatable(
        "  -Xassembler <arg>        Pass <arg> on to the assembler.\n"),
    translatable(
        "  -Xpreprocessor <arg>     Pass <arg> on to the preprocessor.\n"),
    translatable("  -Xlinker <arg>           Pass <arg> on to the linker.\n"),
    translatable(
        "  -save-temps              Do not delete intermediate files.\n"),
    translatable(
        "  -save-temps=<arg>        Do not delete intermediate files.\n"),
    translatable("  -no-canonical-prefixes   Do not canonicalize paths when "
                 "building relative\n"
                 "                           prefixes to other velk "
                 "components.\n"),
    translatable("  -pipe                    Use pipes rather than "
                 "intermediate files.\n"),
    translatable(
        "  -time                    Time the execution of each subprocess.\n"),
    translatable("  -specs=<file>            Override built-in specs with "
                 "the contents of <file>.\n"),
    translatable("  -std=<standard>          Assume that the input sources "
                 "are for <standard>.\n"),
    translatable("  --sysroot=<directory>    Use <directory> as the root "
                 "directory for headers\n"
                 "                           and libraries.\n"),
    translatable("  -B <directory>           Add <directory> to the "
                 "compiler's search paths.\n"),
    translatable("  -v                       Display the programs invoked "
                 "by the compiler.\n"),
    translatable("  -###                     Like -v but options quoted and "
                 "commands not executed.\n"),
    translatable("  -E                       Preprocess only; do not "
                 "compile, assemble or link.\n"),
    translatable("  -S                       Compile only; do not assemble "
                 "or link.\n"),
    translatable("  -c                       Compile and assemble, but do "
                 "not link.\n"),
    translatable("  -o <file>                Place the output into <file>.\n"),
    translatable("  -pie                     Create a dynamically linked "
                 "position independent\n"
                 "                           executable.\n"),
    translatable("  -shared                  Create a shared library.\n"),
    translatable(
        "  -x <language>            Specify the language of the following "
        "input "
        "files.\n"
        "                           Permissible languages include: c c++ "
        "assembler none\n"
        "                           'none' means revert to the default "
        "behavior "
        "of\n"
        "                           guessing the language based on the file's "
        "extension.\n"),
};

// Each line is passed through translate only when help_text prints it.
constexpr auto help_block_before_note =
    make_text_block<text_block_size(help_lines_before_note)>(
        help_lines_before_note);
constexpr auto help_block_after_note =
    make_text_block<text_block_size(help_lines_after_note)>(
        help_lines_after_note);

} // namespace

std::string help_text(std::string_view program, bool verbose) {
  const std::string name(program);
  std::string text =
      format_text(translate("Usage: %s [options] file...\n"), name.c_str());
  for (const char* line : text_block_texts(help_block_before_note))
    text += translate(line);
  // The hint about -v --help is left out once -v is given, since the sub-processes' options are
  // then being listed.
  if (!verbose)
    text += translate("  (Use '-v --help' to display command line options of "
                      "sub-processes).\n");
  for (const char* line : text_block_texts(help_block_after_note))
    text += translate(line);
  // The program name fills the "%s" in the closing paragraph, as it does in the usage line.
  text += format_text(
      translate("\nOptions starting with -g, -f, -m, -O, -W, or --param are "
                "automatically\n passed on to the various sub-processes "
                "invoked by %s.  In order to pass\n other options on to these "
                "processes the -W<letter> options must be used.\n"),
      name.c_str());
  return text;
}

// Ends with the bug report address and a newline.
std::string bug_report_lines() {
  std::string text =
      translate("\nFor bug reporting instructions, please see:\n");
  text += config::bug_report_url;
  text += "\n";
  return text;
}

// The queries are tried in the order written, and the first whose setting is present answers
// alone; the others are not looked at.
std::optional<int> report_and_maybe_exit(run_state& state) {
  const driver_settings& s = state.settings;
  const bool verbose = verbose_requested(state);
  const prefix_settings& p = state.specs.prefixes;
  const multilib_dirs& ml = state.specs.multilib;
  // Each answer is written, then flushed; a failed write turns the status into 1.
  auto answer = [verbose](const std::string& text) -> std::optional<int> {
    write_standard_output(text);
    return finish_standard_output(0, verbose);
  };

  if (s.print_search_dirs) {
    // With an exec prefix set, the install line shows it alone (the second "%s" is empty);
    // otherwise it shows the standard exec prefix followed by the machine suffix.
    std::string text =
        p.exec_prefix ? format_text(translate("install: %s%s\n"),
                                    p.exec_prefix->c_str(), "")
                      : format_text(translate("install: %s%s\n"),
                                    str(config::standard_exec_prefix).c_str(),
                                    str(config::machine_suffix).c_str());
    const search_lists& lists = state.specs.search;
    text +=
        format_text(translate("programs: %s\n"),
                    search_path_text(ml, lists.exec, "", false, false).c_str());
    text += format_text(
        translate("libraries: %s\n"),
        search_path_text(ml, lists.startfile, "", false, true).c_str());
    return answer(text);
  }
  // A file that is not found in the startfile list is printed by its bare name, so the answer is
  // never an empty line.
  if (s.file_to_print) {
    const std::string& name = *s.file_to_print;
    return answer(find_file_in(ml, state.specs.search.startfile, name,
                               access_mode::read, true)
                      .value_or(name) +
                  "\n");
  }
  if (s.prog_to_print)
    return answer(print_prog_name(state.specs, s, *s.prog_to_print));
  if (s.print_multi_lib)
    return answer(multilib_info(state.specs));
  if (s.print_multi_directory)
    return answer(line(ml.multilib_dir, "."));
  if (s.print_multiarch)
    return answer(line(ml.multiarch_dir, ""));
  // Without a sysroot the answer is empty, yet still a success.
  if (s.print_sysroot) {
    if (p.sysroot)
      return answer(*p.sysroot + p.sysroot_suffix + "\n");
    return answer("");
  }
  if (s.print_multi_os_directory)
    return answer(line(ml.os_dir, "."));
  // The suffix is printed only if the sysroot_hdrs_suffix_spec spec has text; a missing or empty
  // spec ends the run with a fatal error.
  if (s.print_sysroot_headers_suffix) {
    if (named_text(state.specs, "sysroot_hdrs_suffix_spec").empty())
      fatal_error("not configured with sysroot headers suffix");
    return answer(p.sysroot_headers_suffix + "\n");
  }

  // Without -v the help ends the run with the bug report address; with -v a blank line follows,
  // and the run goes on to --version and the banner unless flushing fails.
  if (s.help_requested) {
    write_standard_output(help_text(program_name(), verbose));
    if (!verbose) {
      std::string text =
          translate("\nFor bug reporting instructions, please see:\n");
      text += config::bug_report_url;
      text += ".\n";
      return answer(text);
    }
    write_standard_output("\n");
    if (finish_standard_output(0, verbose) != 0)
      return 1;
  }

  // The version line joins the package version and the full version with no separator, then adds
  // the rights and warranty notices.
  if (s.version_requested) {
    std::string text = format_text("%s %s%s\n", program_name().c_str(),
                                   str(config::package_version).c_str(),
                                   str(config::full_version).c_str());
    text += config::rights_notice;
    text += "\n";
    text += config::warranty_notice;
    text += "\n\n";
    // Under -v an extra blank line is written and the run continues, so the banner can follow.
    if (!verbose)
      return answer(text);
    write_standard_output(text + "\n");
    if (finish_standard_output(0, verbose) != 0)
      return 1;
  }

  // The banner goes to standard error. With no inputs the run ends here, with the status of the
  // flush; otherwise std::nullopt lets the run go on to compile with -v.
  if (verbose) {
    write_standard_error(configuration_banner(state.specs));
    if (state.specs.tables.inputs.empty())
      return finish_standard_output(0, verbose);
  }
  return std::nullopt;
}

} // namespace velk
