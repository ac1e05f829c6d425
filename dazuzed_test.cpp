/*
 * Exercises the registry from dispatch to error return, using small minifiers whose output or
 * error shows which entry ran. Registrations come first, then a mediatype goes in through Minify
 * or Bytes, is split into mimetype and parameters, and reaches a stub that ignores, copies or
 * refuses its input. The registry holds plain pointers to the stubs, so each stub must live as
 * long as dispatch goes on. The last test covers the in-place normalising of content types.
 */
#include "dazuzed.h"

#include <gtest/gtest.h>

#include <thread>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "common.h"
#include "testutil/testutil.h"

namespace dazuzed {
namespace {

// Writes its name and the parameters it got, so tests can see which entry was chosen.
class NameMinifier : public Minifier {
 public:
  explicit NameMinifier(std::string name) : name_(std::move(name)) {}
  Error Minify(const M&, ByteWriter& w, ByteReader&, const Params* params) const override {
    std::string s = name_;
    if (params) {
      std::vector<std::pair<std::string, std::string>> kv(params->begin(), params->end());
      // Sorted so that the expected text does not depend on the order in which Params iterates.
      std::sort(kv.begin(), kv.end());
      for (auto& [k, v] : kv) s += " " + k + "=" + v;
    }
    return Write(w, s);
  }

 private:
  std::string name_;
};

// Copies its input and fails with a fixed error at the end.
constexpr ErrorInfo errCopyFailed{"copy failed"};
constinit const Error ErrCopyFailed{&errCopyFailed};
class FailingCopy : public Minifier {
 public:
  Error Minify(const M&, ByteWriter& w, ByteReader& r, const Params*) const override {
    uint8_t buf[3];
    for (;;) {
      auto [n, err] = r.Read(buf);
      // Written before err is looked at, so bytes that arrive together with an error still go out.
      // With "1234" and a three-byte buffer, output has already been written when the failure is
      // returned.
      if (Error e = Write(w, std::span<const uint8_t>(buf, n))) return e;
      if (err == ErrEOF) return ErrCopyFailed;
      if (err) return err;
    }
  }
};

// Patterns are tried in the order added, so late, whose "xml" matches anywhere, is reached only by
// mimetypes the anchored patterns reject. "application/xhtml+xml" matches both and selects xml.
struct Registry {
  NameMinifier css{"css"}, svg{"svg"}, json{"json"}, xml{"xml"}, late{"late"};
  M m;
  Registry() {
    m.Add("text/css", &css);
    m.Add("image/svg+xml", &svg);
    // A false Error means success, so these check that the patterns compile.
    EXPECT_FALSE(m.AddRegexp("[/+]json$", &json));
    EXPECT_FALSE(m.AddRegexp("[/+]xml$", &xml));
    EXPECT_FALSE(m.AddRegexp("xml", &late));
  }
  std::pair<std::string, Error> run(std::string_view mediatype) {
    std::vector<uint8_t> in;
    buffer::Reader r(in);
    buffer::Writer w;
    Error err = m.Minify(mediatype, w, r);
    // The string copies the bytes, which the writer local to this call holds.
    return {std::string(AsString(w.Bytes())), err};
  }
};

TEST(Registry, Dispatch) {
  Registry reg;
  struct Case {
    std::string_view mediatype, want;
  };
  const Case cases[] = {
      {"text/css", "css"},
      {"text/css; charset=utf-8", "css charset=utf-8"},
      {"application/json", "json"},
      {"application/ld+json", "json"},
      {"text/xml", "xml"},
      {"application/xhtml+xml", "xml"},
      // The exact entry wins over the pattern that also matches.
      {"image/svg+xml", "svg"},
      {"image/svg+xml;a=b", "svg a=b"},
  };
  for (const Case& c : cases) {
    auto [out, err] = reg.run(c.mediatype);
    EXPECT_FALSE(err) << c.mediatype;
    EXPECT_EQ(out, c.want) << c.mediatype;
  }
}

// An allocation that fails inside a minifier ends that minification with ErrOutOfMemory, also
// when the minifier was reached through another one (embedded content), and the registry goes
// on serving.
TEST(Registry, AllocationFailureIsAnError) {
  struct Hungry : Minifier {
    Error Minify(const M&, ByteWriter&, ByteReader&, const Params*) const override {
      throw std::bad_alloc();
    }
  } hungry;
  struct Host : Minifier {
    Error Minify(const M& m, ByteWriter& w, ByteReader& r, const Params*) const override {
      buffer::Writer inner;
      // The nested dispatch catches the exception itself, so the host sees an ordinary Error and
      // passes it on.
      if (Error err = m.Minify("text/hungry", inner, r)) return err;
      return Write(w, inner.Bytes());
    }
  } host;
  NameMinifier fine("fine");
  M m;
  m.Add("text/hungry", &hungry);
  m.Add("text/host", &host);
  m.Add("text/fine", &fine);
  EXPECT_EQ(m.Bytes("text/hungry", {'a'}).err, ErrOutOfMemory);
  EXPECT_EQ(m.Bytes("text/host", {'a'}).err, ErrOutOfMemory);
  EXPECT_EQ(ErrOutOfMemory.Message(), "out of memory");
  BytesResult ok = m.Bytes("text/fine", {'a'});
  EXPECT_FALSE(ok.err);
  EXPECT_EQ(AsString(ok.out), "fine");
}

TEST(Registry, NotExist) {
  Registry reg;
  // Lookup is case-sensitive, and "$" keeps "application/json+x" from matching the json pattern.
  for (std::string_view mt : {"text/CSS", "", "text/plain", "application/json+x"}) {
    auto [out, err] = reg.run(mt);
    EXPECT_EQ(err, ErrNotExist) << mt;
    EXPECT_EQ(out, "") << mt;
  }
  EXPECT_EQ(ErrNotExist.Message(), "minifier does not exist for mimetype");
}

TEST(Registry, BadPattern) {
  M m;
  NameMinifier n("n");
  Error err = m.AddRegexp("a(", &n);
  ASSERT_TRUE(err);
  // The message comes from RE2 at run time, so the test looks at its text; there is no fixed error
  // to compare with.
  EXPECT_NE(err.Message().find("missing )"), std::string_view::npos) << err.Message();
}

TEST(Registry, LaterEntryReplacesEarlier) {
  Registry reg;
  NameMinifier other("other");
  reg.m.Add("text/css", &other);
  EXPECT_EQ(reg.run("text/css").first, "other");
}

TEST(Registry, ConcurrentDispatch) {
  Registry reg;
  std::vector<std::thread> threads;
  // Threads only count mismatches here, and the total is checked after all have joined. Both
  // mimetypes go through the patterns, so the RE2 objects are shared by 8 × 2000 dispatches.
  std::atomic<int> bad{0};
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; i++) {
        std::vector<uint8_t> in;
        buffer::Reader r(in);
        buffer::Writer w;
        if (reg.m.Minify(i % 2 ? "text/xml" : "application/json", w, r) ||
            AsString(w.Bytes()) != (i % 2 ? "xml" : "json"))
          bad++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(Bytes, ErrorReturnsTheInputArrayUntouched) {
  M m;
  std::vector<uint8_t> in = {'a', 'b', 'c'};
  const uint8_t* data = in.data();
  BytesResult res = m.Bytes("text/css", std::move(in));
  EXPECT_EQ(res.err, ErrNotExist);
  // Moving a vector hands over its storage, so an equal pointer shows that the input came back
  // without a copy.
  EXPECT_EQ(res.out.data(), data);
  EXPECT_EQ(AsString(res.out), "abc");

  FailingCopy fc;
  m.Add("x/y", &fc);
  std::vector<uint8_t> in2 = {'1', '2', '3', '4'};
  res = m.Bytes("x/y", std::move(in2));
  EXPECT_EQ(res.err, ErrCopyFailed);
  EXPECT_EQ(AsString(res.out), "1234");
}

TEST(Bytes, Success) {
  Registry reg;
  BytesResult res = reg.m.Bytes("text/css;x=1", {'a'});
  EXPECT_FALSE(res.err);
  EXPECT_EQ(AsString(res.out), "css x=1");
}

TEST(ContentType, Normalises) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"Text/HTML; Charset=UTF-8", "text/html;charset=utf-8"},
      {"text/plain; a=\"X  Y\" ; b", "text/plain;a=\"x  y\";b"},
      // After an unmatched quote nothing more is removed.
      {"a; b=\"c d ; e", "a;b=\"c d ; e"},
      {" \t\n", ""},
      {"", ""},
      // A backslash escapes nothing: the quote after it opens a quoted part.
      {"a\\\" b\"", "a\\\" b\""},
  };
  for (const Case& c : cases) {
    // ContentType rewrites the bytes it is given, so each case needs a writable copy of its
    // literal. Quoted parts keep their spaces but are still lower-cased: "X  Y" becomes "x  y".
    std::string s(c.in);
    std::span<uint8_t> b(reinterpret_cast<uint8_t*>(s.data()), s.size());
    EXPECT_EQ(AsString(ContentType(b)), c.want) << c.in;
  }
}

}  // namespace
}  // namespace dazuzed
