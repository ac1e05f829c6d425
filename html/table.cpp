/*
 * Turns the name of a tag or attribute into its keyword and two bytes of flags, by hashing the
 * name once and probing two constant maps with the result. The trait maps are written out by hand,
 * while the rule maps are computed at compile time by running the header's predicates over lists
 * of keywords. Tag rules also read the tag's traits, so the trait map has to be defined before the
 * rule map that uses it. The lookups at the end only read these maps and keep no state between
 * calls.
 */
#include "html/table.h"

#include "parse/bytes.h"

namespace dazuzed::html {

// White space next to the tags of a blockLevel element is dropped, so only elements that never
// show like words carry it. meta, noscript and style appear inside running text (microdata,
// "Price: <meta itemprop=priceCurrency content=EUR> 12") and have no whitespace trait; embed
// and output show like words and are inline objects.
constexpr traitsMap tagMap = {
    {Hash::Math, specialContent}, {Hash::Script, specialContent}, {Hash::Style, specialContent},
    {Hash::Iframe, specialContent | inlineObject}, {Hash::Svg, specialContent | inlineObject},
    {Hash::Textarea, specialContent | inlineObject},

    {Hash::Body, blockLevel}, {Hash::Br, blockLevel}, {Hash::Caption, blockLevel},
    {Hash::Col, blockLevel}, {Hash::Colgroup, blockLevel}, {Hash::Dd, blockLevel},
    {Hash::Dt, blockLevel}, {Hash::Head, blockLevel}, {Hash::Hgroup, blockLevel},
    {Hash::Html, blockLevel}, {Hash::Li, blockLevel}, {Hash::Tbody, blockLevel},
    {Hash::Td, blockLevel}, {Hash::Tfoot, blockLevel}, {Hash::Th, blockLevel},
    {Hash::Thead, blockLevel}, {Hash::Title, blockLevel}, {Hash::Tr, blockLevel},

    {Hash::Address, blockLevel | endsParagraph}, {Hash::Article, blockLevel | endsParagraph},
    {Hash::Aside, blockLevel | endsParagraph}, {Hash::Blockquote, blockLevel | endsParagraph},
    {Hash::Div, blockLevel | endsParagraph}, {Hash::Dl, blockLevel | endsParagraph},
    {Hash::Fieldset, blockLevel | endsParagraph}, {Hash::Figcaption, blockLevel | endsParagraph},
    {Hash::Figure, blockLevel | endsParagraph}, {Hash::Footer, blockLevel | endsParagraph},
    {Hash::Form, blockLevel | endsParagraph}, {Hash::H1, blockLevel | endsParagraph},
    {Hash::H2, blockLevel | endsParagraph}, {Hash::H3, blockLevel | endsParagraph},
    {Hash::H4, blockLevel | endsParagraph}, {Hash::H5, blockLevel | endsParagraph},
    {Hash::H6, blockLevel | endsParagraph}, {Hash::Header, blockLevel | endsParagraph},
    {Hash::Hr, blockLevel | endsParagraph}, {Hash::Main, blockLevel | endsParagraph},
    {Hash::Nav, blockLevel | endsParagraph}, {Hash::Ol, blockLevel | endsParagraph},
    {Hash::P, blockLevel | endsParagraph}, {Hash::Pre, blockLevel | endsParagraph},
    {Hash::Section, blockLevel | endsParagraph}, {Hash::Table, blockLevel | endsParagraph},
    {Hash::Ul, blockLevel | endsParagraph},

    {Hash::Details, endsParagraph}, {Hash::Menu, endsParagraph},

    {Hash::Button, inlineObject}, {Hash::Canvas, inlineObject}, {Hash::Embed, inlineObject},
    {Hash::Img, inlineObject}, {Hash::Input, inlineObject}, {Hash::Keygen, inlineObject},
    {Hash::Meter, inlineObject}, {Hash::Object, inlineObject}, {Hash::Output, inlineObject},
    {Hash::Picture, inlineObject}, {Hash::Progress, inlineObject}, {Hash::Q, inlineObject},
    {Hash::Select, inlineObject},

    {Hash::Audio, inlineObject | holdsParagraph}, {Hash::Video, inlineObject | holdsParagraph},

    {Hash::A, holdsParagraph}, {Hash::Del, holdsParagraph}, {Hash::Ins, holdsParagraph},
    {Hash::Map, holdsParagraph}, {Hash::Noscript, holdsParagraph},

    {Hash::Meta, 0},
};

// draggable, spellcheck and translate are enumerated ("true"/"false", "yes"/"no"), not boolean,
// and stay out.
constexpr traitsMap attrMap = {
    {Hash::Allowfullscreen, booleanValued}, {Hash::Async, booleanValued},
    {Hash::Autofocus, booleanValued}, {Hash::Autoplay, booleanValued},
    {Hash::Checked, booleanValued}, {Hash::Compact, booleanValued}, {Hash::Controls, booleanValued},
    {Hash::Declare, booleanValued}, {Hash::Default, booleanValued},
    {Hash::DefaultChecked, booleanValued}, {Hash::DefaultMuted, booleanValued},
    {Hash::DefaultSelected, booleanValued}, {Hash::Defer, booleanValued},
    {Hash::Disabled, booleanValued}, {Hash::Enabled, booleanValued},
    {Hash::Formnovalidate, booleanValued}, {Hash::Hidden, booleanValued},
    {Hash::Inert, booleanValued}, {Hash::Ismap, booleanValued}, {Hash::Itemscope, booleanValued},
    {Hash::Multiple, booleanValued}, {Hash::Muted, booleanValued}, {Hash::Nohref, booleanValued},
    {Hash::Noresize, booleanValued}, {Hash::Noshade, booleanValued},
    {Hash::Novalidate, booleanValued}, {Hash::Nowrap, booleanValued}, {Hash::Open, booleanValued},
    {Hash::Pauseonexit, booleanValued}, {Hash::Readonly, booleanValued},
    {Hash::Required, booleanValued}, {Hash::Reversed, booleanValued}, {Hash::Scoped, booleanValued},
    {Hash::Seamless, booleanValued}, {Hash::Selected, booleanValued},
    {Hash::Sortable, booleanValued}, {Hash::Truespeed, booleanValued},
    {Hash::Typemustmatch, booleanValued}, {Hash::Undeterminate, booleanValued},
    {Hash::Visible, booleanValued},

    {Hash::Accept, caseFolded}, {Hash::AcceptCharset, caseFolded}, {Hash::Align, caseFolded},
    {Hash::Alink, caseFolded}, {Hash::Axis, caseFolded}, {Hash::Bgcolor, caseFolded},
    {Hash::Charset, caseFolded}, {Hash::Clear, caseFolded}, {Hash::Codetype, caseFolded},
    {Hash::Color, caseFolded}, {Hash::Dir, caseFolded}, {Hash::Enctype, caseFolded},
    {Hash::Face, caseFolded}, {Hash::Frame, caseFolded}, {Hash::Hreflang, caseFolded},
    {Hash::HttpEquiv, caseFolded}, {Hash::Lang, caseFolded}, {Hash::Language, caseFolded},
    {Hash::Link, caseFolded}, {Hash::Media, caseFolded}, {Hash::Method, caseFolded},
    {Hash::Rel, caseFolded}, {Hash::Rev, caseFolded}, {Hash::Rules, caseFolded},
    {Hash::Scope, caseFolded}, {Hash::Scrolling, caseFolded}, {Hash::Shape, caseFolded},
    {Hash::Target, caseFolded}, {Hash::Text, caseFolded}, {Hash::Type, caseFolded},
    {Hash::Valign, caseFolded}, {Hash::Valuetype, caseFolded}, {Hash::Vlink, caseFolded},

    {Hash::Action, urlValue}, {Hash::Background, urlValue}, {Hash::Cite, urlValue},
    {Hash::Classid, urlValue}, {Hash::Codebase, urlValue}, {Hash::Data, urlValue},
    {Hash::Formaction, urlValue}, {Hash::Href, urlValue}, {Hash::Icon, urlValue},
    {Hash::Longdesc, urlValue}, {Hash::Manifest, urlValue}, {Hash::Poster, urlValue},
    {Hash::Profile, urlValue}, {Hash::Src, urlValue}, {Hash::Usemap, urlValue},
    {Hash::Xmlns, urlValue},
};

namespace {

// Every keyword that one of the rules names; a test checks the maps against the rules for the
// whole keyword list.
constexpr Hash ruleTags[] = {
    Hash::Html, Hash::Head, Hash::Body, Hash::Pre, Hash::Listing, Hash::Xmp, Hash::Plaintext,
    Hash::Li, Hash::Dt, Hash::Dd, Hash::Rt, Hash::Rp, Hash::Optgroup, Hash::Option, Hash::Colgroup,
    Hash::Thead, Hash::Tbody, Hash::Tfoot, Hash::Tr, Hash::Td, Hash::Th, Hash::Address, Hash::Article,
    Hash::Aside, Hash::Blockquote, Hash::Button, Hash::Center, Hash::Details, Hash::Dialog, Hash::Dir,
    Hash::Div, Hash::Dl, Hash::Fieldset, Hash::Figcaption, Hash::Figure, Hash::Footer, Hash::Header,
    Hash::Hgroup, Hash::Main, Hash::Menu, Hash::Nav, Hash::Ol, Hash::Section, Hash::Summary, Hash::Ul,
    Hash::Form, Hash::H1, Hash::H2, Hash::H3, Hash::H4, Hash::H5, Hash::H6, Hash::Applet, Hash::Marquee,
    Hash::Object, Hash::Table, Hash::Caption, Hash::Template, Hash::Hr, Hash::P, Hash::Meta,
    Hash::Noscript, Hash::Link, Hash::Script, Hash::Style,
};
// An attribute must be listed here once trimsValue, defaultAttrVal or dropsEmpty has a case for
// it, or its flags read as 0. Attributes trimmed only because of urlValue or booleanValued, such
// as href, need no entry.
constexpr Hash ruleAttrs[] = {
    Hash::Class, Hash::Style, Hash::Colspan, Hash::Rowspan, Hash::Span, Hash::Tabindex, Hash::Width,
    Hash::Height, Hash::Size, Hash::Maxlength, Hash::Cols, Hash::Rows, Hash::Start, Hash::Border,
    Hash::Accept, Hash::AcceptCharset, Hash::Charset, Hash::Codetype, Hash::Media, Hash::Rel, Hash::Rev,
    Hash::Bgcolor, Hash::Color, Hash::Alink, Hash::Link, Hash::Text, Hash::Vlink, Hash::Sizes,
    Hash::Srcset, Hash::Type, Hash::Language, Hash::Method, Hash::Enctype, Hash::Frameborder,
    Hash::Shape, Hash::Clear, Hash::Scrolling, Hash::Valuetype, Hash::Id, Hash::Dir, Hash::Name,
    Hash::Action, Hash::Value,
};

}  // namespace

// The predicates run here for each listed tag, with its traits passed in because endsParagraph
// alone can set a flag. Hr is in none of the switches, yet its trait gives it
// startClosesParagraph, 0x10. Li gets 0x04 for its optional end tag, 0x08 because that end tag
// closes a p and 0x10 because its start tag does too, so 0x1c is stored.
constexpr traitsMap tagRuleMap = [] {
  traitsMap m;
  // A result of 0 is not stored, which keeps Has and Size limited to tags with a rule; Get returns
  // 0 either way. A keyword listed twice would just overwrite its own entry with the same value.
  for (const Hash h : ruleTags)
    if (const rules r = tagRulesOf(h, tagMap.Get(h)); r != 0) m.Set(h, r);
  return m;
}();

// attrRulesOf passes traits of 0, so trimming that follows from a URL or boolean trait is absent
// here and has to be read from Traits. The flags for some tags only tell that a predicate can
// succeed; the actual tag still decides. For type, trimsValue fails without a tag but holds on a,
// and script has a default, so the flags are 0x02 and 0x04, stored as 0x06.
constexpr traitsMap attrRuleMap = [] {
  traitsMap m;
  for (const Hash h : ruleAttrs)
    if (const rules r = attrRulesOf(h); r != 0) m.Set(h, r);
  return m;
}();

// The whole text is tried first, so a plain tag name that is a keyword costs one hash lookup. Only
// a miss leads to the scan for a shorter name.
NameInfo TagInfo(std::span<const uint8_t> name) {
  Hash h = parse::html::ToHash(name);
  if (h == Hash{}) {
    // The size test comes before the index, so an empty name reads nothing. For "div foo" the scan
    // stops at n = 3, and for "li/" at n = 2.
    size_t n = 0;
    while (n < name.size() && !parse::IsWhitespace(name[n]) && name[n] != '/') n++;
    // When n reaches the end there was no delimiter, as with "x-card", and hashing the same bytes
    // again could only miss again.
    if (n < name.size()) h = parse::html::ToHash(name.first(n));
  }
  // A name that is no keyword needs no branch: Get with key 0 stops at the first empty slot, whose
  // value is still 0. Traits and Rules are both uint8_t, so swapping the two lookups would compile
  // without an error.
  return {h, tagMap.Get(h), tagRuleMap.Get(h)};
}

// Attribute names are looked up whole, with no second try at a delimiter. Tags and attributes
// share one set of keywords, so the attribute maps must be used here: style as a tag has
// specialContent, but as an attribute it has no traits.
NameInfo AttrInfo(std::span<const uint8_t> name) {
  const Hash h = parse::html::ToHash(name);
  // Traits of 0 do not mean there are no rules. For style they are 0, while Rules is 0x03, since
  // its value is trimmed on every element. The same bit differs by kind, 0x01 being trimmedValue
  // here and documentTag for a tag.
  return {h, attrMap.Get(h), attrRuleMap.Get(h)};
}

}  // namespace dazuzed::html
