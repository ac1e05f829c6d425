/*
 * Checks the integer and float parsers and the digit count on fixed cases, then ParseFloat against
 * strtod on random short numbers. The tables compare the bytes read as well as the value, which
 * pins down where parsing stops. Doubles must match exactly, with no tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "io.h"
#include "strconv/float.h"
#include "strconv/int.h"

namespace dazuzed::strconv {
namespace {

TEST(StrconvParseInt, Table) {
  struct Case {
    std::string_view in;
    int64_t value;
    size_t n;
  };
  // The first four rows are the two limits of int64_t and one past each. The next two already
  // overflow the unsigned 64-bit accumulator.
  const Case cases[] = {
      {"-9223372036854775808", INT64_MIN, 20},
      {"9223372036854775807", INT64_MAX, 19},
      {"9223372036854775808", 0, 0},
      {"-9223372036854775809", 0, 0},
      {"18446744073709551616", 0, 0},
      {"99999999999999999999999", 0, 0},
      {"12ab", 12, 2},
      {"+7", 7, 2},
      {"-", 0, 1},
      {"", 0, 0},
      {"x1", 0, 0},
      {"007", 7, 3},
  };
  for (const Case& c : cases) {
    IntResult r = ParseInt(AsBytes(c.in));
    EXPECT_EQ(r.value, c.value) << c.in;
    EXPECT_EQ(r.n, c.n) << c.in;
  }
}

TEST(StrconvLenInt, Digits) {
  EXPECT_EQ(LenInt(0), 1);
  EXPECT_EQ(LenInt(9), 1);
  EXPECT_EQ(LenInt(10), 2);
  EXPECT_EQ(LenInt(-100), 3);
  // 10^18 and the number just below it mark the step from 18 to 19 digits.
  EXPECT_EQ(LenInt(1000000000000000000), 19);
  EXPECT_EQ(LenInt(999999999999999999), 18);
  EXPECT_EQ(LenInt(INT64_MAX), 19);
  EXPECT_EQ(LenInt(INT64_MIN), 19);
}

TEST(StrconvParseFloat, Table) {
  struct Case {
    std::string_view in;
    double value;
    size_t n;
  };
  // The thirty-digit row keeps 20 digits and drops ten, which makes the power 10. Its mantissa is
  // above 1e15, so it takes the general product.
  const Case cases[] = {
      {"1.5e3", 1500, 5}, {"-0.25", -0.25, 5}, {"1e-3", 1.0 / 1000, 4}, {"0", 0, 1},
      {"12.5px", 12.5, 4}, {"1.2.3", 1.2, 3}, {"5e", 5, 1}, {"1e400", HUGE_VAL, 5},
      {"1e-400", 0, 6}, {"123456789012345678901234567890", 1.2345678901234568e29, 30},
  };
  for (const Case& c : cases) {
    FloatResult r = ParseFloat(AsBytes(c.in));
    EXPECT_EQ(r.value, c.value) << c.in;
    EXPECT_EQ(r.n, c.n) << c.in;
  }
}

// Where mantissa and power of ten are exact doubles (total exponent within ±22), one division
// or product rounds once, so ParseFloat agrees with strtod.
TEST(StrconvParseFloat, AgreesWithStrtodOnShortNumbers) {
  std::mt19937 rng(11);
  for (int i = 0; i < 100000; i++) {
    char buf[64];
    const int digits = 1 + static_cast<int>(rng() % 9);
    const int exp = static_cast<int>(rng() % 14) - 7;  // keeps the total exponent within ±22
    // At most 3 + 9 digits are printed, so the mantissa stays below 10^12, an exact double.
    snprintf(buf, sizeof buf, "%u.%ue%d", static_cast<unsigned>(rng() % 1000),
             static_cast<unsigned>(rng() % static_cast<unsigned>(std::pow(10, digits))), exp);
    FloatResult r = ParseFloat(AsBytes(buf));
    ASSERT_EQ(r.value, std::strtod(buf, nullptr)) << buf;
  }
}

}  // namespace
}  // namespace dazuzed::strconv
