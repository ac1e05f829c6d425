#pragma once
// The SVG minifier. It streams the tokens of the XML lexer and writes each one at once, never
// building a tree. Beyond what the XML minifier does it knows SVG's vocabulary: processing
// instructions other than a non-UTF-8 XML declaration, comments, metadata, empty containers that
// nothing refers to and attribute-less g wrappers go, and so do attributes that restate a nested
// svg element's defaults; numbers, lengths, colours, viewBox lists and path data are shortened;
// line, rect, polygon and polyline become paths; style sheets and style attributes go through
// the registry's CSS minifier. Identifiers, references and clock values are never rewritten, the
// content of foreignObject is copied as it stands, and text keeps the spaces between words that
// an adjacent element would otherwise glue together.

#include "dazuzed.h"

namespace dazuzed::svg {

class Minifier : public dazuzed::Minifier {
 public:
  // Decimals kept in numbers; negative keeps them all.
  int Decimals = -1;

  Error Minify(const M& m, ByteWriter& w, ByteReader& r, const Params* params) const override;
};

}  // namespace dazuzed::svg
