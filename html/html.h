#pragma once
// The HTML minifier. It pulls tokens from the HTML lexer through a small look-ahead queue and
// writes each one at once, never building a tree: comments go, white space is collapsed by
// context, optional end tags and document tags go where what follows lets the parser imply
// them, attributes lose default values and needless quotes, and embedded content (style sheets,
// scripts, event handlers, style attributes, svg and math elements, iframe content) goes through
// the registry to its own minifier.

#include "dazuzed.h"

namespace dazuzed::html {

class Minifier : public dazuzed::Minifier {
 public:
  // Keep conditional comments ("<!--[if IE]>...<![endif]-->"), their content minified.
  bool KeepConditionalComments = false;
  // Keep attributes whose value is the default one (method=get, colspan=1, ...).
  bool KeepDefaultAttrVals = false;
  // Keep the html, head and body tags.
  bool KeepDocumentTags = false;
  // Keep end tags that may be omitted.
  bool KeepEndTags = false;
  // Keep one white-space character next to tags instead of dropping it.
  bool KeepWhitespace = false;

  Error Minify(const M& m, ByteWriter& w, ByteReader& r, const Params* params) const override;
};

}  // namespace dazuzed::html
