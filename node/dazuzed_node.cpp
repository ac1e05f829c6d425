// The Node.js addon, on Node-API through node-addon-api, over the C interface. Handles (one per
// distinct set of options, made on first use, kept for the process) are immutable and shared by
// the main thread and the libuv pool. Built without C++ exceptions: a failed call leaves a
// pending JavaScript exception and returns an empty value.

#define NAPI_DISABLE_CPP_EXCEPTIONS
#include <emmintrin.h>
#include <napi.h>
#include <node_version.h>
#include <v8.h>
#include <sys/mman.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "capi/inplace.h"
#include "capi/scratch.h"
#include "dazuzed/dazuzed_c.h"

namespace {

using Handle = std::shared_ptr<const dazuzed_handle>;

const char* codeName(int code) {
  switch (code) {
    case DAZUZED_ERR_ARGUMENT: return "DAZUZED_ERR_ARGUMENT";
    case DAZUZED_ERR_NO_MINIFIER: return "DAZUZED_ERR_NO_MINIFIER";
    case DAZUZED_ERR_INPUT: return "DAZUZED_ERR_INPUT";
    case DAZUZED_ERR_IO: return "DAZUZED_ERR_IO";
    case DAZUZED_ERR_MEMORY: return "DAZUZED_ERR_MEMORY";
    default: return "DAZUZED_ERR";
  }
}

// An Error whose message carries the position; reason, code, offset, line and column as
// properties (the last three null when not known).
Napi::Error makeError(Napi::Env env, const dazuzed_error& e) {
  std::string message = e.message;
  if (e.offset >= 0)
    message += " at line " + std::to_string(e.line) + ", column " + std::to_string(e.column);
  Napi::Error err = Napi::Error::New(env, message);
  Napi::Object o = err.Value();
  o.Set("reason", Napi::String::New(env, e.message));
  o.Set("code", Napi::String::New(env, codeName(e.code)));
  bool placed = e.offset >= 0;
  o.Set("offset", placed ? Napi::Value(Napi::Number::New(env, static_cast<double>(e.offset))) : env.Null());
  o.Set("line", placed ? Napi::Value(Napi::Number::New(env, static_cast<double>(e.line))) : env.Null());
  o.Set("column", placed ? Napi::Value(Napi::Number::New(env, static_cast<double>(e.column))) : env.Null());
  return err;
}

Napi::Value throwType(Napi::Env env, const std::string& message) {
  Napi::TypeError::New(env, message).ThrowAsJavaScriptException();
  return Napi::Value();
}

std::mutex cacheMu;

Handle makeHandle(const std::vector<std::string>& kv, dazuzed_error& e) {
  std::vector<const char*> list;
  for (const std::string& s : kv) list.push_back(s.c_str());
  list.push_back(nullptr);
  dazuzed_handle* h = dazuzed_new(list.data(), &e);
  return h ? Handle(h, dazuzed_free) : Handle();
}

// "cssDecimals" and "css-decimals" both name the tool's --css-decimals.
std::string optionName(const std::string& key) {
  std::string s;
  for (char c : key) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      s += '-';
      s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      s += c;
    }
  }
  return s;
}

// The handle for an options object; empty with a pending exception when it is refused. The key
// "mimetype" is skipped here (minifyFile reads it).
Handle handleFor(Napi::Env env, Napi::Value options) {
  static Handle plain = [] {
    dazuzed_error e;
    return makeHandle({}, e);
  }();
  if (options.IsUndefined() || options.IsNull()) return plain;
  if (!options.IsObject()) {
    throwType(env, "options must be an object");
    return {};
  }
  Napi::Object o = options.As<Napi::Object>();
  Napi::Array keys = o.GetPropertyNames();
  std::map<std::string, std::string> sorted;
  for (uint32_t i = 0; i < keys.Length(); i++) {
    std::string key = keys.Get(i).As<Napi::String>().Utf8Value();
    if (key == "mimetype") continue;
    Napi::Value v = o.Get(key);
    if (v.IsUndefined()) continue;
    std::string value;
    if (optionName(key) == "url") {
      if (!v.IsString()) {
        throwType(env, "option url must be a string");
        return {};
      }
      value = v.As<Napi::String>().Utf8Value();
    } else if (v.IsBoolean()) {
      value = v.As<Napi::Boolean>().Value() ? "true" : "false";
    } else if (v.IsNumber()) {
      double d = v.As<Napi::Number>().DoubleValue();
      if (d != static_cast<double>(static_cast<long long>(d))) {
        throwType(env, "option " + key + " must be an integer or a boolean");
        return {};
      }
      value = std::to_string(static_cast<long long>(d));
    } else {
      throwType(env, "option " + key + " must be an integer or a boolean");
      return {};
    }
    sorted[optionName(key)] = value;
  }
  if (sorted.empty()) return plain;
  std::vector<std::string> kv;
  for (auto& [k, v] : sorted) {
    kv.push_back(k);
    kv.push_back(v);
  }
  static std::map<std::vector<std::string>, Handle> cache;
  std::lock_guard<std::mutex> lock(cacheMu);
  if (auto it = cache.find(kv); it != cache.end()) return it->second;
  dazuzed_error e;
  Handle h = makeHandle(kv, e);
  if (!h) {
    Napi::Error err = makeError(env, e);
    err.ThrowAsJavaScriptException();
    return {};
  }
  if (cache.size() >= 64) cache.clear();  // handles in use live on in their callers
  cache.emplace(kv, h);
  return h;
}

thread_local dazuzed::capi::Scratch<char16_t> utf16Scratch;
thread_local dazuzed::capi::Scratch<char> utf8Scratch;

// Strings are read and made through V8's own API where the running Node.js is the one the addon
// was built for (the V8 ABI is that of its major version; Node-API's alone is stable): V8 tells
// whether a string is one-byte, copies it out in pieces that stay in cache, and takes large
// results as external strings. Elsewhere the Node-API paths below serve. Set for each thread
// that loads the addon (the main thread, each worker), read only there.
thread_local bool v8Direct = false;

v8::Local<v8::Value> toV8(napi_value v) {
  v8::Local<v8::Value> local;
  static_assert(sizeof local == sizeof v);
  std::memcpy(static_cast<void*>(&local), &v, sizeof v);
  return local;
}

napi_value fromV8(v8::Local<v8::Value> local) {
  napi_value v;
  std::memcpy(&v, static_cast<void*>(&local), sizeof v);
  return v;
}

// Encodes UTF-16 units as UTF-8 at d, with a fast path for runs of ASCII; gives the end of the
// bytes written (at most three per unit). Lone surrogates become U+FFFD, as in
// Buffer.from(string).
char* utf16ToUtf8(const char16_t* p, const char16_t* end, char* d) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xff80));
  while (p < end) {
    // ASCII units 32 and then 16 at a time, narrowed by packing.
    while (end - p >= 32) {
      const auto* q = reinterpret_cast<const __m128i*>(p);
      __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
      __m128i c = _mm_loadu_si128(q + 2), e = _mm_loadu_si128(q + 3);
      __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e)), high);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xffff) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_packus_epi16(c, e));
      d += 32;
      p += 32;
    }
    while (end - p >= 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
      __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xffff) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
      d += 16;
      p += 16;
    }
    if (p == end) break;
    uint32_t c = *p++;
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xd800 && c <= 0xdfff) {
      if (c <= 0xdbff && p < end && *p >= 0xdc00 && *p <= 0xdfff) {
        c = 0x10000 + ((c - 0xd800) << 10) + (*p++ - 0xdc00);
      } else {
        c = 0xfffd;
      }
    }
    if (c < 0x800) {
      *d++ = static_cast<char>(0xc0 | (c >> 6));
    } else if (c < 0x10000) {
      *d++ = static_cast<char>(0xe0 | (c >> 12));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    } else {
      *d++ = static_cast<char>(0xf0 | (c >> 18));
      *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    }
    *d++ = static_cast<char>(0x80 | (c & 0x3f));
  }
  return d;
}

// Encodes Latin-1 characters as UTF-8 at d (at most two bytes each); gives the end.
char* latin1ToUtf8(const uint8_t* p, const uint8_t* end, char* d) {
  while (p < end) {
    while (end - p >= 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(a) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
      d += 16;
      p += 16;
    }
    if (p == end) break;
    uint8_t c = *p++;
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
    } else {
      *d++ = static_cast<char>(0xc0 | (c >> 6));
      *d++ = static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return d;
}

// Whether s[0, n) is ASCII, sixteen bytes at a time.
bool isAscii(const char* s, size_t n) {
  size_t i = 0;
  __m128i acc = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  if (_mm_movemask_epi8(acc) != 0) return false;
  for (; i < n; i++)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// Copies a string out of V8 as UTF-8 in pieces of this many characters, each converted while it
// is in the cache, rather than copying the whole string out first.
constexpr int kPiece = 8192;

// The characters of a flat string V8 keeps in its heap (a sequential string: not a
// concatenation, a slice or an external string), read in place rather than copied out: the copy
// is a read and a write of the string's size, about 3% of minifying this size of style sheet.
// They lie right after the string's header (map, hash, length), where an external string keeps
// its resource. oneByte: Latin-1 characters, else UTF-16. Null when the string is of another
// kind. Valid until V8 next runs, which may move or collect the string: the caller converts the
// characters before it calls V8 again.
const void* sequentialChars(v8::Local<v8::String> s, bool oneByte) {
  using I = v8::internal::Internals;
  constexpr int kRepresentationAndEncoding = 0x0f;  // sequential: 0, and 8 for one-byte
  v8::internal::Address obj = *reinterpret_cast<const v8::internal::Address*>(*s);
  if ((I::GetInstanceType(obj) & kRepresentationAndEncoding) != (oneByte ? I::kStringEncodingMask : 0))
    return nullptr;
  return reinterpret_cast<const void*>(obj - v8::internal::kHeapObjectTag + I::kStringResourceOffset);
}

// A string's UTF-8 into utf8Scratch through V8's API: a sequential string converted where it
// lies; any other copied out in pieces, a one-byte string straight to its place and widened only
// in the pieces that hold a character above U+007F.
void v8StringToUtf8(napi_value v, const char*& result, size_t& len, bool& wide) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::String> s = toV8(v).As<v8::String>();
  const int n = s->Length();
  const int opts = v8::String::NO_NULL_TERMINATION;
  wide = !s->IsOneByte();
  if (!wide) {
    char* const start = utf8Scratch.get(2 * static_cast<size_t>(n) + 1);
    char* d = start;
    if (const void* chars = sequentialChars(s, true)) {
      const auto* c = static_cast<const uint8_t*>(chars);
      result = start;
      len = static_cast<size_t>(latin1ToUtf8(c, c + n, d) - start);
      return;
    }
    uint8_t piece[kPiece];
    for (int at = 0; at < n;) {
      int k = std::min(kPiece, n - at);
      s->WriteOneByte(isolate, reinterpret_cast<uint8_t*>(d), at, k, opts);
      if (!isAscii(d, static_cast<size_t>(k))) {
        std::memcpy(piece, d, static_cast<size_t>(k));
        d = latin1ToUtf8(piece, piece + k, d);
      } else {
        d += k;
      }
      at += k;
    }
    result = start;
    len = static_cast<size_t>(d - start);
    return;
  }
  char* const start = utf8Scratch.get(3 * static_cast<size_t>(n) + 1);
  char* d = start;
  if (const void* chars = sequentialChars(s, false)) {
    const auto* w = static_cast<const char16_t*>(chars);
    result = start;
    len = static_cast<size_t>(utf16ToUtf8(w, w + n, d) - start);
    return;
  }
  char16_t piece[kPiece];
  for (int at = 0; at < n;) {
    int k = std::min(kPiece, n - at);
    s->Write(isolate, reinterpret_cast<uint16_t*>(piece), at, k, opts);
    // A surrogate pair is not split between two pieces: its first half waits for the next.
    if (at + k < n && piece[k - 1] >= 0xd800 && piece[k - 1] <= 0xdbff) k--;
    d = utf16ToUtf8(piece, piece + k, d);
    at += k;
  }
  result = start;
  len = static_cast<size_t>(d - start);
}

// Strings cross as UTF-16, which V8 copies out and in with plain memory copies, converted here
// with an ASCII fast path: V8's own UTF-8 conversions cost more than the minification of a
// style sheet. The result lies in utf8Scratch, valid until the next conversion on this thread.
// wide tells whether the string holds characters beyond Latin-1 (as far as V8 tells it).
bool stringToUtf8(Napi::Env env, napi_value v, const char*& result, size_t& len, bool& wide) {
  wide = false;
  if (v8Direct) {
    v8StringToUtf8(v, result, len, wide);
    return true;
  }
  size_t n = 0;
  if (napi_get_value_string_utf16(env, v, nullptr, 0, &n) != napi_ok) return false;
  char16_t* w = utf16Scratch.get(n + 1);
  if (napi_get_value_string_utf16(env, v, w, n + 1, &n) != napi_ok) return false;
  char* const start = utf8Scratch.get(3 * n + 1);
  result = start;
  len = static_cast<size_t>(utf16ToUtf8(w, w + n, start) - start);
  utf16Scratch.trim();
  return true;
}

// From this size on a Buffer result is written straight into the Buffer returned: below it,
// making the Buffer costs more than copying into it.
constexpr size_t kDirect = 64 * 1024;

// From this length on a string result goes to V8 as an external string over memory of ours.
// A copy this large would lie on fresh pages of V8's own, mapped for it and unmapped when it is
// collected, every call: a page fault for each 4 KiB, which costs more than the copy and the
// conversion together. Freed malloc memory is used again. V8 is told of the memory, so that
// its collector runs as often as the results' size calls for, and it gives the memory back
// when it collects the string.
constexpr size_t kExternal = 64 * 1024;

template <class Resource, class Char>
class externalText final : public Resource {
 public:
  externalText(v8::Isolate* isolate, Char* p, size_t n) : isolate_(isolate), p_(p), n_(n) {}
  const Char* data() const override { return p_; }
  size_t length() const override { return n_; }
  size_t bytes() const { return n_ * sizeof(Char); }

 private:
  void Dispose() override {
    isolate_->AdjustAmountOfExternalAllocatedMemory(-static_cast<int64_t>(bytes()));
    std::free(p_);
    delete this;
  }
  v8::Isolate* isolate_;
  Char* p_;
  size_t n_;
};

using externalLatin1 = externalText<v8::String::ExternalOneByteStringResource, char>;
using externalUtf16 = externalText<v8::String::ExternalStringResource, uint16_t>;

// A string over p[0, n) (malloc'd, in owned, taken over on success), Latin-1 or UTF-16 units.
template <class R, class Char>
Napi::Value externalString(Napi::Env env, Char* p, size_t n, std::unique_ptr<char, decltype(&std::free)>& owned) {
  if (n > static_cast<size_t>(v8::String::kMaxLength)) {
    // As buffer.toString() says it.
    char message[80];
    std::snprintf(message, sizeof message, "Cannot create a string longer than 0x%x characters",
                  static_cast<unsigned>(v8::String::kMaxLength));
    Napi::Error err = Napi::Error::New(env, message);
    err.Value().Set("code", Napi::String::New(env, "ERR_STRING_TOO_LONG"));
    err.ThrowAsJavaScriptException();
    return Napi::Value();
  }
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  auto* r = new (std::nothrow) R(isolate, p, n);
  if (!r) {
    Napi::Error::New(env, "out of memory").ThrowAsJavaScriptException();
    return Napi::Value();
  }
  owned.release();  // V8 frees it through r from here on
  v8::Local<v8::String> str;
  if constexpr (std::is_same_v<Char, char>)
    str = v8::String::NewExternalOneByte(isolate, r).ToLocalChecked();
  else
    str = v8::String::NewExternalTwoByte(isolate, r).ToLocalChecked();
  isolate->AdjustAmountOfExternalAllocatedMemory(static_cast<int64_t>(r->bytes()));
  return Napi::Value(env, fromV8(str));
}

// Makes the pages of a large block of memory about to be written there in one go, where they
// are not yet: a string result outlives the call (V8 frees it when it collects it), so the
// results of a process's first calls land on fresh pages, and taking them one fault at a time
// costs more. Memory already there (that of collected results, used again) is left alone:
// asking for it again costs a walk of its pages, about 3% of a call on a megabyte.
void prefault(void* p, size_t bytes) {
  if (bytes < (256 << 10)) return;
  const uintptr_t page = 4096;
  uintptr_t a = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t b = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  unsigned char resident[2];
  if (mincore(reinterpret_cast<void*>(b - 2 * page), 2 * page, resident) == 0 && !(resident[0] & resident[1] & 1))
    madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
}

// The minifier's UTF-8 output made into the text of a string as it is written: the bytes pass
// through a small buffer that stays in the cache and are decoded from it, a piece at a time,
// straight into the string's characters, so the UTF-8 never lies in memory whole. The
// characters are Latin-1 bytes while every one so far fits (ASCII and Latin-1 results become
// one-byte strings, with no conversion at the end), and UTF-16 from the first one that does not
// (what came before is widened then). Invalid bytes become U+FFFD as in buffer.toString():
// one for each maximal part of a sequence that could have been valid.
class textWriter final : public dazuzed::ByteWriter {
 public:
  // hint: the expected number of characters (the input's size: few results are longer);
  // wide: start in UTF-16 (the input had characters beyond Latin-1, which the result most
  // likely keeps).
  textWriter(size_t hint, bool wide) : wide_(wide), hint_(std::max<size_t>(hint, 16)) {}
  textWriter(const textWriter&) = delete;
  ~textWriter() override { std::free(p_); }

  dazuzed::WriteResult Write(std::span<const uint8_t> b) override {
    if (b.size() <= kChunk - n_) [[likely]] {
      dazuzed::CopySmall(buf_ + n_, b.data(), b.size());
      n_ += b.size();
      return {b.size(), {}};
    }
    for (size_t at = 0; at < b.size();) {
      size_t k = std::min(kChunk - n_, b.size() - at);
      std::memcpy(buf_ + n_, b.data() + at, k);
      n_ += k;
      at += k;
      if (n_ == kChunk && !flush(false)) return {0, dazuzed::ErrOutOfMemory};
    }
    return {b.size(), {}};
  }

  // Decodes what is left (an incomplete sequence at the end becomes U+FFFD) and gives the
  // memory back to the system down to the characters' size; a UTF-16 text of Latin-1
  // characters only is narrowed. False when memory ran out.
  bool finish() {
    if (!flush(true)) return false;
    if (wide_ && !beyondLatin1_) {
      auto* w = static_cast<const char16_t*>(p_);
      auto* d = static_cast<uint8_t*>(p_);
      size_t i = 0;
      for (; i + 16 <= len_; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
      }
      for (; i < len_; i++) d[i] = static_cast<uint8_t>(w[i]);
      wide_ = false;
      cap_ *= 2;
    }
    // Shrinking a heap block gives its tail back in place.
    if (cap_ - len_ > cap_ / 8 && cap_ > 4096) {
      void* q = std::realloc(p_, std::max<size_t>(len_, 1) * unit());
      if (q) {
        p_ = q;
        cap_ = std::max<size_t>(len_, 1);
      }
    }
    return true;
  }

  bool wide() const { return wide_; }
  size_t length() const { return len_; }
  const void* data() const { return p_ ? p_ : ""; }
  // The characters, malloc'd (the caller frees them); null for an empty text.
  void* release() {
    void* p = p_;
    p_ = nullptr;
    len_ = cap_ = 0;
    return p;
  }

 private:
  static constexpr size_t kChunk = 16 * 1024;

  size_t unit() const { return wide_ ? 2 : 1; }

  static void* allocate(size_t bytes) {
    void* p = std::malloc(bytes);
    if (p) prefault(p, bytes);
    return p;
  }

  // Room for n more characters.
  bool reserve(size_t n) {
    if (n <= cap_ - len_) return true;
    size_t cap = std::max({cap_ * 2, len_ + n, hint_});
    void* q = p_ ? std::realloc(p_, cap * unit()) : allocate(cap * unit());
    if (!q) return false;
    p_ = q;
    cap_ = cap;
    return true;
  }

  // From one-byte to UTF-16 characters: those written so far widened into a new block.
  bool widen() {
    size_t cap = std::max(cap_, hint_);
    auto* w = static_cast<char16_t*>(allocate(cap * 2));
    if (!w) return false;
    const auto* s = static_cast<const uint8_t*>(p_);
    size_t i = 0;
    for (; i + 16 <= len_; i += 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), _mm_unpacklo_epi8(x, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i + 8), _mm_unpackhi_epi8(x, _mm_setzero_si128()));
    }
    for (; i < len_; i++) w[i] = s[i];
    std::free(p_);
    p_ = w;
    cap_ = cap;
    wide_ = true;
    return true;
  }

  // Decodes buf_[0, n_) after the characters written; without final, an incomplete sequence at
  // the end is kept for the next piece.
  bool flush(bool final) {
    if (!reserve(n_)) return false;  // never more characters than bytes
    bool cut = false;
    size_t i = wide_ ? 0 : narrow(final, cut);
    if (i < n_ && !wide_ && !cut && !widen()) return false;
    if (wide_) i = decodeWide(i, final);
    std::memmove(buf_, buf_ + i, n_ - i);
    n_ -= i;
    return true;
  }

  // Latin-1 characters from buf_ while they last; gives where it stopped: the end, a character
  // beyond Latin-1 or an invalid byte, or (without final, and then cut is set) a sequence cut
  // by the piece's end.
  size_t narrow(bool final, bool& cut) {
    auto* d = static_cast<uint8_t*>(p_) + len_;
    size_t i = 0;
    while (i < n_) {
      if (stream_) {
        for (; i < n_ && buf_[i] < 0x80 && (reinterpret_cast<uintptr_t>(d) & 15); i++) *d++ = buf_[i];
        if ((reinterpret_cast<uintptr_t>(d) & 15) == 0) {
          for (; i + 16 <= n_; i += 16, d += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf_ + i));
            if (_mm_movemask_epi8(x) != 0) break;
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), x);
          }
        }
      }
      for (; i + 16 <= n_; i += 16, d += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf_ + i));
        if (_mm_movemask_epi8(x) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
      }
      for (; i < n_ && buf_[i] < 0x80; i++) *d++ = buf_[i];
      if (i == n_) break;
      if (buf_[i] != 0xc2 && buf_[i] != 0xc3) break;
      if (i + 1 == n_) {
        cut = !final;
        break;
      }
      if ((buf_[i + 1] & 0xc0) != 0x80) break;
      *d++ = static_cast<uint8_t>(((buf_[i] & 0x1f) << 6) | (buf_[i + 1] & 0x3f));
      i += 2;
    }
    len_ = static_cast<size_t>(d - static_cast<uint8_t*>(p_));
    if (stream_) _mm_sfence();
    return i;
  }

  // UTF-16 characters from buf_[i, n_); gives where it stopped (n_, or without final the start
  // of a sequence cut by the piece's end).
  size_t decodeWide(size_t i, bool final) {
    auto* d = static_cast<char16_t*>(p_) + len_;
    const uint8_t* s = buf_;
    const size_t n = n_;
    while (i < n) {
      if (stream_) {
        for (; i < n && s[i] < 0x80 && (reinterpret_cast<uintptr_t>(d) & 15); i++) *d++ = s[i];
        if ((reinterpret_cast<uintptr_t>(d) & 15) == 0) {
          for (; i + 16 <= n; i += 16, d += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(x) != 0) break;
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(x, _mm_setzero_si128()));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(x, _mm_setzero_si128()));
          }
        }
      }
      for (; i + 16 <= n; i += 16, d += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(x) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(x, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(x, _mm_setzero_si128()));
      }
      if (i == n) break;
      uint32_t c = s[i];
      if (c < 0x80) {
        *d++ = static_cast<char16_t>(c);
        i++;
        continue;
      }
      // The bytes that may follow each lead byte: the second's range excludes overlong forms,
      // surrogates and code points beyond U+10FFFF.
      size_t need;
      uint8_t lo = 0x80, hi = 0xbf;
      if (c >= 0xc2 && c <= 0xdf) {
        need = 1;
        c &= 0x1f;
      } else if (c >= 0xe0 && c <= 0xef) {
        need = 2;
        c &= 0x0f;
        if (c == 0) lo = 0xa0;
        if (c == 0xd) hi = 0x9f;
      } else if (c >= 0xf0 && c <= 0xf4) {
        need = 3;
        c &= 0x07;
        if (c == 0) lo = 0x90;
        if (c == 4) hi = 0x8f;
      } else {
        *d++ = u'\ufffd';
        beyondLatin1_ = true;
        i++;
        continue;
      }
      size_t j = i + 1;
      for (; j < n && j - i <= need && s[j] >= lo && s[j] <= hi; j++) {
        c = (c << 6) | (s[j] & 0x3f);
        lo = 0x80;
        hi = 0xbf;
      }
      if (j - i <= need) {
        if (j == n && !final) break;  // the rest comes with the next piece
        *d++ = u'\ufffd';
        beyondLatin1_ = true;
        i = j;
        continue;
      }
      i = j;
      if (c >= 0x100) beyondLatin1_ = true;
      if (c >= 0x10000) {
        c -= 0x10000;
        *d++ = static_cast<char16_t>(0xd800 + (c >> 10));
        *d++ = static_cast<char16_t>(0xdc00 + (c & 0x3ff));
      } else {
        *d++ = static_cast<char16_t>(c);
      }
    }
    len_ = static_cast<size_t>(d - static_cast<char16_t*>(p_));
    if (stream_) _mm_sfence();
    return i;
  }

  uint8_t buf_[kChunk];
  size_t n_ = 0;
  void* p_ = nullptr;  // the characters: Latin-1 bytes, or UTF-16 units when wide_
  size_t len_ = 0, cap_ = 0;
  bool wide_;
  bool beyondLatin1_ = false;
  size_t hint_;
  bool stream_ = hint_ >= 256 * 1024;
};

// The text a textWriter made, finished, as a string; large ones as external strings over its
// memory (no copy at all), others copied into V8's heap.
Napi::Value textString(Napi::Env env, textWriter& w) {
  if (!w.finish()) {
    Napi::Error::New(env, "out of memory").ThrowAsJavaScriptException();
    return Napi::Value();
  }
  const size_t n = w.length();
  if (v8Direct && n >= kExternal) {
    bool wide = w.wide();
    std::unique_ptr<char, decltype(&std::free)> owned(static_cast<char*>(w.release()), std::free);
    if (wide) return externalString<externalUtf16>(env, reinterpret_cast<uint16_t*>(owned.get()), n, owned);
    return externalString<externalLatin1>(env, owned.get(), n, owned);
  }
  napi_value v;
  napi_status st = w.wide() ? napi_create_string_utf16(env, static_cast<const char16_t*>(w.data()), n, &v)
                            : napi_create_string_latin1(env, static_cast<const char*>(w.data()), n, &v);
  if (st != napi_ok) return Napi::Value();
  return Napi::Value(env, v);
}

// UTF-8 bytes as a string, as buffer.toString() makes it.
Napi::Value utf8ToString(Napi::Env env, const void* s, size_t n) {
  auto w = std::make_unique<textWriter>(n, false);
  if (dazuzed::Write(*w, std::span<const uint8_t>(static_cast<const uint8_t*>(s), n))) {
    Napi::Error::New(env, "out of memory").ThrowAsJavaScriptException();
    return Napi::Value();
  }
  return textString(env, *w);
}

struct output {
  void* p = nullptr;
  size_t n = 0;
  output() = default;
  output(const output&) = delete;
  ~output() { dazuzed_buffer_free(p); }
  void* release() {
    void* q = p;
    p = nullptr;
    return q;
  }
};

// The input of a call: a string (copied out as UTF-8) or the bytes of a Buffer or Uint8Array.
struct input {
  bool text = false;
  bool wide = false;  // a string with characters beyond Latin-1
  std::string str;
  const uint8_t* data = nullptr;
  size_t len = 0;
};

bool readInput(Napi::Env env, Napi::Value v, input& in, bool copy) {
  napi_valuetype type;
  if (napi_typeof(env, v, &type) != napi_ok) return false;
  if (type == napi_string) {
    in.text = true;
    const char* p;
    if (!stringToUtf8(env, v, p, in.len, in.wide)) return false;
    in.data = reinterpret_cast<const uint8_t*>(p);
    if (copy) {
      in.str.assign(p, in.len);
      in.data = reinterpret_cast<const uint8_t*>(in.str.data());
      utf8Scratch.trim();
    }
    return true;
  }
  bool typed = false;
  napi_typedarray_type kind;
  void* data;
  if (type == napi_object && napi_is_typedarray(env, v, &typed) == napi_ok && typed &&
      napi_get_typedarray_info(env, v, &kind, &in.len, &data, nullptr, nullptr) == napi_ok &&
      kind == napi_uint8_array) {
    in.data = static_cast<const uint8_t*>(data);
    if (copy) {
      // The work runs later, on another thread: the caller may change or detach the buffer.
      in.str.assign(reinterpret_cast<const char*>(in.data), in.len);
      in.data = reinterpret_cast<const uint8_t*>(in.str.data());
    }
    return true;
  }
  throwType(env, "input must be a string, a Buffer or a Uint8Array");
  return false;
}

// A Buffer of n bytes made by minifying into a Buffer of capacity bytes (the size of the input,
// which a minified output hardly ever exceeds): that one itself when n fills it, a view of its
// first n bytes when they are at least half of it, else a copy, so a result never holds more
// than twice its size.
Napi::Value bufferPrefix(Napi::Env env, napi_value buf, const void* data, size_t n, size_t capacity) {
  if (n == capacity) return Napi::Value(env, buf);
  if (n < capacity / 2) return Napi::Buffer<char>::Copy(env, static_cast<const char*>(data), n);
  napi_value subarray, args[2], v;
  if (napi_get_named_property(env, buf, "subarray", &subarray) != napi_ok ||
      napi_create_uint32(env, 0, &args[0]) != napi_ok ||
      napi_create_double(env, static_cast<double>(n), &args[1]) != napi_ok ||
      napi_call_function(env, buf, subarray, 2, args, &v) != napi_ok)
    return Napi::Value();
  return Napi::Value(env, v);
}

// Where a large Buffer result is written: a Buffer of the input's size, made before the
// minification (on the main thread for minifyAsync).
struct bufferTarget {
  napi_value buf = nullptr;
  void* data = nullptr;
  size_t cap = 0;
  bool make(napi_env env, size_t size) {
    if (size < kDirect) return false;
    if (napi_create_buffer(env, size, &data, &buf) != napi_ok) return false;
    cap = size;
    return true;
  }
};

bool readMimetype(Napi::Env env, Napi::Value v, std::string& mimetype) {
  if (!v.IsString()) {
    throwType(env, "mimetype must be a string");
    return false;
  }
  mimetype = v.As<Napi::String>().Utf8Value();
  return true;
}

Napi::Value Minify(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string mimetype;
  if (!readMimetype(env, info[0], mimetype)) return Napi::Value();
  // The options first: their getters may run JavaScript, even a call of minify, which would
  // take over the scratch memory a string input is converted into.
  Handle h = handleFor(env, info[2]);
  if (!h) return Napi::Value();
  input in;
  if (!readInput(env, info[1], in, false)) return Napi::Value();
  dazuzed_error e;
  bufferTarget target;
  if (!in.text && target.make(env, in.len)) {
    size_t n;
    int rc = dazuzed_minify(h.get(), mimetype.c_str(), in.data, in.len, target.data, target.cap, &n, &e);
    if (rc == DAZUZED_OK) return bufferPrefix(env, target.buf, target.data, n, target.cap);
    if (rc != DAZUZED_ERR_SHORT_BUFFER) {
      makeError(env, e).ThrowAsJavaScriptException();
      return Napi::Value();
    }
  }
  if (in.text) {
    // The UTF-8 made here is minified where it lies, without the C interface's copy, and the
    // result becomes the string's characters as it is written; for an input error's position
    // the call is made again on the string as it was.
    textWriter w(in.len, in.wide);
    int rc = dazuzed::capi::MinifyInPlace(h.get(), mimetype.c_str(), const_cast<uint8_t*>(in.data), in.len, w, &e);
    output out;
    if (rc == DAZUZED_ERR_INPUT && readInput(env, info[1], in, false))
      rc = dazuzed_minify_alloc(h.get(), mimetype.c_str(), in.data, in.len, &out.p, &out.n, &e);
    utf8Scratch.trim();  // in.data may lie there
    if (rc != 0) {
      makeError(env, e).ThrowAsJavaScriptException();
      return Napi::Value();
    }
    return out.p ? utf8ToString(env, out.p, out.n) : textString(env, w);
  }
  output out;
  if (dazuzed_minify_alloc(h.get(), mimetype.c_str(), in.data, in.len, &out.p, &out.n, &e) != 0) {
    makeError(env, e).ThrowAsJavaScriptException();
    return Napi::Value();
  }
  return Napi::Buffer<char>::Copy(env, static_cast<const char*>(out.p), out.n);
}

// minifyAsync: the minification runs on the libuv thread pool; the promise settles on the main
// thread. A large Buffer result is written into a Buffer made beforehand, held by a reference.
class MinifyWorker : public Napi::AsyncWorker {
 public:
  MinifyWorker(Napi::Env env, Handle h, std::string mimetype, input in)
      : Napi::AsyncWorker(env), deferred_(Napi::Promise::Deferred::New(env)), h_(std::move(h)),
        mimetype_(std::move(mimetype)), in_(std::move(in)) {
    in_.data = reinterpret_cast<const uint8_t*>(in_.str.data());
    if (in_.text) text_ = std::make_unique<textWriter>(in_.len, in_.wide);
    if (!in_.text && target_.make(env, in_.len))
      target_ref_ = Napi::Reference<Napi::Value>::New(Napi::Value(env, target_.buf), 1);
  }
  Napi::Promise Promise() { return deferred_.Promise(); }

  void Execute() override {
    if (target_.data) {
      rc_ = dazuzed_minify(h_.get(), mimetype_.c_str(), in_.data, in_.len, target_.data, target_.cap,
                           &target_n_, &e_);
      if (rc_ != DAZUZED_ERR_SHORT_BUFFER) return;
      target_.data = nullptr;
    }
    if (text_) {
      // On a copy of the input (not in place): an input error's position is found in it.
      rc_ = dazuzed::capi::MinifyTo(h_.get(), mimetype_.c_str(), in_.data, in_.len, *text_, &e_);
      if (rc_ == DAZUZED_OK && !text_->finish()) {
        rc_ = e_.code = DAZUZED_ERR_MEMORY;
        std::snprintf(e_.message, sizeof e_.message, "out of memory");
      }
      return;
    }
    rc_ = dazuzed_minify_alloc(h_.get(), mimetype_.c_str(), in_.data, in_.len, &out_.p, &out_.n, &e_);
  }
  void OnOK() override {
    Napi::Env env = Env();
    if (rc_ != 0) {
      deferred_.Reject(makeError(env, e_).Value());
      return;
    }
    Napi::Value v = target_.data
                        ? bufferPrefix(env, target_ref_.Value(), target_.data, target_n_, target_.cap)
                        : text_ ? textString(env, *text_)
                                : Napi::Buffer<char>::Copy(env, static_cast<const char*>(out_.p), out_.n);
    if (v.IsEmpty()) {
      deferred_.Reject(env.GetAndClearPendingException().Value());
      return;
    }
    deferred_.Resolve(v);
  }

 private:
  Napi::Promise::Deferred deferred_;
  Handle h_;
  std::string mimetype_;
  input in_;
  bufferTarget target_;
  Napi::Reference<Napi::Value> target_ref_;
  size_t target_n_ = 0;
  output out_;
  std::unique_ptr<textWriter> text_;
  dazuzed_error e_{};
  int rc_ = 0;
};

Napi::Value MinifyAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string mimetype;
  if (!readMimetype(env, info[0], mimetype)) return Napi::Value();
  input in;
  if (!readInput(env, info[1], in, true)) return Napi::Value();
  Handle h = handleFor(env, info[2]);
  if (!h) return Napi::Value();
  auto* w = new MinifyWorker(env, std::move(h), std::move(mimetype), std::move(in));
  Napi::Promise p = w->Promise();
  w->Queue();
  return p;
}

// minifyFile(path, out?, options?): the mimetype from the extension unless options.mimetype
// names one. Without out the result is a Buffer; with out it is written there and the result is
// undefined.
Napi::Value MinifyFile(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsString()) return throwType(env, "path must be a string");
  std::string src = info[0].As<Napi::String>().Utf8Value();
  bool toFile = !info[1].IsUndefined() && !info[1].IsNull();
  if (toFile && !info[1].IsString()) return throwType(env, "out must be a string");
  Handle h = handleFor(env, info[2]);
  if (!h) return Napi::Value();
  std::string mimetype;
  if (info[2].IsObject() && info[2].As<Napi::Object>().Has("mimetype")) {
    Napi::Value mt = info[2].As<Napi::Object>().Get("mimetype");
    if (!mt.IsUndefined() && !readMimetype(env, mt, mimetype)) return Napi::Value();
  }
  if (mimetype.empty()) {
    const char* mt = dazuzed_mimetype_of_path(src.c_str());
    if (!mt) {
      dazuzed_error e{};
      e.code = DAZUZED_ERR_NO_MINIFIER;
      e.offset = -1;
      std::snprintf(e.message, sizeof e.message, "cannot infer mimetype from extension in %s",
                    src.c_str());
      makeError(env, e).ThrowAsJavaScriptException();
      return Napi::Value();
    }
    mimetype = mt;
  }
  dazuzed_error e;
  if (toFile) {
    std::string dst = info[1].As<Napi::String>().Utf8Value();
    if (dazuzed_minify_file(h.get(), mimetype.c_str(), src.c_str(), dst.c_str(), &e) != 0) {
      makeError(env, e).ThrowAsJavaScriptException();
      return Napi::Value();
    }
    return env.Undefined();
  }
  // Read whole and minified in memory, so the result is one Buffer.
  FILE* f = std::fopen(src.c_str(), "rb");
  if (!f) {
    int errnum = errno;
    Napi::Error err = Napi::Error::New(env, "cannot open " + src + ": " + std::strerror(errnum));
    err.Value().Set("code", Napi::String::New(env, "DAZUZED_ERR_IO"));
    err.ThrowAsJavaScriptException();
    return Napi::Value();
  }
  std::string data;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
  bool readErr = std::ferror(f);
  std::fclose(f);
  if (readErr) {
    Napi::Error::New(env, "cannot read " + src).ThrowAsJavaScriptException();
    return Napi::Value();
  }
  output out;
  if (dazuzed_minify_alloc(h.get(), mimetype.c_str(), data.data(), data.size(), &out.p, &out.n, &e) != 0) {
    makeError(env, e).ThrowAsJavaScriptException();
    return Napi::Value();
  }
  return Napi::Buffer<char>::Copy(env, static_cast<const char*>(out.p), out.n);
}

// For the overhead benchmark (bench/bindings): _nativeLoop(mimetype, buffer, calls) times the C
// call itself in this process and gives the process CPU seconds per call.
Napi::Value NativeLoop(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string mimetype;
  if (!readMimetype(env, info[0], mimetype)) return Napi::Value();
  input in;
  if (!readInput(env, info[1], in, true)) return Napi::Value();
  int calls = info[2].As<Napi::Number>().Int32Value();
  Handle h = handleFor(env, env.Undefined());
  timespec a, b;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  for (int i = 0; i < calls; i++) {
    output out;
    if (dazuzed_minify_alloc(h.get(), mimetype.c_str(), in.data, in.len, &out.p, &out.n, nullptr))
      break;
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  double t = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
  return Napi::Number::New(env, t / calls);
}

// For the tests: _decodeUtf8(buffer, piece, wide) makes a string of the bytes through a
// textWriter, written piece bytes at a time, starting in UTF-16 when wide is true.
Napi::Value DecodeUtf8(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  input in;
  if (!readInput(env, info[0], in, true)) return Napi::Value();
  size_t piece = std::max<int64_t>(info[1].As<Napi::Number>().Int64Value(), 1);
  textWriter w(in.len, info[2].ToBoolean().Value());
  for (size_t at = 0; at < in.len; at += piece) {
    if (dazuzed::Write(w, std::span<const uint8_t>(in.data + at, std::min(piece, in.len - at)))) {
      Napi::Error::New(env, "out of memory").ThrowAsJavaScriptException();
      return Napi::Value();
    }
  }
  return textString(env, w);
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  const napi_node_version* running;
  v8Direct = napi_get_node_version(env, &running) == napi_ok && running->major == NODE_MAJOR_VERSION &&
             !std::getenv("DAZUZED_NODE_API_ONLY");
  exports.Set("_nativeLoop", Napi::Function::New(env, NativeLoop, "_nativeLoop"));
  exports.Set("_decodeUtf8", Napi::Function::New(env, DecodeUtf8, "_decodeUtf8"));
  exports.Set("minify", Napi::Function::New(env, Minify, "minify"));
  exports.Set("minifyAsync", Napi::Function::New(env, MinifyAsync, "minifyAsync"));
  exports.Set("minifyFile", Napi::Function::New(env, MinifyFile, "minifyFile"));
  exports.Set("version", Napi::String::New(env, dazuzed_version()));
  return exports;
}

}  // namespace

NODE_API_MODULE(dazuzed, Init)
