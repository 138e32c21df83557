#!/usr/bin/env python3
"""Turn the built-in specs into constant C++ data.

Usage: gen_builtin_specs.py SPECS OUTPUT_DIR [NAME=VALUE...]

Reads SPECS (specs/builtin_specs.txt, whose header describes the format),
puts each VALUE in place of @NAME@ in the texts (the build passes the
configuration: VELK_PREFIX, VELK_TARGET, VELK_VERSION), checks it, and
writes OUTPUT_DIR/specs/builtin_spec_data.h: one pool holding every text
(each followed by a NUL), the compilers-table rows and the named specs as
offsets into it, an enumeration naming the named specs, and the other
texts.  What the texts say in the spec language (the switches they test,
where their brace bodies end) is read from the pool by the spec scanner
itself, through specs/gen_spec_tables.cc.

A malformed file is reported as "SPECS:LINE: error: MESSAGE" on standard
error, with exit status 1, and nothing is written.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "tools"))
import genlib  # noqa: E402
from genlib import SourceError as SpecsError  # noqa: E402

# The texts the driver refers to by name; each must be given exactly once.
REQUIRED_TEXTS = ["link_command", "asm_cpu_spec", "libvelk_construct",
                  "link_eh_frame_prefix", "sysroot_link_prefix"]
ROW_FLAGS = {"combinable": 1}
NAME_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")
PLACEHOLDER_RE = re.compile(r"@(VELK_[A-Z_]+)@")

class Entry:
    def __init__(self, keyword, line):
        self.keyword = keyword
        self.line = line
        self.name = None
        self.flags = 0
        self.preprocessor = None
        self.pieces = []

    @property
    def text(self):
        return "".join(self.pieces)


def substitute(text, values, line):
    """`text` with every @NAME@ of the configuration replaced by its value."""
    def value(match):
        name = match.group(1)
        if name not in values:
            raise SpecsError(line, "unknown placeholder '@%s@'" % name)
        return values[name]
    return PLACEHOLDER_RE.sub(value, text)


def parse(path, values):
    entries = []
    current = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, raw in enumerate(lines, 1):
        if raw.strip() == "" or raw.lstrip().startswith("#"):
            continue
        tokens = genlib.tokenize(raw, number)
        if raw[0] in " \t":
            # A continuation: strings only.
            if current is None:
                raise SpecsError(number, "continuation line outside an entry")
            for token in tokens:
                if token.kind != "string":
                    raise SpecsError(number, "expected a quoted string, "
                                     "found '%s'" % token.text)
                current.pieces.append(
                    substitute(token.value, values, number))
            continue
        keyword = tokens[0].text
        if tokens[0].kind != "word" or keyword not in ("row", "spec", "text",
                                                       "self-spec"):
            raise SpecsError(number, "unknown entry '%s'" % keyword)
        current = Entry(keyword, number)
        entries.append(current)
        rest = tokens[1:]
        if keyword in ("spec", "text"):
            if not rest or rest[0].kind != "word":
                raise SpecsError(number, "%s without a name" % keyword)
            current.name = rest[0].text
            if not NAME_RE.match(current.name):
                raise SpecsError(number, "invalid name '%s'" % current.name)
            rest = rest[1:]
        elif keyword == "row":
            if not rest or rest[0].kind != "string":
                raise SpecsError(number, "row without a quoted key")
            current.name = rest[0].value
            rest = rest[1:]
            while rest and rest[0].kind in ("word", "keyed"):
                token = rest[0]
                rest = rest[1:]
                if token.kind == "word":
                    if token.text not in ROW_FLAGS:
                        raise SpecsError(number,
                                         "unknown row flag '%s'" % token.text)
                    current.flags |= ROW_FLAGS[token.text]
                    continue
                if token.key != "preprocessor":
                    raise SpecsError(number,
                                     "unknown row field '%s'" % token.key)
                current.preprocessor = substitute(token.value, values, number)
        for token in rest:
            if token.kind != "string":
                raise SpecsError(number, "expected a quoted string, "
                                 "found '%s'" % token.text)
            current.pieces.append(substitute(token.value, values, number))
    for entry in entries:
        if not entry.pieces:
            raise SpecsError(entry.line, "%s without a text" % entry.keyword)
    return entries


def check(entries):
    rows = [e for e in entries if e.keyword == "row"]
    specs = [e for e in entries if e.keyword == "spec"]
    texts = [e for e in entries if e.keyword == "text"]
    selfs = [e for e in entries if e.keyword == "self-spec"]
    languages = set()
    for row in rows:
        key = row.name
        if key != "-" and not (len(key) > 1 and key[0] in ".@"):
            raise SpecsError(row.line, "invalid key '%s'" % key)
        if key[0] == "@":
            if key in languages:
                raise SpecsError(row.line, "language '%s' given twice" % key)
            languages.add(key)
    for row in rows:
        spec = row.text
        if spec.startswith("@") and spec not in languages:
            raise SpecsError(row.line, "unknown language '%s'" % spec)
        if row.name[0] == "@" and spec[:1] in ("@", "#"):
            raise SpecsError(row.line,
                             "language entry '%s' is an alias" % row.name)
    seen = {}
    for entry in specs + texts:
        key = (entry.keyword, entry.name)
        if key in seen:
            raise SpecsError(entry.line, "%s '%s' given twice (first on line "
                             "%d)" % (entry.keyword, entry.name, seen[key]))
        seen[key] = entry.line
    names = {e.name for e in texts}
    last = entries[-1].line if entries else 1
    for required in REQUIRED_TEXTS:
        if required not in names:
            raise SpecsError(last, "text '%s' missing" % required)
    if not rows:
        raise SpecsError(last, "no rows")
    if not specs:
        raise SpecsError(last, "no named specs")
    return rows, specs, texts, selfs


def generate(rows, specs, texts, selfs, source):
    pool = genlib.Pool()
    row_refs = []
    for row in rows:
        key = pool.add(row.name)
        spec = pool.add(row.text)
        cpp = pool.add(row.preprocessor) if row.preprocessor is not None \
            else None
        row_refs.append((key, spec, cpp, row.flags, row.name))
    spec_refs = [(pool.add(s.name), pool.add(s.text)) for s in specs]
    text_refs = [(t.name, pool.add(t.text)) for t in texts]
    self_refs = [pool.add(s.text) for s in selfs]

    def ref(r):
        return "{%d, %d}" % r

    out = []
    out.append(genlib.banner("specs/gen_builtin_specs.py", source))
    out.append("#pragma once\n\n#include <cstddef>\n#include <cstdint>\n"
               "#include <string_view>\n\nnamespace velk::builtin_data {\n\n")
    out.append("// Every text, each followed by a NUL.\n"
               "inline constexpr char pool[] =\n")
    out.append(pool.literal())
    out.append("struct text_ref {\n  std::uint32_t offset;\n"
               "  std::uint32_t length;\n};\n"
               "inline constexpr std::uint32_t no_text = 0xffffffffu;\n\n"
               "inline constexpr std::uint8_t row_combinable = 1;\n\n"
               "struct row_ref {\n  text_ref key;\n  text_ref spec;\n"
               "  text_ref preprocessor; // offset no_text: none\n"
               "  std::uint8_t flags;\n};\n\n")
    out.append("inline constexpr std::size_t row_count = %d;\n" % len(rows))
    out.append("inline constexpr row_ref rows[row_count] = {\n")
    for key, spec, cpp, flags, name in row_refs:
        cpp_text = ref(cpp) if cpp is not None else "{no_text, 0}"
        out.append("    {%s, %s, %s, %d}, // %s\n"
                   % (ref(key), ref(spec), cpp_text, flags, name))
    out.append("};\n\n")
    out.append("struct spec_ref {\n  text_ref name;\n  text_ref text;\n};\n\n")
    out.append("inline constexpr std::size_t spec_count = %d;\n" % len(specs))
    out.append("inline constexpr spec_ref specs[spec_count] = {\n")
    for name, text in spec_refs:
        out.append("    {%s, %s},\n" % (ref(name), ref(text)))
    out.append("};\n\n")
    out.append("inline constexpr std::size_t self_spec_count = %d;\n"
               % len(selfs))
    out.append("inline constexpr text_ref self_specs[%d] = {\n"
               % max(len(selfs), 1))
    for r in self_refs or [(0, 0)]:
        out.append("    %s,\n" % ref(r))
    out.append("};\n\n")
    out.append("constexpr std::string_view view(text_ref r) {\n"
               "  return {pool + r.offset, r.length};\n}\n\n")
    out.append("} // namespace velk::builtin_data\n\nnamespace velk {\n\n")
    out.append("// The named specs, by their position in the built-in list.\n"
               "enum builtin_spec_id : std::uint8_t {\n")
    for s in specs:
        out.append("  spec_%s,\n" % s.name)
    out.append("};\n\n")
    for name, r in text_refs:
        out.append("inline constexpr std::string_view %s_text =\n"
                   "    builtin_data::view(%s);\n" % (name, ref(r)))
    out.append("\n} // namespace velk\n")
    return "".join(out)


def main(argv):
    values = dict(arg.partition("=")[::2] for arg in argv[3:])
    if len(argv) < 3 or any("=" not in arg for arg in argv[3:]):
        sys.stderr.write("usage: gen_builtin_specs.py SPECS OUTPUT_DIR "
                         "[NAME=VALUE...]\n")
        return 2
    source, outdir = argv[1], argv[2]
    try:
        entries = parse(source, values)
        rows, specs, texts, selfs = check(entries)
    except SpecsError as e:
        return genlib.report(source, e)
    text = generate(rows, specs, texts, selfs, os.path.basename(source))
    genlib.write_if_changed(
        os.path.join(outdir, "specs", "builtin_spec_data.h"), text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
