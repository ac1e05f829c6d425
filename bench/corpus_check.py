#!/usr/bin/env python3
"""Verify a corpus built by bench/corpus.py against its MANIFEST.tsv.

    python3 check.py OUTDIR

Checks that every manifest row names an existing file of the right language
directory and extension with the listed size and sha256, that no file is
missing from the manifest, and that no *.min.* file slipped in.  Prints one
line per language and exits 1 on any problem.
"""
import csv
import hashlib
import os
import sys

LANGS = ("css", "html", "js", "json", "svg", "xml")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        sys.exit(2)
    root = sys.argv[1]
    problems = []
    listed = set()
    per = {l: [0, 0] for l in LANGS}
    with open(os.path.join(root, "MANIFEST.tsv")) as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    for r in rows:
        name = r["file"]
        lang, _, base = name.partition("/")
        path = os.path.join(root, name)
        listed.add(name)
        if lang not in LANGS or "/" in base or not base.endswith("." + lang):
            problems.append("%s: not LANG/NAME.LANG" % name)
            continue
        if ".min." in base:
            problems.append("%s: minified file" % name)
        if not os.path.isfile(path):
            problems.append("%s: missing" % name)
            continue
        data = open(path, "rb").read()
        if len(data) != int(r["bytes"]):
            problems.append("%s: %d bytes, manifest says %s" % (name, len(data), r["bytes"]))
        if hashlib.sha256(data).hexdigest() != r["sha256"]:
            problems.append("%s: sha256 differs from manifest" % name)
        per[lang][0] += 1
        per[lang][1] += len(data)
    for lang in LANGS:
        d = os.path.join(root, lang)
        for n in sorted(os.listdir(d)) if os.path.isdir(d) else []:
            if lang + "/" + n not in listed:
                problems.append("%s/%s: not in manifest" % (lang, n))
        if per[lang][0] == 0:
            problems.append("%s: no files" % lang)
        print("%-5s %6d files %8.2f MB" % (lang, per[lang][0], per[lang][1] / 1e6))
    for p in problems[:50]:
        print("PROBLEM: " + p)
    if problems:
        print("%d problems" % len(problems))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
