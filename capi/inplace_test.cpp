/*
 * Runs the in-place calls on small inputs and compares them with what dazuzed_minify_alloc gives
 * for the same text. The table test makes the copying call first, then hands the in-place call a
 * buffer of its own and checks status, message and result against the first. The writer test
 * collects the output in a string, once without a limit and once with too little room.
 */
#include "capi/inplace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace dazuzed::capi {
namespace {

// Frees the library handle on every way out of a test, including the early return of a failed
// ASSERT.
struct handle {
  dazuzed_handle* h = dazuzed_new(nullptr, nullptr);
  ~handle() { dazuzed_free(h); }
};

// In place, on a buffer of the caller's: the same result and status as the copying call, an
// input error without a position, the argument checks of the C interface.
TEST(MinifyAllocInPlace, AsTheCopyingCall) {
  handle h;
  struct tc {
    const char* mimetype;
    std::string in;
    int code;
  };
  // The explicit length 20 keeps the NUL byte inside the XML text; built from the bare literal,
  // the string would end after "xx".
  const tc cases[] = {
      {"text/css", "a { color : #FF0000 ; margin : 0px 0px }", DAZUZED_OK},
      {"text/html", "<P CLASS=\"x\" >  Text  </P>", DAZUZED_OK},
      {"application/json", "{ \"a\" : [ 1 , 2 ] , \"\xc3\xa9\" : \"\xe2\x82\xac\" }", DAZUZED_OK},
      {"image/svg+xml", "<svg> <path d=\"M 1.50 2.00 L 3 4\"/> </svg>", DAZUZED_OK},
      {"text/css", "", DAZUZED_OK},
      {"application/json", "[1,\n,2]", DAZUZED_ERR_INPUT},
      {"text/xml", std::string("<a>\n<b>xx\0yy</b></a>", 20), DAZUZED_ERR_INPUT},
      {"text/unknown", "x", DAZUZED_ERR_NO_MINIFIER},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(std::string(c.mimetype) + " " + c.in);
    void* want = nullptr;
    size_t wantLen = 0;
    dazuzed_error we;
    ASSERT_EQ(dazuzed_minify_alloc(h.h, c.mimetype, c.in.data(), c.in.size(), &want, &wantLen, &we), c.code);
    // A separate copy, since the call changes its input while c.in is const and still needed for
    // the trace.
    std::vector<char> buf(c.in.begin(), c.in.end());
    void* out = nullptr;
    size_t n = 0;
    dazuzed_error e;
    EXPECT_EQ(MinifyAllocInPlace(h.h, c.mimetype, buf.data(), buf.size(), &out, &n, &e), c.code);
    EXPECT_EQ(e.code, c.code);
    EXPECT_STREQ(e.message, we.message);
    if (c.code == DAZUZED_OK) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(std::string(static_cast<char*>(out), n), std::string(static_cast<char*>(want), wantLen));
      // The terminator lies beyond the counted length, so even an empty result has one readable
      // byte.
      EXPECT_EQ(static_cast<char*>(out)[n], '\0');
    } else {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(e.offset, -1);
      EXPECT_EQ(e.line, 0);
    }
    dazuzed_buffer_free(out);
    dazuzed_buffer_free(want);
  }
  char b[] = "a{}";
  void* out;
  size_t n;
  dazuzed_error e;
  EXPECT_EQ(MinifyAllocInPlace(nullptr, "text/css", b, 3, &out, &n, &e), DAZUZED_ERR_ARGUMENT);
  EXPECT_EQ(MinifyAllocInPlace(h.h, nullptr, b, 3, &out, &n, &e), DAZUZED_ERR_ARGUMENT);
  // A null input is refused only with a nonzero length; with length 0, below, it counts as empty
  // text.
  EXPECT_EQ(MinifyAllocInPlace(h.h, "text/css", nullptr, 3, &out, &n, &e), DAZUZED_ERR_ARGUMENT);
  EXPECT_EQ(MinifyAllocInPlace(h.h, "text/css", b, 3, nullptr, &n, &e), DAZUZED_ERR_ARGUMENT);
  EXPECT_EQ(MinifyAllocInPlace(h.h, "text/css", nullptr, 0, &out, &n, nullptr), DAZUZED_OK);
  EXPECT_EQ(n, 0u);
  dazuzed_buffer_free(out);
}

// A writer of the caller's gets the result; one that runs out of memory fails the call as out
// of memory, not as bad input.
TEST(MinifyInPlace, IntoTheCallersWriter) {
  handle h;
  struct collect : ByteWriter {
    std::string s;
    size_t room = std::string::npos;
    WriteResult Write(std::span<const uint8_t> b) override {
      // The subtraction cannot wrap: s grows only by what fits, so its size stays within room.
      if (b.size() > room - s.size()) return {0, ErrOutOfMemory};
      s.append(reinterpret_cast<const char*>(b.data()), b.size());
      return {b.size(), {}};
    }
  };
  // Assigned afresh before the second call, because the first may have rewritten its bytes.
  std::string in = "a { color : #FF0000 }";
  collect w;
  dazuzed_error e;
  ASSERT_EQ(MinifyInPlace(h.h, "text/css", in.data(), in.size(), w, &e), DAZUZED_OK);
  EXPECT_EQ(w.s, "a{color:red}");
  in = "a { color : #FF0000 }";
  collect shortOfMemory;
  // The result has 12 bytes, so a limit of 4 is exceeded however the output is split into writes.
  shortOfMemory.room = 4;
  EXPECT_EQ(MinifyInPlace(h.h, "text/css", in.data(), in.size(), shortOfMemory, &e), DAZUZED_ERR_MEMORY);
  EXPECT_EQ(e.code, DAZUZED_ERR_MEMORY);
}

}  // namespace
}  // namespace dazuzed::capi
