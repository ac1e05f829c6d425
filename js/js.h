#pragma once
// The JavaScript minifier: drops comments, whitespace and line breaks between tokens and writes
// every other token unchanged. It never renames, reorders or rewrites; its only decisions are
// where one space or one line break must stay so that the output lexes and parses as the input
// did, automatic semicolon insertion included.

#include "dazuzed.h"

namespace dazuzed::js {

class Minifier : public ::dazuzed::Minifier {
 public:
  // Ignores m and params. Returns null at the end of input, else the read or write error.
  Error Minify(const M& m, ByteWriter& w, ByteReader& r, const Params* params) const override;
};

}  // namespace dazuzed::js
