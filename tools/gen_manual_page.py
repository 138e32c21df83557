#!/usr/bin/env python3
"""Write the manual pages of velk: velk++(1) and those of the archive tool
wrappers.  The roff escaping of everything put into a page is done here and
nowhere else.

Usage: gen_manual_page.py driver TABLE TEMPLATE OUTPUT VERSION TARGET PREFIX
       gen_manual_page.py wrapper TEMPLATE OUTPUT NAME=VALUE...

A TEMPLATE is a hand-written page in which @NAME@ stands for a value the
build supplies; every value is plain text, escaped here.  A line that is
nothing but @NAME@ of a list (the options, the see-also list) is replaced by
the lines it makes.  A @NAME@ left without a value, outside a comment, is an
error.

driver: TEMPLATE is driver/velk++.1.in; the values are the configured
version, target and installation prefix, and in place of the line @OPTIONS@
one entry for every option of the driver in TABLE
(options/option_table.txt): the option's help text, or its manual text where
it has no help text, with the options that are aliases of it named beside
it.  The options the table marks as belonging to another language's driver
(other-language=LANGUAGE:rejected or :ignored) are left out there and listed
in place of the line @OTHER_LANGUAGE_OPTIONS@, each with what velk++ does
with it.  The texts are read only from the table, so the page and velk++
never disagree.  A driver option that has no text and is no alias of an
option that has one is an error ("TABLE:LINE: error: MESSAGE", exit status
1), and nothing is written.

wrapper: TEMPLATE is wrappers/velk-wrapper.1.in; the values are program
(velk-ar), tool (ar), role and purpose (words), first-argument (a paragraph,
or empty for none), example (a command line), see-also (the other wrappers'
tools, comma-separated), version and target.
"""

import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, os.pardir, "options"))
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


def synopsis_and_description(o, text):
    """The text of `o` (its help text, or its manual text where it has none)
    split at its tab into the synopsis that tags an entry and the
    description; without a tab, the synopsis is `text`."""
    description = o.help if o.help is not None else o.manual
    if "\t" in description:
        return tuple(description.split("\t", 1))
    return text, description


def options_section(order):
    opts = {o.text: o for o in order}
    owners = {}  # option text -> [alias texts]
    for o in order:
        if "OPTF_DRIVER" not in o.classes or o.other_language is not None:
            continue
        owner = described(opts, o)
        if owner is None:
            raise genlib.SourceError(
                o.line, "driver option %r has no help or manual text and is "
                "no alias of an option that has one" % o.text)
        if owner.other_language is not None:
            continue
        owners.setdefault(owner.text, [])
        if owner is not o:
            owners[owner.text].append(o.text)

    lines = []
    for text in sorted(owners, key=sort_key):
        synopsis, description = synopsis_and_description(opts[text], text)
        if synopsis.startswith(text):
            tag = "\\fB%s\\fR%s" % (roff(text), roff(synopsis[len(text):]))
        else:
            tag = "\\fB%s\\fR, %s" % (roff(text), roff(synopsis))
        for alias in sorted(owners[text], key=sort_key):
            tag += ", \\fB%s\\fR" % roff(alias)
        lines += [".TP", tag, paragraph(description)]
    return lines


OTHER_LANGUAGE_FATES = {
    "rejected": "velk++ rejects it as an unrecognized command-line option.",
    "ignored": "velk++ accepts it and ignores it.",
    "passed": "velk++ only hands it on to the compiler proper, unchanged.",
}


def other_language_section(order):
    """The entries of the options that belong to other languages' drivers,
    by language: what velk++ does with each, and what it is for there."""
    opts = {o.text: o for o in order}
    entries = []
    for o in order:
        if "OPTF_DRIVER" in o.classes and o.other_language is not None:
            entries.append((o.other_language[0].lower(), sort_key(o.text), o))
    lines = []
    for _, _, o in sorted(entries, key=lambda e: e[:2]):
        language, fate = o.other_language
        owner = described(opts, o)
        synopsis, description = (o.text, None) if owner is None else \
            synopsis_and_description(owner, o.text)
        if not synopsis.startswith(o.text):
            synopsis = o.text
        # The argument is shown, so that the spelling is one velk++ takes.
        if synopsis == o.text and o.joined:
            synopsis += "<argument>"
        elif synopsis == o.text and o.separate:
            synopsis += " <argument>"
        tag = "\\fB%s\\fR%s (%s)" % (roff(o.text), roff(synopsis[len(o.text):]),
                                 language)
        text = "%s %s" % ("Of the %s driver:" % language,
                          OTHER_LANGUAGE_FATES[fate])
        if description is not None:
            text += " There: %s" % " ".join(description.split())
        lines += [".TP", tag, paragraph(text)]
    return lines


def fill(template, values, blocks):
    """The page: `template` (a list of lines) with each @NAME@ of `values`
    replaced by its (escaped) value, each line that is a @NAME@ of `blocks`
    replaced by its lines."""
    page = []
    for number, line in enumerate(template, 1):
        if line in blocks:
            page += blocks[line]
            continue
        for name, value in values.items():
            line = line.replace(name, value)
        left = re.search(r"@[A-Z_]+@", line)
        if left is not None and not line.startswith('.\\"'):
            raise genlib.SourceError(number, "%s has no value" % left.group())
        page.append(line)
    return page


def read_template(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return text[:-1].split("\n") if text.endswith("\n") else text.split("\n")


def write_page(template_path, output, values, blocks):
    """Writes the page the template at `template_path` makes with `values`
    and `blocks` (see fill) to `output`; the exit status."""
    try:
        page = fill(read_template(template_path), values, blocks)
    except genlib.SourceError as e:
        return genlib.report(template_path, e)
    genlib.write_if_changed(output, "\n".join(page) + "\n")
    return 0


def driver_page(argv):
    if len(argv) != 6:
        sys.stderr.write("usage: gen_manual_page.py driver TABLE TEMPLATE "
                         "OUTPUT VERSION TARGET PREFIX\n")
        return 2
    table_path, template_path, output, version, target, prefix = argv
    values = {"@VERSION@": roff(version), "@TARGET@": roff(target),
              "@PREFIX@": roff(prefix)}
    try:
        table = table_generator.parse(table_path)
        table_generator.check(table)
        order = table_generator.compute(table)
        blocks = {"@OPTIONS@": options_section(order),
                  "@OTHER_LANGUAGE_OPTIONS@": other_language_section(order)}
    except genlib.SourceError as e:
        return genlib.report(table_path, e)
    return write_page(template_path, output, values, blocks)


WRAPPER_KEYS = ("program", "tool", "role", "purpose", "first-argument",
                "example", "see-also", "version", "target")


def wrapper_page(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: gen_manual_page.py wrapper TEMPLATE OUTPUT "
                         "NAME=VALUE...\n")
        return 2
    template_path, output = argv[:2]
    given = {}
    for word in argv[2:]:
        key, _, value = word.partition("=")
        if key not in WRAPPER_KEYS or key in given:
            sys.stderr.write("gen_manual_page.py: bad value %r\n" % word)
            return 2
        given[key] = value
    missing = [k for k in WRAPPER_KEYS if k not in given]
    if missing:
        sys.stderr.write("gen_manual_page.py: no value for %s\n" %
                         ", ".join(missing))
        return 2
    program = given["program"]
    values = {
        "@PAGE_NAME@": roff(program.upper()),
        "@PROGRAM@": roff(program),
        "@TOOL@": roff(given["tool"]),
        "@ROLE@": roff_text(given["role"]),
        "@PURPOSE@": roff_text(given["purpose"]),
        "@EXAMPLE@": roff(given["example"]),
        "@VERSION@": roff(given["version"]),
        "@TARGET@": roff(given["target"]),
    }
    first = given["first-argument"]
    see_also = [".BR velk\\-%s (1)," % roff(t)
                for t in given["see-also"].split(",") if t]
    see_also.append(".BR %s (1)" % roff(given["tool"]))
    blocks = {
        "@FIRST_ARGUMENT@": [".PP", paragraph(first)] if first else [],
        "@SEE_ALSO@": see_also,
    }
    return write_page(template_path, output, values, blocks)


def main(argv):
    if len(argv) >= 2 and argv[1] == "driver":
        return driver_page(argv[2:])
    if len(argv) >= 2 and argv[1] == "wrapper":
        return wrapper_page(argv[2:])
    sys.stderr.write("usage: %s driver|wrapper ...\n" % argv[0])
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
