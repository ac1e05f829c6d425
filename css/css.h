#pragma once
// The CSS minifier. It pulls items from the CSS parser and writes each one at once: nothing is
// buffered beyond the current item, and rules are never merged, reordered or removed. Values are
// shortened token by token (numbers, units, colours, strings, URLs), with a few rewrites per
// property (margin-like shorthands, font weights and families, "none", old opacity filters).
//
// The parameter "inline" with a value beginning with "1" marks the input as a bare declaration
// list, the content of a style attribute.

#include "dazuzed.h"

namespace dazuzed::css {

class Minifier : public dazuzed::Minifier {
 public:
  // Decimals numbers are rounded to; -1 keeps them all.
  int Decimals = -1;

  Error Minify(const M& m, ByteWriter& w, ByteReader& r, const Params* params) const override;
};

}  // namespace dazuzed::css
