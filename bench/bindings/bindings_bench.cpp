// Times one minification of a file's content through the C++ registry (M::Bytes on a copy, as a
// C++ caller with a const input does) and through the C interface (dazuzed_minify_alloc), the
// call every binding makes. Prints one line per measurement: "name seconds_per_call".
//
//     bindings_bench MIMETYPE FILE CALLS ROUNDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <algorithm>

#include "dazuzed/dazuzed_c.h"
#include "languages/languages.h"

namespace {

template <class F>
double perCall(int calls, int rounds, F f) {
  std::vector<double> t;
  for (int r = 0; r < rounds; r++) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; i++) f();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    t.push_back(d.count() / calls);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];  // the median round
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MIMETYPE FILE CALLS ROUNDS\n", argv[0]);
    return 2;
  }
  const char* mimetype = argv[1];
  std::ifstream f(argv[2], std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const int calls = std::atoi(argv[3]), rounds = std::atoi(argv[4]);

  dazuzed::languages::Registry r;
  if (dazuzed::Error err = dazuzed::languages::Register(r, {})) return 1;
  size_t sink = 0;
  double cpp = perCall(calls, rounds, [&] {
    std::vector<uint8_t> v(data.begin(), data.end());
    dazuzed::BytesResult res = r.m.Bytes(mimetype, std::move(v));
    if (res.err) std::abort();
    sink += res.out.size();
  });

  dazuzed_handle* h = dazuzed_new(nullptr, nullptr);
  double c = perCall(calls, rounds, [&] {
    void* out;
    size_t n;
    if (dazuzed_minify_alloc(h, mimetype, data.data(), data.size(), &out, &n, nullptr)) std::abort();
    sink += n;
    dazuzed_buffer_free(out);
  });
  dazuzed_free(h);
  std::printf("c++ %.9g\nc %.9g\n", cpp, c);
  return sink == 0 ? 1 : 0;
}
