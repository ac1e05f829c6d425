#include "json/json.h"

#include <gtest/gtest.h>

#include "buffer/reader.h"
#include "cmd/dazuzed/registry.h"
#include "parse/json/parse.h"
#include "testutil/testutil.h"

namespace dazuzed::json {
namespace {

namespace pj = parse::json;

struct Case {
  std::string in;
  std::string out;
  Error err;
};

TEST(JSONMinifier, Output) {
  const Case cases[] = {
      {R"({ "a" : [ 1 , 2 ] , "b" : null })", R"({"a":[1,2],"b":null})", {}},
      {"[1,]", "[1]", {}},
      {"[,1]", "[1]", {}},
      {R"({"a":1,})", R"({"a":1})", {}},
      {"\t[ [ ] , { } , [ [ 1 ] ] ]\r\n", "[[],{},[[1]]]", {}},
      {R"({"a":{"b":[1,{"c":true}]},"d":[{},"e"]})",
       R"({"a":{"b":[1,{"c":true}]},"d":[{},"e"]})", {}},
      // Items are written as they stand: escapes, number digits and string whitespace stay.
      {R"([ "a\"b" , "\u00e9 \/" , 12.50, -0E+01 ])", R"(["a\"b","\u00e9 \/",12.50,-0E+01])", {}},
      {R"("x")", R"("x")", {}},
      {"12.50", "12.50", {}},
      {"", "", {}},
      {"  ", "", {}},
      {"1 2", "1", pj::ErrNoComma},
      // JSON Lines: a value per line, also values that end in a closing bracket or brace.
      {"1\n2", "1\n2", {}},
      {"{ \"a\" : 1 }\r\n\n  [ 2 ]\n\"x\"\n", "{\"a\":1}\n[2]\n\"x\"", {}},
      {"[1]\n]", "[1]", pj::ErrBadArrayEnding},
      {"[1,\n2]", "[1,2]", {}},
      // Cut off after complete items: what was there is written, and it is a success.
      {"[1,2", "[1,2", {}},
      {R"({"a":[1,)", R"({"a":[1)", {}},
      {R"({"a" 1})", "{", pj::ErrBadObjectDeclaration},
      {R"({"a":1}})", R"({"a":1})", pj::ErrBadObjectEnding},
      // Cut off inside an item, or a stray byte: an error, so the caller keeps the input.
      {R"(["abc)", "[", pj::ErrEOFInString},
      {R"({"a")", "{", pj::ErrEOFAfterKey},
      {R"({"a":)", R"({"a")", pj::ErrEOFAfterKey},
      {"[1,x]", "[1", pj::ErrUnexpected('x')},
      {"[1,,2]", "[1", pj::ErrUnexpected(',')},
      // A byte order mark at the start of a text is accepted and left out.
      {"\xEF\xBB\xBF{ \"a\" : 1 }", R"({"a":1})", {}},
      {"\xEF\xBB\xBF[1]\n\xEF\xBB\xBF[2]\n", "[1]\n[2]", {}},
      {"[\xEF\xBB\xBF" "1]", "[", pj::ErrUnexpected(0xEF)},
  };
  M m;
  Minifier min;
  ASSERT_FALSE(m.AddRegexp("[/+]json$", &min));
  for (const Case& c : cases) {
    // Through the registry, in memory and one byte per read (minifyString checks they agree).
    auto got = testutil::minifyString(m, "application/json", c.in);
    EXPECT_EQ(got.out, c.out) << c.in;
    EXPECT_EQ(got.err, c.err) << c.in << ": got \"" << got.err.Message() << "\"";
  }
}

// Items of every length up to past the inline copy's limit, then output past the first chunk
// and an item longer than the large block that follows it, which goes straight through.
TEST(JSONMinifier, ItemLengths) {
  M m;
  Minifier min;
  ASSERT_FALSE(m.AddRegexp("[/+]json$", &min));
  std::string in = "[", want = "[";
  for (size_t len = 0; len < 40; len++) {
    const std::string s = "\"" + std::string(len, char('a' + len % 26)) + "\"";
    const std::string n = std::string(1, '1') + std::string(len, '0');
    in += " " + s + " , " + n + " ,";
    want += s + "," + n + ",";
  }
  const size_t fill = ChunkWriter::SmallCapacity;  // the first chunk, crossed by this item
  in += std::string(100, ' ') + "\"" + std::string(fill, 'y') + "\" , ";
  want += "\"" + std::string(fill, 'y') + "\",";
  const size_t huge = ChunkWriter::BigCapacity + 10;
  in += "\"" + std::string(huge, 'z') + "\" ]";
  want += "\"" + std::string(huge, 'z') + "\"]";
  auto got = testutil::minifyString(m, "application/json", in);
  EXPECT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.out, want);
}

TEST(JSONMinifier, RegisteredMimetypes) {
  M m;
  Minifier min;
  ASSERT_FALSE(m.AddRegexp("[/+]json$", &min));
  for (const char* mt : {"application/json", "text/json", "application/ld+json",
                         "application/geo+json;charset=utf-8"}) {
    auto got = testutil::minifyString(m, mt, "[ 1 ]");
    EXPECT_FALSE(got.err) << mt << ": " << got.err.Message();
    EXPECT_EQ(got.out, "[1]") << mt;
  }
}

// The tool's registry sends JSON mimetypes here, and not XML ones.
TEST(JSONMinifier, InToolRegistry) {
  cmd::Settings s;
  cmd::Registry r;
  ASSERT_FALSE(BuildRegistry(s, r));
  auto got = testutil::minifyString(r.m, "application/manifest+json", "{ \"a\" : [ ] }");
  EXPECT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.out, R"({"a":[]})");
  EXPECT_EQ(testutil::minifyString(r.m, "application/jsonx", "[ ]").err, ErrNotExist);
}

// A writer that takes one call and then fails: the error comes back, and what reached the
// writer is a prefix of the output.
TEST(JSONMinifier, WriteError) {
  constexpr static ErrorInfo info{"disk full"};
  constinit static const Error errFull{&info};
  struct FailingWriter : ByteWriter {
    int left = 1;
    std::string got;
    WriteResult Write(std::span<const uint8_t> p) override {
      if (left-- == 0) return {0, errFull};
      got += AsString(p);
      return {p.size(), {}};
    }
  };
  std::string in = "[", want = "[";
  for (int i = 0; i < 5000; i++) {
    in += std::to_string(i) + " , ";
    want += std::to_string(i) + ",";
  }
  in += "0]";
  // A long output fails at its second chunk; a short one when it is written at the end.
  const std::pair<std::string, int> cases[] = {{in, 1}, {"[1, 2]", 0}};
  for (const auto& [doc, calls] : cases) {
    FailingWriter w;
    w.left = calls;
    std::vector<uint8_t> buf(doc.begin(), doc.end());
    buffer::Reader r(buf);
    M m;
    EXPECT_EQ(Minifier().Minify(m, w, r, nullptr), errFull);
    EXPECT_EQ(w.got, want.substr(0, w.got.size()));
    EXPECT_EQ(w.got.empty(), calls == 0);
  }
}

}  // namespace
}  // namespace dazuzed::json
