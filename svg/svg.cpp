#include "svg/svg.h"
namespace dazuzed::svg {
Error Minifier::Minify(const M&, ByteWriter&, ByteReader&, const Params*) const { return ErrNotExist; }
}
