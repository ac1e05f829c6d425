#!/usr/bin/env python3
"""Holds the installed man page and bash completion to the tool they document.

    check-docs.py DAZUZED MAN_PAGE COMPLETION

The option list of the man page must be the one `dazuzed --help` prints (names, one-letter
forms, value kinds, help texts, in order), its file-type table the one of `dazuzed --list`, and
the page must render without warnings. The completion, run in bash, must offer exactly those
options and file types. Prints each difference and exits 1 when there is one.
"""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
loader = importlib.util.spec_from_file_location("gen_docs", os.path.join(here, "gen-docs.py"))
gen_docs = importlib.util.module_from_spec(loader)
loader.loader.exec_module(gen_docs)

problems = []


def expect(cond, what):
    if not cond:
        problems.append(what)


def unroff(s):
    s = re.sub(r"\\f[BIRP]", "", s)
    return s.replace("\\&", "").replace("\\-", "-").replace("\\e", "\\")


def man_options(page):
    """(short, long, kind, help) of every .TP entry of the OPTIONS section."""
    lines = page.splitlines()
    start = lines.index(".SH OPTIONS")
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith(".SH "))
    entries = []
    for i in range(start + 1, end):
        if lines[i] == ".TP":
            head = unroff(lines[i + 1])
            m = re.match(r"^(?:-(\w), )?--([\w-]+)(?: (\w+))?$", head)
            expect(m is not None, "man page: option heading not understood: " + head)
            if m:
                entries.append((m.group(1) or "", m.group(2), m.group(3) or "", unroff(lines[i + 2])))
    return entries


def man_filetypes(page):
    lines = page.splitlines()
    start = lines.index(".TS")
    end = lines.index(".TE")
    return [tuple(unroff(l).split("\t")) for l in lines[start + 3:end]]


def complete(completion, words, cwd):
    """COMPREPLY of the completion for the command line words (the last one being completed)."""
    script = (
        "source %s\nCOMP_WORDS=(%s)\nCOMP_CWORD=%d\n_dazuzed\nprintf '%%s\\n' \"${COMPREPLY[@]}\"\n"
        % (shlex_quote(completion), " ".join(shlex_quote(w) for w in words), len(words) - 1))
    p = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], capture_output=True,
                       text=True, cwd=cwd)
    expect(p.returncode == 0, "completion failed for %r: %s" % (words, p.stderr))
    return sorted(l for l in p.stdout.splitlines() if l)


def shlex_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    binary, man, completion = sys.argv[1:]
    options, _, filetypes, _ = gen_docs.tool_docs(binary)
    page = open(man).read()

    want = [(o["short"], o["long"], o["kind"], o["help"]) for o in options]
    if not any(o["long"] == "help" for o in options):
        want.append(("h", "help", "", "Print the usage text."))
    got = man_options(page)
    for w, g in zip(want, got):
        expect(w == g, "man page option %r, --help says %r" % (g, w))
    expect(len(want) == len(got),
           "man page lists %d options, --help %d" % (len(got), len(want)))
    expect(man_filetypes(page) == filetypes,
           "man page file types %r, --list says %r" % (man_filetypes(page), filetypes))
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES"):
        expect(".SH " + section in page, "man page has no " + section + " section")

    if shutil.which("man"):
        env = {k: v for k, v in os.environ.items() if k != "MAN_KEEP_FORMATTING"}
        env["MANWIDTH"] = "80"
        p = subprocess.run(["man", "--warnings", "-l", man], capture_output=True, text=True, env=env)
        expect(p.returncode == 0 and not p.stderr.strip(), "man reports: " + p.stderr.strip())
        text = re.sub(".\b", "", p.stdout).replace("\u2010", "-").replace("\u2212", "-")
        for w in want:
            expect("--" + w[1] in text, "man does not render --" + w[1])
    else:
        print("man is not installed: the page is not rendered")

    if shutil.which("bash"):
        longs = sorted("--" + w[1] for w in want)
        shorts = sorted("-" + w[0] for w in want if w[0])
        with tempfile.TemporaryDirectory() as d:
            for name in ("a.css", "b.txt", "c.min.js", "d.json"):
                open(os.path.join(d, name), "w").close()
            os.mkdir(os.path.join(d, "sub"))
            cases = [
                (["dazuzed", "--"], longs),
                (["dazuzed", "-"], sorted(shorts + longs)),
                (["dazuzed", "--ty"], ["--type"]),
                (["dazuzed", "--type", ""], sorted(ext for ext, _ in filetypes)),
                (["dazuzed", "--type", "j"], sorted(e for e, _ in filetypes if e.startswith("j"))),
                (["dazuzed", "--type=j"], sorted(e for e, _ in filetypes if e.startswith("j"))),
                (["dazuzed", "--type", "=", "j"], sorted(e for e, _ in filetypes if e.startswith("j"))),
                (["dazuzed", "--mime", "text/"],
                 sorted({m for _, m in filetypes if m.startswith("text/")})),
                (["dazuzed", "--css-decimals", ""], []),
                (["dazuzed", "-r", ""], ["a.css", "c.min.js", "d.json", "sub"]),
                (["dazuzed", "-o", "b"], ["b.txt"]),
            ]
            for words, expected in cases:
                got = complete(completion, words, d)
                expect(got == expected, "completion of %r: %r, expected %r" % (words, got, expected))
    else:
        print("bash is not installed: the completion is not run")

    for p in problems:
        print("FAIL:", p)
    if problems:
        sys.exit(1)
    print("man page and completion match --help and --list (%d options, %d file types)"
          % (len(want), len(filetypes)))


if __name__ == "__main__":
    main()
