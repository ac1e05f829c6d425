#include "json/json.h"

#include <string_view>

#include "parse/json/parse.h"

namespace dazuzed::json {

namespace {
constexpr std::string_view commaBytes = ",";
constexpr std::string_view colonBytes = ":";
}  // namespace

Error Minifier::Minify(const M&, ByteWriter& w, ByteReader& r, const Params*) const {
  using parse::json::GrammarType;
  using parse::json::State;
  parse::json::Parser p = parse::json::NewParser(r);
  bool skipComma = true;
  for (;;) {
    // Taken before the item is read: it tells where the coming item stands.
    const State state = p.State();
    const auto [gt, text] = p.Next();
    if (gt == GrammarType::Error) {
      Error err = p.Err();
      return err == ErrEOF ? Error() : err;
    }
    if (!skipComma && gt != GrammarType::EndObject && gt != GrammarType::EndArray) {
      if (state == State::ObjectKey || state == State::Array) {
        if (Error err = Write(w, commaBytes)) return err;
      } else if (state == State::ObjectValue) {
        if (Error err = Write(w, colonBytes)) return err;
      }
    }
    skipComma = gt == GrammarType::StartObject || gt == GrammarType::StartArray;
    if (Error err = Write(w, text)) return err;
  }
}

}  // namespace dazuzed::json
