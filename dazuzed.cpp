#include "dazuzed.h"

#include <re2/re2.h>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "parse/util.h"

namespace dazuzed {

patternMinifier::patternMinifier(std::unique_ptr<re2::RE2> pattern, const Minifier* minifier)
    : pattern_(std::move(pattern)), minifier_(minifier) {}
patternMinifier::~patternMinifier() = default;
patternMinifier::patternMinifier(patternMinifier&&) noexcept = default;

Error patternMinifier::Minify(const M& m, ByteWriter& w, ByteReader& r,
                              const Params* params) const {
  return minifier_->Minify(m, w, r, params);
}

bool patternMinifier::Match(std::span<const uint8_t> mimetype) const {
  // RE2 objects are safe for concurrent matching.
  return re2::RE2::PartialMatch(AsString(mimetype), *pattern_);
}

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
  pattern_.emplace_back(std::move(re), minifier);
  return {};
}

Error M::Minify(std::string_view mediatype, ByteWriter& w, ByteReader& r) const {
  parse::MediatypeResult mt = parse::Mediatype(AsBytes(mediatype));
  return MinifyMimetype(mt.mimetype, w, r, mt.params ? &*mt.params : nullptr);
}

Error M::MinifyMimetype(std::span<const uint8_t> mimetype, ByteWriter& w, ByteReader& r,
                        const Params* params) const {
  if (auto it = literal_.find(AsString(mimetype)); it != literal_.end())
    return it->second->Minify(*this, w, r, params);
  for (const patternMinifier& p : pattern_)
    if (p.Match(mimetype)) return p.Minify(*this, w, r, params);
  return ErrNotExist;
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
