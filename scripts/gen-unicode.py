#!/usr/bin/env python3
"""Writes parse/js/unicode_table.cpp: the code point ranges of the JavaScript identifier and
whitespace classes above ASCII.

  scripts/gen-unicode.py [--ucd DIR | --npm DIR] [--out FILE]

Three classes, each a sorted list of disjoint inclusive ranges with adjacent ranges merged:
  idStart:    ID_Start
  idContinue: ID_Continue, U+200C, U+200D
  space:      Zs, U+00A0, U+FEFF
ID_Start and ID_Continue are the derived properties of the Unicode standard (the letter,
number and mark categories with Other_ID_Start and Other_ID_Continue, less Pattern_Syntax and
Pattern_White_Space), which is what ECMAScript's identifier grammar names. ASCII (below 0x80) is
left out: the lexer decides those bytes with its own tables.

The data comes from either
  --ucd DIR  a Unicode Character Database folder with DerivedCoreProperties.txt and
             UnicodeData.txt (Debian's unicode-data installs one under /usr/share/unicode; the
             default), or
  --npm DIR  the folder of an npm package @unicode/unicode-X.Y.Z (node_modules/@unicode/...),
             which carries newer Unicode versions than a distribution may; node reads its
             range files.
Identifiers of a newer Unicode version than the table's are read as Unknown characters, so the
table follows the newest version at hand (engines follow the newest one too).
"""

import argparse
import json
import os
import subprocess
import sys


def read_categories(path):
    """Yields (first, last, category) from UnicodeData.txt, expanding <..., First>/<..., Last>."""
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp = int(fields[0], 16)
            name, cat = fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            if name.endswith(", Last>"):
                yield first, cp, cat
                first = None
                continue
            yield cp, cp, cat


def read_property(path, prop):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, name = (s.strip() for s in line.split(";")[:2])
            if name != prop:
                continue
            lo, _, hi = cps.partition("..")
            yield int(lo, 16), int(hi or lo, 16)


def from_ucd(ucd):
    derived = os.path.join(ucd, "DerivedCoreProperties.txt")
    start = list(read_property(derived, "ID_Start"))
    cont = list(read_property(derived, "ID_Continue"))
    space = [(lo, hi) for lo, hi, c in read_categories(os.path.join(ucd, "UnicodeData.txt"))
             if c == "Zs"]
    # DerivedCoreProperties.txt opens with its versioned file name, e.g.
    # "# DerivedCoreProperties-15.0.0.txt".
    with open(derived, encoding="utf-8") as f:
        version = (f.readline().strip("# \n").removeprefix("DerivedCoreProperties-")
                   .removesuffix(".txt"))
    return version, start, cont, space


# Prints the inclusive ranges of each named range file of the package as JSON.
NODE_DUMP = """
const dir = process.argv[1];
const out = {};
for (const name of process.argv.slice(2)) {
  const m = await import(dir + "/" + name + "/ranges.mjs");
  out[name] = m.default.map((r) => [r.begin, r.end - 1]);
}
console.log(JSON.stringify(out));
"""


def from_npm(pkg):
    pkg = os.path.abspath(pkg)
    with open(os.path.join(pkg, "package.json"), encoding="utf-8") as f:
        version = json.load(f)["name"].removeprefix("@unicode/unicode-")
    names = ["Binary_Property/ID_Start", "Binary_Property/ID_Continue",
             "General_Category/Space_Separator"]
    out = subprocess.run(["node", "--input-type=module", "-e", NODE_DUMP, pkg] + names,
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    r = json.loads(out)
    return version, *([tuple(x) for x in r[n]] for n in names)


def merge(ranges):
    out = []
    for lo, hi in sorted(r for r in ranges if r[1] >= 0x80):
        lo = max(lo, 0x80)
        if out and lo <= out[-1][1] + 1:
            out[-1][1] = max(out[-1][1], hi)
        else:
            out.append([lo, hi])
    return out


def emit(name, ranges):
    lines = [f"constexpr Range {name}[] = {{"]
    row = []
    for lo, hi in ranges:
        row.append(f"{{0x{lo:X}, 0x{hi:X}}},")
        if len(row) == 5:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("};")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    src = ap.add_mutually_exclusive_group()
    src.add_argument("--ucd", default="/usr/share/unicode")
    src.add_argument("--npm")
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "parse", "js",
                                                  "unicode_table.cpp"))
    args = ap.parse_args()

    version, start, cont, space = from_npm(args.npm) if args.npm else from_ucd(args.ucd)
    cont = list(cont) + [(0x200C, 0x200D)]
    space = list(space) + [(0xA0, 0xA0), (0xFEFF, 0xFEFF)]

    out = f"""// Generated by scripts/gen-unicode.py from the Unicode Character Database; do not edit.
// Unicode {version}
#include "parse/js/unicode.h"

#include <algorithm>
#include <iterator>

namespace dazuzed::parse::js {{

namespace {{

struct Range {{
  char32_t lo, hi;
}};

{emit("idStartRanges", merge(start))}

{emit("idContinueRanges", merge(cont))}

{emit("spaceRanges", merge(space))}

template <size_t N>
bool inRanges(const Range (&ranges)[N], char32_t c) {{
  const Range* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                     [](char32_t v, const Range& r) {{ return v < r.lo; }});
  return it != std::begin(ranges) && c <= (it - 1)->hi;
}}

}}  // namespace

bool IsIDStartNonASCII(char32_t c) {{ return inRanges(idStartRanges, c); }}
bool IsIDContinueNonASCII(char32_t c) {{ return inRanges(idContinueRanges, c); }}
bool IsSpaceNonASCII(char32_t c) {{ return inRanges(spaceRanges, c); }}

}}  // namespace dazuzed::parse::js
"""
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(out)
    print(f"wrote {args.out}: {len(merge(start))} start, {len(merge(cont))} continue, "
          f"{len(merge(space))} space ranges", file=sys.stderr)


if __name__ == "__main__":
    main()
