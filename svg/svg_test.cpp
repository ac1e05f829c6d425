#include "svg/svg.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common.h"
#include "css/css.h"
#include "parse/xml/lexer.h"
#include "testutil/testutil.h"

namespace dazuzed::svg {
namespace {

struct Registry {
  Minifier svg, svg1;
  css::Minifier css;
  M m, m1, noCSS;
  Registry() {
    svg1.Decimals = 1;
    m.Add("image/svg+xml", &svg);
    m.Add("text/css", &css);
    m1.Add("image/svg+xml", &svg1);
    m1.Add("text/css", &css);
    noCSS.Add("image/svg+xml", &svg);
  }
};

struct Case {
  std::string in, want;
};

// Each case runs through the registry in memory and one byte per read (minifyString checks that
// both agree).
void run(const M& m, const Case* cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.in);
    testutil::MinifyResult got = testutil::minifyString(m, "image/svg+xml", c.in);
    EXPECT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.out, c.want);
  }
}

TEST(SVGMinify, Documents) {
  const Case cases[] = {
      // What a reader cannot notice goes: declaration, comments, metadata, doctype.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><svg><metadata><a>x</a></metadata></svg>",
       "<svg/>"},
      {"<?xml version='1.0'?><svg/>", "<svg/>"},
      {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\"><svg/>", "<svg/>"},
      {"<!DOCTYPE svg [<!ENTITY e \"x\">]><svg>&e;</svg>", "<!DOCTYPE svg [<!ENTITY e \"x\">]><svg>&e;</svg>"},
      // Defaults of the svg element, also a nested one; the same attributes elsewhere stay.
      {"<svg version=\"1.1\" x=\"0\" y=\"0.0px\" baseProfile=\"none\" preserveAspectRatio=\"xMidYMid meet\" "
       "contentScriptType=\"application/ecmascript\" contentStyleType=\"text/css\"></svg>",
       "<svg/>"},
      {"<svg><svg x=\"0\" width=\"100%\" height=\"100%\" version=\"1.1\"><path d=\"M0 0\"/></svg></svg>",
       "<svg><svg><path d=\"M0 0\"/></svg></svg>"},
      {"<svg><rect x=\"0\" version=\"1.1\" width=\"100%\" height=\"1\"/></svg>",
       "<svg><rect x=\"0\" version=\"1.1\" width=\"100%\" height=\"1\"/></svg>"},
      // Containers: empty ones go, an attribute-less g around content is unwrapped.
      {"<svg><g></g><g/><a fill=\"red\"></a><defs>\n</defs><g><path d=\"M0 0\"/></g></svg>",
       "<svg><path d=\"M0 0\"/></svg>"},
      {"<svg><g fill=\"red\"><path d=\"M0 0\"/></g></svg>", "<svg><g fill=\"red\"><path d=\"M0 0\"/></g></svg>"},
      {"<svg><g><g fill=\"red\"><g><path/></g></g><path/></g></svg>",
       "<svg><g fill=\"red\"><path/></g><path/></svg>"},
      // Shapes become paths.
      {"<svg><rect width=\"10\" height=\"20\"/></svg>", "<svg><path d=\"M0 0h10v20H0z\"/></svg>"},
      {"<svg><rect x=\"1\" y=\"2\" width=\"10\" height=\"20\" fill=\"red\"></rect></svg>",
       "<svg><path d=\"M1 2h10v20H1z\" fill=\"red\"/></svg>"},
      {"<svg><rect width=\"0\" height=\"20\"/><rect height=\"5\"/><path/></svg>", "<svg><path/></svg>"},
      {"<svg><rect width=\"10\" height=\"20\" rx=\"2\"/></svg>", "<svg><rect width=\"10\" height=\"20\" rx=\"2\"/></svg>"},
      {"<svg><line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\"/></svg>", "<svg><path d=\"M0 0 10 10\"/></svg>"},
      {"<svg><polyline points=\"0,0 10,10 20,0\"/></svg>", "<svg><path d=\"M0 0 10 10 20 0\"/></svg>"},
      {"<svg><polygon points=\"0,0 10,10 20,0\"/></svg>", "<svg><path d=\"M0 0 10 10 20 0z\"/></svg>"},
      {"<svg><polyline points=\"5,5\"/></svg>", "<svg><polyline points=\"5,5\"/></svg>"},
      // Values: colours, lengths, numbers, viewBox.
      {"<svg fill=\"#AABBCC\" stroke=\"url(#G)\" color=\"#FF0000\" stop-color=\"White\"/>",
       "<svg fill=\"#abc\" stroke=\"url(#G)\" color=\"red\" stop-color=\"#fff\"/>"},
      {"<svg stroke-width=\"1.50px\" width=\"10PX\" height=\"0.0em\" opacity=\" 0.50 \"/>",
       "<svg stroke-width=\"1.5\" width=\"10\" height=\"0\" opacity=\".5\"/>"},
      {"<svg viewBox=\"0 0 100.0 50.50\"/>", "<svg viewBox=\"0 0 100 50.5\"/>"},
      {"<svg viewBox=\"0,0,10,10\"/>", "<svg viewBox=\"0 0 10 10\"/>"},
      {"<svg viewBox=\"0, 0, 10, 10\"/>", "<svg viewBox=\"0 0 10 10\"/>"},
      {"<svg><path d=\"M 10,10 L 20,20 L 30,30 Z\"/></svg>", "<svg><path d=\"M10 10 20 20 30 30z\"/></svg>"},
      {"<svg><path d=\"\" fill=''/></svg>", "<svg><path/></svg>"},
      // Tags: white space before ">" and "/>" is written as it stands; end tags are cut.
      {"<svg ><path d=\"M0 0\" /><g fill=\"red\" >x</g  ></svg>",
       "<svg ><path d=\"M0 0\" /><g fill=\"red\" >x</g></svg>"},
      {"<svg>\n  <path/>\n  text  \n</svg>", "<svg><path/>text</svg>"},
      {"<svg><desc><![CDATA[a<b]]></desc></svg>", "<svg><desc>a&lt;b</desc></svg>"},
      {"<svg><desc><![CDATA[<<<<<]]></desc></svg>", "<svg><desc><![CDATA[<<<<<]]></desc></svg>"},
      {"<svg a='x\"y' b=\"&quot;\" c=\"&apos;&quot;\"/>", "<svg a='x\"y' b='\"' c=\"'&#34;\"/>"},
      {"", ""},
  };
  Registry r;
  run(r.m, cases, std::size(cases));
}

TEST(SVGMinify, Decimals) {
  const Case cases[] = {
      {"<svg stroke-width=\"1.25px\" width=\"0.04em\"/>", "<svg stroke-width=\"1.3\" width=\"0\"/>"},
      {"<svg><path d=\"M1.25 1.25L2.26 2.26\"/></svg>", "<svg><path d=\"M1.3 1.3l1 1\"/></svg>"},
  };
  Registry r;
  run(r.m1, cases, std::size(cases));
}

TEST(SVGMinify, StyleThroughTheRegistry) {
  const Case cases[] = {
      {"<svg><style type=\"text/css\">\n  a { color : red }\n</style><path style=\"fill : red ; \"/></svg>",
       "<svg><style>a{color:red}</style><path style=\"fill:red\"/></svg>"},
      {"<svg><style><![CDATA[ a > b { color : red } ]]></style></svg>", "<svg><style>a>b{color:red}</style></svg>"},
      {"<svg><style><![CDATA[a<b{}a<b{}a<b{}a<b{}a<b{}]]></style></svg>",
       "<svg><style><![CDATA[a<b{}a<b{}a<b{}a<b{}a<b{}]]></style></svg>"},
      // Entity references are XML's: a text holding one is not handed to the CSS minifier.
      {"<!DOCTYPE svg [<!ENTITY st \"fill:red;\">]><svg><path style=\"&st; stroke : blue\"/><style>a &gt; b { }</style></svg>",
       "<!DOCTYPE svg [<!ENTITY st \"fill:red;\">]><svg><path style=\"&st; stroke : blue\"/><style>a &gt; b { }</style></svg>"},
      // A style sheet that does not parse is kept as written.
      {"<svg><style>a{color:red} }}</style></svg>", "<svg><style>a{color:red} }}</style></svg>"},
      {"<svg contentStyleType=\"Text/X\"><style> a { b : c } </style><path style=\"a : b\"/></svg>",
       "<svg contentStyleType=\"text/x\"><style>a { b : c }</style><path style=\"a : b\"/></svg>"},
      {"<svg contentStyleType=\"text/x\"><rect style=\"a : b\" width=\"1\" height=\"1\"><metadata/></rect></svg>",
       "<svg contentStyleType=\"text/x\"><path style=\"a : b\" d=\"M0 0h1v1H0z\"/></svg>"},
  };
  Registry r;
  run(r.m, cases, std::size(cases));
  // Without a CSS minifier the texts are trimmed and otherwise unchanged.
  const Case without[] = {
      {"<svg><style>\n  a { color : red }\n</style><path style=\"fill : red\"/></svg>",
       "<svg><style>a { color : red }</style><path style=\"fill : red\"/></svg>"},
  };
  run(r.noCSS, without, std::size(without));
}

// The rules that would change what a document shows or does, and the choices made where the
// plain rules would break real files.
TEST(SVGMinify, SoundRules) {
  const Case cases[] = {
      // Shapes with units or percentages have no path data counterpart and stay.
      {"<svg><rect width=\"50%\" height=\"10\"/><rect width=\"2em\" height=\"1\"/><line x2=\"1cm\"/></svg>",
       "<svg><rect width=\"50%\" height=\"10\"/><rect width=\"2em\" height=\"1\"/><line x2=\"1cm\"/></svg>"},
      {"<svg><rect width=\"-5\" height=\"10\"/></svg>", "<svg><rect width=\"-5\" height=\"10\"/></svg>"},
      // A shape with content keeps its name, so its end tag matches.
      {"<svg><rect width=\"1\" height=\"1\"><animate attributeName=\"x\" dur=\"1s\"/></rect></svg>",
       "<svg><rect width=\"1\" height=\"1\"><animate attributeName=\"x\" dur=\"1s\"/></rect></svg>"},
      {"<svg><rect height=\"1\"><set attributeName=\"width\" to=\"5\"/></rect></svg>",
       "<svg><rect height=\"1\"><set attributeName=\"width\" to=\"5\"/></rect></svg>"},
      // Identifiers and references are names.
      {"<svg><g id=\"007\" class=\"1.0\"><use href=\"#007\" xlink:href=\"#007\" inkscape:label=\"1.50\" x=\"1.50\"/></g></svg>",
       "<svg><g id=\"007\" class=\"1.0\"><use href=\"#007\" xlink:href=\"#007\" inkscape:label=\"1.50\" x=\"1.5\"/></g></svg>"},
      // Text keeps the spaces between words and elements; runs collapse; the ends of text go.
      {"<svg><text> Hello   <tspan>world</tspan> <tspan>again</tspan>\n</text></svg>",
       "<svg><text>Hello <tspan>world</tspan> <tspan>again</tspan></text></svg>"},
      {"<svg><text>a\n<tspan> b</tspan><a href=\"#x\"> c </a>d</text></svg>",
       "<svg><text>a\n<tspan> b</tspan><a href=\"#x\"> c </a>d</text></svg>"},
      {"<svg><text>a<tspan> </tspan>b</text></svg>", "<svg><text>a<tspan> </tspan>b</text></svg>"},
      {"<svg><text>x<a> </a>y</text></svg>", "<svg><text>x<a> </a>y</text></svg>"},
      // xml:space="preserve": the attribute and the element's text stay as written.
      {"<svg><text xml:space=\"preserve\">  a   b  <tspan> c </tspan></text><text>  d  </text></svg>",
       "<svg><text xml:space=\"preserve\">  a   b  <tspan> c </tspan></text><text>d</text></svg>"},
      // Scripts keep their line breaks.
      {"<svg><script>// c\nf()\n</script></svg>", "<svg><script>// c\nf()\n</script></svg>"},
  };
  Registry r;
  run(r.m, cases, std::size(cases));
}

// One row per fault of the plain rules that breaks real files.
TEST(SVGMinify, Faults) {
  const Case cases[] = {
      // Arc flags without separators are read as flags.
      {"<svg><path d=\"M9 12a9 9 0 11-18 0\"/></svg>", "<svg><path d=\"M9 12a9 9 0 11-18 0\"/></svg>"},
      // A converted line is not closed.
      {"<svg><line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"2\"/></svg>", "<svg><path d=\"M1 2H3\"/></svg>"},
      // Clock values keep their digits.
      {"<svg><animate dur=\"0.5s\" begin=\"0.10s\" end=\"1.0s\" min=\"0.5s\" max=\"2.0\" repeatDur=\"0.5s\" "
       "keyTimes=\"0.0\"/></svg>",
       "<svg><animate dur=\"0.5s\" begin=\"0.10s\" end=\"1.0s\" min=\"0.5s\" max=\"2.0\" repeatDur=\"0.5s\" "
       "keyTimes=\"0.0\"/></svg>"},
      // The content of foreignObject is copied as it stands.
      {"<svg><foreignObject width=\"10.0\"><div xmlns=\"http://www.w3.org/1999/xhtml\">Hello   <b>world</b>\n"
       "<!-- c --> <p></p></div></foreignObject><g/></svg>",
       "<svg><foreignObject width=\"10\"><div xmlns=\"http://www.w3.org/1999/xhtml\">Hello   <b>world</b>\n"
       "<!-- c --> <p></p></div></foreignObject></svg>"},
      // Only a nested svg loses width and height of 100%.
      {"<svg width=\"100%\" height=\"100%\"><svg width=\"100%\" height=\"100%\"/></svg>",
       "<svg width=\"100%\" height=\"100%\"><svg/></svg>"},
      // Empty containers with an id or a reference stay; a g inside switch is not unwrapped.
      {"<svg><pattern id=\"p2\" xlink:href=\"#p1\" patternTransform=\"scale(2)\"/><g id=\"chart\"></g><a href=\"#\"/></svg>",
       "<svg><pattern id=\"p2\" xlink:href=\"#p1\" patternTransform=\"scale(2)\"/><g id=\"chart\"/><a href=\"#\"/></svg>"},
      // Attribute values inside it too, white space and all.
      {"<svg><foreignObject><div title=\"  a    b  c  \"/></foreignObject></svg>",
       "<svg><foreignObject><div title=\"  a    b  c  \"/></foreignObject></svg>"},
      {"<svg><switch><g><path/></g><g><text>x</text></g></switch></svg>",
       "<svg><switch><g><path/></g><g><text>x</text></g></switch></svg>"},
      {"<svg><switch><g systemLanguage=\"fr\"/><text>x</text></switch></svg>",
       "<svg><switch><g systemLanguage=\"fr\"/><text>x</text></switch></svg>"},
      // The XML declaration stays when it names another encoding; other instructions stay.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<?xml-stylesheet href=\"a.css\" type=\"text/css\"?><svg/>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><?xml-stylesheet href=\"a.css\" type=\"text/css\"?><svg/>"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><svg/>", "<svg/>"},
      // Path data stops at its first error.
      {"<svg><path d=\"M0 0X1 1L2 2\"/></svg>", "<svg><path d=\"M0 0\"/></svg>"},
  };
  Registry r;
  run(r.m, cases, std::size(cases));
  // Relative values come from the rounded position written so far.
  Minifier zero;
  zero.Decimals = 0;
  M m0;
  m0.Add("image/svg+xml", &zero);
  const Case rounding[] = {
      {"<svg><path d=\"m0 0h.4h.4h.4\"/></svg>", "<svg><path d=\"m0 0h0 1 0\"/></svg>"},
  };
  run(m0, rounding, std::size(rounding));
}

// What a first pass drops or rewrites must not leave the output for a second pass to change:
// each output minifies to itself.
TEST(SVGMinify, OutputMinifiesToItself) {
  const Case cases[] = {
      // A start tag closed by "?>" keeps it: the next tag would run into its attributes.
      {"<svg><path d=\"M0 0\"?><g/></path></svg>", "<svg><path d=\"M0 0\"?></path></svg>"},
      // An unquoted value is cleaned as the quoted one it becomes.
      {"<svg><text x=\f1\f>a</text></svg>", "<svg><text x=\"1\">a</text></svg>"},
      // Containers whose content all goes go too; an element whose content all goes ends "/>".
      {"<svg><defs><g fill=\"red\"><rect width=\"0\" height=\"1\"/></g></defs><path d=\"M0 0\"/></svg>",
       "<svg><path d=\"M0 0\"/></svg>"},
      {"<svg><g fill=\"red\"><g fill=\"blue\"><!-- x --></g></g><path/></svg>", "<svg><path/></svg>"},
      {"<svg><text x=\"1\"><!--c--></text></svg>", "<svg><text x=\"1\"/></svg>"},
      // A style sheet that ends in a bad string keeps the line break that ends it.
      {"<svg><style>@x \"a\f/* c</style></svg>", "<svg><style>@x \"a\f</style></svg>"},
      // ... also with comments between white space, or closed by the end tag of one around it.
      {"<svg><script>\n<!-- c -->\n</script></svg>", "<svg><script/></svg>"},
      {"<svg><g id=\"x\"><script>\n<!-- c --></g></svg>", "<svg><g id=\"x\"><script/></g></svg>"},
      {"<svg><rect x=\"0\"></rect></svg>", "<svg/>"},
      {"<svg><path/><rect x=\"0\" ><rect width=\"0\"/></rect></svg>", "<svg><path/></svg>"},
      {"<svg><g fill=\"red\">", "<svg>"},
      // A g whose attributes all go is unwrapped; an empty id refers to nothing.
      {"<svg><g style=\"\"><path d=\"M0 0\"/></g><g style=\";\"><path d=\"M1 1\"/></g><g id=\"\"><path/></g></svg>",
       "<svg><path d=\"M0 0\"/><path d=\"M1 1\"/><path/></svg>"},
      // A shape whose content all goes is converted as one without content.
      {"<svg><rect width=\"10\" height=\"10\"><metadata>m</metadata></rect></svg>",
       "<svg><path d=\"M0 0h10v10H0z\"/></svg>"},
      // Coordinates that are written as plain numbers convert as such; an empty one is absent.
      {"<svg><rect width=\"10px\" height=\"5\"/><line x1=\"0em\" x2=\"5\" y2=\"5\"/></svg>",
       "<svg><path d=\"M0 0h10v5H0z\"/><path d=\"M0 0 5 5\"/></svg>"},
      {"<svg><rect x=\"\" width=\"10\" height=\"10\"/><rect width=\"-0\" height=\"5\"/></svg>",
       "<svg><path d=\"M0 0h10v10H0z\"/></svg>"},
      // Texts that only a comment separates are one text.
      {"<svg><style>a{color:<!--x-->red}</style></svg>", "<svg><style>a{color:red}</style></svg>"},
      {"<svg><text>a <!-- c --> b</text></svg>", "<svg><text>a b</text></svg>"},
      {"<svg><text>a <g fill=\"red\"></g> b</text></svg>", "<svg><text>a b</text></svg>"},
      // A style element that holds an element is no style sheet: it stays as it stands.
      {"<svg><style>a { color:red }<rect width=\"0\"/>b { x : y }</style></svg>",
       "<svg><style>a { color:red }<rect width=\"0\"/>b { x : y }</style></svg>"},
      {"<svg><style?>a<g x=\"1\">b { x : y }</g></style></svg>", "<svg><style?>a<g x=\"1\">b { x : y }</g></style></svg>"},
      // Names that would run into the close, and a start tag without a name.
      {"<svg><a/ b>t</a/></svg>", "<svg><a/ >t</a/></svg>"},
      {"<svg>< /><x>< a=\"\">y</ ></x></svg>", "<svg>< /><x><>y</></x></svg>"},
      // An end tag of a name not open closes nothing and stays (an HTML parser ignores it), also
      // one without a name; one of an outer element closes the elements inside it, whose end
      // tags are written then (an unwrapped g has none).
      {"<svg><a><g></x></svg>", "<svg><a></x></a></svg>"},
      {"<svg><a fill=\"red\"><g b></></a></svg>", "<svg><a fill=\"red\"></></a></svg>"},
      {"<svg xml:space=\"preserve\"><g></> </svg>", "<svg xml:space=\"preserve\"></> </svg>"},
      {"<svg><rect x=\"0\"></svgx></svg>", "<svg><rect x=\"0\"></svgx></rect></svg>"},
      {"<svg><g><text>a <g></svg>", "<svg><text>a</text></svg>"},
      {"<svg><g fill=\"red\"><a><text> x</g> <path/></svg>", "<svg><g fill=\"red\"><a><text>x</text></a></g><path/></svg>"},
      {"<svg><svg width=\"100%\"></g><svg width=\"100%\"/></svg>", "<svg><svg></g><svg/></svg>"},
      {"<svg><g><rect width=\"1\" height=\"1\"><metadata/></g></svg>", "<svg><path d=\"M0 0h1v1H0z\"/></svg>"},
      // A tag without name and attributes keeps its end tag: an HTML parser reads "<>" as text.
      {"<svg><>< ?></></></svg>", "<svg><>< ?></></></svg>"},
      {"<svg><x><></x><></></svg>", "<svg><x><></></x><></></svg>"},
      {"<svg><x><foreignObject>\n</x><foreignObject><p/></svg>",
       "<svg><x><foreignObject/></x><foreignObject><p/></foreignObject></svg>"},
      // A viewBox number that a separator does not end stays as it stands ("0a5" is no "05").
      {"<svg viewBox=\"0a5 1 2 3\"/>", "<svg viewBox=\"0a5 1 2 3\"/>"},
      {"<svg viewBox=\"0,,a\"/><svg viewBox=\"0 , 1.0 ,\"/>", "<svg viewBox=\"0,,a\"/><svg viewBox=\"0 1 ,\"/>"},
      // A unit is lower-cased before "px" goes ("pX" too), also for a shape's coordinates.
      {"<svg x=\"6pX\"><rect width=\"10PX\" height=\"5\"/></svg>", "<svg x=\"6\"><path d=\"M0 0h10v5H0z\"/></svg>"},
      // A style attribute is CSS, also when it reads as a number and a unit.
      {"<svg style=\"0a;\"/><svg style=\"0a\"/>", "<svg style=\"0a\"/><svg style=\"0a\"/>"},
      // A bare "?" before ">" ends an instruction when read again.
      {"<?x a ? ><svg/>", "<?x a?><svg/>"},
      {"<?x a / ><svg/>", "<?x a/><svg/>"},
      // A style element's texts and CDATA sections are one style sheet, trimmed as one.
      {"<svg><style><![CDATA[ a ]]></style></svg>", "<svg><style>a</style></svg>"},
      {"<svg><style>a <![CDATA[ b]]>{color : red}</style></svg>", "<svg><style>a b{color:red}</style></svg>"},
      {"<svg><style>a<!DOCTYPE x>{</style></svg>", "<svg><style>a{}</style></svg>"},
      // In text, white space before what goes waits: it joins the next run or goes at the end.
      {"<svg><text>a<!--c--> <g></g> <a><g/></a>\nb</text></svg>", "<svg><text>a b</text></svg>"},
      {"<svg><text><a></a> x <g/></text></svg>", "<svg><text>x</text></svg>"},
      {"<svg><text>a\n<g></g>\nb <tspan>c </tspan><a><g/></a></text></svg>",
       "<svg><text>a\nb <tspan>c </tspan></text></svg>"},
  };
  Registry r;
  run(r.m, cases, std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const testutil::MinifyResult again = testutil::minifyString(r.m, "image/svg+xml", c.want);
    EXPECT_EQ(again.out, c.want);
  }
}

// A data URI whose SVG does not minify (a NUL byte ends it) keeps its data as it was decoded, not
// as far as the minifier had rewritten it in place ("M 2 1" became "M2 11").
TEST(SVGMinify, DataURIOfAnErrorKeepsItsData) {
  Registry r;
  EXPECT_EQ(AsString(DataURI(r.m, AsBytes("data:image/svg+xml;charset=us-ascii,<s d=\"M 2 1%00"))),
            "data:image/svg+xml;base64,PHMgZD0iTSAyIDEA");
}

TEST(SVGMinify, Errors) {
  Registry r;
  testutil::MinifyResult got = testutil::minifyString(r.m, "image/svg+xml", std::string("<svg><path/>\0<g/>", 17));
  EXPECT_EQ(got.err.Message(), parse::xml::ErrBadNull.Message());
  EXPECT_EQ(got.out, "<svg><path/>");
  // Input cut off inside constructs is minified as far as it goes.
  for (const char* in : {"<svg><g", "<svg><rect width=\"1", "<svg><text>a ", "<?xml version=\"1.0\"",
                         "<svg><foreignObject><p>x", "<svg><metadata>x", "<svg><g fill=\"red\">"}) {
    testutil::MinifyResult cut = testutil::minifyString(r.m, "image/svg+xml", in);
    EXPECT_FALSE(cut.err) << in << ": " << cut.err.Message();
  }
}

// Generated documents larger than the lexer's buffer, so that its storage is recycled while the
// queue holds tokens: streaming one byte per read gives what minifying in memory gives.
TEST(SVGMinify, StreamingAgreesOnGeneratedDocuments) {
  static const char* const pieces[] = {
      "<svg>", "</svg>", "<g>", "</g>", "<g fill='red'>", "<rect width='10' height='5'/>",
      "<rect x='1' width='0' height='2'></rect>", "<line x1='1' y2='3'/>", "<polygon points='1 2 3 4 5 6'/>",
      "<path d='M 10,10 L 20,20 a1 1 0 11 5 5 z'/>", "<text> a <tspan>b</tspan> </text>", "<!-- c -->",
      "<?xml version='1.0'?>", "<style> a { color : red } </style>", "<![CDATA[x<y]]>", " ", "\n  ",
      "<foreignObject><p>a  b</p></foreignObject>", "<switch><g><path/></g></switch>", "<metadata>m</metadata>",
      "<circle fill='#FFFFFF' r='1.50'/>", "<defs></defs>", "<a href='#'/>", "w  w"};
  std::mt19937 rng(5);
  Registry r;
  for (int n = 0; n < 40; n++) {
    std::string in;
    while (in.size() < 12000) in += pieces[rng() % std::size(pieces)];
    testutil::MinifyResult got = testutil::minifyString(r.m, "image/svg+xml", in);
    ASSERT_FALSE(got.err) << got.err.Message();
  }
}

}  // namespace
}  // namespace dazuzed::svg
