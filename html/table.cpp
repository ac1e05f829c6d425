#include "html/table.h"

namespace dazuzed::html {

// White space next to the tags of a blockLevel element is dropped, so only elements that never
// show like words carry it. meta, noscript and style appear inside running text (microdata,
// "Price: <meta itemprop=priceCurrency content=EUR> 12") and have no whitespace trait; embed
// and output show like words and are inline objects.
constinit const traitsMap tagMap = {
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
constinit const traitsMap attrMap = {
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

bool isOptionalEndTag(Hash h) {
  switch (h) {
    case Hash::Li: case Hash::Dt: case Hash::Dd: case Hash::Rt: case Hash::Rp:
    case Hash::Optgroup: case Hash::Option: case Hash::Colgroup: case Hash::Thead:
    case Hash::Tbody: case Hash::Tfoot: case Hash::Tr: case Hash::Td: case Hash::Th:
      return true;
    default:
      return false;
  }
}

bool closesParagraph(Hash h) {
  switch (h) {
    // End tags that close the elements up to their own, implied end tags (p among them) first.
    case Hash::Address: case Hash::Article: case Hash::Aside: case Hash::Blockquote:
    case Hash::Button: case Hash::Center: case Hash::Details: case Hash::Dialog: case Hash::Dir:
    case Hash::Div: case Hash::Dl: case Hash::Fieldset: case Hash::Figcaption: case Hash::Figure:
    case Hash::Footer: case Hash::Header: case Hash::Hgroup: case Hash::Listing: case Hash::Main:
    case Hash::Menu: case Hash::Nav: case Hash::Ol: case Hash::Pre: case Hash::Section:
    case Hash::Summary: case Hash::Ul: case Hash::Form: case Hash::Li: case Hash::Dd:
    case Hash::Dt: case Hash::H1: case Hash::H2: case Hash::H3: case Hash::H4: case Hash::H5:
    case Hash::H6: case Hash::Applet: case Hash::Marquee: case Hash::Object:
    // Table parts and template close everything open inside them.
    case Hash::Td: case Hash::Th: case Hash::Tr: case Hash::Tbody: case Hash::Thead:
    case Hash::Tfoot: case Hash::Table: case Hash::Caption: case Hash::Template:
    // The document ends: nothing but comments and white space follow.
    case Hash::Body: case Hash::Html:
      return true;
    default:
      return false;
  }
}

bool isPreformatted(Hash h) {
  return h == Hash::Pre || h == Hash::Listing || h == Hash::Xmp || h == Hash::Plaintext;
}

bool isHeadContent(Hash h) {
  switch (h) {
    case Hash::Meta: case Hash::Noscript: case Hash::Link: case Hash::Script: case Hash::Style:
    case Hash::Template:
      return true;
    default:
      return false;
  }
}

defaultValue defaultAttrVal(Hash tag, Hash attr) {
  switch (attr) {
    case Hash::Type:
      if (tag == Hash::Script) return {"text/javascript", false, true};
      if (tag == Hash::Style || tag == Hash::Link) return {"text/css", false, true};
      return {};
    case Hash::Language:
      if (tag == Hash::Script) return {{}, true, true};
      return {};
    case Hash::Media:
      if (tag == Hash::Style) return {"all", false, true};
      return {};
    case Hash::Method: return {"get", false, true};
    case Hash::Enctype: return {"application/x-www-form-urlencoded", false, true};
    case Hash::Colspan: case Hash::Rowspan: case Hash::Span: case Hash::Frameborder:
      return {"1", false, true};
    case Hash::Shape: return {"rect", false, true};
    case Hash::Clear: return {"none", false, true};
    case Hash::Scrolling: return {"auto", false, true};
    case Hash::Valuetype: return {"data", false, true};
    default: return {};
  }
}

bool dropsEmpty(Hash tag, Hash attr) {
  switch (attr) {
    case Hash::Id: case Hash::Dir: case Hash::Name: case Hash::Class:
      return true;
    case Hash::Action: return tag == Hash::Form;
    case Hash::Value: return tag == Hash::Input;
    default: return false;
  }
}

bool isContentTypeValue(Hash tag, Hash attr) {
  switch (attr) {
    case Hash::Type:
      switch (tag) {
        case Hash::A: case Hash::Param: case Hash::Link: case Hash::Source: case Hash::Object:
        case Hash::Script: case Hash::Style:
          return true;
        default:
          return false;
      }
    case Hash::Accept: case Hash::Codetype: case Hash::Enctype:
      return true;
    default:
      return false;
  }
}

bool trimsValue(Hash tag, Hash attr, traits t) {
  if (t & (urlValue | booleanValued)) return true;
  switch (attr) {
    case Hash::Class: case Hash::Style:
    // Integers: their parser skips leading white space and stops at the first non-digit.
    case Hash::Colspan: case Hash::Rowspan: case Hash::Span: case Hash::Tabindex: case Hash::Width:
    case Hash::Height: case Hash::Size: case Hash::Maxlength: case Hash::Cols: case Hash::Rows:
    case Hash::Start: case Hash::Border:
    // MIME types, encoding labels, media queries, token lists and legacy colours, all parsed
    // with surrounding white space stripped.
    case Hash::Accept: case Hash::AcceptCharset: case Hash::Charset: case Hash::Codetype:
    case Hash::Media: case Hash::Rel: case Hash::Rev: case Hash::Bgcolor: case Hash::Color:
    case Hash::Alink: case Hash::Link: case Hash::Text: case Hash::Vlink: case Hash::Sizes:
    case Hash::Srcset:
      return true;
    case Hash::Type:
      return isContentTypeValue(tag, attr);
    default:
      return false;
  }
}

}  // namespace dazuzed::html
