// The speed peer for the JSON minifier: simdjson parses the whole document into its DOM and
// writes it back minified. Reads the file named on the command line (or standard input) and
// writes to standard output. Built only for benchmarks; the tool never links simdjson.
#include <simdjson.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  simdjson::padded_string json;
  if (argc > 1) {
    if (auto err = simdjson::padded_string::load(argv[1]).get(json)) {
      std::fprintf(stderr, "%s: %s\n", argv[1], simdjson::error_message(err));
      return 1;
    }
  } else {
    std::string in(std::istreambuf_iterator<char>(std::cin), {});
    json = simdjson::padded_string(in);
  }
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto err = parser.parse(json).get(doc)) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(err));
    return 1;
  }
  const std::string out = simdjson::minify(doc);
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
