#!/usr/bin/env python3
"""Write the manual page velk++(1).

Usage: gen_manual_page.py TABLE TEMPLATE OUTPUT VERSION TARGET PREFIX

TEMPLATE (driver/velk++.1.in) is the hand-written page; this script puts the
configured version, target and installation prefix where it says @VERSION@,
@TARGET@ and @PREFIX@ and, in place of the line @OPTIONS@, one
entry for every option of the driver in TABLE (options/option_table.txt):
the option's help text, or its manual text where it has no help text, with
the options that are aliases of it named beside it.  The texts are read
only from the table, so the page and velk++ never disagree.

A driver option that has no text and is no alias of an option that has one
is an error ("TABLE:LINE: error: MESSAGE", exit status 1), and nothing is
written.
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, os.pardir, "options"))
sys.path.insert(0, os.path.join(here, os.pardir, "tools"))
import genlib  # noqa: E402
import gen_option_table as table_generator  # noqa: E402


def roff(text):
    """An option's spelling escaped for roff: its dashes are minus signs."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def roff_text(text):
    """Running text escaped for roff: the words that are options (they begin
    with a dash, after any opening bracket or quote) get minus signs, the
    hyphens of other words stay hyphens."""
    words = []
    for word in text.split(" "):
        word = word.replace("\\", "\\e")
        if word.lstrip("([\"'").startswith("-"):
            word = word.replace("-", "\\-")
        words.append(word)
    return " ".join(words)


def paragraph(text):
    """A paragraph of running text; a line may not start with a control
    character."""
    escaped = roff_text(" ".join(text.split()))
    if escaped.startswith((".", "'")):
        escaped = "\\&" + escaped
    return escaped


def described(opts, o):
    """The option whose text describes `o`: itself, or the option its alias
    chain leads to."""
    seen = set()
    while o.help is None and o.manual is None:
        if (o.alias in (None, "ignored", "removed") or o.alias_argument
                or o.text in seen or o.alias not in opts):
            return None
        seen.add(o.text)
        o = opts[o.alias]
    return o


def sort_key(text):
    return (text.lstrip("-").lower(), text)


def options_section(order):
    opts = {o.text: o for o in order}
    owners = {}  # option text -> [alias texts]
    for o in order:
        if "OPTF_DRIVER" not in o.classes:
            continue
        owner = described(opts, o)
        if owner is None:
            raise genlib.SourceError(
                o.line, "driver option %r has no help or manual text and is "
                "no alias of an option that has one" % o.text)
        owners.setdefault(owner.text, [])
        if owner is not o:
            owners[owner.text].append(o.text)

    lines = []
    for text in sorted(owners, key=sort_key):
        o = opts[text]
        description = o.help if o.help is not None else o.manual
        synopsis = text
        if "\t" in description:
            synopsis, description = description.split("\t", 1)
        if synopsis.startswith(text):
            tag = "\\fB%s\\fR%s" % (roff(text), roff(synopsis[len(text):]))
        else:
            tag = "\\fB%s\\fR, %s" % (roff(text), roff(synopsis))
        for alias in sorted(owners[text], key=sort_key):
            tag += ", \\fB%s\\fR" % roff(alias)
        lines += [".TP", tag, paragraph(description)]
    return lines


def main(argv):
    if len(argv) != 7:
        sys.stderr.write("usage: %s TABLE TEMPLATE OUTPUT VERSION TARGET "
                         "PREFIX\n" % argv[0])
        return 2
    table_path, template_path, output, version, target, prefix = argv[1:]
    settings = {"@VERSION@": roff(version), "@TARGET@": roff(target),
                "@PREFIX@": roff(prefix)}
    try:
        table = table_generator.parse(table_path)
        table_generator.check(table)
        order = table_generator.compute(table)
        option_lines = options_section(order)
    except genlib.SourceError as e:
        return genlib.report(table_path, e)
    with open(template_path, encoding="utf-8") as f:
        template = f.read().split("\n")
    page = []
    for line in template:
        if line == "@OPTIONS@":
            page += option_lines
        else:
            for name, value in settings.items():
                line = line.replace(name, value)
            page.append(line)
    genlib.write_if_changed(output, "\n".join(page))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
