// Lexes one HTML file in memory and prints its token count: a fixed amount of work for
// instruction counts, e.g.
//   valgrind --tool=callgrind build/bench/html_lex /work/corpus/html/<largest page>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "parse/html/lexer.h"

int main(int argc, char** argv) {
  using namespace dazuzed;
  if (argc != 2) {
    std::fprintf(stderr, "usage: html_lex FILE\n");
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary | std::ios::ate);
  std::vector<uint8_t> in(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size()));
  buffer::Reader r(in);
  parse::html::Lexer l = parse::html::NewLexer(r);
  size_t tokens = 0;
  while (l.Next().tt != parse::html::TokenType::Error) tokens++;
  std::printf("%zu tokens, %s\n", tokens, std::string(l.Err().Message()).c_str());
  return l.Err() == ErrEOF ? 0 : 1;
}
