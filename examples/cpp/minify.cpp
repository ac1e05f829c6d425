// Minifies standard input by the mimetype given as the argument, in memory through the registry
// of every language, and reports an error with its message.
//
//     echo 'a { color : #ff0000 }' | ./minify text/css
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "dazuzed.h"
#include "languages/languages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MIMETYPE < input\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> in;
  uint8_t buf[65536];
  for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;) in.insert(in.end(), buf, buf + n);

  dazuzed::languages::Options options;
  options.cssDecimals = 2;
  dazuzed::languages::Registry registry;
  if (dazuzed::Error err = dazuzed::languages::Register(registry, options)) {
    std::fprintf(stderr, "%s\n", err.String().c_str());
    return 1;
  }
  auto [out, err] = registry.m.Bytes(argv[1], std::move(in));
  if (err) {
    std::fprintf(stderr, "cannot minify: %s\n", err.String().c_str());
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
