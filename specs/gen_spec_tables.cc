// Build-time program: reads the built-in spec texts (the pool of
// builtin_spec_data.h) with the spec scanner and writes, as constant C++
// data, what the driver would otherwise find by scanning them at every
// run: the switch atoms each text names (for the validation of switches)
// and the parsed form of every text (for the interpreter).
//
// Usage: velk_gen_spec_tables OUTPUT_HEADER
// The header is rewritten only when its content changes.

#include "specs/builtin_spec_data.h"
#include "specs/installed_specs.h"
#include "specs/spec_parser.h"
#include "specs/spec_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velk;

// `text` as a C++ string literal.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '?':
      out += "\\?"; // no trigraphs, whatever the compiler mode
      break;
    default:
      if (c < 0x20 || c >= 0x7f) {
        char octal[5];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        out += octal;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out + "\"";
}

struct atom_entry {
  std::uint32_t offset, length; // in the atom pool
  bool starred;
};

struct text_entry {
  std::uint32_t offset, length; // in the spec pool
  std::uint32_t first, count;   // its atoms
};

struct parsed_entry {
  std::uint32_t offset, length; // in the spec pool
  std::uint32_t sequence;       // its root sequence
};

// Writes the arrays of `form` as NAME_words, NAME_ops, NAME_steps and
// NAME_sequences.
void write_form(std::ostringstream& out, std::string_view name,
                const spec_form& form) {
  out << "inline constexpr char " << name << "_words[] =\n    "
      << literal(form.words)
      << ";\n"
         "inline constexpr spec_op "
      << name << "_ops[" << std::max<std::size_t>(form.ops.size(), 1)
      << "] = {\n";
  for (const spec_op& o : form.ops)
    out << "    op(" << static_cast<int>(o.kind) << ", "
        << static_cast<int>(static_cast<unsigned char>(o.letter)) << ", "
        << static_cast<int>(o.flags) << ", " << o.a << ", " << o.b << ", "
        << o.x << ", " << o.atom_keys << "u, " << o.quiet_body << "),\n";
  if (form.ops.empty())
    out << "    op(0, 0, 0, 0, 0, 0, 0, 0),\n";
  out << "};\ninline constexpr brace_step " << name << "_steps["
      << std::max<std::size_t>(form.steps.size(), 1) << "] = {\n";
  for (const brace_step& t : form.steps)
    out << "    step(" << static_cast<int>(t.kind) << ", "
        << static_cast<int>(t.flags) << ", " << t.next << ", " << t.at << ", "
        << t.word_offset << ", " << t.word_length << ", " << t.sequence
        << "),\n";
  if (form.steps.empty())
    out << "    step(0, 0, 0, 0, 0, 0, 0),\n";
  out << "};\ninline constexpr spec_sequence " << name << "_sequences["
      << std::max<std::size_t>(form.sequences.size(), 1) << "] = {\n";
  for (const spec_sequence& q : form.sequences)
    out << "    {" << q.text_offset << ", " << q.text_length << ", "
        << q.first_op << ", " << q.op_count << "},\n";
  if (form.sequences.empty())
    out << "    {0, 0, 0, 0},\n";
  out << "};\n";
}

// Gives each %(name) of `form` whose name is a built-in spec's that spec's
// id (+ 1), so that the driver finds it without looking the name up.
// `pool` is the text the form's offsets are in.
void resolve_named_specs(spec_form& form, std::string_view pool) {
  for (spec_op& o : form.ops) {
    if (o.kind != spec_op_kind::named_spec)
      continue;
    const std::string_view name = pool.substr(o.a, o.b);
    for (std::uint32_t id = 0; id < builtin_data::spec_count; ++id) {
      const builtin_data::text_ref& r = builtin_data::specs[id].name;
      if (name == std::string_view(builtin_data::pool + r.offset, r.length)) {
        o.x = id + 1;
        break;
      }
    }
  }
}

// The installed `libvelk` and `link` texts, parsed.
struct installed_texts {
  std::string pool;
  parsed_entry libvelk, link;
  spec_form form;
};

installed_texts install(const char* pool) {
  installed_texts out;
  std::string_view libvelk, link;
  for (const builtin_data::spec_ref& r : builtin_data::specs) {
    const std::string_view name(pool + r.name.offset, r.name.length);
    const std::string_view text(pool + r.text.offset, r.text.length);
    if (name == "libvelk")
      libvelk = text;
    else if (name == "link")
      link = text;
  }
  const std::string libvelk_text = rewrite_libvelk(libvelk);
  const std::string link_text = prefix_link_spec(link);
  out.pool = libvelk_text + '\0' + link_text;
  const std::uint32_t link_offset =
      static_cast<std::uint32_t>(libvelk_text.size() + 1);
  out.libvelk = {
      0, static_cast<std::uint32_t>(libvelk_text.size()),
      parse_spec_sequence(out.pool, 0, libvelk_text.size(), out.form)};
  out.link = {
      link_offset, static_cast<std::uint32_t>(link_text.size()),
      parse_spec_sequence(out.pool, link_offset, out.pool.size(), out.form)};
  resolve_named_specs(out.form, out.pool);
  return out;
}

// The distinct switch atoms of the built-in and installed texts, each
// with an id, and the set of ids each text names, for validating the
// switches of a run in one step instead of text by text.
class atom_sets {
public:
  atom_sets() { // set 0: no atom
    sets_.emplace_back();
    set_index_.emplace(sets_.back(), 0);
  }

  // The set of the atoms of `text`, as an index into sets().
  std::uint32_t add_text(std::string_view text) {
    std::vector<std::uint32_t> ids;
    if (text.find('%') != std::string_view::npos)
      for (const auto& [word, starred] : switch_atoms(text)) {
        auto [it, added] =
            ids_.try_emplace(std::pair(word, starred),
                             static_cast<std::uint32_t>(atoms_.size()));
        if (added)
          atoms_.emplace_back(word, starred);
        ids.push_back(it->second);
      }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    auto [it, added] =
        set_index_.try_emplace(ids, static_cast<std::uint32_t>(sets_.size()));
    if (added)
      sets_.push_back(ids);
    return it->second;
  }

  void write(std::ostringstream& out,
             const std::map<std::string, std::uint32_t, std::less<>>&
                 atom_offsets) const {
    const std::size_t words =
        std::max<std::size_t>((atoms_.size() + 63) / 64, 1);
    out << "\n// The distinct switch atoms of the built-in and installed "
           "texts\n"
           "// by id, and the sets of ids the texts name (bit i of word "
           "i/64).\n"
           "inline constexpr std::size_t atom_id_count = "
        << atoms_.size()
        << ";\ninline constexpr std::size_t atom_set_words = " << words
        << ";\ninline constexpr atom_ref atom_ids["
        << std::max<std::size_t>(atoms_.size(), 1) << "] = {\n";
    for (const auto& [word, starred] : atoms_)
      out << "    {{" << atom_offsets.find(word)->second << ", " << word.size()
          << "}, " << (starred ? "true" : "false") << "},\n";
    if (atoms_.empty())
      out << "    {{0, 0}, false},\n";
    out << "};\ninline constexpr std::uint64_t atom_sets[" << sets_.size()
        << "][" << words << "] = {\n";
    for (const std::vector<std::uint32_t>& ids : sets_) {
      std::vector<std::uint64_t> bits(words);
      for (std::uint32_t id : ids)
        bits[id / 64] |= std::uint64_t{1} << (id % 64);
      out << "    {";
      for (std::size_t w = 0; w < words; ++w)
        out << (w ? ", " : "") << "0x" << std::hex << bits[w] << std::dec
            << "u";
      out << "},\n";
    }
    out << "};\n";
    // The ids of the whole-name and of the starred atoms, each list sorted
    // by name; for a starred atom, the position in its list of the longest
    // other starred atom its name begins with (-1: none).
    std::vector<std::uint32_t> whole, starred;
    for (std::uint32_t id = 0; id < atoms_.size(); ++id)
      (atoms_[id].second ? starred : whole).push_back(id);
    auto by_name = [this](std::uint32_t a, std::uint32_t b) {
      return atoms_[a].first < atoms_[b].first;
    };
    std::sort(whole.begin(), whole.end(), by_name);
    std::sort(starred.begin(), starred.end(), by_name);
    auto list = [&out](const char* name, const std::vector<std::uint32_t>& v) {
      out << "inline constexpr std::size_t " << name << "_count = " << v.size()
          << ";\ninline constexpr std::uint16_t " << name << "["
          << std::max<std::size_t>(v.size(), 1) << "] = {";
      for (std::uint32_t id : v)
        out << id << ", ";
      out << (v.empty() ? "0};\n" : "};\n");
    };
    list("whole_atoms_by_name", whole);
    list("starred_atoms_by_name", starred);
    out << "inline constexpr std::int16_t starred_atom_parents["
        << std::max<std::size_t>(starred.size(), 1) << "] = {";
    for (std::size_t i = 0; i < starred.size(); ++i) {
      const std::string& name = atoms_[starred[i]].first;
      int parent = -1;
      for (std::size_t j = 0; j < starred.size(); ++j) {
        const std::string& other = atoms_[starred[j]].first;
        if (j != i && other.size() < name.size() && name.starts_with(other) &&
            (parent < 0 ||
             atoms_[starred[static_cast<std::size_t>(parent)]].first.size() <
                 other.size()))
          parent = static_cast<int>(j);
      }
      out << parent << ", ";
    }
    out << (starred.empty() ? "-1};\n" : "};\n");
  }

  const std::vector<std::pair<std::string, bool>>& atoms() const {
    return atoms_;
  }

private:
  std::vector<std::pair<std::string, bool>> atoms_;
  std::map<std::pair<std::string, bool>, std::uint32_t> ids_;
  std::vector<std::vector<std::uint32_t>> sets_;
  std::map<std::vector<std::uint32_t>, std::uint32_t> set_index_;
};

std::string generate() {
  std::string atom_pool;
  std::map<std::string, std::uint32_t, std::less<>> atom_offsets;
  std::vector<atom_entry> atoms;
  std::vector<text_entry> texts;
  std::vector<parsed_entry> parsed;
  spec_form form;
  const installed_texts installed = install(builtin_data::pool);

  // Every text of the pool, each followed by a NUL.
  const char* const pool = builtin_data::pool;
  const std::size_t pool_size = sizeof builtin_data::pool - 1;
  for (std::size_t offset = 0; offset < pool_size;) {
    const std::string_view text(pool + offset, std::strlen(pool + offset));
    offset += text.size() + 1;
    const std::size_t text_start = static_cast<std::size_t>(text.data() - pool);
    parsed.push_back(
        {static_cast<std::uint32_t>(text_start),
         static_cast<std::uint32_t>(text.size()),
         parse_spec_sequence(std::string_view(pool, pool_size), text_start,
                             text_start + text.size(), form)});
    // A text without "%" tests no switch and has no brace body; the driver
    // finds that out at once without a table.
    if (text.find('%') == std::string_view::npos)
      continue;
    const std::size_t start = static_cast<std::size_t>(text.data() - pool);
    text_entry entry{static_cast<std::uint32_t>(start),
                     static_cast<std::uint32_t>(text.size()),
                     static_cast<std::uint32_t>(atoms.size()), 0};
    for (const auto& [word, starred] : switch_atoms(text)) {
      auto [it, added] = atom_offsets.try_emplace(
          word, static_cast<std::uint32_t>(atom_pool.size()));
      if (added) {
        atom_pool += word;
        atom_pool += '\0';
      }
      atoms.push_back(
          {it->second, static_cast<std::uint32_t>(word.size()), starred});
    }
    entry.count = static_cast<std::uint32_t>(atoms.size()) - entry.first;
    texts.push_back(entry);
  }

  // The atom sets of every text the validation of a run may meet as it
  // was built: the compilers-table rows, the texts of the pool (named
  // specs, the link command) and the installed texts.
  atom_sets sets;
  auto set_of = [&](const builtin_data::text_ref& ref) -> std::uint32_t {
    if (ref.offset == builtin_data::no_text)
      return 0;
    return sets.add_text(std::string_view(pool + ref.offset, ref.length));
  };
  std::vector<std::uint32_t> row_spec_sets, row_preprocessor_sets, spec_sets;
  for (const builtin_data::row_ref& r : builtin_data::rows) {
    row_spec_sets.push_back(set_of(r.spec));
    row_preprocessor_sets.push_back(set_of(r.preprocessor));
  }
  for (const builtin_data::spec_ref& r : builtin_data::specs)
    spec_sets.push_back(set_of(r.text));
  std::vector<std::uint32_t> scanned_sets;
  for (const text_entry& t : texts)
    scanned_sets.push_back(
        sets.add_text(std::string_view(pool + t.offset, t.length)));
  const std::uint32_t libvelk_set = sets.add_text(
      std::string_view(installed.pool.data() + installed.libvelk.offset,
                       installed.libvelk.length));
  const std::uint32_t link_set = sets.add_text(std::string_view(
      installed.pool.data() + installed.link.offset, installed.link.length));
  // Every distinct atom is in the atom pool.
  for (const auto& [word, starred] : sets.atoms()) {
    auto [it, added] = atom_offsets.try_emplace(
        word, static_cast<std::uint32_t>(atom_pool.size()));
    if (added) {
      atom_pool += word;
      atom_pool += '\0';
    }
  }
  resolve_named_specs(form, std::string_view(pool, pool_size));

  std::ostringstream out;
  out << "// Generated by specs/gen_spec_tables.cc from the texts of\n"
         "// builtin_spec_data.h.  Do not edit.\n"
         "#pragma once\n\n#include \"specs/builtin_spec_data.h\"\n"
         "#include \"specs/spec_parser.h\"\n\n"
         "#include <cstddef>\n#include <cstdint>\n#include <string_view>\n\n"
         "namespace velk::builtin_data {\n\n"
         "// The words of the switch atoms, each followed by a NUL.\n"
         "inline constexpr char atom_pool[] =\n";
  if (atom_pool.empty())
    out << "    \"\"\n";
  for (std::size_t at = 0; at < atom_pool.size();) {
    const std::size_t end = atom_pool.find('\0', at);
    out << "    " << literal(std::string_view(atom_pool).substr(at, end - at))
        << " \"\\0\"\n";
    at = end + 1;
  }
  out << "    ;\n\n"
         "// The switch atoms the texts name (see switch_atoms in\n"
         "// spec_scanner.h), the word as offset and length in atom_pool.\n"
         "struct atom_ref {\n  text_ref name;\n  bool starred;\n};\n"
         "inline constexpr atom_ref atoms["
      << std::max<std::size_t>(atoms.size(), 1) << "] = {\n";
  for (const atom_entry& a : atoms)
    out << "    {{" << a.offset << ", " << a.length << "}, "
        << (a.starred ? "true" : "false") << "},\n";
  if (atoms.empty())
    out << "    {{0, 0}, false},\n";
  out << "};\n\n"
         "// Each text of the pool that holds a \"%\" and its atoms\n"
         "// atoms[first, first + count), in the order of the pool.\n"
         "struct text_atoms {\n  text_ref text;\n  std::uint32_t first;\n"
         "  std::uint32_t count;\n};\n"
         "inline constexpr std::size_t scanned_text_count = "
      << texts.size()
      << ";\n"
         "inline constexpr text_atoms scanned_texts[scanned_text_count] = {\n";
  for (const text_entry& t : texts)
    out << "    {{" << t.offset << ", " << t.length << "}, " << t.first << ", "
        << t.count << "},\n";
  out << "};\n";
  sets.write(out, atom_offsets);
  auto set_list = [&out](const char* name,
                         const std::vector<std::uint32_t>& v) {
    out << "inline constexpr std::uint16_t " << name << "["
        << std::max<std::size_t>(v.size(), 1) << "] = {";
    for (std::uint32_t i : v)
      out << i << ", ";
    out << (v.empty() ? "0};\n" : "};\n");
  };
  out << "// The atom set of each compilers-table row's spec and preprocessor\n"
         "// spec, of each scanned text (in the order of scanned_texts) and "
         "of\n"
         "// the installed texts.\n";
  set_list("row_spec_atom_sets", row_spec_sets);
  set_list("row_preprocessor_atom_sets", row_preprocessor_sets);
  set_list("spec_atom_sets", spec_sets);
  set_list("scanned_text_atom_sets", scanned_sets);
  out << "inline constexpr std::uint16_t installed_libvelk_atom_set = "
      << libvelk_set
      << ";\ninline constexpr std::uint16_t installed_link_atom_set = "
      << link_set
      << ";\n\n"
         "// The parsed form of the texts (spec_parser.h), offsets into pool.\n"
         "constexpr spec_op op(int k, int l, int f, std::uint32_t a,\n"
         "                     std::uint32_t b, std::uint32_t x,\n"
         "                     std::uint64_t m, std::uint32_t q) {\n"
         "  return {static_cast<spec_op_kind>(k), static_cast<char>(l),\n"
         "          static_cast<std::uint8_t>(f), a, b, x, m, q};\n}\n"
         "constexpr brace_step step(int k, int f, int n, std::uint32_t at,\n"
         "                          std::uint32_t o, std::uint32_t l,\n"
         "                          std::uint32_t s) {\n"
         "  return {static_cast<brace_step_kind>(k),\n"
         "          static_cast<std::uint8_t>(f),\n"
         "          static_cast<std::int16_t>(n), at, o, l, s};\n}\n";
  write_form(out, "parsed", form);
  out << "\n"
         "// The installed `libvelk` and `link` texts (installed_specs.h),\n"
         "// their form offsets into installed_pool.\n"
         "inline constexpr char installed_pool[] =\n    "
      << literal(installed.pool)
      << ";\n"
         "struct installed_text {\n  text_ref text;\n  std::uint32_t "
         "sequence;\n};\n"
         "inline constexpr installed_text installed_libvelk = {{"
      << installed.libvelk.offset << ", " << installed.libvelk.length << "}, "
      << installed.libvelk.sequence
      << "};\n"
         "inline constexpr installed_text installed_link = {{"
      << installed.link.offset << ", " << installed.link.length << "}, "
      << installed.link.sequence << "};\n";
  write_form(out, "installed", installed.form);
  out << "\n"
         "// Each text of the pool and its root sequence, in pool order.\n"
         "struct parsed_text {\n  text_ref text;\n  std::uint32_t "
         "sequence;\n};\n"
         "inline constexpr std::size_t parsed_text_count = "
      << parsed.size()
      << ";\n"
         "inline constexpr parsed_text parsed_texts["
      << std::max<std::size_t>(parsed.size(), 1) << "] = {\n";
  for (const parsed_entry& e : parsed)
    out << "    {{" << e.offset << ", " << e.length << "}, " << e.sequence
        << "},\n";
  if (parsed.empty())
    out << "    {{0, 0}, 0},\n";
  out << "};\n\n"
         "constexpr std::string_view atom_name(const atom_ref& atom) {\n"
         "  return {atom_pool + atom.name.offset, atom.name.length};\n}\n\n"
         "} // namespace velk::builtin_data\n";
  return out.str();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_HEADER\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const std::string text = generate();
  {
    std::ifstream existing(path, std::ios::binary);
    std::ostringstream old;
    old << existing.rdbuf();
    if (existing && old.str() == text)
      return 0; // unchanged: keep the time stamp
  }
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  return 0;
}
