#!/usr/bin/env python3
"""Writes the man page and the bash completion of dazuzed from the built tool itself.

    gen-docs.py DAZUZED VERSION MAN_OUT COMPLETION_OUT

The options (names, one-letter forms, value kinds and help texts) come from `dazuzed --help`,
the file types from `dazuzed --list`; only the description, the exit statuses and the examples
are written here. So when the tool's options change, the page and the completion follow at the
next build, and check-docs.py can hold them to the tool's --help.
"""

import re
import subprocess
import sys

# "  -o, --output string   Output file ..." or "      --css-decimals int   Number ..."
OPTION = re.compile(r"^\s+(?:-(?P<short>\w), )?--(?P<long>[\w-]+)(?: (?P<kind>\w+))?(?:\s{2,}(?P<help>.*))?$")


def parse_help(text):
    """The options of a usage text: a list of dicts (short, long, kind, help), in order, and
    the other sections as (title, lines) pairs."""
    options, sections = [], []
    section = None
    for line in text.splitlines():
        if not line.strip():
            continue
        m = OPTION.match(line)
        if m:
            options.append({k: m.group(k) or "" for k in ("short", "long", "kind", "help")})
            continue
        if line.startswith((" ", "\t")):
            if options and section is None:
                options[-1]["help"] = (options[-1]["help"] + " " + line.strip()).strip()
            elif section is not None:
                section[1].append(line.strip())
            continue
        title = line.rstrip(":").strip()
        if title.lower().startswith("usage") or title.lower() == "options":
            section = None
            continue
        section = (title, [])
        sections.append(section)
    return options, sections


def run(binary, *args):
    p = subprocess.run([binary, *args], capture_output=True, text=True)
    return p.stdout, p.stderr, p.returncode


def tool_docs(binary):
    _, usage, _ = run(binary, "--help")
    listing, _, rc = run(binary, "--list")
    if rc != 0:
        sys.exit("dazuzed --list failed")
    filetypes = [tuple(l.split("\t", 1)) for l in listing.splitlines() if "\t" in l]
    options, sections = parse_help(usage)
    if not options:
        sys.exit("no options found in dazuzed --help")
    return options, sections, filetypes


def roff(s):
    s = s.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + s if s.startswith((".", "'")) else s


def man_page(version, options, sections, filetypes):
    out = [
        '.TH DAZUZED 1 "" "dazuzed %s" "User Commands"' % version,
        ".SH NAME",
        "dazuzed \\- minify CSS, HTML, JavaScript, JSON, SVG and XML",
        ".SH SYNOPSIS",
        ".B dazuzed",
        "[\\fIoptions\\fR] [\\fIinput\\fR ...]",
        ".SH DESCRIPTION",
        roff("dazuzed reads web documents and writes an equivalent, shorter text: comments, "
             "redundant whitespace, optional tags and quotes and default values go, and numbers, "
             "colours, lengths, path data and data URIs are rewritten into shorter equal forms. "
             "Nothing is reordered, merged or renamed. Each file is minified in one streaming "
             "pass, so memory stays bounded by the longest token."),
        ".PP",
        roff("Inputs are files or directories; no input means standard input, which needs "
             "--mime or --type. With -o DIR/ the inputs are mirrored below DIR; with -o FILE or "
             "without -o, all inputs are concatenated into one output. Outputs are written to a "
             "temporary file and renamed into place, so a failed run leaves every destination "
             "as it was. The language of each file follows from its extension (see FILE TYPES) "
             "unless --mime or --type names one."),
        ".SH OPTIONS",
    ]
    for o in options:
        head = "\\fB\\-%s\\fR, " % o["short"] if o["short"] else ""
        head += "\\fB\\-\\-%s\\fR" % o["long"].replace("-", "\\-")
        if o["kind"]:
            head += " \\fI%s\\fR" % o["kind"]
        out += [".TP", head, roff(o["help"])]
    if not any(o["long"] == "help" for o in options):
        out += [".TP", "\\fB\\-h\\fR, \\fB\\-\\-help\\fR", "Print the usage text and exit with status 2."]
    for title, lines in sections:
        out += [".SH " + roff(title.upper())] + [roff(l) for l in lines]
    out += [".SH FILE TYPES",
            roff("A file is taken from a directory, and its language inferred, by its extension:"),
            ".PP", ".TS", "l l.", "extension\tmimetype"]
    out += ["%s\t%s" % (roff(ext), roff(mt)) for ext, mt in filetypes]
    out += [".TE",
            roff("Any mimetype ending in +json or +xml (application/ld+json, application/xhtml+xml) "
                 "can be given with --mime."),
            ".SH EXIT STATUS",
            ".TP", "0", "Every task succeeded (or --version, --list or --update completed).",
            ".TP", "1", roff("A task failed, an input or output could not be expanded, or a fatal "
                             "error was reported on standard error."),
            ".TP", "2", roff("The command line is malformed, or --help was given."),
            ".SH EXAMPLES",
            ".TP", roff("dazuzed -o style.min.css style.css"), "Minify one file into another.",
            ".TP", roff("dazuzed -r src/ -o dist/"),
            roff("Minify every file of a known type below src/ into the same tree below dist/."),
            ".TP", roff("dazuzed -r -o dist/ --match '\\.min\\.' src/"),
            roff("Only files whose name matches the pattern."),
            ".TP", roff("cat data.json | dazuzed --type json > data.min.json"),
            "Minify standard input to standard output.",
            ".TP", roff("dazuzed -w -r src/ -o dist/"), "Minify again whenever a source changes.",
            ".TP", roff("dazuzed --css-decimals 2 -o a.css a.css"),
            "Minify in place, rounding numbers in CSS to two decimals.",
            ".SH SEE ALSO",
            roff("The README of dazuzed, for the C, C++, Python and Node.js interfaces."),
            ""]
    return "\n".join(out)


def completion(options, filetypes):
    longs = " ".join("--" + o["long"] for o in options if o["long"] != "help") + " --help"
    shorts = " ".join("-" + o["short"] for o in options if o["short"] and o["short"] != "h") + " -h"
    valued = "|".join(
        ["--" + o["long"] for o in options if o["kind"]] +
        ["-" + o["short"] for o in options if o["kind"] and o["short"]])
    exts_case = "|*.".join(ext for ext, _ in filetypes)
    types = " ".join(ext for ext, _ in filetypes)
    mimes = " ".join(sorted({mt for _, mt in filetypes}))
    return f"""# bash completion for dazuzed; generated from `dazuzed --help` and `dazuzed --list`.
_dazuzed() {{
  local cur="${{COMP_WORDS[COMP_CWORD]}}" prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev="${{COMP_WORDS[COMP_CWORD-1]}}"
  # "--type=cs" arrives as "--type" "=" "cs" where "=" breaks words.
  if [ "$cur" = "=" ] && [ "$COMP_CWORD" -gt 0 ]; then
    cur=""
  elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
    prev="${{COMP_WORDS[COMP_CWORD-2]}}"
  elif [[ "$cur" == --*=* ]]; then
    prev="${{cur%%=*}}"
    cur="${{cur#*=}}"
  fi
  COMPREPLY=()
  case "$prev" in
    --type) COMPREPLY=($(compgen -W "{types}" -- "$cur")); return 0 ;;
    --mime) COMPREPLY=($(compgen -W "{mimes}" -- "$cur")); return 0 ;;
    -o|--output) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return 0 ;;
    {valued}) return 0 ;;
  esac
  case "$cur" in
    --*) COMPREPLY=($(compgen -W "{longs}" -- "$cur")); return 0 ;;
    -*) COMPREPLY=($(compgen -W "{shorts} {longs}" -- "$cur")); return 0 ;;
  esac
  # Directories, and files of the types the tool takes.
  compopt -o filenames 2>/dev/null
  local f IFS=$'\\n'
  for f in $(compgen -f -- "$cur"); do
    if [ -d "$f" ]; then
      COMPREPLY+=("$f")
    else
      case "$f" in *.{exts_case}) COMPREPLY+=("$f") ;; esac
    fi
  done
}}
complete -F _dazuzed dazuzed
"""


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    binary, version, man_out, completion_out = sys.argv[1:]
    options, sections, filetypes = tool_docs(binary)
    with open(man_out, "w") as f:
        f.write(man_page(version, options, sections, filetypes))
    with open(completion_out, "w") as f:
        f.write(completion(options, filetypes))


if __name__ == "__main__":
    main()
