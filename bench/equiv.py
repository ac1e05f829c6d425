"""Equivalence of a JSON or XML input and its minified output, through Python's own parsers
(json, and expat for XML). Each check returns (status, detail, forced): status is "equivalent",
"different" or "skipped" (the input itself does not parse); forced names the minifier rule that
explains a difference, which is still counted and listed as one.
"""

import json
import re
import xml.parsers.expat


def _json_tree(text):
    # Numbers stay texts (the minifier keeps their digits) and members stay in order with their
    # duplicates, so the comparison is exact and not up to float rounding or dict semantics.
    return json.loads(text, object_pairs_hook=lambda pairs: ("object", pairs),
                      parse_float=lambda s: ("number", s), parse_int=lambda s: ("number", s),
                      parse_constant=lambda s: ("number", s))


def check_json(inp, out):
    try:
        a = _json_tree(inp.decode("utf-8"))
    except (ValueError, UnicodeDecodeError) as e:
        return "skipped", "input does not parse: %s" % e, None
    try:
        b = _json_tree(out.decode("utf-8"))
    except (ValueError, UnicodeDecodeError) as e:
        return "different", "output does not parse: %s" % e, None
    if a == b:
        return "equivalent", None, None
    return "different", "values differ: %s" % _first_diff(a, b), None


def _first_diff(a, b, path="$"):
    if type(a) is not type(b):
        return "%s: %s vs %s" % (path, _short(a), _short(b))
    if isinstance(a, (list, tuple)):
        for i, (x, y) in enumerate(zip(a, b)):
            d = _first_diff(x, y, "%s[%d]" % (path, i))
            if d:
                return d
        if len(a) != len(b):
            return "%s: %d vs %d items" % (path, len(a), len(b))
        return None
    return None if a == b else "%s: %s vs %s" % (path, _short(a), _short(b))


def _short(v):
    s = repr(v)
    return s if len(s) <= 80 else s[:80] + "..."


_WS = re.compile(r"[ \t\n\r]+")


def _xml_events(data):
    """The document as a list of events: the declaration, the DOCTYPE and its entity
    declarations, elements with their attributes in order, processing instructions, skipped
    entity references, and text. Comments are left out, CDATA sections count as text, and
    consecutive text is merged (expat splits it at arbitrary points)."""
    ev = []
    p = xml.parsers.expat.ParserCreate()
    p.ordered_attributes = True

    def text(s):
        if ev and ev[-1][0] == "text":
            ev[-1] = ("text", ev[-1][1] + s)
        else:
            ev.append(("text", s))

    p.XmlDeclHandler = lambda v, e, s: ev.append(("xmldecl", v, e, s))
    p.StartDoctypeDeclHandler = lambda n, sys_id, pub, internal: ev.append(("doctype", n, sys_id, pub))
    p.EntityDeclHandler = lambda *a: ev.append(("entitydecl",) + a[:2] + a[3:])
    p.StartElementHandler = lambda name, attrs: ev.append(("start", name, tuple(attrs)))
    p.EndElementHandler = lambda name: ev.append(("end", name))
    p.ProcessingInstructionHandler = lambda t, d: ev.append(("pi", t, d))
    p.SkippedEntityHandler = lambda name, is_param: ev.append(("entity", name))
    p.CharacterDataHandler = text
    p.Parse(data, True)
    return ev


def _xml_norm(ev, trim=False, pi=False):
    """Whitespace-only text goes and every other text has its white-space runs collapsed to one
    space: this is what XML minification means. The two flags apply the rewrites that the
    minifier's rules make on top, so that a difference they explain can be named: trim drops
    text's white space next to a tag (in mixed content that joins words, as in "for <b>"), and
    pi re-quotes and re-spaces processing instructions' pseudo-attributes."""
    out = []
    for e in ev:
        if e[0] == "text":
            t = _WS.sub(" ", e[1])
            if trim:
                t = t.strip()
            if t.strip() == "":
                continue
            out.append(("text", t))
        elif e[0] == "pi" and pi:
            out.append(("pi", e[1], _WS.sub(" ", e[2].replace("'", '"')).strip()))
        else:
            out.append(e)
    return out


XML_RULES = (
    ((True, False), "white space next to a tag dropped"),
    ((False, True), "processing instruction re-quoted"),
    ((True, True), "white space next to a tag dropped; processing instruction re-quoted"),
)


def check_xml(inp, out):
    try:
        a = _xml_events(inp)
    except xml.parsers.expat.ExpatError as e:
        return "skipped", "input does not parse: %s" % e, None
    try:
        b = _xml_events(out)
    except xml.parsers.expat.ExpatError as e:
        return "different", "output does not parse: %s" % e, None
    na, nb = _xml_norm(a), _xml_norm(b)
    if na == nb:
        return "equivalent", None, None
    detail = "events differ: %s" % _first_diff(na, nb)
    for (trim, pi), rule in XML_RULES:
        if _xml_norm(a, trim, pi) == _xml_norm(b, trim, pi):
            return "different", detail, rule
    return "different", detail, None


CHECKS = {"json": check_json, "xml": check_xml}


def check_files(args):
    """(lang, input path, output path) -> (status, detail, forced); for a process pool."""
    lang, ip, op = args
    with open(ip, "rb") as f:
        inp = f.read()
    with open(op, "rb") as f:
        out = f.read()
    try:
        return CHECKS[lang](inp, out)
    except Exception as e:  # a checker bug must not end the whole run
        return "different", "checker failed: %r" % e, None
