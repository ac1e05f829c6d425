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
# "  dazuzed -r src/ -o dist/     minify a tree into dist/"
EXAMPLE = re.compile(r"^\s+(?P<cmd>\S.*?)(?:\s{2,}(?P<text>\S.*))?$")


def parse_help(text):
    """The parts of a usage text: the options (dicts of short, long, kind, help and group, the
    heading they are listed under, in order), the description lines, and the other sections as
    (title, lines) pairs; a section titled Examples holds (command, text) pairs instead."""
    options, sections, description = [], [], []
    section = None  # the (title, lines) being read; None inside an option group
    group = ""
    last = None  # the option or example that an indented continuation line belongs to
    for line in text.splitlines():
        if not line.strip():
            last = None if section is not None else last
            continue
        m = OPTION.match(line)
        if m and (section is None or not section[1]):
            if section is not None:  # an option group heading seen as a section: take it back
                sections.pop()
                group = section[0]
                section = None
            o = {k: m.group(k) or "" for k in ("short", "long", "kind", "help")}
            o["group"] = group
            options.append(o)
            last = o
            continue
        if line.startswith((" ", "\t")):
            if section is None:
                if last is not None:
                    last["help"] = (last["help"] + " " + line.strip()).strip()
                continue
            if section[0].lower().startswith("example"):
                e = EXAMPLE.match(line)
                if last is not None and len(line) - len(line.lstrip()) > 8 and not e.group("text"):
                    last[1] += (" " if last[1] else "") + line.strip()
                    continue
                last = [e.group("cmd"), e.group("text") or ""]
                section[1].append(last)
            else:
                section[1].append(line.strip())
            continue
        # A heading, maybe with its text after the colon ("Exit status: 0 on success, ...").
        title, _, rest = line.partition(":")
        if title.lower().startswith("usage"):
            section = None
            group = ""
            continue
        if not _:
            description.append(line.strip())
            continue
        if title.lower() == "options":
            section, group = None, ""
            continue
        section = (title.strip(), [rest.strip()] if rest.strip() else [])
        sections.append(section)
        last = None
    # A section that ended up holding only options was a group heading.
    return options, [sec for sec in sections if sec[1]], description


def run(binary, *args):
    p = subprocess.run([binary, *args], capture_output=True, text=True)
    return p.stdout, p.stderr, p.returncode


def tool_docs(binary):
    out, err, _ = run(binary, "--help")
    usage = out if "--" in out else err  # the help goes to standard output or to standard error
    listing, _, rc = run(binary, "--list")
    if rc != 0:
        sys.exit("dazuzed --list failed")
    filetypes = [tuple(l.split("\t", 1)) for l in listing.splitlines() if "\t" in l]
    options, sections, description = parse_help(usage)
    if not options:
        sys.exit("no options found in dazuzed --help")
    return options, sections, filetypes, description


def roff(s):
    s = s.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + s if s.startswith((".", "'")) else s


def man_page(version, options, sections, filetypes, description):
    out = [
        '.TH DAZUZED 1 "" "dazuzed %s" "User Commands"' % version,
        ".SH NAME",
        "dazuzed \\- minify CSS, HTML, JavaScript, JSON, SVG and XML",
        ".SH SYNOPSIS",
        ".B dazuzed",
        "[\\fIoptions\\fR] [\\fIinput\\fR ...]",
        ".SH DESCRIPTION",
    ]
    out += [roff(l) for l in description] + [".PP"] if description else []
    out += [
        roff("dazuzed reads web documents and writes an equivalent, shorter text: comments, "
             "redundant whitespace, optional tags and quotes and default values go, and numbers, "
             "colours, lengths, path data and data URIs are rewritten into shorter equal forms. "
             "Nothing is reordered, merged or renamed. Each file is minified in one streaming "
             "pass, so memory stays bounded by the longest token. The language of each file "
             "follows from its extension (see FILE TYPES) unless --mime or --type names one."),
        ".SH OPTIONS",
    ]
    group = ""
    for o in options:
        if o["group"] != group:
            group = o["group"]
            out.append(".SS " + roff(group))
        head = "\\fB\\-%s\\fR, " % o["short"] if o["short"] else ""
        head += "\\fB\\-\\-%s\\fR" % o["long"].replace("-", "\\-")
        if o["kind"]:
            head += " \\fI%s\\fR" % o["kind"]
        out += [".TP", head, roff(o["help"])]
    if not any(o["long"] == "help" for o in options):
        out += [".TP", "\\fB\\-h\\fR, \\fB\\-\\-help\\fR", "Print the usage text."]
    titles = [t.lower() for t, _ in sections]
    for title, lines in sections:
        if title.lower().startswith("example"):
            continue
        out.append(".SH " + roff(title.upper()))
        out += [roff(l) for l in lines]
    out += [".SH FILE TYPES",
            roff("A file is taken from a directory, and its language inferred, by its extension:"),
            ".PP", ".TS", "l l.", "extension\tmimetype"]
    out += ["%s\t%s" % (roff(ext), roff(mt)) for ext, mt in filetypes]
    out += [".TE",
            roff("Any mimetype ending in +json or +xml can be given with --mime.")]
    if not any(t.startswith("exit") for t in titles):
        out += [".SH EXIT STATUS",
                ".TP", "0", "Every task succeeded (or --version, --list or --update completed).",
                ".TP", "1", roff("A task failed, an input or output could not be expanded, or a "
                                 "fatal error was reported on standard error."),
                ".TP", "2", roff("The command line is malformed.")]
    examples = next((lines for t, lines in sections if t.lower().startswith("example")), None)
    if examples is None:
        examples = [["dazuzed -o style.min.css style.css", "minify one file into another"],
                    ["dazuzed -r src/ -o dist/", "minify a tree into dist/"],
                    ["cat data.json | dazuzed --type json > data.min.json",
                     "from standard input to standard output"],
                    ["dazuzed -w -r src/ -o dist/", "minify again whenever a source changes"]]
    out.append(".SH EXAMPLES")
    for cmd, text in examples:
        out += [".TP", roff(cmd), roff(text[:1].upper() + text[1:] + ("" if text.endswith(".") else "."))]
    out += [".SH SEE ALSO",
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
    options, sections, filetypes, description = tool_docs(binary)
    with open(man_out, "w") as f:
        f.write(man_page(version, options, sections, filetypes, description))
    with open(completion_out, "w") as f:
        f.write(completion(options, filetypes))


if __name__ == "__main__":
    main()
