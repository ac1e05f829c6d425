#include "json/json.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "parse/json/parse.h"

namespace dazuzed::json {

namespace {

constexpr uint8_t commaByte = ',';
constexpr uint8_t colonByte = ':';

// Gathers the items and separators into chunks before they reach the writer. JSON items are
// a few bytes each, and a virtual writer call for every one of them cost a third of the run
// time; the bytes written are the same.
class chunkWriter {
 public:
  explicit chunkWriter(ByteWriter& w) : w_(w) {}

  Error Write(std::span<const uint8_t> p) {
    if (n_ + p.size() > sizeof(buf_)) {
      if (Error err = Flush()) return err;
      if (p.size() >= sizeof(buf_)) return dazuzed::Write(w_, p);
    }
    CopySmall(buf_ + n_, p.data(), p.size());
    n_ += p.size();
    return {};
  }
  Error WriteByte(uint8_t c) {
    if (n_ == sizeof(buf_))
      if (Error err = Flush()) return err;
    buf_[n_++] = c;
    return {};
  }
  Error Flush() {
    const size_t n = n_;
    n_ = 0;
    return dazuzed::Write(w_, std::span<const uint8_t>(buf_, n));
  }

 private:
  ByteWriter& w_;
  size_t n_ = 0;
  uint8_t buf_[4096];
};

}  // namespace

Error Minifier::Minify(const M&, ByteWriter& bw, ByteReader& r, const Params*) const {
  using parse::json::GrammarType;
  using parse::json::State;
  parse::json::Parser p = parse::json::NewParser(r);
  chunkWriter w(bw);
  bool skipComma = true;
  for (;;) {
    // Taken before the item is read: it tells where the coming item stands.
    const State state = p.State();
    const auto [gt, text] = p.Next();
    if (gt == GrammarType::Error) {
      // What was read before the error is written either way.
      Error ferr = w.Flush();
      Error err = p.Err();
      if (err && err != ErrEOF) return err;
      return ferr;
    }
    if (!skipComma && gt != GrammarType::EndObject && gt != GrammarType::EndArray) {
      if (state == State::ObjectKey || state == State::Array) {
        if (Error err = w.WriteByte(commaByte)) return err;
      } else if (state == State::ObjectValue) {
        if (Error err = w.WriteByte(colonByte)) return err;
      }
    }
    skipComma = gt == GrammarType::StartObject || gt == GrammarType::StartArray;
    if (Error err = w.Write(text)) return err;
  }
}

}  // namespace dazuzed::json
