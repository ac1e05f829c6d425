#pragma once
// The XML minifier. It streams tokens from the XML lexer and writes each one at once, never
// building a tree: comments go, white space in character data is collapsed and trimmed around
// tags, white space and quoting inside tags are normalised, elements without content become
// empty-element tags, and CDATA sections that are no shorter than their escaped text become
// text. Processing instructions, the DOCTYPE, names and entity references are kept as written.

#include "dazuzed.h"

namespace dazuzed::xml {

class Minifier : public dazuzed::Minifier {
 public:
  // Keep one byte of white space on both sides of tags instead of removing it before them.
  bool KeepWhitespace = false;

  Error Minify(const M& m, ByteWriter& w, ByteReader& r, const Params* params) const override;
};

}  // namespace dazuzed::xml
