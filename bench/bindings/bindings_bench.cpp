// Times one minification of a file's content through the C++ registry (M::Bytes on a copy, as a
// C++ caller with a const input does) and through the C interface (dazuzed_minify_alloc), the
// call every binding makes, in process CPU time. Prints one line per measurement:
// "name seconds_per_call", the median of ROUNDS rounds of CALLS calls.
//
//     bindings_bench MIMETYPE FILE CALLS ROUNDS
#include <time.h>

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

double cpuTime() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F>
double perCall(int calls, int rounds, F f) {
  std::vector<double> t;
  for (int i = 0; i < calls; i++) f();  // warm-up: caches, the allocator's thresholds
  for (int r = 0; r < rounds; r++) {
    double start = cpuTime();
    for (int i = 0; i < calls; i++) f();
    t.push_back((cpuTime() - start) / calls);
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
