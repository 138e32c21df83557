#include "specs/spec_files.h"

#include "specs/specs_run_state.h"

#include "diagnostics/diagnostic.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/spec_setup.h"
#include "support/files.h"
#include "support/standard_output.h"
#include "support/text.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velk {

namespace {

// %include may nest this deep; a deeper chain of distinct files is refused
// (a file that includes itself, directly or not, is caught before).
constexpr int max_include_depth = 64;

// At most this many spec files are read in one run, counting every
// %include of the same file again: a few files that each include the next
// twice would otherwise take exponential time.
constexpr int max_spec_files_read = 1999;

// No spec file is anywhere near this; a larger "file" (a device that
// reports a huge size) is refused rather than read into memory.
constexpr std::size_t max_spec_file_size = std::size_t{64} << 20;

using open_spec_file = spec_file_reading::open_file;

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

[[noreturn]] void malformed(const char* format, std::size_t offset) {
  fatal_error(format, static_cast<long>(offset));
}

class spec_file_parser {
public:
  spec_file_parser(specs_run_state& run, std::string text,
                   std::string_view file_name, bool main, bool user)
      : run_(run), text_(std::move(text)), file_name_(file_name), main_(main),
        user_(user) {}

  void parse() {
    // A NUL byte would cut the texts made from it short when they reach
    // a command line.
    if (std::size_t nul = text_.find('\0'); nul != std::string::npos)
      malformed("specs file contains a NUL byte after %ld characters", nul);
    while (true) {
      pos_ = skip_white_space(pos_);
      if (pos_ >= text_.size())
        break;
      if (text_[pos_] == '%' && !main_)
        directive();
      else
        definition();
    }
    if (link_command_spec(run_).empty())
      fatal_error("spec file has no spec for linking");
  }

private:
  specs_run_state& run_;
  std::size_t size() const { return text_.size(); }

  std::size_t line_end(std::size_t from) const {
    std::size_t end = text_.find('\n', from);
    return end == std::string::npos ? size() : end;
  }

  // Skips blanks, tabs, line feeds and "#" comments.  At a run of three
  // line feeds it stops after the first, so that the two left still end
  // an empty definition.
  std::size_t skip_white_space(std::size_t p) const {
    while (p < size()) {
      const char c = text_[p];
      if (c == '\n' && p + 2 < size() && text_[p + 1] == '\n' &&
          text_[p + 2] == '\n')
        return p + 1;
      if (c == '\n' || is_blank(c)) {
        ++p;
      } else if (c == '#') {
        p = line_end(p);
        if (p < size())
          ++p;
      } else {
        break;
      }
    }
    return p;
  }

  bool directive_is(std::string_view line, std::string_view name) const {
    return line.size() > name.size() && line.starts_with(name) &&
           is_blank(line[name.size()]);
  }

  void directive() {
    const std::size_t start = pos_;
    const std::size_t end = line_end(start);
    const std::string_view line(text_.data() + start, end - start);
    if (directive_is(line, "%include"))
      include(start + 8, end, false);
    else if (directive_is(line, "%include_noerr"))
      include(start + 14, end, true);
    else if (directive_is(line, "%rename"))
      rename(start + 7, end);
    else
      malformed("specs unknown %% command after %ld characters", start);
    pos_ = end;
  }

  // "<FILE>" from `p` to the line end `end`, after blanks.
  void include(std::size_t p, std::size_t end, bool no_error) {
    while (p < end && is_blank(text_[p]))
      ++p;
    // The offset reported is one past the character after "<".
    if (p >= end || text_[p] != '<' || end - p < 2 || text_[end - 1] != '>')
      malformed("specs %%include syntax malformed after %ld characters", p + 2);
    const std::string name = text_.substr(p + 1, end - 1 - (p + 1));
    std::optional<std::string> found = find_file_in(
        run_.multilib, run_.search.startfile, name, access_mode::read, true);
    if (!found) {
      if (no_error) {
        if (run_.spec_files.verbose)
          fnotice(stderr, "could not find specs file %s\n", name.c_str());
        return;
      }
      found = name;
    }
    read_spec_file(run_, *found, false, user_);
  }

  // "OLD NEW" from `p` to the line end `end`.
  void rename(std::size_t p, std::size_t end) {
    constexpr const char* bad =
        "specs %%rename syntax malformed after %ld characters";
    while (p < end && is_blank(text_[p]))
      ++p;
    if (p >= end || !is_letter(text_[p]))
      malformed(bad, p);
    const std::size_t old_start = p;
    while (p < size() && !is_space(text_[p]))
      ++p;
    if (p >= end || !is_blank(text_[p]))
      malformed(bad, p);
    const std::string old_name = text_.substr(old_start, p - old_start);
    while (p < end && is_blank(text_[p]))
      ++p;
    if (p >= end || !is_letter(text_[p]))
      malformed(bad, p);
    const std::size_t new_start = p;
    while (p < size() && !is_space(text_[p]))
      ++p;
    if (p != end)
      malformed(bad, p);
    const std::string new_name = text_.substr(new_start, p - new_start);

    if (find_named_spec(run_, old_name) == nullptr)
      fatal_error("specs %s spec was not found to be renamed",
                  old_name.c_str());
    if (new_name == old_name)
      return;
    if (find_named_spec(run_, new_name) != nullptr)
      fatal_error("%s: attempt to rename spec %qs to already defined spec %qs",
                  file_name_, old_name, new_name);
    if (run_.spec_files.verbose)
      fnotice(stderr, "rename spec %s to %s\n", old_name.c_str(),
              new_name.c_str());
    move_named_spec_text(run_, old_name, new_name, user_);
  }

  void definition() {
    const std::size_t start = pos_;
    std::size_t colon = start;
    while (colon < size() && text_[colon] != ':' && text_[colon] != '\n')
      ++colon;
    if (colon >= size() || text_[colon] != ':')
      malformed("specs file malformed after %ld characters", colon);
    std::size_t name_end = colon;
    while (name_end > start && is_blank(text_[name_end - 1]))
      --name_end;
    const std::string_view name(text_.data() + start, name_end - start);

    const std::size_t body = skip_white_space(colon + 1);
    if (size() < body + 2)
      malformed("specs file malformed after %ld characters", body);
    std::size_t body_end = text_.find("\n\n", body);
    pos_ = body_end;
    if (body_end == std::string::npos) {
      // The last definition ends at the end of the text; the line feed
      // that ends its last line is not part of it, as the one before an
      // empty line is not.
      pos_ = body_end = size();
      if (text_[body_end - 1] == '\n')
        --body_end;
    }
    apply(name, clean_text(body, body_end));
  }

  // The definition text without backslash-newline pairs and "#" comments
  // (up to, not including, the line feed).
  std::string clean_text(std::size_t from, std::size_t to) const {
    std::string out;
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      const char c = text_[i];
      if (c == '\\' && i + 1 < to && text_[i + 1] == '\n') {
        ++i;
      } else if (c == '#') {
        while (i + 1 < to && text_[i + 1] != '\n')
          ++i;
      } else {
        out += c;
      }
    }
    return out;
  }

  void apply(std::string_view name, std::string text) {
    if (name == "*link_command") {
      set_link_command_spec(run_, std::move(text));
    } else if (name.starts_with('*')) {
      set_named_spec(run_, name.substr(1), text, user_);
    } else {
      std::deque<std::string>& texts = run_.spec_files.row_texts;
      compiler_record row;
      row.key = texts.emplace_back(name);
      row.spec = texts.emplace_back(text);
      run_.compilers.push_back(row);
      if (name.empty())
        set_link_command_spec(run_, std::move(text));
    }
  }

  std::string text_;
  std::string_view file_name_;
  bool main_;
  bool user_;
  std::size_t pos_ = 0;
};

// Marks a file as being read while it lives.
class reading_guard {
public:
  reading_guard(specs_run_state& run, const std::string& path,
                const struct stat& info)
      : run_(run) {
    std::vector<open_spec_file>& files = run.spec_files.open;
    for (const open_spec_file& f : files)
      if (f.device == info.st_dev && f.inode == info.st_ino)
        fatal_error("spec file %qs includes itself, directly or through "
                    "other spec files",
                    path);
    if (files.size() >= max_include_depth)
      fatal_error("spec file %qs is included more than %d levels deep", path,
                  max_include_depth);
    files.push_back({info.st_dev, info.st_ino});
  }
  reading_guard(const reading_guard&) = delete;
  reading_guard& operator=(const reading_guard&) = delete;
  ~reading_guard() { run_.spec_files.open.pop_back(); }

private:
  specs_run_state& run_;
};

} // namespace

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r') {
      out += c;
      continue;
    }
    const bool after_lf = i > 0 && text[i - 1] == '\n';
    const bool before_lf = i + 1 < text.size() && text[i + 1] == '\n';
    if (!after_lf && !before_lf)
      out += '\n';
  }
  return out;
}

void read_spec_file(specs_run_state& run, const std::string& path, bool main,
                    bool user) {
  spec_file_reading& reading = run.spec_files;
  if (++reading.files_read > max_spec_files_read)
    fatal_error("spec file %qs passes the limit of %d spec files read in one "
                "run",
                path, max_spec_files_read);
  if (reading.verbose)
    fnotice(stderr, "Reading specs from %s\n", path.c_str());
  // Never waiting for a writer, so that a FIFO given as a spec file
  // cannot hang the driver.
  struct stat info {};
  std::string text;
  if (const int error = read_whole_file(
          path, text, {.no_wait = true, .max_size = max_spec_file_size},
          &info)) {
    errno = error;
    fatal_error("cannot read spec file %qs: %m", path);
  }
  reading_guard guard(run, path, info);
  spec_file_parser(run, normalize_line_ends(text), path, main, user).parse();
}

void apply_spec_text(specs_run_state& run, std::string_view text,
                     std::string_view file_name, bool main, bool user) {
  spec_file_parser(run, normalize_line_ends(text), file_name, main, user)
      .parse();
}

std::string spec_dump_text(const specs_run_state& run) {
  std::string out;
  for (const named_spec& spec : run.named_specs) {
    out += '*';
    out += spec.name;
    out += ":\n";
    out += spec.text;
    out += "\n\n";
  }
  const std::string_view link = link_command_spec(run);
  if (!link.empty()) {
    out += "*link_command:\n";
    out += link;
    out += "\n\n";
  }
  return out;
}

void write_spec_dump(const specs_run_state& run) {
  write_standard_output(spec_dump_text(run));
}

} // namespace velk
