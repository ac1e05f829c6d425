#include "svg/pathdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace dazuzed::svg {
namespace {

std::string shorten(std::string in, int decimals = -1) {
  Minifier o;
  o.Decimals = decimals;
  PathData p(o);
  std::vector<uint8_t> b(in.begin(), in.end());
  const std::span<uint8_t> got = p.ShortenPathData(b);
  EXPECT_EQ(got.data(), b.data());
  return std::string(AsString(got));
}

TEST(PathData, Cases) {
  const struct {
    const char *in, *want;
  } cases[] = {
      {"M10 10L20 20", "M10 10 20 20"},
      {"M 10,10 L 20,20 L 30,30 Z", "M10 10 20 20 30 30z"},
      {"M0 0L10 0L10 10L0 10z", "M0 0H10V10H0z"},
      {"M1.5 2.5L3.5 4.5", "M1.5 2.5l2 2"},
      {"M10 10Q11 12 13 14", "M10 10q1 2 3 4"},
      {"M10 10C11 12 13 14 15 16", "M10 10c1 2 3 4 5 6"},
      {"M100 100L200 200", "M1e2 1e2 2e2 2e2"},
      {"m1.5.5l.5.5", "m1.5.5.5.5"},
      {"M0,0 L0.5,0.5 L1.5,0.5", "M0 0 .5.5h1"},
      {"M0.00001 0", "M1e-5.0"},
      {"M1 1 L 1 1", "M1 1V1"},
      {"M.5.5.5.5", "M.5.5v0"},
      {"M0 0A10 10 0 0 1 20 20", "M0 0A10 10 0 0 1 20 20"},
      {"M0 0L1 1L2 2", "M0 0 1 1 2 2"},
      {"M0 0 L 1 1 M 2 2", "M0 0 1 1M2 2"},
      {"M0 0L10 10zL20 20", "M0 0 10 10zL20 20"},  // the letter after "z" is always written
      {"m5 5 5 5zl1 1", "m5 5 5 5zl1 1"},
      {"M0 0 10 10zl-10-10", "M0 0 10 10zl-10-10"},  // "z" returns to the moveto's point
      {"M1 2zz", "M1 2zz"},
      {"m1 2 3 4", "m1 2 3 4"},
      {"M1e2 0", "M1e2.0"},
      {"M1. 2.", "M1 2"},
      {"M+1-2", "M1-2"},
      {"M1.5 0 .5 0", "M1.5.0H.5"},
      {"M0 0c1e200 0 0 0 1 1", "M0 0c1e200.0.0.0 1 1"},
      // Relative values are exact decimal differences, not those of binary doubles.
      {"M10.1 10.1L10.3 10.3", "M10.1 10.1l.2.2"},
      {"M100.1 0.7L100.3 0.9", "M100.1.7l.2.2"},
      // A number too long for an exact decimal is taken as its double.
      {"M0.12345678901234567890 1L5 5 6 6", "M.12345678901234568 1 5 5 6 6"},
      // A point too far from the last for an exact sum: written as it stands until an absolute
      // segment makes it known again.
      {"M1e200 1l1 1 2 2L5.5 5.5 6.5 6.5", "M1e200 1l1 1 2 2L5.5 5.5l1 1"},
      {"M1e200 1l1 1zL5.5 5.5 6.5 6.5", "M1e200 1l1 1zL5.5 5.5l1 1"},
      {"M1e-400 0L5 5", "M0 0 5 5"},
      {"", ""},
      {"  \n", ""},
      // A renderer stops at the first error, and so does the output: segments before it stay.
      {"M0 0L1", "M0 0"},
      {"M10 20 30", "M10 20"},
      {"M0 0z5 5", "M0 0z"},
      {"M0 0X1 1L2 2", "M0 0"},
      {"M0 0L1 1#L2 2", "M0 0 1 1"},
      {"L1 1", ""},
      {"1 1", ""},
      {"M0,,0", ""},
      {"M0 0LM1 1", "M0 0"},
      {"Ml1 1", ""},
      {"M,0 0", ""},
      {"M0 0,L1 1", "M0 0"},
      {"M0 0 1 1,", "M0 0 1 1"},
      {"M0 0A1 1 0 2 0 5 5", "M0 0"},
      {"M0 0L1e999 0", "M0 0"},
      // Arc flags are one character each, with or without separators around them.
      {"M9 12a9 9 0 11-18 0", "M9 12a9 9 0 11-18 0"},
      {"M9 12a9 9 0 1 1-18 0", "M9 12a9 9 0 1 1-18 0"},
      {"M0 0a1 1 0 0010 10", "M0 0a1 1 0 0010 10"},
      {"M0 0a1.5 1 1.5 0 1 2 2", "M0 0a1.5 1 1.5 0 1 2 2"},
      {"M0 0a1 1 1.5 0 1 2 2", "M0 0a1 1 1.5 0 1 2 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten(c.in), c.want) << c.in;
}

TEST(PathData, Decimals) {
  const struct {
    int decimals;
    const char *in, *want;
  } cases[] = {
      {2, "M1.2345 6.789", "M1.23 6.79"},
      // A line whose rounded coordinate leaves the reader where it stands is along that axis,
      // as the output read again would find it ("l0 1" then "v1").
      {2, "M10.005 10L10.006 11", "M10.01 10v1"},
      {2, "M10 10L10.004 10.003L10.3 10.5", "M10 10v0l.3.5"},
      // Relative values come from the rounded position written so far: the end stays near 1.2.
      {0, "m0 0h.4h.4h.4", "m0 0h0 1 0"},
      {1, "M0 0l.04 .04 .04 .04 .04 .04", "M0 0v0l.1.1v0"},
      {0, "M.4 0l1 0", "M0 0h1"},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten(c.in, c.decimals), c.want) << c.in << " " << c.decimals;
}

// An independent reading of path data into absolute segments, by the grammar, stopping at the
// first error: the oracle of the property test.
struct Segment {
  char type;  // M L C Q S T A Z; H and V read as L
  std::vector<double> args;
};

std::vector<Segment> absolute(const std::string& s) {
  std::vector<Segment> out;
  size_t i = 0;
  char cmd = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  auto space = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) i++;
  };
  auto number = [&](double& v) {
    space();
    const size_t from = i;
    size_t j = i, digits = 0;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) j++;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) j++, digits++;
    if (j < s.size() && s[j] == '.') {
      j++;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) j++, digits++;
    }
    if (digits == 0) return false;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
      size_t k = j + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) k++;
      if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) k++;
        j = k;
      }
    }
    v = std::strtod(s.substr(from, j - from).c_str(), nullptr);
    i = j;
    return std::isfinite(v);
  };
  auto flag = [&](double& v) {
    space();
    if (i < s.size() && (s[i] == '0' || s[i] == '1')) {
      v = s[i++] - '0';
      return true;
    }
    return false;
  };
  auto comma = [&] {  // an optional comma between two numbers
    space();
    if (i < s.size() && s[i] == ',') {
      i++;
      return true;
    }
    return false;
  };
  for (;;) {
    space();
    if (i == s.size()) return out;
    const char c = s[i];
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::string("MLHVCSQTAZ").find(u) == std::string::npos || u == 0) return out;
    if (cmd == 0 && u != 'M') return out;
    i++;
    cmd = c;
    if (u == 'Z') {
      out.push_back({'Z', {}});
      cx = sx, cy = sy;
      continue;
    }
    const bool rel = c != u;
    bool firstPair = true;
    for (;;) {
      // One segment, then another while a number follows.
      const size_t save = i;
      std::vector<double> a;
      const int n = u == 'H' || u == 'V' ? 1 : u == 'C' ? 6 : u == 'S' || u == 'Q' ? 4 : u == 'A' ? 7 : 2;
      bool ok = true, sawComma = false;
      for (int k = 0; k < n && ok; k++) {
        if (k > 0) sawComma = comma();
        double v;
        ok = (u == 'A' && (k == 3 || k == 4)) ? flag(v) : number(v);
        if (ok) a.push_back(v);
      }
      (void)sawComma;
      if (!ok) {
        if (a.empty() && !firstPair) {
          i = save;  // no further segment: the next command, or an error found there
          break;
        }
        return out;
      }
      Segment seg;
      char t = u == 'M' && !firstPair ? 'L' : u;
      double ox = rel ? cx : 0, oy = rel ? cy : 0;
      if (t == 'H') {
        seg = {'L', {a[0] + ox, cy}};
      } else if (t == 'V') {
        seg = {'L', {cx, a[0] + oy}};
      } else if (t == 'A') {
        seg = {'A', {a[0], a[1], a[2], a[3], a[4], a[5] + ox, a[6] + oy}};
      } else {
        seg.type = t;
        for (size_t k = 0; k < a.size(); k++) seg.args.push_back(a[k] + (k % 2 ? oy : ox));
      }
      cx = seg.args[seg.args.size() - 2];
      cy = seg.args.back();
      if (u == 'M' && firstPair) sx = cx, sy = cy;
      out.push_back(seg);
      firstPair = false;
      // A comma may stand between two segments, never before a letter or at the end.
      const size_t before = i;
      if (comma()) {
        space();
        if (i == s.size() || !(std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' ||
                               s[i] == '+' || s[i] == '.'))
          return out;
        continue;
      }
      i = before;
      space();
      if (i == s.size()) return out;
      if (!(std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '+' || s[i] == '.')) break;
    }
  }
}

// A random number text: integers, fractions, signs, exponents and long digit runs.
// Digits as fonts and exports write them, with leading and trailing zeros.
std::string randomDigits(std::mt19937& rng, size_t n) {
  std::string s;
  for (size_t k = 0; k < n; k++) s += static_cast<char>('0' + (rng() % 4 == 0 ? (rng() % 2) * 9 : rng() % 10));
  return s;
}

std::string randomNumber(std::mt19937& rng) {
  std::string s;
  switch (rng() % 10) {
    case 8: {
      const size_t before = rng() % 4;
      s = randomDigits(rng, before) + "." + randomDigits(rng, 1 + rng() % 14);
      break;
    }
    case 9: s = randomDigits(rng, 1 + rng() % 6); break;
    case 0: s = std::to_string(rng() % 10); break;
    case 1: s = std::to_string(rng() % 1000); break;
    case 2: s = std::to_string(rng() % 100) + "." + std::to_string(rng() % 1000); break;
    case 3: s = "." + std::to_string(rng() % 100); break;
    case 4: s = std::to_string(rng() % 10) + "e" + std::to_string(rng() % 4); break;
    case 5: s = std::to_string(rng() % 100) + "." + std::to_string(rng() % 10) + "E-" + std::to_string(rng() % 3); break;
    case 6: s = std::to_string(rng() % 100) + "00"; break;
    default: s = "0.00" + std::to_string(rng() % 100000); break;
  }
  if (rng() % 3 == 0) s = "-" + s;
  return s;
}

struct Generated {
  std::string text;
};

std::string randomPath(std::mt19937& rng) {
  static const char cmds[] = "MLHVCSQTAZ";
  std::string out;
  std::string prev;  // the last number written, to know which separators are needed
  bool prevFlag = false;
  auto put = [&](const std::string& num, bool isFlag) {
    bool need = !prev.empty() && (std::isdigit(static_cast<unsigned char>(num[0])) ||
                                  (num[0] == '.' && prev.find_first_of(".eE") == std::string::npos));
    if (isFlag && prevFlag) need = false;  // packed flags
    if (prevFlag && !isFlag && rng() % 2) need = false;
    const int r = static_cast<int>(rng() % 6);
    if (need || r == 0) out += r == 1 ? "," : r == 2 ? " , " : r == 3 ? "\n" : " ";
    else if (r == 1) out += ",";
    out += num;
    prev = num;
    prevFlag = isFlag;
  };
  const int n = 1 + static_cast<int>(rng() % 12);
  for (int k = 0; k < n; k++) {
    char c = k == 0 ? 'M' : cmds[rng() % 10];
    if (rng() % 2) c = static_cast<char>(std::tolower(c));
    if (rng() % 3 == 0) out += " ";
    out += c;
    prev.clear();
    prevFlag = false;
    if (std::toupper(c) == 'Z') continue;
    const char u = static_cast<char>(std::toupper(c));
    const int arity = u == 'H' || u == 'V' ? 1 : u == 'C' ? 6 : u == 'S' || u == 'Q' ? 4 : u == 'A' ? 7 : 2;
    const int repeats = 1 + static_cast<int>(rng() % 3);
    for (int r = 0; r < repeats; r++)
      for (int a = 0; a < arity; a++) {
        if (u == 'A' && (a == 3 || a == 4)) {
          put(rng() % 2 ? "1" : "0", true);
        } else {
          std::string num = randomNumber(rng);
          if (u == 'A' && a < 2 && num[0] == '-') num = num.substr(1);
          // Sometimes a line along an axis, so that H and V conversions happen.
          if ((u == 'L') && a == 1 && rng() % 3 == 0) num = "0";
          put(num, false);
        }
      }
  }
  if (rng() % 10 == 0) out += "L1";          // cut short: an error at the end
  if (rng() % 10 == 0) out += "X1 2L3 4";    // an unknown letter
  return out;
}

// For generated paths of every kind: the shortened path reads as the same absolute segments
// within the rounding that Decimals allows, and is never longer than the input.
TEST(PathData, PropertySameSegments) {
  std::mt19937 rng(20261221);
  for (int decimals : {-1, 0, 1, 3}) {
    Minifier o;
    o.Decimals = decimals;
    PathData p(o);
    for (int iter = 0; iter < 4000; iter++) {
      const std::string in = randomPath(rng);
      std::vector<uint8_t> b(in.begin(), in.end());
      const std::string got(AsString(p.ShortenPathData(b)));
      ASSERT_LE(got.size(), in.size()) << in;
      const std::vector<Segment> want = absolute(in), have = absolute(got);
      ASSERT_EQ(want.size(), have.size()) << in << "\n" << got;
      for (size_t k = 0; k < want.size(); k++) {
        ASSERT_EQ(want[k].type, have[k].type) << in << "\n" << got << "\nsegment " << k;
        ASSERT_EQ(want[k].args.size(), have[k].args.size());
        for (size_t j = 0; j < want[k].args.size(); j++) {
          const double w = want[k].args[j], h = have[k].args[j];
          const double tol = (decimals < 0 ? 0 : 0.5 * std::pow(10.0, -decimals)) + 1e-9 * std::max(1.0, std::fabs(w));
          ASSERT_NEAR(w, h, tol) << in << "\n" << got << "\nsegment " << k << " number " << j;
        }
      }
    }
  }
}

// Numbers are read eight bytes at a time where the path goes on far enough, byte by byte near its
// end: both ways read the same. The same path, followed by spaces, is shortened to the same text.
TEST(PathData, NumbersNearTheEnd) {
  std::mt19937 rng(7);
  Minifier o;
  PathData p(o);
  for (int iter = 0; iter < 3000; iter++) {
    const std::string in = randomPath(rng);
    std::vector<uint8_t> b(in.begin(), in.end());
    const std::string got(AsString(p.ShortenPathData(b)));
    std::string padded = in + std::string(40, ' ');
    std::vector<uint8_t> bp(padded.begin(), padded.end());
    ASSERT_EQ(got, AsString(p.ShortenPathData(bp))) << in;
  }
  // Also past the 17 digits that an exact decimal keeps.
  for (int iter = 0; iter < 2000; iter++) {
    std::string in = "M";
    for (int k = 0; k < 4; k++) {
      const size_t before = rng() % 6;
      in += (k ? " " : "") + randomDigits(rng, before) + "." + randomDigits(rng, 1 + rng() % 22);
      if (k == 1) in += "L";
    }
    std::vector<uint8_t> b(in.begin(), in.end());
    const std::string got(AsString(p.ShortenPathData(b)));
    std::string padded = in + std::string(40, ' ');
    std::vector<uint8_t> bp(padded.begin(), padded.end());
    ASSERT_EQ(got, AsString(p.ShortenPathData(bp))) << in;
  }
}

// Relative values of long numbers are their exact decimal differences, in every length and
// layout the formatting takes.
TEST(PathData, LongNumbers) {
  const struct {
    const char *in, *want;
  } cases[] = {
      {"M1.000000001 0L123456789.12345678 0", "M1.000000001.0H123456789.12345678"},
      {"M0.0000001234 0L0.0000001235 0", "M1234e-10.0h1e-10"},
      // Past 17 digits they are doubles, written as the doubles' shortest texts, and computed
      // with as exact decimals.
      {"M10.1234567890123456 20.9876543210987654L30.1111111111111111 40.2222222222222222",
       "M10.123456789012346 20.987654321098766 30.11111111111111 40.22222222222222"},
      {"M 999660000000000000000000000000000000002600078184868566356 0 6666666666 0", "M99966e52.0H6666666666"},
      {"M0 1M10 1222222222222222222222222222", "M0 1M10 12222222222222222e11"},
      {"M99999999.5 1L100000000 2", "M99999999.5 1l.5 1"},
      {"M123.4567890123456e2 0L5 5", "M12345.67890123456.0 5 5"},
      {"M0 0L.0000000000000001 1", "M0 0 1e-16 1"},
      // Leading zeros that an exponent writes shorter are no shortest text to keep.
      {"M.0001 0L.00008 0", "M1e-4.0H8e-5"},
      {"M.001 0 .0008 0 .000123456789 0", "M.001.0H8e-4.000123456789"},
      // Trailing zeros, also before an empty fraction, do not keep a line from becoming V.
      {"M50. 0L50 1            ", "M50 0V1"},
      {"M1.50 0L1.5 1            ", "M1.5.0V1"},
      {"M105.1733333333333 385.4933333333334C66.56 346.88 42.6666666666667 293.5466666666667 "
       "42.6666666666667 234.6666666666667C42.6666666666667 175.7866666666667 66.56 122.4533333333334 "
       "105.1733333333333 83.84",
       "M105.1733333333333 385.4933333333334C66.56 346.88 42.6666666666667 293.5466666666667 "
       "42.6666666666667 234.6666666666667c0-58.88 23.8933333333333-112.2133333333333 "
       "62.5066666666666-150.8266666666667"},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten(c.in), c.want) << c.in;
}

// A number of more digits than an exact decimal keeps is written as its double's shortest text,
// and the path stays in exact decimals: shortened again, the output reads as the same numbers
// and the same choices are made, so it shortens to itself.
TEST(PathData, OverlongNumbersShortenToThemselves) {
  const char* const cases[] = {
      "M0 1M10 1L10 1M10..9979999999999999999999999999991M740",
      "M00000 0000080000000070586418150160301130 L10 0000080000000007586418150160301130 L10 M1L00L10 01",
      "M1 1L1.00000000000000000001 2",
      "m1.80000000000000006 0-1.2 2",
      "M0 80000000070586418150160301130 0 80000000007586418150160301130",
      "M1 1 10 .997999999999999999",
      "M1 9 6 12.1199999999999999",
      "M.1 .2l0.333333333333333333333 0.666666666666666666666 1 1",
      "M0 0a1.23456789012345678901 1 0 0 1 2.00000000000000000001 3",
      "M0 0L-0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "00000000000000000000000000000000000000000000000000000000000001 1",
  };
  for (const char* c : cases) {
    const std::string once = shorten(c);
    EXPECT_EQ(shorten(once), once) << c;
  }
  // The tiny number above is zero, not beyond the doubles: the segment stays.
  EXPECT_EQ(shorten(cases[std::size(cases) - 1]), "M0 0V1");
  std::mt19937 rng(17);
  for (int iter = 0; iter < 3000; iter++) {
    std::string in = "M";
    for (int k = 0; k < 6; k++) {
      if (k == 2) in += rng() % 2 ? "L" : "l";
      if (k == 4) in += rng() % 2 ? "C1 2 3 4" : "c1 2 3 4";
      const size_t before = rng() % 20;
      in += std::string(k ? " " : "") + (rng() % 3 == 0 ? "-" : "") + randomDigits(rng, before) + "." +
            randomDigits(rng, 1 + rng() % 24);
    }
    const std::string once = shorten(in);
    ASSERT_EQ(shorten(once), once) << in;
  }
  // And any path of the generator: with all decimals kept, the output is its own shortest form.
  for (int iter = 0; iter < 4000; iter++) {
    const std::string in = randomPath(rng);
    const std::string once = shorten(in);
    ASSERT_EQ(shorten(once), once) << in;
  }
}

// One PathData serves every path of a document: nothing carries over from one path to the next.
TEST(PathData, Reused) {
  Minifier o;
  PathData p(o);
  std::string a = "M1 1L2 2 3 3";
  std::string b = "M0 0L10 0";
  std::vector<uint8_t> ba(a.begin(), a.end()), bb(b.begin(), b.end());
  EXPECT_EQ(AsString(p.ShortenPathData(ba)), "M1 1 2 2 3 3");
  EXPECT_EQ(AsString(p.ShortenPathData(bb)), "M0 0H10");
}

}  // namespace
}  // namespace dazuzed::svg
