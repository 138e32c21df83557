/*
 * Collects a run's diagnostics and renders them as one JSON document, either a plain array or a
 * SARIF 2.1.0 log. Callers first feed each diagnostic to add, which either appends it or nests it
 * under the last top-level entry, then call render once to get the whole text. Both renderers read
 * the shared diagnostics_ list and build the JSON by string concatenation. Text fields go through
 * json_string for quoting.
 */
#include "diagnostics/structured_output.h"

#include "support/configuration.h"
#include "support/quoting.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace velk {

namespace {

// Wraps the appending helper so that each quoted value can be concatenated inline.
std::string json_string(std::string_view text) {
  std::string out;
  append_diagnostics_json_string(out, text);
  return out;
}

// The kind as the structured formats name it: the label without its
// colon, never translated.
std::string_view kind_name(diagnostic_kind kind) {
  // Several kinds share a name: kind_werror reports as "error" and kind_ice_nobt as "internal
  // compiler error". Any unlisted kind falls back to "diagnostic".
  switch (kind) {
  case kind_fatal:
    return "fatal error";
  case kind_ice:
  case kind_ice_nobt:
    return "internal compiler error";
  case kind_error:
  case kind_werror:
    return "error";
  case kind_sorry:
    return "sorry, unimplemented";
  case kind_warning:
    return "warning";
  case kind_anachronism:
    return "anachronism";
  case kind_note:
    return "note";
  case kind_debug:
    return "debug";
  case kind_path:
    return "path";
  default:
    return "diagnostic";
  }
}

// SARIF result levels.
std::string_view sarif_level(diagnostic_kind kind) {
  // Every kind that is not warning-like or note-like maps to "error", including fatal, ice and
  // sorry.
  switch (kind) {
  case kind_warning:
  case kind_anachronism:
    return "warning";
  case kind_note:
  case kind_debug:
  case kind_path:
    return "note";
  default:
    return "error";
  }
}

// Decides SARIF's executionSuccessful; warnings, notes and anachronisms do not count.
bool is_error(diagnostic_kind kind) {
  return kind == kind_fatal || kind == kind_ice || kind == kind_ice_nobt ||
         kind == kind_error || kind == kind_sorry || kind == kind_werror;
}

class json_output final : public structured_output {
public:
  std::string render() const override {
    std::string out = "[";
    for (std::size_t i = 0; i < diagnostics_.size(); ++i) {
      if (i > 0)
        out += ", ";
      write(out, diagnostics_[i]);
    }
    out += "]\n";
    return out;
  }

private:
  // Recurses into children, so nesting in the output mirrors the tree built by add. Empty option
  // fields are left out, and "locations" is always an empty array.
  static void write(std::string& out, const structured_diagnostic& d) {
    out += "{\"kind\": " + json_string(kind_name(d.kind));
    out += ", \"message\": " + json_string(d.message);
    if (!d.option.empty())
      out += ", \"option\": " + json_string(d.option);
    if (!d.option_url.empty())
      out += ", \"option_url\": " + json_string(d.option_url);
    out += ", \"locations\": [], \"children\": [";
    for (std::size_t i = 0; i < d.children.size(); ++i) {
      if (i > 0)
        out += ", ";
      write(out, d.children[i]);
    }
    out += "]}";
  }
};

class sarif_output final : public structured_output {
public:
  std::string render() const override {
    std::string rules, results;
    std::vector<std::string> seen;
    bool successful = true;
    // One error anywhere among the top-level entries or their direct children marks the run
    // unsuccessful.
    for (const structured_diagnostic& d : diagnostics_) {
      successful = successful && !is_error(d.kind);
      for (const structured_diagnostic& c : d.children)
        successful = successful && !is_error(c.kind);
      // Rules are deduplicated by option through a linear search, so the first diagnostic carrying
      // an option supplies its helpUri. For example, two -Wfoo warnings yield one rule and two
      // results.
      if (!d.option.empty() &&
          std::find(seen.begin(), seen.end(), d.option) == seen.end()) {
        seen.push_back(d.option);
        if (!rules.empty())
          rules += ", ";
        rules += "{\"id\": " + json_string(d.option);
        if (!d.option_url.empty())
          rules += ", \"helpUri\": " + json_string(d.option_url);
        rules += "}";
      }
      if (!results.empty())
        results += ", ";
      results += result(d);
    }
    // When program_name() is empty, the tool name falls back to "velk++".
    std::string out =
        "{\"$schema\": \"https://docs.oasis-open.org/sarif/sarif/v2.1.0/"
        "errata01/os/schemas/sarif-schema-2.1.0.json\", \"version\": "
        "\"2.1.0\", \"runs\": [{\"tool\": {\"driver\": {\"name\": " +
        json_string(program_name().empty() ? "velk++" : program_name()) +
        ", \"version\": " + json_string(config::version) + ", \"rules\": [" +
        rules + "]}}, \"invocations\": [{" +
        "\"executionSuccessful\": " + (successful ? "true" : "false") +
        ", \"toolExecutionNotifications\": []}], \"results\": [" + results +
        "]}]}\n";
    return out;
  }

private:
  static std::string result(const structured_diagnostic& d) {
    std::string r;
    if (!d.option.empty())
      r += "\"ruleId\": " + json_string(d.option) + ", ";
    r += "\"level\": " + json_string(sarif_level(d.kind));
    r += ", \"message\": {\"text\": " + json_string(d.message) + "}";
    r += ", \"locations\": []";
    // Children keep only their message text here; their kinds are not written.
    if (!d.children.empty()) {
      r += ", \"relatedLocations\": [";
      for (std::size_t i = 0; i < d.children.size(); ++i) {
        if (i > 0)
          r += ", ";
        r += "{\"message\": {\"text\": " + json_string(d.children[i].message) +
             "}}";
      }
      r += "]";
    }
    r += ", \"properties\": {\"kind\": " + json_string(kind_name(d.kind)) + "}";
    return "{" + r + "}";
  }
};

} // namespace

structured_output::~structured_output() = default;

void structured_output::add(structured_diagnostic diagnostic, bool in_group) {
  // A grouped diagnostic that arrives while the list is empty becomes a top-level entry. Grouping
  // nests only one level deep, under the last top-level entry.
  if (in_group && !diagnostics_.empty())
    diagnostics_.back().children.push_back(std::move(diagnostic));
  else
    diagnostics_.push_back(std::move(diagnostic));
}

std::unique_ptr<structured_output> make_json_output() {
  return std::make_unique<json_output>();
}

std::unique_ptr<structured_output> make_sarif_output() {
  return std::make_unique<sarif_output>();
}

} // namespace velk
