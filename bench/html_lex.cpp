// Lexes one HTML file in memory and prints its token count: a fixed amount of work for
// instruction counts, e.g.
//   valgrind --tool=callgrind build/bench/html_lex [--queue] /work/corpus/html/<largest page>
// With --queue the tokens go through the token queue, with their names looked up in the keyword
// table as the minifier's queue does.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "buffer/reader.h"
#include "parse/html/lexer.h"
#include "tokenqueue.h"

namespace {

using namespace dazuzed;

struct QueuedToken {
  parse::html::TokenType TokenType = parse::html::TokenType::Error;
  std::span<uint8_t> Data, Text, AttrVal;
  parse::html::Hash Hash{};
  void Complete() {
    using TT = parse::html::TokenType;
    Hash = TokenType == TT::StartTag || TokenType == TT::EndTag || TokenType == TT::Attribute
               ? parse::html::ToHash(Text)
               : parse::html::Hash{};
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool queue = argc == 3 && std::strcmp(argv[1], "--queue") == 0;
  if (argc != 2 && !queue) {
    std::fprintf(stderr, "usage: html_lex [--queue] FILE\n");
    return 2;
  }
  std::ifstream f(argv[argc - 1], std::ios::binary | std::ios::ate);
  // Not zeroed first: the count is then the lexer's, and little else.
  const size_t size = static_cast<size_t>(f.tellg());
  std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(in.get()), static_cast<std::streamsize>(size));
  buffer::Reader r({in.get(), size});
  parse::html::Lexer l = parse::html::NewLexer(r);
  size_t tokens = 0;
  if (queue) {
    TokenQueue<parse::html::Lexer, QueuedToken> q(l);
    while (q.Shift().TokenType != parse::html::TokenType::Error) tokens++;
  } else {
    while (l.Next().tt != parse::html::TokenType::Error) tokens++;
  }
  std::printf("%zu tokens, %s\n", tokens, std::string(l.Err().Message()).c_str());
  return l.Err() == ErrEOF ? 0 : 1;
}
