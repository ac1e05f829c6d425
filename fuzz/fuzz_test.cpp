// The smoke run of every fuzz target: its seed files, every prefix of the small ones (end of input
// in the middle of each construct), and a few thousand deterministic mutations. It catches what
// a short fuzzing session would, on every test run and under the sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz.h"

namespace dazuzed::fuzz {
namespace {

struct TargetFn {
  const char* name;
  int (*fn)(const uint8_t*, size_t);
};

constexpr TargetFn targets[] = {
#include "fuzz_targets.inc"
};

using Bytes = std::vector<uint8_t>;

// The seeds of a target, and the inputs kept under fuzz/regressions/<name>/ from earlier
// findings (scripts/fuzz puts every crash there), which so run on every test run.
std::vector<Bytes> loadSeeds(const std::string& name) {
  std::vector<Bytes> seeds;
  std::vector<std::filesystem::path> files;
  for (const char* kind : {"fuzz/seeds", "fuzz/regressions"}) {
    const std::filesystem::path dir = std::filesystem::path(DAZUZED_SOURCE_DIR) / kind / name;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

// splitmix64: a fixed sequence, so a failure reproduces on every run.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n ? next() % n : 0; }
};

// Bytes that change how the lexers of every language branch.
constexpr char interestingBytes[] =
    "\\\"'`(){}[]<>;:,.@#$%^&*+-=/!?|~ \t\n\r\f\v\0\x80\xbf\xc3\xe2\xf0\xffuU0eE9xX";
constexpr std::string_view interesting(interestingBytes, sizeof(interestingBytes) - 1);

Bytes mutate(Rng& rng, const std::vector<Bytes>& seeds) {
  Bytes b = seeds[rng.below(seeds.size())];
  const size_t steps = 1 + rng.below(4);
  for (size_t k = 0; k < steps; k++) {
    const size_t at = rng.below(b.size() + 1);
    switch (rng.below(7)) {
      case 0:  // flip a bit
        if (!b.empty()) b[rng.below(b.size())] ^= uint8_t(1u << rng.below(8));
        break;
      case 1:  // overwrite with an interesting byte
        if (!b.empty()) b[rng.below(b.size())] = uint8_t(interesting[rng.below(interesting.size())]);
        break;
      case 2:  // insert an interesting byte
        b.insert(b.begin() + at, uint8_t(interesting[rng.below(interesting.size())]));
        break;
      case 3: {  // delete a range
        const size_t n = std::min(b.size() - std::min(at, b.size()), 1 + rng.below(16));
        b.erase(b.begin() + at, b.begin() + at + n);
        break;
      }
      case 4: {  // duplicate a range
        const size_t n = std::min(b.size() - at, 1 + rng.below(32));
        Bytes piece(b.begin() + at, b.begin() + at + n);
        b.insert(b.begin() + rng.below(b.size() + 1), piece.begin(), piece.end());
        break;
      }
      case 5:  // cut the end off
        b.resize(at);
        break;
      default: {  // splice in a piece of another seed
        const Bytes& o = seeds[rng.below(seeds.size())];
        const size_t from = rng.below(o.size() + 1), n = std::min(o.size() - from, 1 + rng.below(64));
        b.insert(b.begin() + at, o.begin() + from, o.begin() + from + n);
        break;
      }
    }
  }
  return b;
}

// When a check aborts, print the input that did it, so it can become a seed or a unit test.
const Bytes* current = nullptr;
const char* currentName = "";

extern "C" void dumpInput(int) {
  if (current) {
    static const char hex[] = "0123456789abcdef";
    const char* msg = "fuzz smoke: failing input of target ";
    (void)!write(2, msg, std::strlen(msg));
    (void)!write(2, currentName, std::strlen(currentName));
    (void)!write(2, " (hex): ", 8);
    for (uint8_t c : *current) {
      char h[2] = {hex[c >> 4], hex[c & 15]};
      (void)!write(2, h, 2);
    }
    (void)!write(2, "\n", 1);
  }
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

void run(const TargetFn& t, const Bytes& in) {
  current = &in;
  // An exactly sized heap copy, so the sanitizers see any read past the end.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[in.size()]);
  if (!in.empty()) std::memcpy(copy.get(), in.data(), in.size());
  t.fn(copy.get(), in.size());
  current = nullptr;
}

// One test per target (FuzzSmoke/FuzzTarget.SeedsAndMutations/<name>), so a run can pick
// targets with --gtest_filter.
class FuzzTarget : public ::testing::TestWithParam<TargetFn> {};

// Targets of the whole registry whose idempotence check has open findings (output that does
// not minify to itself), kept under fuzz/regressions/<name>/. They stay built for scripts/fuzz;
// the smoke run skips them, saying so, until the minifier is fixed and the name comes off this
// list. None is open now.
constexpr std::array<std::string_view, 0> openFindings{};

TEST_P(FuzzTarget, SeedsAndMutations) {
  const TargetFn& t = GetParam();
  for (std::string_view f : openFindings)
    if (f == t.name) GTEST_SKIP() << "open idempotence finding, see fuzz/regressions/" << f;
  auto old = std::signal(SIGABRT, dumpInput);
  currentName = t.name;
  std::vector<Bytes> seeds = loadSeeds(t.name);
  EXPECT_FALSE(seeds.empty()) << "no seeds in fuzz/seeds/" << t.name;
  seeds.push_back({});
  size_t runs = 0;
  for (const Bytes& s : seeds) {
    run(t, s);
    runs++;
    if (s.size() <= 512) {
      for (size_t n = 0; n < s.size(); n++, runs++) run(t, Bytes(s.begin(), s.begin() + n));
    }
  }
  Rng rng{0};
  for (const char* p = t.name; *p; p++) rng.s = (rng.s ^ uint8_t(*p)) * 0x100000001B3ull;
  for (int i = 0; i < 3000; i++, runs++) run(t, mutate(rng, seeds));
  EXPECT_GT(runs, 3000u);
  std::signal(SIGABRT, old);
}

INSTANTIATE_TEST_SUITE_P(FuzzSmoke, FuzzTarget, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<TargetFn>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace dazuzed::fuzz
