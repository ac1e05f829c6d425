#include "dazuzed.h"

#include <re2/re2.h>

#include <new>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "parse/util.h"

namespace dazuzed {

M::M() = default;
M::~M() = default;

void M::Add(std::string mimetype, const Minifier* minifier) {
  literal_[std::move(mimetype)] = minifier;
}

Error M::AddRegexp(std::string_view pattern, const Minifier* minifier) {
  re2::RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(pattern, opts);
  if (!re->ok()) return Error::New(re->error());
  pattern_.push_back({std::move(re), minifier});
  return {};
}

Error M::Minify(std::string_view mediatype, ByteWriter& w, ByteReader& r) const {
  parse::MediatypeResult mt = parse::Mediatype(AsBytes(mediatype));
  return MinifyMimetype(mt.mimetype, w, r, mt.params ? &*mt.params : nullptr);
}

const Minifier* M::find(std::span<const uint8_t> mimetype) const {
  if (auto it = literal_.find(AsString(mimetype)); it != literal_.end()) return it->second;
  // RE2 objects are safe for concurrent matching.
  for (const Pattern& p : pattern_)
    if (re2::RE2::PartialMatch(AsString(mimetype), *p.re)) return p.minifier;
  return nullptr;
}

bool M::Has(std::string_view mediatype) const {
  return find(parse::Mediatype(AsBytes(mediatype)).mimetype) != nullptr;
}

Error M::MinifyMimetype(std::span<const uint8_t> mimetype, ByteWriter& w, ByteReader& r,
                        const Params* params) const {
  const Minifier* min = find(mimetype);
  if (min == nullptr) return ErrNotExist;
  // The one exception anything on the minifying path can raise is the standard library's
  // allocation failure; it ends this minification, not the process. Everything the call owned
  // is released by the unwinding, so the caller (another task, an enclosing minifier) goes on.
  try {
    return min->Minify(*this, w, r, params);
  } catch (const std::bad_alloc&) {
    return ErrOutOfMemory;
  }
}

BytesResult M::Bytes(std::string_view mediatype, std::vector<uint8_t> v) const {
  std::vector<uint8_t> out;
  out.reserve(v.size());
  buffer::Writer w(std::move(out));
  buffer::Reader r(v);
  if (Error err = Minify(mediatype, w, r)) return {std::move(v), err};
  return {w.Take(), {}};
}

}  // namespace dazuzed
