"""Generated inputs for scripts/check-corpus --generated: HTML pages and SVG files that combine
the constructs where a minifier most easily changes what a page shows or does (optional end
tags before every kind of follower, paragraphs closed by custom elements, head content at the
start of the body, meaningful white space in attribute values, legacy doctypes, nested and
self-closing svg, kept comments, preformatted elements, keyword values on custom elements, arcs
with packed flags, lines with caps and markers, referenced empty containers, ...).

The same seed gives the same files. Each file is named after the construct it centres on, so a
difference that the check reports points at its construct; every page mixes in others at
random, in random contexts and with random white space around them.
"""

import random

WORDS = ("alpha", "beta", "gamma", "delta", "Sign Up", "x", "12 €", "漢字", "a&amp;b", "&lt;tag&gt;",
         "x&nbsp;y", "end.", "(note)")


class HTMLGen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def pick(self, seq):
        return self.r.choice(seq)

    def maybe(self, p=0.5):
        return self.r.random() < p

    def ws(self):
        return self.pick(("", "", " ", "\n", "\n  ", "  ", "\t \n"))

    def words(self, n=None):
        n = n or self.r.randint(1, 3)
        return self.pick(("", " ", "\n")) + self.ws().join(self.pick(WORDS) for _ in range(n)).strip() + self.pick(("", " ", "\n  "))

    def phrase(self, depth=1):
        """Phrasing content: words with inline elements, atoms and hidden elements among them."""
        parts = []
        for _ in range(self.r.randint(1, 4)):
            k = self.r.randint(0, 14 if depth > 0 else 3)
            if k <= 3:
                parts.append(self.words())
            elif k == 4:
                t = self.pick(("b", "i", "span", "em", "a", "code", "x-tag", "foo", "label", "small"))
                parts.append("<%s>%s</%s>" % (t, self.phrase(depth - 1), t))
            elif k == 5:
                parts.append(self.pick(("<img src=a.png alt=\"\">", "<input>", "<br>", "<wbr>", "<embed src=x.swf>",
                                        "<output>1</output>", "<button>Go</button>", "<canvas></canvas>",
                                        "<select><option>1<option>2</select>", "<textarea> a  b </textarea>")))
            elif k == 6:
                parts.append(self.hidden_in_text())
            elif k == 7:
                parts.append(self.comment())
            elif k == 8:
                parts.append(self.custom_case())
            elif k == 9:
                parts.append(self.attr_whitespace())
            elif k == 10:
                parts.append(self.inline_svg())
            elif k == 11:
                parts.append(self.ruby())
            elif k == 12:
                parts.append(self.booleans())
            elif k == 13:
                parts.append(self.defaults())
            else:
                parts.append(self.code_attrs())
        return self.ws().join(parts)

    # ---- constructs, each a fragment
    def hidden_in_text(self):
        return self.pick((
            "Price: <meta itemprop=priceCurrency content=EUR> 12 €",
            "a <noscript>b</noscript> c",
            "x <style>.a { color : red }</style> y",
            "x <link rel=prefetch href=/n> y",
            "x <script>var a = 1 ;</script> y",
            "x <template> t <b>u</b> </template> y",
            "one <meta itemprop=name content=\"A  B\"> two",
        ))

    def comment(self):
        return self.pick((
            "<!-- plain -->", "<!--#include virtual=\"/footer.html\" -->", "<!--! kept by convention -->",
            "<!-->", "<!--->", "<!---->", "<!-- a -- b -->", "<?php echo 1 ?>", "<!x>",
            "<!--[if IE]><p>ie</p><![endif]-->", "<!--[if !IE]><!--><p>not ie</p><!--<![endif]-->",
            "<!--#echo var=\"DATE_LOCAL\" -->",
        ))

    def custom_case(self):
        return self.pick((
            "<my-button text=\"Sign Up\" align=LEFT type=BIG>ok</my-button>",
            "<div align=CENTER dir=RTL lang=EN-us>c</div>",
            "<a target=_BLANK href=#x>t</a>", "<a target=MyFrame href=#y>u</a>",
            "<ol type=A><li>a<li>b</ol>", "<ol><li type=I>i</ol>", "<input type=TEXT name=q>",
            "<x-box Rel=NoFollow Method=POST>y</x-box>", "<foo align=LEFT>z</foo>",
            "<a href=HTTP://example.com/A id=k name=k>h</a>", "<a href=\"HTTPS://Example.com/\">s</a>",
        ))

    def attr_whitespace(self):
        return self.pick((
            "<select><option value=\" \">space<option value=\"\">none</select>",
            "<span data-sep=\", \">s</span>", "<abbr title=\" x \">x</abbr>", "<span class=\" a  b \">c</span>",
            "<a href=\" /x \">l</a>", "<span id=\" v\">v</span>", "<img alt=\" \" src=i.png>",
            "<input type=submit value=\"\">", "<input type=reset value=\"\">", "<input type=button value=\"\">",
            "<input type=checkbox value=\"\">", "<input type=radio value=\"\">", "<input type=text value=\"\">",
            "<input value=\" padded \">", "<span title=\"\">no tip</span>", "<span lang=\"\">unknown</span>",
            "<span class=\"\" id=\"\" dir=\"\">e</span>", "<span title='a \"b\" c'>q</span>",
            "<span title=\"it's\">q</span>", "<span data-x=\"&quot;&#39;\">q</span>", "<img alt=a&amp;b src=i.png>",
        ))

    def booleans(self):
        return self.pick((
            "<input disabled=disabled>", "<input checked=\"\" type=checkbox>", "<div hidden>h</div>",
            "<div hidden=hidden>h</div>", "<div hidden=until-found>found</div>", "<div hidden=\"\">h</div>",
            "<div hidden=UNTIL-FOUND>found</div>", "<details open=open><summary>s</summary>d</details>",
            "<video controls=true autoplay muted=muted></video>",
        ))

    def defaults(self):
        return self.pick((
            "<input type=text>", "<input type=TEXT value=v>", "<button type=submit>s</button>",
            "<button type=button>b</button>", "<form method=GET enctype=application/x-www-form-urlencoded action=\"\"><input></form>",
            "<table><tr><td colspan=1 rowspan=2>c</table>", "<br clear=none>", "<map><area shape=rect href=#a></map>",
            "<iframe frameborder=1 scrolling=auto src=f.html></iframe>",
            "<script type=text/javascript language=javascript src=s.js charset=utf-8></script>",
            "<style type=text/css media=all>p{margin : 0}</style>", "<link type=text/css rel=stylesheet href=s.css>",
            "<script type=\"Text/JavaScript\">f ( )</script>", "<object codetype=\"Application/X-Thing\" data=o.bin></object>",
        ))

    def code_attrs(self):
        return self.pick((
            "<button onclick=\"javascript:go( 1 )\">go</button>", "<div style=\"color : red ;\">r</div>",
            "<div style=\"\">e</div>", "<div onclick=\"\">e</div>", "<a href=\"javascript:void(0)\">v</a>",
            "<img src=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 2'%3E%3Crect width='1.50' height='1'/%3E%3C/svg%3E\">",
            "<img src=\"data:image/png;base64,iVBORw0KGgo=\">",
        ))

    def ruby(self):
        return self.pick((
            "<ruby>漢<rt>kan</rt>字<rt>ji</rt></ruby>", "<ruby>漢<rt>kan</ruby>",
            "<ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp>字<rp>(</rp><rt>ji</rt><rp>)</rp></ruby>",
            "<ruby>a<rt>1<rt>2</ruby>", "<ruby>b<rb>x</rb><rt>y</rt></ruby>",
        ))

    def inline_svg(self):
        return self.pick((
            "<svg width=8 height=8><svg width=4 height=4><circle r=\"5\"/></svg><rect width=\"2\" height=\"2\"/></svg>",
            "<svg width=8 height=8><svg width=4 height=4></svg><circle r=\"5\"/><rect x=\"5\" y=\"5\" width=\"3\" height=\"3\"/></svg>",
            "<svg/>", "<svg width=\"10\" height=\"10\"/>", "<math/>", "<math><mi>x</mi><math><mn>2</mn></math><mo>/</mo></math>",
            "<svg viewBox=\"0 0 10 10\" width=10><text y=\"5\">12\" ruler</text></svg>",
            "<svg viewBox=\"0 0 24 24\" width=24><path d=\"M9 12a9 9 0 11-18 0\" stroke=black fill=none /></svg>",
            "<svg viewBox=\"0 0 4 4\" width=\"100%\" height=\"100%\"><rect width=\"4\" height=\"2\" fill=\"#FF0000\"/></svg>",
            "<svg width=20 height=20><foreignObject width=20 height=20><div>a  <b>b</b> c</div></foreignObject></svg>",
            "<svg width=6 height=6><a title=\"</svg>\"><rect width=\"3\" height=\"3\"/></a></svg>",
            "<math><mi> x </mi><mo>+</mo> <mn>1</mn></math>",
            "<svg width=\"10\" height=\"10\"><line x1=\"1\" y1=\"1\" x2=\"9\" y2=\"9\" stroke=\"black\" stroke-linecap=\"square\" stroke-width=\"2\"/></svg>",
        ))

    def lists(self, depth):
        items = []
        for _ in range(self.r.randint(1, 4)):
            end = self.pick(("</li>", "", "", " </li>"))
            inner = self.phrase(depth - 1) if depth <= 0 or self.maybe(0.7) else self.flow(depth - 1)
            items.append("<li>" + inner + end + self.pick(("", " ", "\n", self.comment() if self.maybe(0.2) else "")))
        tag = self.pick(("ul", "ol", "menu"))
        return "<%s>%s%s</%s>" % (tag, self.ws(), "".join(items), tag)

    def dl(self, depth):
        out = []
        for _ in range(self.r.randint(1, 4)):
            t = self.pick(("dt", "dd"))
            out.append("<%s>%s%s%s" % (t, self.phrase(depth - 1), self.pick(("</%s>" % t, "")), self.ws()))
        body = "".join(out)
        if self.maybe(0.3):
            body = "<div>" + body + "</div>" + self.ws() + "<div><dt>t<dd>d</div>"
        return "<dl>" + self.ws() + body + "</dl>"

    def select(self):
        def option():
            return "<option%s>%s%s" % (self.pick(("", " value=1", " selected", " disabled=disabled")), self.words(1),
                                        self.pick(("</option>", "", " ")))
        out = []
        for _ in range(self.r.randint(1, 3)):
            if self.maybe(0.5):
                out.append("<optgroup label=%s%s>%s%s" % (self.pick(("A", "\"B c\"")), self.pick(("", " disabled")),
                                                         "".join(option() for _ in range(self.r.randint(1, 3))),
                                                         self.pick(("</optgroup>", ""))))
            else:
                out.append(option())
            out.append(self.ws())
        if self.maybe(0.2):
            out.append("<hr><option>after hr")
        return "<select>" + "".join(out) + "</select>"

    def table(self, depth):
        r = self.r
        out = ["<table>", self.ws()]
        if self.maybe(0.3):
            out.append("<caption>%s</caption>" % self.words())
        for _ in range(r.randint(0, 2)):
            # Two column groups in a row must stay two groups.
            out.append(self.pick(("<colgroup><col>", "<colgroup><col></colgroup>", "<colgroup span=2>",
                                  "<colgroup span=2></colgroup>", "<col>", "<colgroup><col><col></colgroup>")) + self.ws())

        def row(cell):
            cells = "".join("<%s>%s%s%s" % (cell, self.phrase(depth - 1) if self.maybe(0.8) else self.flow(depth - 1),
                                             self.pick(("</%s>" % cell, "")), self.ws()) for _ in range(r.randint(1, 3)))
            return "<tr>" + cells + self.pick(("</tr>", "", " ")) + self.ws()

        sections = [s for s in ("thead", "tbody", "tfoot", "tbody", "") if self.maybe(0.5)]
        if not sections:
            sections = [""]
        for s in sections:
            rows = "".join(row("th" if s == "thead" else self.pick(("td", "td", "th"))) for _ in range(r.randint(1, 3)))
            if s:
                out.append("<%s>%s%s%s" % (s, self.ws(), rows, self.pick(("</%s>" % s, ""))))
            else:
                out.append(rows)
            out.append(self.ws() + (self.comment() if self.maybe(0.15) else ""))
        out.append("</table>")
        return "".join(out)

    def paragraphs(self, depth):
        """A p whose end tag may be written or not, followed by every kind of follower."""
        follower = self.pick((
            "</x-card>", "</canvas>", "</foo>", "</a>", "</del>", "</ins>", "</map>", "</audio>", "</video>",
            "</noscript>", "</button>", "</object>", "</div>", "</section>", "</li>", "</span>",
            "<div>d</div>", "<ul><li>u</ul>", "<table><tr><td>t</table>", "<hr>", "<h2>h</h2>", "<pre>p</pre>",
            "<details><summary>s</summary></details>", "<menu><li>m</menu>", "<span>s</span>", "<img src=i.png>",
            "<x-card>c</x-card>", "<p>next", "", "<!-- c --><div>after comment</div>", "<form></form>",
        ))
        wrap = self.pick(("x-card", "canvas", "foo", "a", "del", "ins", "map", "audio", "video", "noscript", "button",
                          "object", "div", "section", "span", "my-element"))
        p = "<p>" + self.phrase(depth - 1) + self.pick(("</p>", "</p>", "")) + self.ws()
        if follower.startswith("</"):
            t = follower[2:-1]
            return "<%s>%s%s</%s>%s<%s>second</%s>" % (t, self.ws(), p, t, self.ws(), t, t) if self.maybe(0.6) else \
                "<%s>%s%s</%s>" % (t, self.ws(), p, t)
        return "<%s>%s%s%s</%s>" % (wrap, self.ws(), p, follower, wrap)

    def preformatted(self):
        return self.pick((
            "<pre>\n  a  b\n   c </pre>", "<pre>  <b> x  y </b>  </pre>", "<xmp>  a  <b>  </xmp>",
            "<listing>\n a   b </listing>", "<textarea>\n  keep  this </textarea>", "<pre>\n\nline</pre>",
        ))

    def flow(self, depth=2):
        k = self.r.randint(0, 9)
        if depth <= 0 or k == 0:
            return "<div>" + self.phrase(0) + "</div>"
        if k == 1:
            return self.lists(depth)
        if k == 2:
            return self.dl(depth)
        if k == 3:
            return self.table(depth)
        if k == 4:
            return self.select()
        if k == 5:
            return self.paragraphs(depth)
        if k == 6:
            return self.preformatted()
        if k == 7:
            t = self.pick(("div", "section", "x-card", "blockquote", "li", "span", "p", "article"))
            return "<%s>%s%s%s</%s>" % (t, self.ws(), self.flow(depth - 1), self.ws(), t)
        if k == 8:
            return "<p>" + self.phrase(depth) + self.pick(("</p>", ""))
        return self.phrase(depth)

    # ---- whole pages
    DOCTYPES = (
        "<!DOCTYPE html>", "<!doctype html>", "<!DOCTYPE HTML>", "",
        "<!DOCTYPE html SYSTEM \"about:legacy-compat\">",
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">",
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
        "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">", "<!DOCTYPE html PUBLIC \"x\">",
    )

    def head(self):
        items = [self.pick(("<meta charset=utf-8>", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
                            "<meta http-equiv=content-type content=\"text/html; charset=iso-8859-1\">", ""))]
        items += [self.pick((
            "<title> The  title </title>", "<meta name=viewport content=\"width=device-width, initial-scale=1.0\">",
            "<meta name=keywords content=\"a, b, c\">", "<meta http-equiv=refresh content=\"5; URL=/Next Page\">",
            "<link rel=stylesheet href=s.css>", "<style>body { margin : 0 }</style>", "<script>var x = 1 ;</script>",
            "<base href=/>", "<noscript><link rel=stylesheet href=n.css></noscript>", self.comment(),
            "<script type=application/ld+json>{ \"a\" : 1 }</script>", "<script type=text/template> <b> x </b> </script>",
            "<meta http-equiv=Content-Style-Type content=\"Text/CSS\">",
        )) for _ in range(self.r.randint(0, 4))]
        return self.ws().join(items)

    def body_start(self):
        """What the body begins with; head content there must stay in the body."""
        return self.pick((
            "<script>document.body.classList.add('js')</script>", "<meta itemprop=x content=y>", "<noscript>n</noscript>",
            "<link rel=preload href=x>", "<style>p{color:red}</style>", "<template>t</template>", "text first",
            "<div>first</div>", " ", "",
        ))

    def page(self, focus):
        parts = [self.pick(self.DOCTYPES), self.ws()]
        html_tag = self.pick(("<html>", "<html lang=en>", "", "<HTML>"))
        parts += [html_tag, self.ws()]
        head = self.head()
        if self.maybe(0.6):
            parts += ["<head>", self.ws(), head, self.ws(), self.pick(("</head>", "")), self.ws()]
        else:
            parts += [head, self.ws()]
        body_tag = self.pick(("<body>", "<body>", "<body class=b>", ""))
        parts += [body_tag, self.body_start() if body_tag or self.maybe(0.5) else "", self.ws()]
        blocks = [focus() for _ in range(self.r.randint(2, 4))] + [self.flow(2) for _ in range(self.r.randint(1, 3))]
        self.r.shuffle(blocks)
        parts.append(self.ws().join(blocks))
        parts += [self.ws(), self.pick(("</body>", "")), self.ws(), self.pick(("</html>", "")), self.ws()]
        if self.maybe(0.05):
            parts.append("<plaintext>  rest  <b> of the page ")
        return "".join(parts)


def html_pages(seed, count):
    """[(name, bytes)]: count pages, each centred on one construct."""
    g = HTMLGen(seed)
    focus = [
        ("lists", lambda: g.lists(2)), ("dl", lambda: g.dl(2)), ("ruby", g.ruby), ("select", g.select),
        ("table", lambda: g.table(2)), ("paragraph-followers", lambda: g.paragraphs(2)),
        ("head-content-in-body", lambda: g.body_start() + g.ws() + g.phrase(1)),
        ("attribute-whitespace", g.attr_whitespace), ("doctype", lambda: g.flow(1)),
        ("inline-svg", g.inline_svg), ("hidden-until-found", g.booleans), ("input-button-type", g.defaults),
        ("meta-noscript-style-in-text", g.hidden_in_text), ("comments", g.comment),
        ("preformatted", g.preformatted), ("custom-element-case", g.custom_case),
        ("embedded-code", g.code_attrs), ("whitespace-context", lambda: g.phrase(3)),
    ]
    out = []
    for i in range(count):
        name, f = focus[i % len(focus)]
        out.append(("g%04d-%s.html" % (i, name), g.page(f).encode("utf-8")))
    return out


# ---- SVG: only what a still render shows (no animation timing, no foreignObject)
class SVGGen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def pick(self, seq):
        return self.r.choice(seq)

    def num(self, lo=0, hi=24):
        v = self.r.uniform(lo, hi)
        return self.pick(("%d" % round(v), "%.1f" % v, "%.3f" % v, "%.2e" % v if v else "0", "0%g" % round(v, 2)))

    def color(self):
        return self.pick(("#FF0000", "#00ff00", "rgb(0, 0, 255)", "red", "Black", "#123456", "currentColor", "none"))

    def arcs(self):
        """Arcs whose flags are packed against each other and the next number."""
        return self.pick((
            "M9 12a9 9 0 11-18 0", "M2 12a10 10 0 1020 0", "M4 4a4 4 0 014 4", "M4 4A4 4 0 0012 12",
            "M3 3a2 2 0 01.5.5l2 2", "M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20z", "M1 1a5 5 0 005 5 5 5 0 015-5",
            "M2 20A8 8 0 1 0 18 4", "M6 6a3 3 30 11 6 0",
        ))

    def path(self):
        return self.pick((
            "M1 1L23 23", "M1 1l5 0 0 5-5 0z", "M2 2h10v10H2z", "M2 2H20V20", "m1 1 2 2 2-2", "M1 1C5 1 5 5 9 5S13 9 17 9",
            "M1 12Q6 2 12 12T23 12", "M1.5.5 3-2.5.5.5", "M1e1 1e1l-5e0 2.5e0", "M2 2L10 10 2 18",
            "M3 3 M5 5 L9 9", "m0 0h.4h.4h.4v10", "M1 1 L 23 1 L 23 23 z m 4 4 l 5 0",
        ))

    def shape(self):
        c = self.color
        stroke = ' stroke="%s" stroke-width="%s"' % (self.pick(("black", "#000", "blue")), self.pick(("1", "1.5", "2", ".5")))
        k = self.r.randint(0, 10)
        if k == 10:
            # A renderer stops drawing at the first error in path data.
            return '<path d="%s" fill="none" stroke="black" stroke-width="2"/>' % self.pick(
                ("M2 2X1 1L20 20", "M2 2L12 2 X 4 4L20 20", "M2 2 L 20 2 L20 20 Q", "M2 2h10v#10"))
        if k == 0:
            return '<path d="%s" fill="none"%s/>' % (self.arcs(), stroke)
        if k == 1:
            return '<path d="%s" fill="%s"%s/>' % (self.path(), c(), stroke if self.r.random() < 0.7 else "")
        if k == 2:
            cap = self.pick(("butt", "round", "square"))
            marker = self.pick(("", ' marker-end="url(#m)"', ' marker-start="url(#m)"', ' stroke-dasharray="2 1"'))
            return '<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="black" stroke-width="2" stroke-linecap="%s"%s/>' % (
                self.num(2, 10), self.num(2, 10), self.num(12, 22), self.num(12, 22), cap, marker)
        if k == 3:
            return '<rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s"%s/>' % (
                self.num(0, 8), self.num(0, 8), self.num(2, 12), self.num(2, 12), self.pick(("0", "1", "0.5")), c(),
                self.pick(("", stroke)))
        if k == 4:
            return '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (self.num(4, 20), self.num(4, 20), self.num(1, 4), c())
        if k == 5:
            return '<ellipse cx="12" cy="12" rx="%s" ry="%s" fill="%s"/>' % (self.num(2, 10), self.num(1, 6), c())
        if k == 6:
            pts = " ".join("%s,%s" % (self.num(), self.num()) for _ in range(self.r.randint(2, 5)))
            return '<%s points="%s" fill="none" stroke="black"/>' % (self.pick(("polyline", "polygon")), pts)
        if k == 7:
            return '<g transform="%s" fill="%s">%s</g>' % (
                self.pick(("translate(2, 2)", "rotate(45 12 12)", "scale(0.5)", "matrix(1 0 0 1 3 3)", "translate(0)")),
                c(), self.shape())
        if k == 8:
            return '<g>%s</g>' % self.shape()
        return '<rect width="8" height="8" style="fill : %s ; stroke : black"/>' % c()

    def special(self):
        """Constructs whose loss shows: referenced empty containers, switch, nested svg."""
        return self.pick((
            '<defs><pattern id="p1" width="4" height="4" patternUnits="userSpaceOnUse"><rect width="2" height="2" fill="red"/></pattern>'
            '<pattern id="p2" xlink:href="#p1" patternTransform="rotate(45)"/></defs><rect width="24" height="24" fill="url(#p2)"/>',
            '<g id="chart"></g><rect x="4" y="4" width="4" height="4"/>',
            # Unwrapping the second g would leave switch with the circle alone to render.
            '<switch><g systemLanguage="xx"><rect width="24" height="24" fill="red"/></g>'
            '<g><circle cx="12" cy="12" r="6"/><rect x="16" y="16" width="6" height="6"/></g></switch>',
            '<svg x="4" y="4" width="100%" height="100%" viewBox="0 0 4 4"><rect width="2" height="2" fill="green"/></svg>',
            '<defs><marker id="m" markerWidth="4" markerHeight="4" refX="2" refY="2"><circle cx="2" cy="2" r="2"/></marker></defs>',
            '<defs><linearGradient id="g"><stop offset="0" stop-color="#FF0000"/><stop offset="1" stop-color="blue"/></linearGradient></defs>'
            '<rect width="24" height="12" fill="url(#g)"/>',
            '<style>.c { fill : #00FF00 }</style><rect class="c" width="10" height="10"/>',
            '<use xlink:href="#s" x="6"/><defs><g id="s"><rect width="4" height="4"/></g></defs>',
        ))

    def file(self):
        outer = self.pick(('width="24" height="24" viewBox="0 0 24 24"', 'viewBox="0 0 24 24"',
                           'width="100%" height="100%" viewBox="0 0 24 24"', 'width="48" height="24" viewBox="0 0 48 24"'))
        decl = self.pick(("", '<?xml version="1.0"?>\n', '<?xml version="1.0" encoding="UTF-8"?>\n',
                          '<?xml version="1.0" encoding="ISO-8859-1"?>\n'))
        body = [self.special() if self.r.random() < 0.3 else self.shape() for _ in range(self.r.randint(2, 6))]
        if "url(#m)" in "".join(body) and 'id="m"' not in "".join(body):
            body.insert(0, '<defs><marker id="m" markerWidth="4" markerHeight="4" refX="2" refY="2"><circle cx="2" cy="2" r="2"/></marker></defs>')
        text = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" %s>\n  %s\n</svg>\n' % (
            outer, "\n  ".join(body))
        if "ISO-8859-1" in decl:
            # A Latin-1 byte in an id that a use element refers to: without its declaration the
            # file no longer parses as UTF-8.
            text = text.replace("</svg>", '<defs><rect id="caf\xe9" width="3" height="3" fill="blue"/></defs>'
                                          '<use xlink:href="#caf\xe9" x="18" y="18"/></svg>')
            return (decl + text).encode("latin-1")
        return (decl + text).encode("utf-8")


    def drift(self):
        """Many small relative steps in a large view box, for a run with 0 decimals: each value
        must be taken from the rounded position already written, or the end point drifts far
        enough to show. Rounding itself moves edges by at most half a unit, 0.05 pixels here."""
        step = self.pick((".4", ".3", ".6", "1.4"))
        n = self.r.randint(100, 400)
        path = "M100 100" + ("h%s" % step) * n + "v600" + ("h-%s" % step) * (n // 2) + "z"
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="2560" height="2560" viewBox="0 0 2560 2560">\n'
                '  <path d="%s" fill="none" stroke="black" stroke-width="20"/>\n</svg>\n' % path).encode()


def svg_files(seed, count):
    g = SVGGen(seed)
    out = [("g%04d.svg" % i, g.file()) for i in range(count)]
    out += [("g%04d-decimals0.svg" % (count + i), g.drift()) for i in range(max(1, count // 20))]
    return out


# Files whose construct needs options of the tool, by the construct in their name.
OPTIONS = {"decimals0": ["--svg-decimals", "0"]}


GENERATORS = {"html": html_pages, "svg": svg_files}
