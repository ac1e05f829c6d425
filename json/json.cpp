#include "json/json.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "parse/json/parse.h"

namespace dazuzed::json {

namespace {

constexpr uint8_t commaByte = ',';
constexpr uint8_t colonByte = ':';

}  // namespace

Error Minifier::Minify(const M&, ByteWriter& bw, ByteReader& r, const Params*) const {
  using parse::json::GrammarType;
  using parse::json::State;
  parse::json::Parser p = parse::json::NewParser(r);
  ChunkWriter w(bw);
  bool skipComma = true;
  bool wroteValue = false;
  for (;;) {
    // Taken before the item is read: it tells where the coming item stands.
    const State state = p.State();
    const auto [gt, text] = p.Next();
    if (gt == GrammarType::Error) {
      // What was read before the error is written either way.
      Error ferr = w.Flush();
      Error err = p.Err();
      if (err && err != ErrEOF) return err.At(p.Here());
      return ferr;
    }
    if (!skipComma && gt != GrammarType::EndObject && gt != GrammarType::EndArray) {
      if (state == State::ObjectKey || state == State::Array) {
        if (!w.WriteByte(commaByte)) return w.Err();
      } else if (state == State::ObjectValue) {
        if (!w.WriteByte(colonByte)) return w.Err();
      }
    }
    // A further top-level value goes on a line of its own, as it stood in the input.
    if (state == State::Value && wroteValue)
      if (!w.WriteByte('\n')) return w.Err();
    wroteValue = true;
    skipComma = gt == GrammarType::StartObject || gt == GrammarType::StartArray;
    if (!w.Write(text)) return w.Err();
  }
}

}  // namespace dazuzed::json
