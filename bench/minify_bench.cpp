// Every language minifier in memory, through M::Bytes, in bytes of input per second.
//
// The input is real documents when DAZUZED_CORPUS names a corpus folder (LANG/ subfolders, as
// scripts/bench fetches it): the language's files concatenated up to 16 MB (JSON files as the
// elements of one array, so the whole input stays one valid document). Without it, a synthetic
// document of typical constructs repeated to 4 MB stands in, so the benchmarks run anywhere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "css/css.h"
#include "dazuzed.h"
#include "js/js.h"
#include "json/json.h"
#include "xml/xml.h"

namespace dazuzed {
namespace {

constexpr size_t corpusCap = 16 << 20;
constexpr size_t syntheticSize = 4 << 20;

struct Input {
  std::vector<uint8_t> bytes;
  std::string label;
};

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The corpus files of one language in name order, concatenated until the cap.
bool corpusInput(const std::string& lang, Input& in) {
  const char* dir = std::getenv("DAZUZED_CORPUS");
  if (dir == nullptr || *dir == 0) return false;
  std::filesystem::path root = std::filesystem::path(dir) / lang;
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return false;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(root, ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  const bool json = lang == "json";
  if (json) in.bytes.push_back('[');
  size_t n = 0;
  for (const auto& p : files) {
    std::vector<uint8_t> b = readFile(p);
    if (in.bytes.size() + b.size() > corpusCap) continue;
    if (json && n > 0) in.bytes.push_back(',');
    in.bytes.insert(in.bytes.end(), b.begin(), b.end());
    in.bytes.push_back('\n');
    n++;
  }
  if (json) in.bytes.push_back(']');
  if (n == 0) return false;
  in.label = "corpus " + std::to_string(n) + " files";
  return true;
}

// One unit of each language's synthetic document: the constructs its minifier spends its time
// on (whitespace, comments, numbers, strings, nesting).
std::string_view syntheticUnit(const std::string& lang) {
  if (lang == "json") {
    return "  {\n    \"id\": 12345, \"name\": \"caf\\u00e9 \\\"quoted\\\"\",\n"
           "    \"tags\": [ \"a\", \"b\", \"c\" ], \"ratio\": 0.500, \"ok\": true,\n"
           "    \"nested\": { \"x\": -1.5e3, \"y\": null, \"list\": [ 1, 2, 3, 4 ] }\n  },\n";
  }
  if (lang == "js") {
    return "// a line comment\nfunction add(a, b) {\n  /* block comment */\n"
           "  var total = a + +b;\n  if (total > 10) {\n    return total - -1;\n  }\n"
           "  const re = /ab+c/gi, s = \"string \" + 'other';\n"
           "  return re.test(s) ? total : `t${total}x`;\n}\n";
  }
  if (lang == "xml") {
    return "  <!-- comment -->\n  <item id=\"42\"  kind = 'thing' >\n"
           "    <name>  Some   text &amp; more  </name>\n    <empty></empty>\n"
           "    <data><![CDATA[x < y]]></data>\n  </item>\n";
  }
  // css
  return "/* comment */\n.button:hover > span,\n.nav  a[href^=\"http\"] {\n"
         "  color: #ffffff;\n  margin: 0px 0.50em 10.0px 0;\n  background: url(\"a.png\") no-repeat;\n"
         "  font-weight: bold;\n}\n@media (min-width: 768px) {\n  .x { padding: 0 ; }\n}\n";
}

Input syntheticInput(const std::string& lang) {
  Input in;
  std::string_view unit = syntheticUnit(lang);
  const bool json = lang == "json";
  if (json) in.bytes.push_back('[');
  while (in.bytes.size() < syntheticSize) in.bytes.insert(in.bytes.end(), unit.begin(), unit.end());
  if (json) {
    // The last unit ends in ",\n"; a closing element keeps the array valid.
    std::string_view last = "  {}\n]";
    in.bytes.insert(in.bytes.end(), last.begin(), last.end());
  }
  in.label = "synthetic";
  return in;
}

const Input& input(const std::string& lang) {
  static std::vector<std::pair<std::string, Input>> cache;
  for (const auto& [l, in] : cache) {
    if (l == lang) return in;
  }
  Input in;
  if (!corpusInput(lang, in)) in = syntheticInput(lang);
  cache.emplace_back(lang, std::move(in));
  return cache.back().second;
}

void runBytes(benchmark::State& state, const Minifier& minifier, const char* mimetype,
              const std::string& lang) {
  M m;
  m.Add(mimetype, &minifier);
  const Input& in = input(lang);
  size_t outSize = 0;
  for (auto _ : state) {
    BytesResult res = m.Bytes(mimetype, in.bytes);
    if (res.err) {
      state.SkipWithError(std::string(res.err.Message()).c_str());
      return;
    }
    outSize = res.out.size();
    benchmark::DoNotOptimize(res.out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.bytes.size()));
  state.SetLabel(in.label + ", " + std::to_string(in.bytes.size() / 1000) + " kB, out/in " +
                 std::to_string(static_cast<double>(outSize) / static_cast<double>(in.bytes.size()))
                     .substr(0, 5));
}

void BM_MinifyJSON(benchmark::State& state) {
  json::Minifier minifier;
  runBytes(state, minifier, "application/json", "json");
}
BENCHMARK(BM_MinifyJSON)->Unit(benchmark::kMillisecond);

void BM_MinifyJS(benchmark::State& state) {
  js::Minifier minifier;
  runBytes(state, minifier, "text/javascript", "js");
}
BENCHMARK(BM_MinifyJS)->Unit(benchmark::kMillisecond);

void BM_MinifyXML(benchmark::State& state) {
  xml::Minifier minifier;
  runBytes(state, minifier, "text/xml", "xml");
}
BENCHMARK(BM_MinifyXML)->Unit(benchmark::kMillisecond);

void BM_MinifyCSS(benchmark::State& state) {
  css::Minifier minifier;
  runBytes(state, minifier, "text/css", "css");
}
BENCHMARK(BM_MinifyCSS)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dazuzed
