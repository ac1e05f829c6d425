#pragma once
// The JSON minifier: writes every item of the input exactly as it stands (strings keep their
// escapes, numbers their digits) with all whitespace removed and the separators regenerated from
// the structure, so a stray leading or trailing comma inside an array or object disappears.

#include "dazuzed.h"

namespace dazuzed::json {

class Minifier : public dazuzed::Minifier {
 public:
  // Ignores the registry and the parameters. Output is streamed: on an error, everything before
  // the failing item has been written. Input that ends inside an array or object after complete
  // items is a success, and the output then ends where the input did.
  Error Minify(const M& m, ByteWriter& w, ByteReader& r, const Params* params) const override;
};

}  // namespace dazuzed::json
