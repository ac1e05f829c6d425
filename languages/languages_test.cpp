/*
 * Checks setting options by name, the registry built from them, the URL splitter and the mimetype
 * lookups, mostly through tables of cases whose input is printed when a row fails. The registry
 * test runs end to end: it minifies small documents through one registry with default options and
 * one with changed options. That shows both that a mimetype reaches its minifier and that the
 * settings arrive there.
 */
#include "languages/languages.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/testutil.h"

namespace dazuzed::languages {
namespace {

TEST(Options, SetByName) {
  struct tc {
    std::string_view name, value;
    bool ok;
  };
  // "css_decimals" shows that names are matched exactly, "+-2" that a second sign is refused, and
  // 99999999999 that a value beyond int is an error.
  const tc cases[] = {
      {"css-decimals", "2", true},      {"css-decimals", "-1", true},
      {"css-decimals", "+3", true},     {"css-decimals", "", false},
      {"css-decimals", "2x", false},    {"css-decimals", "+-2", false},
      {"css-decimals", "99999999999", false},
      {"svg-decimals", "0", true},      {"xml-keep-whitespace", "true", true},
      {"xml-keep-whitespace", "T", true}, {"xml-keep-whitespace", "0", true},
      {"xml-keep-whitespace", "yes", false}, {"html-keep-end-tags", "False", true},
      {"css_decimals", "2", false},     {"verbose", "true", false},
      {"url", "http://example.com/", true}, {"url", "", true},
      {"url", "example.com", false},     {"url", "http://[::1", false},
  };
  for (const tc& c : cases) {
    // A new record for each row keeps the rows independent of each other.
    Options o;
    Error err = SetOption(o, c.name, c.value);
    EXPECT_EQ(!err, c.ok) << c.name << "=" << c.value << ": " << err.Message();
    if (err) {
      // The message must hold the name as it was given, also when no such option exists.
      EXPECT_NE(err.Message().find(c.name), std::string_view::npos) << err.Message();
    }
  }

  // One record takes several settings in turn. The end-tags check shows that a neighbouring field
  // was not touched.
  Options o;
  ASSERT_FALSE(SetOption(o, "css-decimals", "+3"));
  ASSERT_FALSE(SetOption(o, "svg-decimals", "-2"));
  ASSERT_FALSE(SetOption(o, "xml-keep-whitespace", "1"));
  ASSERT_FALSE(SetOption(o, "html-keep-whitespace", "true"));
  EXPECT_EQ(o.cssDecimals, 3);
  EXPECT_EQ(o.svgDecimals, -2);
  EXPECT_TRUE(o.xmlKeepWhitespace);
  EXPECT_TRUE(o.htmlKeepWhitespace);
  EXPECT_FALSE(o.htmlKeepEndTags);
  // A refused value leaves the option as it was.
  EXPECT_TRUE(SetOption(o, "css-decimals", "x"));
  EXPECT_EQ(o.cssDecimals, 3);

  for (std::string_view name : OptionNames()) {
    Options p;
    // Covers new options without a new row here, as long as integer options end in "decimals" and
    // all others except url are booleans.
    const bool isInt = name.ends_with("decimals");
    EXPECT_FALSE(SetOption(p, name, name == "url" ? "https://a/" : isInt ? "1" : "true")) << name;
  }
}

TEST(Register, EveryLanguageWithItsOptions) {
  Registry plain;
  ASSERT_FALSE(Register(plain, Options{}));
  // Each option changed here has a row below whose two outputs differ: one decimal turns .1234px
  // into .1px and 5.678 into 5.7. The JavaScript and JSON rows expect equal outputs, as Options
  // has no settings for them.
  Options o;
  o.cssDecimals = 1;
  o.xmlKeepWhitespace = true;
  o.svgDecimals = 1;
  o.htmlKeepEndTags = true;
  Registry set;
  ASSERT_FALSE(Register(set, o));

  struct tc {
    std::string_view mediatype, in, plain, set;
  };
  const tc cases[] = {
      {"text/css", "a { width : 0.1234px }", "a{width:.1234px}", "a{width:.1px}"},
      {"text/javascript", "var a = 1 ;", "var a=1;", "var a=1;"},
      {"application/json", "{ \"a\" : [1, 2] }", "{\"a\":[1,2]}", "{\"a\":[1,2]}"},
      {"application/ld+json", "[ 1 ]", "[1]", "[1]"},
      {"text/xml", "<a> x <b/> </a>", "<a>x<b/></a>", "<a> x <b/> </a>"},
      {"application/javascript", "a = 1 ;", "a=1;", "a=1;"},
      {"text/html", "<ul> <li> a  </li> </ul>", "<ul><li>a</ul>", "<ul><li>a</li></ul>"},
      {"image/svg+xml", "<svg><path d=\"M 1.234 5.678\"/></svg>", "<svg><path d=\"M1.234 5.678\"/></svg>",
       "<svg><path d=\"M1.2 5.7\"/></svg>"},
  };
  for (const tc& c : cases) {
    testutil::MinifyResult a = testutil::minifyString(plain.m, c.mediatype, c.in);
    // A row that fails to minify ends the whole test, while a wrong output is only recorded and
    // the loop goes on.
    ASSERT_FALSE(a.err) << c.mediatype << ": " << a.err.Message();
    EXPECT_EQ(a.out, c.plain) << c.mediatype;
    testutil::MinifyResult b = testutil::minifyString(set.m, c.mediatype, c.in);
    ASSERT_FALSE(b.err) << c.mediatype << ": " << b.err.Message();
    EXPECT_EQ(b.out, c.set) << c.mediatype;
  }
  EXPECT_EQ(testutil::minifyString(plain.m, "text/unknown", "x").err, ErrNotExist);
  // Checks for an absent URL, which is not the same as a present one with empty parts.
  EXPECT_FALSE(plain.m.URL.has_value());

  // The document's URL reaches the HTML minifier: over http, links drop their "http:".
  Options withURL;
  // The scheme is in upper case on purpose: SetOption stores the text as given, and the parse in
  // Register lowers it to the "http" expected below.
  ASSERT_FALSE(SetOption(withURL, "url", "HTTP://example.com/a.html"));
  Registry site;
  ASSERT_FALSE(Register(site, withURL));
  // Must stop the test on failure, because the next check dereferences the URL.
  ASSERT_TRUE(site.m.URL.has_value());
  EXPECT_EQ(site.m.URL->Scheme, "http");
  const char* link = "<a href=\"http://b.org/x\">x</a>";
  EXPECT_EQ(testutil::minifyString(site.m, "text/html", link).out, "<a href=//b.org/x>x</a>");
  // The control: the same link keeps its "http:" when the registry has no URL.
  EXPECT_EQ(testutil::minifyString(plain.m, "text/html", link).out, "<a href=http://b.org/x>x</a>");
}

TEST(URL, Parts) {
  struct tc {
    std::string_view text, scheme, host, port, path, query, fragment;
  };
  // The file row has an authority that is empty, while mailto and urn have none at all, so the "@"
  // of the mail address stays in the path. The second row drops the user information and gets "/"
  // for its missing path.
  const tc cases[] = {
      {"https://example.com:8080/a/b?x=1#top", "https", "example.com", "8080", "/a/b", "x=1", "top"},
      {"HTTP://User:pw@Example.COM", "http", "example.com", "", "/", "", ""},
      {"http://[::1]:80/", "http", "[::1]", "80", "/", "", ""},
      {"file:///tmp/a.html", "file", "", "", "/tmp/a.html", "", ""},
      {"mailto:a@b.c", "mailto", "", "", "a@b.c", "", ""},
      {"urn:x-y+z.1:a?b#c#d", "urn", "", "", "x-y+z.1:a", "b", "c#d"},
      {"", "", "", "", "", "", ""},
  };
  for (const tc& c : cases) {
    ParsedURL u;
    ASSERT_FALSE(ParseURL(c.text, u)) << c.text;
    EXPECT_EQ(u.Scheme, c.scheme) << c.text;
    EXPECT_EQ(u.Host, c.host) << c.text;
    EXPECT_EQ(u.Port, c.port) << c.text;
    EXPECT_EQ(u.Path, c.path) << c.text;
    EXPECT_EQ(u.Query, c.query) << c.text;
    EXPECT_EQ(u.Fragment, c.fragment) << c.text;
  }
  // Four texts without a valid scheme, one with a space, three faulty bracketed hosts (unclosed, a
  // wrong letter, bytes after the bracket), three ports (not a number, one above the limit, too
  // many digits) and one with bytes outside ASCII.
  for (std::string_view bad : {"example.com", "/a/b", ":x", "1http://a", "http://a b/",
                               "http://[::1", "http://[::g]/", "http://[::1]x/", "http://a:8x/",
                               "http://a:65536/", "http://a:123456/", "http://\xc3\xa9/"}) {
    ParsedURL u;
    EXPECT_TRUE(ParseURL(bad, u)) << bad;
  }
}

TEST(Mimetype, OfFileTypesAndPaths) {
  struct tc {
    std::string_view path, mimetype;
  };
  // The rows with a dot in a directory name show that only the last path component counts, and
  // "a.CSS" that case matters.
  const tc cases[] = {
      {"a.css", "text/css"},        {"dir.x/a.htm", "text/html"},  {"a.html", "text/html"},
      {"/x/a.min.js", "text/javascript"}, {"a.json", "application/json"},
      {"a.svg", "image/svg+xml"},   {"a.xml", "text/xml"},         {".css", "text/css"},
      {"a.CSS", ""},                {"a", ""},                     {"a.css/b", ""},
      {"a.", ""},                   {"a.mjs", "text/javascript"},
      {"feed.rss", "application/rss+xml"}, {"a.txt", ""},
  };
  for (const tc& c : cases) EXPECT_EQ(MimetypeOfPath(c.path), c.mimetype) << c.path;
  EXPECT_EQ(MimetypeOf("js"), "text/javascript");
  // The empty type must give an empty answer, which "a." above relies on as well.
  EXPECT_EQ(MimetypeOf(""), "");
}

}  // namespace
}  // namespace dazuzed::languages
