#include "error.h"

namespace dazuzed {

namespace {
struct OwnedError {
  std::string text;
  ErrorInfo info;
};
}  // namespace

Error Error::New(std::string message) {
  auto rec = std::make_shared<OwnedError>();
  rec->text = std::move(message);
  rec->info.message = rec->text;
  Error e(&rec->info);
  e.owner_ = std::move(rec);
  return e;
}

}  // namespace dazuzed
