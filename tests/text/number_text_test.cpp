#include "text/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace densitor {
namespace {

TEST(FormatNumberTest, FormatsAndStripsZeros) {
  struct Case {
    double value;
    int32_t decimals;
    bool stripZeros;
    bool padWithBlanks;
    const char* expected;
  };
  const Case cases[] = {
      {12.5, 2, true, false, "12.5"},
      {12.5, 2, true, true, "12.5 "},
      {12.0, -1, true, false, "12"},
      {12.0, -1, true, true, "12       "},
      {120.0, 0, true, false, "120"},
      {120.0, 0, true, true, "120"},
      {100.0, 2, true, false, "100"},
      {12.5, 2, false, false, "12.50"},
      {12.5, 2, false, true, "12.50"},
      {3.25, -1, false, false, "3.250000"},
      {3.25, -7, false, false, "3.250000"},
      {0.0, 2, true, false, "0"},
      {-0.5, 3, true, false, "-0.5"},
      {-1234.125, 3, false, false, "-1234.125"},
      {7.0, 1, false, false, "7.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, c.decimals, c.stripZeros, c.padWithBlanks), c.expected)
        << c.value << " " << c.decimals << " " << c.stripZeros << " " << c.padWithBlanks;
  }
}

TEST(FormatNumberTest, HugeAndNonFiniteValues) {
  const std::string huge = FormatNumber(1e300, 2, false, false);
  ASSERT_EQ(huge.size(), 304u);  // 301 digits, the point and two decimals
  EXPECT_EQ(huge.substr(0, 40), "1000000000000000052504760255204420248704");
  EXPECT_EQ(huge.substr(301), ".00");
  const std::string stripped = FormatNumber(-1e300, 2, true, false);
  EXPECT_EQ(stripped.size(), 302u);
  EXPECT_EQ(stripped.substr(0, 3), "-10");
  EXPECT_NE(stripped.back(), '.');

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FormatNumber(nan, 2, true, false), "nan");
  EXPECT_EQ(FormatNumber(-nan, 2, false, false), "nan");
  EXPECT_EQ(FormatNumber(inf, 2, true, true), "inf");
  EXPECT_EQ(FormatNumber(-inf, -1, false, false), "-inf");
}

TEST(FormatNumberTest, DecimalsUpToTheLimit) {
  const std::string longest = FormatNumber(1.0, kMaxFormatDecimals, false, false);
  EXPECT_EQ(longest.size(), 2u + static_cast<std::size_t>(kMaxFormatDecimals));
  EXPECT_EQ(FormatNumber(1.0, kMaxFormatDecimals, true, false), "1");
  // The smallest double needs every one of those decimals.
  const std::string tiny =
      FormatNumber(std::numeric_limits<double>::denorm_min(), kMaxFormatDecimals, true, false);
  EXPECT_EQ(tiny.size(), 2u + static_cast<std::size_t>(kMaxFormatDecimals));
  EXPECT_EQ(tiny.substr(tiny.size() - 4), "5625");
  EXPECT_EQ(FormatNumber(1.0, kMaxFormatDecimals + 1, false, false), "");
  EXPECT_EQ(FormatNumber(1.0, std::numeric_limits<int32_t>::max(), false, false), "");
}

TEST(RoundHalfAwayTest, RoundsHalvesAwayFromZero) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const std::pair<double, int64_t> cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {2.4999, 2},
      {-2.4999, -2},
      {0.0, 0},
      {0.5, 1},
      {-0.5, -1},
      {0.49999999999999994, 0},
      {-0.49999999999999994, 0},
      {4503599627370497.0, 4503599627370497LL},  // 2^52 + 1
      {3e9 + 0.5, 3000000001LL},
      {-9223372036854775808.0, kMin},
      {9223372036854775808.0, kMax},
      {1e19, kMax},
      {-1e19, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(RoundHalfAway(value), expected) << value;
  }
}

TEST(RoundToPlacesTest, RoundsToTheGivenPlace) {
  struct Case {
    double value;
    int32_t places;
    double expected;
  };
  const Case cases[] = {
      {2.71828, 3, 2.718},
      {2.71828, 2, 2.72},
      {2.71828, 1, 2.7},
      {2.71828, 0, 3},
      {2.71828, 7, 3},
      {2.71828, -4, 3},
      {151.0, -2, 200},
      {149.9, -2, 100},
      {1234.5, -1, 1230},
      {-1500.0, -3, -2000},
      {-2.5, 0, -3},
      // Beyond the 32-bit range the result is still exact.
      {3e9 + 0.4, 0, 3e9},
      {-3e9 - 0.6, 0, -3000000001.0},
      {5e9 + 0.0004, 3, 5e9},
      {1e300, 3, 1e300},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(RoundToPlaces(c.value, c.places), c.expected)
        << c.value << " places " << c.places;
  }
  EXPECT_TRUE(std::isnan(RoundToPlaces(std::numeric_limits<double>::quiet_NaN(), 2)));
  EXPECT_EQ(RoundToPlaces(-std::numeric_limits<double>::infinity(), -2),
            -std::numeric_limits<double>::infinity());
}

TEST(RoundToPlacesTest, ValuesTooLargeForTheFactorStayAsTheyAre) {
  // Doubles this large have no fraction; multiplying by the factor must not make them infinite.
  constexpr double kLargest = std::numeric_limits<double>::max();
  for (int32_t places : {1, 2, 3}) {
    EXPECT_EQ(RoundToPlaces(kLargest, places), kLargest) << places;
    EXPECT_EQ(RoundToPlaces(-kLargest, places), -kLargest) << places;
    EXPECT_EQ(RoundToPlaces(1e308, places), 1e308) << places;
  }
}

TEST(RoundToPlacesTest, ResultsThatRoundToZeroAreZeroWithoutSign) {
  // A negative value that rounds to nothing gives a plain 0, which prints without a minus sign.
  const std::pair<double, int32_t> cases[] = {
      {-0.4, 0}, {-0.004, 2}, {-0.0004, 3}, {-49.0, -2}, {-0.0, 0}, {-0.0, 2},
  };
  for (const auto& [value, places] : cases) {
    const double rounded = RoundToPlaces(value, places);
    EXPECT_EQ(rounded, 0.0) << value << " places " << places;
    EXPECT_FALSE(std::signbit(rounded)) << value << " places " << places;
    EXPECT_EQ(FormatNumber(rounded, 2, false, false), "0.00") << value << " places " << places;
  }
}

}  // namespace
}  // namespace densitor
