// The HTML check's judgement on pairs of input and output: a check that calls a real change
// equivalent would hide faults of the minifier, one that calls a documented rewrite different
// would bury them in noise. Runs where the peers are installed (scripts/check-corpus copies it
// there):  node --test .cache/peers/html_test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { makeHTMLCheck, loadResvg } from "./html.mjs";

// The CSS and JS judges of check.mjs, reduced to what these cases need.
const checkCSS = (a, b) => ({ status: a.replace(/\s+/g, "").replace(/;}/g, "}") === b.replace(/\s+/g, "").replace(/;}/g, "}") ? "equivalent" : "different", detail: "css" });
const checkJS = (a, b) => ({ status: a.replace(/[\s;]+/g, "") === b.replace(/[\s;]+/g, "") ? "equivalent" : "different", detail: "js" });
await loadResvg();
const { check } = makeHTMLCheck({ checkCSS, checkJS });

const page = (body) => "<!doctype html><title>t</title>" + body;

// [input, output, "equivalent" or "different", a rule the result must name (or a piece of the
// difference's description)]
const cases = [
  // white space by context
  [page("<p>a  \n b</p>"), page("<p>a b"), "equivalent", "white-space run collapsed"],
  [page("a <b> c </b> d"), page("a <b>c</b> d"), "equivalent", "space moved across an inline tag"],
  [page("<div> x </div> <div> y </div>"), page("<div>x</div><div>y</div>"), "equivalent", "block boundary"],
  [page("x <img> y"), page("x<img> y"), "different", "text"],
  [page("a<br> b"), page("a<br>b"), "equivalent", "block boundary"],
  [page("<ul> <li>a </li> <li>b</li> </ul>"), page("<ul><li>a<li>b</ul>"), "equivalent", "block boundary"],
  [page("<table> <tr> <td>a</td> </tr> </table>"), page("<table><tr><td>a</table>"), "equivalent", "block boundary"],
  [page("Price: <meta itemprop=c content=EUR> 12"), page("Price: <meta itemprop=c content=EUR>12"), "equivalent", "space moved"],
  [page("Price: <meta itemprop=c content=EUR> 12"), page("Price:<meta itemprop=c content=EUR>12"), "different", "text"],
  [page("<label>N <input> </label> <select></select>"), page("<label>N <input></label> <select></select>"), "equivalent", "space moved"],
  [page("<label>N <input> </label> <select></select>"), page("<label>N <input></label><select></select>"), "different", "text"],
  [page("<style>\n</style><script> </script>x"), page("x"), "equivalent", "only white space"],
  [page("a <x-tag>b</x-tag> c"), page("a<x-tag>b</x-tag>c"), "different", "text"],
  [page("<pre> a  b</pre>"), page("<pre> a b</pre>"), "different", "text"],
  [page("<xmp> a  b</xmp>"), page("<xmp> a b</xmp>"), "different", "text"],
  [page("<textarea> a  b</textarea>"), page("<textarea>a b</textarea>"), "different", "text"],
  // optional tags: parse5 re-creates what may be left out, and nothing else
  [page("<p>a</p> <p>b</p>"), page("<p>a<p>b"), "equivalent", ""],
  [page("<ruby>漢<rt>kan</rt>字<rt>ji</rt></ruby>"), page("<ruby>漢<rt>kan字<rt>ji</ruby>"), "different", "rt"],
  [page("<select><optgroup label=A disabled><option>1</option></optgroup><option>2</select>"),
   page("<select><optgroup label=A disabled><option>1<option>2</select>"), "different", "option"],
  [page("<table><thead><tr><th>H</tr></thead><tr><td>1</table>"), page("<table><thead><tr><th>H<tr><td>1</table>"), "different", "tr"],
  [page("<table><colgroup><col></colgroup><colgroup><col></colgroup></table>"), page("<table><col><col></table>"), "different", "col"],
  [page("<x-card><p>a</p></x-card><x-card>b</x-card>"), page("<x-card><p>a</x-card><x-card>b</x-card>"), "different", "x-card"],
  ["<html><head></head><body><script>go()</script>", "<script>go()</script>", "different", "script"],
  ["<html><head></head><body><div>x</div>", "<div>x</div>", "equivalent", ""],
  [page("<p>x<a href=1>y<div>z</div>  </a>q"), page("<p>x<a href=1>y<div>z</div></a>q"), "equivalent", "re-opened"],
  [page("<p><b>x<div>h</div> <script>f()</script></b>y"), page("<p><b>x<div>h</div><script>f()</script></b>y"), "equivalent", "re-opened"],
  [page("<li>a</li><a>b</a>"), page("<li>a<a>b</a>"), "different", "li"],
  [page("x<select></select><template>t</template> <canvas></canvas>"), page("x<select></select><template>t</template><canvas></canvas>"), "different", "text"],
  // doctypes: the document mode must stay
  ["<!DOCTYPE HTML>x", "<!doctype html>x", "equivalent", ""],
  ['<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">x', "<!doctype html>x", "equivalent", "doctype"],
  ['<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">x', "<!doctype html>x", "different", "document mode"],
  // comments
  [page("a<!-- c -->b"), page("ab"), "equivalent", "comment dropped"],
  [page("a<!--#include virtual=x -->b"), page("ab"), "different", "comment"],
  [page("a<!--! kept -->b"), page("ab"), "different", "comment"],
  [page("<!-->a<!-- b -->c"), page("ac"), "equivalent", "comment dropped"],
  [page("<!-->a<!-- b -->c"), page("c"), "different", ""],
  // attributes
  [page("<a href=' x '>l</a>"), page("<a href=x>l</a>"), "equivalent", "trimmed"],
  [page("<select><option value=' '>s</select>"), page("<select><option value=''>s</select>"), "different", "value"],
  [page("<span data-sep=', '>s</span>"), page("<span data-sep=,>s</span>"), "different", "data-sep"],
  [page("<div hidden=hidden>h</div>"), page("<div hidden>h</div>"), "equivalent", "boolean"],
  [page("<div hidden=until-found>h</div>"), page("<div hidden>h</div>"), "different", "hidden"],
  [page("<input type=text>"), page("<input>"), "different", "type"],
  [page("<button type=submit>b</button>"), page("<button>b</button>"), "different", "type"],
  [page("<script type=text/javascript>f()</script>"), page("<script>f()</script>"), "equivalent", "default attribute value dropped"],
  [page("<form method=GET></form>"), page("<form></form>"), "equivalent", "default attribute value dropped"],
  [page("<input value=''><span class=''>c</span>"), page("<input><span>c</span>"), "equivalent", "empty attribute dropped"],
  [page("<input type=submit value=''>"), page("<input type=submit>"), "different", "value"],
  [page("<span title=''>c</span>"), page("<span>c</span>"), "different", "title"],
  [page("<span lang=''>c</span>"), page("<span>c</span>"), "different", "lang"],
  [page("<div align=CENTER>c</div>"), page("<div align=center>c</div>"), "equivalent", "lower-cased"],
  [page("<my-button text='Sign Up' align=LEFT>c</my-button>"), page("<my-button text='Sign Up' align=left>c</my-button>"), "different", "align"],
  [page("<ol type=A><li>a</ol>"), page("<ol type=a><li>a</ol>"), "different", "type"],
  [page("<a target=MyFrame>a</a>"), page("<a target=myframe>a</a>"), "different", "target"],
  [page("<a target=_BLANK>a</a>"), page("<a target=_blank>a</a>"), "equivalent", "lower-cased"],
  [page("<meta http-equiv=Content-Type content='text/html; charset=UTF-8'>"), page("<meta charset=utf-8>"), "equivalent", "charset"],
  [page("<meta http-equiv=refresh content='5; URL=/A B'>"), page("<meta http-equiv=refresh content=5;url=/ab>"), "different", "content"],
  [page("<button onclick='javascript:go( 1 )'>b</button>"), page("<button onclick=go(1)>b</button>"), "equivalent", "javascript:"],
  [page("<div style=''>e</div>"), page("<div>e</div>"), "equivalent", "minifies to nothing"],
  [page("<a id=x name=x href=HTTP://e.com>a</a>"), page("<a id=x href=http://e.com>a</a>"), "equivalent", "a name equal to its id"],
  // embedded content
  [page("<script>var a = 1 ;</script>"), page("<script>var a=1</script>"), "equivalent", ""],
  [page("<script>var a = 1</script>"), page("<script>var b=1</script>"), "different", "JS"],
  [page("<script type=text/template> <b> x </b> </script>"), page("<script type=text/template><b> x </b></script>"), "different", "text/template"],
  [page("<svg viewBox='0 0 4 4' width=40><rect width='4' height='2'/></svg>"), page("<svg viewBox='0 0 4 4' width=40><path d='M0 0h4v2H0z'/></svg>"), "equivalent", "same pixels"],
  [page("<svg viewBox='0 0 4 4' width=40><rect width='4' height='2'/></svg>"), page("<svg viewBox='0 0 4 4' width=40><path d='M0 0h4v3H0z'/></svg>"), "different", "renders differently"],
  [page("<svg viewBox='0 0 4 4' width='100%'><rect width='4' height='2'/></svg>"), page("<svg viewBox='0 0 4 4'><rect width='4' height='2'/></svg>"), "different", "width"],
  [page("<svg width=4><g id=chart></g><rect width='4' height='2'/></svg>"), page("<svg width=4><rect width='4' height='2'/></svg>"), "different", "ids"],
  [page("<math><mi> x </mi> <mo>+</mo></math>"), page("<math><mi>x</mi><mo>+</mo></math>"), "equivalent", "MathML"],
];

test("the HTML check's judgement", () => {
  for (const [input, output, want, mention] of cases) {
    const r = check(input, output);
    const said = r.status === "equivalent" ? r.rules : r.detail;
    assert.equal(r.status, want, `${input}  ->  ${output}: ${said}`);
    assert.ok(said.includes(mention), `${input}  ->  ${output}: ${JSON.stringify(said)} does not mention ${mention}`);
  }
});

test("a page against itself needs no rule", () => {
  for (const [input] of cases) assert.deepEqual(check(input, input), { status: "equivalent", rules: "" });
});
