/*
 * Makes errors whose text or position lives in a shared record, which every copy keeps alive.
 */
#include "error.h"

namespace dazuzed {

namespace {
struct OwnedError {
  std::string text;
  ErrorInfo info;
};
struct PlacedError {
  std::shared_ptr<const void> inner;  // the record of a New() error, kept alive
  Position pos;
};
}  // namespace

Error Error::New(std::string message) {
  auto rec = std::make_shared<OwnedError>();
  rec->text = std::move(message);
  // Views the record's own text, so it is set after the move.
  rec->info.message = rec->text;
  Error e(&rec->info);
  e.owner_ = std::move(rec);
  return e;
}

Error Error::At(Position p) const {
  if (!info_) return *this;
  auto rec = std::make_shared<PlacedError>();
  rec->inner = owner_;
  rec->pos = p;
  // Keeping info_ keeps equality.
  Error e(info_);
  e.pos_ = &rec->pos;
  e.owner_ = std::move(rec);
  return e;
}

}  // namespace dazuzed
