#include "parse/json/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer/reader.h"
#include "testutil/testutil.h"

namespace dazuzed::parse::json {
namespace {

using testutil::OneByteReader;
using testutil::StringReader;

struct Result {
  std::vector<std::string> items;  // "Type text"
  Error err;
};

Result parseAll(ByteReader& r) {
  Result res;
  Parser p = NewParser(r);
  for (;;) {
    auto [gt, text] = p.Next();
    if (gt == GrammarType::Error) {
      EXPECT_TRUE(text.empty());
      res.err = p.Err();
      return res;
    }
    res.items.push_back(String(gt) + " " + std::string(AsString(text)));
  }
}

struct Case {
  std::string in;
  std::vector<std::string> items;
  Error err;
};

// Every case runs in memory (lexed in place), one byte per read (a refill at every byte), and
// in small chunks; the three must give the same items and error.
void check(const Case& c) {
  std::vector<uint8_t> buf(c.in.begin(), c.in.end());
  buffer::Reader mem(buf);
  OneByteReader one(c.in);
  StringReader chunked(c.in, 7);
  ByteReader* readers[] = {&mem, &one, &chunked};
  const char* names[] = {"in memory", "one byte per read", "7-byte chunks"};
  for (int i = 0; i < 3; i++) {
    Result got = parseAll(*readers[i]);
    EXPECT_EQ(got.items, c.items) << "input: " << c.in << " (" << names[i] << ")";
    EXPECT_EQ(got.err, c.err) << "input: " << c.in << " (" << names[i] << "): got \""
                              << got.err.Message() << "\", want \"" << c.err.Message() << "\"";
  }
}

using V = std::vector<std::string>;
const std::string SO = "StartObject {", EO = "EndObject }", SA = "StartArray [", EA = "EndArray ]";
std::string N(std::string s) { return "Number " + s; }
std::string S(std::string s) { return "String " + s; }
std::string L(std::string s) { return "Literal " + s; }

TEST(JSONParser, Items) {
  const Case cases[] = {
      {"", {}, ErrEOF},
      {" \t\n\r ", {}, ErrEOF},
      // The key comes without the whitespace and colon after it.
      {R"({"a" : 1})", {SO, S(R"("a")"), N("1"), EO}, ErrEOF},
      {R"({"a":{"b":[1]},"c":2})",
       {SO, S(R"("a")"), SO, S(R"("b")"), SA, N("1"), EA, EO, S(R"("c")"), N("2"), EO},
       ErrEOF},
      {" [ true , false , null ] ", {SA, L("true"), L("false"), L("null"), EA}, ErrEOF},
      {"[[],{}]", {SA, SA, EA, SO, EO, EA}, ErrEOF},
      {R"("x")", {S(R"("x")")}, ErrEOF},
      {"12.50", {N("12.50")}, ErrEOF},
      // Leading and trailing commas inside arrays and objects are accepted.
      {"[1,]", {SA, N("1"), EA}, ErrEOF},
      {"[,1]", {SA, N("1"), EA}, ErrEOF},
      {"[,]", {SA, EA}, ErrEOF},
      {R"({"a":1,})", {SO, S(R"("a")"), N("1"), EO}, ErrEOF},
      {R"({,"a":1})", {SO, S(R"("a")"), N("1"), EO}, ErrEOF},
      // Strings: escapes are kept and not validated; control and high bytes are taken.
      {R"("a\"b")", {S(R"("a\"b")")}, ErrEOF},
      {R"(["\\", "\q\u12"])", {SA, S(R"("\\")"), S(R"("\q\u12")"), EA}, ErrEOF},
      {"\"\x01\x7f\xc3\xa9\xff\"", {S("\"\x01\x7f\xc3\xa9\xff\"")}, ErrEOF},
      {std::string("\"a\\\0b\"", 6), {S(std::string("\"a\\\0b\"", 6))}, ErrEOF},
      // Numbers: the longest prefix of the JSON form.
      {"-5.25E-3", {N("-5.25E-3")}, ErrEOF},
      {"[0,-0,1e5,2E+10,-0.0e-0]", {SA, N("0"), N("-0"), N("1e5"), N("2E+10"), N("-0.0e-0"), EA},
       ErrEOF},
      {"01", {N("0")}, ErrNoComma},
      {"-01", {N("-0")}, ErrNoComma},
      {"1.", {N("1")}, ErrNoComma},
      {"1.e5", {N("1")}, ErrNoComma},
      {"1e+", {N("1")}, ErrNoComma},
      {"1e", {N("1")}, ErrNoComma},
      // Literals are case-sensitive and what follows them is not looked at.
      {"nullx", {L("null")}, ErrNoComma},
      {"True", {}, ErrUnexpected('T')},
      {"tru", {}, ErrUnexpected('t')},
      // Structure.
      {"[1 2]", {SA, N("1")}, ErrNoComma},
      {"1 2", {N("1")}, ErrNoComma},
      {R"({"a":1 "b":2})", {SO, S(R"("a")"), N("1")}, ErrNoComma},
      {"[1]x", {SA, N("1"), EA}, ErrNoComma},
      {",", {}, ErrBadComma},
      {"1,", {N("1")}, ErrBadComma},
      {R"({"a":,1})", {SO, S(R"("a")")}, ErrBadComma},
      {"{1:2}", {SO}, ErrBadObjectKey},
      {"{'a':2}", {SO}, ErrBadObjectKey},
      {R"({"a":1,,})", {SO, S(R"("a")"), N("1")}, ErrBadObjectKey},
      {R"({"a" 1})", {SO}, ErrBadObjectDeclaration},
      {"[}", {SA}, ErrBadObjectEnding},
      {"1 }", {N("1")}, ErrBadObjectEnding},
      {"{}}", {SO, EO}, ErrBadObjectEnding},
      {"{]", {SO}, ErrBadArrayEnding},
      {"[]]", {SA, EA}, ErrBadArrayEnding},
      // Input that ends inside an array or object after complete items ends normally.
      {"[1,2", {SA, N("1"), N("2")}, ErrEOF},
      {"[[[", {SA, SA, SA}, ErrEOF},
      {"{", {SO}, ErrEOF},
      {R"({"a":1,)", {SO, S(R"("a")"), N("1")}, ErrEOF},
      // Cut off inside an item, or a byte that starts no value: an error, not a silent end.
      {R"("abc)", {}, ErrEOFInString},
      {R"(["ab\)", {SA}, ErrEOFInString},
      {R"({"a)", {SO}, ErrEOFInString},
      {R"({"a")", {SO}, ErrEOFAfterKey},
      {"{\"a\" \n", {SO}, ErrEOFAfterKey},
      // After the colon a value must follow: "{\"a\"" alone would not be JSON.
      {R"({"a":)", {SO, S(R"("a")")}, ErrEOFAfterKey},
      {"{\"a\" : \n", {SO, S(R"("a")")}, ErrEOFAfterKey},
      {"[1,,2]", {SA, N("1")}, ErrUnexpected(',')},
      {"[-]", {SA}, ErrUnexpected('-')},
      {"-", {}, ErrUnexpected('-')},
      {"[1,x]", {SA, N("1")}, ErrUnexpected('x')},
      {"[\f1]", {SA}, ErrUnexpected('\f')},
      {std::string("[\0]", 3), {SA}, ErrUnexpected(0)},
      {std::string("1\0", 2), {N("1")}, ErrUnexpected(0)},
      {std::string("\"a\0b\"", 5), {}, ErrUnexpected(0)},
      {std::string("{\"a\0\":1}", 8), {SO}, ErrUnexpected(0)},
      // A byte order mark before a top-level value is skipped, one per value; elsewhere it is
      // a stray byte.
      {"\xEF\xBB\xBF{\"a\":1}", {SO, S(R"("a")"), N("1"), EO}, ErrEOF},
      {" \xEF\xBB\xBF 1\n\xEF\xBB\xBF" "2", {N("1"), N("2")}, ErrEOF},
      {"\xEF\xBB\xBF", {}, ErrEOF},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "1", {}, ErrUnexpected(0xEF)},
      {"\xEF\xBB", {}, ErrUnexpected(0xEF)},
      {"[\xEF\xBB\xBF" "1]", {SA}, ErrUnexpected(0xEF)},
      {"1 \xEF\xBB\xBF" "2", {N("1")}, ErrNoComma},
  };
  for (const Case& c : cases) check(c);
}

TEST(JSONParser, LongItemsAcrossRefills) {
  const std::string str = "\"" + std::string(6000, 'x') + "\\\"\"";
  const std::string num = std::string(3000, '9') + "." + std::string(3000, '1');
  const std::string key = "\"" + std::string(5000, 'k') + "\"";
  check({"[" + str + ", " + num + ",{" + key + std::string(3000, ' ') + ":null}]",
         {SA, S(str), N(num), SO, S(key), L("null"), EO, EA},
         ErrEOF});
}

// Strings are scanned in chunks when enough bytes are buffered and byte by byte near the end of
// the data; a quote, an escape, a NUL or the end of input must be found at every offset.
TEST(JSONParser, StringStopsAtEveryOffset) {
  for (size_t len = 0; len < 150; len++) {
    const std::string body(len, 'a');
    const std::string closed = "\"" + body + "\"";
    check({closed, {S(closed)}, ErrEOF});
    check({"[" + closed + ",1]", {SA, S(closed), N("1"), EA}, ErrEOF});
    const std::string escaped = "\"" + body + "\\\"" + body + "\\\\\"";
    check({escaped, {S(escaped)}, ErrEOF});
    check({"\"" + body, {}, ErrEOFInString});
    check({"\"" + body + "\\", {}, ErrEOFInString});
    check({"\"" + body + std::string(1, '\0') + "\" ", {}, ErrUnexpected(0)});
    const std::string escapedNul = "\"" + body + "\\" + std::string(1, '\0') + body + "\"";
    check({escapedNul, {S(escapedNul)}, ErrEOF});
  }
}

TEST(JSONParser, StateBeforeEachItem) {
  std::string in = R"({"a":[1],"b":{}} )";
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  Parser p = NewParser(r);
  std::vector<State> states;
  for (;;) {
    states.push_back(p.State());
    if (p.Next().GrammarType == GrammarType::Error) break;
  }
  using enum State;
  EXPECT_EQ(states, (std::vector<State>{Value, ObjectKey, ObjectValue, Array, Array, ObjectKey,
                                        ObjectValue, ObjectKey, ObjectKey, Value}));
  EXPECT_EQ(p.Err(), ErrEOF);
}

// A read error is reported in place of end of input and of anything the parser recorded.
TEST(JSONParser, ReadErrorWins) {
  constexpr static ErrorInfo info{"disk on fire"};
  constinit static const Error errFire{&info};
  struct FailingReader : ByteReader {
    explicit FailingReader(std::string text) : s(std::move(text)) {}
    std::string s;
    bool done = false;
    ReadResult Read(std::span<uint8_t> p) override {
      if (done) return {0, errFire};
      done = true;
      std::copy(s.begin(), s.end(), p.begin());
      return {s.size(), errFire};
    }
  };
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"[1", {SA, N("1")}},
      {R"(["ab)", {SA}},
      {R"({"a")", {SO}},
      {"[x", {SA}},
  };
  for (const auto& [in, items] : cases) {
    FailingReader r(in);
    Result got = parseAll(r);
    EXPECT_EQ(got.items, items) << in;
    EXPECT_EQ(got.err, errFire) << in << ": " << got.err.Message();
  }
}

TEST(JSONParser, Names) {
  EXPECT_EQ(String(GrammarType::Error), "Error");
  EXPECT_EQ(String(GrammarType::Whitespace), "Whitespace");
  EXPECT_EQ(String(GrammarType::EndArray), "EndArray");
  EXPECT_EQ(String(static_cast<GrammarType>(9)), "Invalid(9)");
  EXPECT_EQ(String(State::Value), "Value");
  EXPECT_EQ(String(State::ObjectValue), "ObjectValue");
  EXPECT_EQ(String(State::Array), "Array");
  EXPECT_EQ(String(static_cast<State>(4)), "Invalid(4)");
}

TEST(JSONParser, ErrorMessages) {
  EXPECT_EQ(ErrBadComma.Message(), "unexpected comma character outside an array or object");
  EXPECT_EQ(ErrNoComma.Message(), "expected comma character or an array or object ending");
  EXPECT_EQ(ErrBadObjectKey.Message(), "expected object key to be a quoted string");
  EXPECT_EQ(ErrBadObjectDeclaration.Message(), "expected colon character after object key");
  EXPECT_EQ(ErrBadObjectEnding.Message(), "unexpected right brace character");
  EXPECT_EQ(ErrBadArrayEnding.Message(), "unexpected right bracket character");
  EXPECT_EQ(ErrEOFInString.Message(), "unexpected end of input in string");
  EXPECT_EQ(ErrEOFAfterKey.Message(), "unexpected end of input after object key");
  EXPECT_EQ(ErrUnexpected('x').Message(), "unexpected character 'x'");
  EXPECT_EQ(ErrUnexpected('~').Message(), "unexpected character '~'");
  EXPECT_EQ(ErrUnexpected(0).Message(), "unexpected NUL byte");
  EXPECT_EQ(ErrUnexpected(' ').Message(), "unexpected byte 0x20");
  EXPECT_EQ(ErrUnexpected(0x0C).Message(), "unexpected byte 0x0C");
  EXPECT_EQ(ErrUnexpected(0xFF).Message(), "unexpected byte 0xFF");
  // One fixed value per byte.
  EXPECT_EQ(ErrUnexpected('x'), ErrUnexpected('x'));
  EXPECT_NE(ErrUnexpected('x'), ErrUnexpected('y'));
  EXPECT_TRUE(IsErrUnexpected(ErrUnexpected(0)));
  EXPECT_TRUE(IsErrUnexpected(ErrUnexpected(0xFF)));
  EXPECT_FALSE(IsErrUnexpected(ErrNoComma));
  EXPECT_FALSE(IsErrUnexpected(Error()));
}

}  // namespace
}  // namespace dazuzed::parse::json
