#pragma once
// The registry M maps mimetypes to minifiers and hands a stream to the right one. Minifiers get
// the registry back, so embedded content (a style sheet in HTML, a data URI's payload) is
// dispatched again through the same registry.
//
// A registry is filled with Add and AddRegexp and its URL set before the first dispatch; after
// that it is only read, by any number of concurrent tasks.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error.h"
#include "io.h"
#include "params.h"

namespace re2 {
class RE2;
}

namespace dazuzed {

inline constexpr std::string_view Version = "2.1.0-dev";

class M;

class Minifier {
 public:
  virtual ~Minifier() = default;
  // params is null when the mediatype had no parameters. One object serves concurrent calls, so
  // implementations keep their per-call state inside the call.
  virtual Error Minify(const M& m, ByteWriter& w, ByteReader& r, const Params* params) const = 0;
};

inline constexpr ErrorInfo errNotExist{"minifier does not exist for mimetype"};
inline constinit const Error ErrNotExist{&errNotExist};

// The parts of a parsed base URL that minifiers may read.
struct ParsedURL {
  std::string Scheme;
  std::string Host;
  std::string Port;
  std::string Path;
  std::string Query;
  std::string Fragment;
};

struct BytesResult {
  std::vector<uint8_t> out;
  Error err;
};

class M {
 public:
  M();
  ~M();
  M(const M&) = delete;
  M& operator=(const M&) = delete;

  void Add(std::string mimetype, const Minifier* minifier);
  // Returns an error (with RE2's message) when the pattern does not compile.
  Error AddRegexp(std::string_view pattern, const Minifier* minifier);

  Error Minify(std::string_view mediatype, ByteWriter& w, ByteReader& r) const;
  Error MinifyMimetype(std::span<const uint8_t> mimetype, ByteWriter& w, ByteReader& r,
                       const Params* params) const;

  // Whether a minifier is registered for the mediatype's mimetype.
  bool Has(std::string_view mediatype) const;

  // Minifies v in memory. The lexer works on v's bytes in place, so v may be changed. On error
  // the result holds v itself (its storage, unchanged by the writer) and the error.
  BytesResult Bytes(std::string_view mediatype, std::vector<uint8_t> v) const;

  // The base URL of the document being minified, read by minifiers that shorten URLs.
  std::optional<ParsedURL> URL;

 private:
  // A mimetype pattern and the minifier it selects; tried in the order added.
  struct Pattern {
    std::unique_ptr<re2::RE2> re;  // complete only in dazuzed.cpp, where entries are made and freed
    const Minifier* minifier;
  };

  const Minifier* find(std::span<const uint8_t> mimetype) const;

  std::unordered_map<std::string, const Minifier*, StringHash, std::equal_to<>> literal_;
  std::vector<Pattern> pattern_;
};

}  // namespace dazuzed
