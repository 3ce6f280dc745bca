#include "numbers/amount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace densitor {

void PrintTo(const Amount& a, std::ostream* os) {
  *os << "{" << a.units << ", " << int{a.hundredths} << ", " << int{a.negative} << "}";
}

namespace {

constexpr int32_t kMax = Amount::kMaxUnits;

Amount Make(int32_t units, uint8_t hundredths, uint8_t negative = 0) {
  Amount a;
  a.Set(units, hundredths, negative);
  return a;
}

// Compares the three fields.
::testing::AssertionResult SameAmount(const Amount& actual, const Amount& expected) {
  if (actual.Equals(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "{" << actual.units << ", " << int{actual.hundredths} << ", " << int{actual.negative}
         << "} instead of {" << expected.units << ", " << int{expected.hundredths} << ", "
         << int{expected.negative} << "}";
}

TEST(AmountTest, BasicFieldOperations) {
  Amount a = Make(12, 34, 1);
  EXPECT_EQ(a.units, 12);
  EXPECT_EQ(a.hundredths, 34);
  EXPECT_EQ(a.negative, 1);
  Amount b;
  b.Assign(a);
  EXPECT_TRUE(SameAmount(b, a));
  b.Clear();
  EXPECT_TRUE(SameAmount(b, Make(0, 0, 0)));
  EXPECT_TRUE(b.IsZero());
  EXPECT_TRUE(Make(0, 0, 1).IsZero());
  EXPECT_FALSE(Make(0, 1).IsZero());
  EXPECT_FALSE(Make(0, 0, 1).Equals(Make(0, 0, 0)));
}

TEST(AmountTest, ToTextGroupsThousands) {
  const std::pair<Amount, const char*> cases[] = {
      {Make(1234567, 5), "1.234.567,05"},
      {Make(12, 50, 1), "-12,50"},
      {Make(0, 0), "0,00"},
      {Make(0, 0, 1), "0,00"},
      {Make(0, 7), "0,07"},
      {Make(0, 7, 1), "-0,07"},
      {Make(123, 0), "123,00"},
      {Make(1234, 0), "1.234,00"},
      {Make(1000, 99), "1.000,99"},
      {Make(100000, 1), "100.000,01"},
      {Make(21474836, 48), "21.474.836,48"},
      {Make(kMax, 99, 1), "-2.147.483.647,99"},
  };
  for (const auto& [amount, expected] : cases) {
    EXPECT_EQ(amount.ToText(), expected);
  }
}

TEST(AmountTest, ToDigits) {
  const std::pair<Amount, const char*> cases[] = {
      {Make(0, 0), ""},        {Make(0, 0, 1), ""},
      {Make(0, 7), "007"},     {Make(12, 5), "1205"},
      {Make(3, 10, 1), "-310"}, {Make(kMax, 99), "214748364799"},
  };
  for (const auto& [amount, expected] : cases) {
    EXPECT_EQ(amount.ToDigits(), expected);
  }
}

TEST(AmountTest, FromTextReadsGermanTexts) {
  const std::pair<const char*, Amount> cases[] = {
      {"-1.234.567,89", Make(1234567, 89, 1)},
      {"12,5", Make(1, 25)},
      {"7", Make(0, 7)},
      {"1.000", Make(10, 0)},
      {"1.234,56", Make(1234, 56)},
      {"0,07", Make(0, 7)},
      {"", Make(0, 0)},
      {"-", Make(0, 0, 1)},
      {"-3,1", Make(0, 31, 1)},
      {"12a,5x", Make(12, 5)},  // atoi stops at the first other character
      {"21.474.836,48", Make(21474836, 48)},
      {"2.147.483.647,99", Make(kMax, 99)},
      {"0000000000000000000000000000000000001,00", Make(1, 0)},  // any length
  };
  for (const auto& [text, expected] : cases) {
    Amount a = Make(5, 5, 1);
    EXPECT_TRUE(a.FromText(text)) << text;
    EXPECT_TRUE(SameAmount(a, expected)) << text;
  }
}

TEST(AmountTest, FromTextRefusesWhatIsNoAmount) {
  for (const char* text : {"2.147.483.648,00", "99999999999999999999999,00", "1-5", "--5,00",
                           " -12,50"}) {
    Amount a = Make(5, 5, 1);
    EXPECT_FALSE(a.FromText(text)) << text;
    EXPECT_TRUE(SameAmount(a, Make(5, 5, 1))) << text;
  }
}

TEST(AmountTest, FromDoubleRoundsByTheRuleOf049) {
  const std::pair<double, Amount> cases[] = {
      {19.99, Make(19, 99)},
      {0.125, Make(0, 12)},
      {0.126, Make(0, 13)},
      {-0.125, Make(0, 12, 1)},
      {12.3451, Make(12, 35)},
      {12.345, Make(12, 34)},
      {-0.001, Make(0, 0, 0)},
      {0.0, Make(0, 0)},
      {-7.5, Make(7, 50, 1)},
      {21474836.48, Make(21474836, 48)},
      {2147483647.99, Make(kMax, 99)},
      {-2147483647.99, Make(kMax, 99, 1)},
  };
  for (const auto& [x, expected] : cases) {
    Amount a;
    EXPECT_TRUE(a.FromDouble(x)) << x;
    EXPECT_TRUE(SameAmount(a, expected)) << x;
  }
}

TEST(AmountTest, FromDoubleRefusesNonFiniteAndTooLarge) {
  for (double x : {2147483648.0, -2147483648.0, 1e300, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    Amount a = Make(3, 3);
    EXPECT_FALSE(a.FromDouble(x)) << x;
    EXPECT_TRUE(SameAmount(a, Make(3, 3))) << x;
  }
}

TEST(AmountTest, FromUnitsAndFromHundredths) {
  Amount a;
  EXPECT_TRUE(a.FromUnits(5));
  EXPECT_TRUE(SameAmount(a, Make(5, 0)));
  EXPECT_TRUE(a.FromUnits(-5));
  EXPECT_TRUE(SameAmount(a, Make(5, 0, 1)));
  EXPECT_TRUE(a.FromUnits(kMax));
  EXPECT_TRUE(SameAmount(a, Make(kMax, 0)));
  EXPECT_FALSE(a.FromUnits(std::numeric_limits<int32_t>::min()));
  EXPECT_TRUE(SameAmount(a, Make(kMax, 0)));

  const std::pair<int32_t, Amount> cases[] = {
      {12345, Make(123, 45)},
      {-7, Make(0, 7, 1)},
      {0, Make(0, 0)},
      {std::numeric_limits<int32_t>::max(), Make(21474836, 47)},
      {std::numeric_limits<int32_t>::min(), Make(21474836, 48, 1)},
  };
  for (const auto& [n, expected] : cases) {
    a.FromHundredths(n);
    EXPECT_TRUE(SameAmount(a, expected)) << n;
  }
}

TEST(AmountTest, ToHundredthsHoldsThirtyTwoBitsAndToDoubleIsExact) {
  const std::pair<Amount, int32_t> cases[] = {
      {Make(12, 34), 1234},
      {Make(12, 34, 1), -1234},
      {Make(0, 0, 1), 0},
      {Make(21474836, 47), std::numeric_limits<int32_t>::max()},
      {Make(21474836, 48, 1), std::numeric_limits<int32_t>::min()},
      // Beyond the 32-bit range: the nearest limit.
      {Make(21474836, 48), std::numeric_limits<int32_t>::max()},
      {Make(30000000, 0, 1), std::numeric_limits<int32_t>::min()},
      {Make(kMax, 99), std::numeric_limits<int32_t>::max()},
  };
  for (const auto& [amount, expected] : cases) {
    EXPECT_EQ(amount.ToHundredths(), expected) << amount.ToText();
  }
  EXPECT_DOUBLE_EQ(Make(12, 34, 1).ToDouble(), -12.34);
  EXPECT_DOUBLE_EQ(Make(30000000, 5, 1).ToDouble(), -30000000.05);
  EXPECT_DOUBLE_EQ(Make(kMax, 99).ToDouble(), 2147483647.99);
  EXPECT_EQ(Make(0, 0, 1).ToDouble(), 0.0);
}

TEST(AmountTest, AddAndSubtract) {
  struct Case {
    Amount a;
    Amount b;
    Amount sum;
  };
  const Case cases[] = {
      {Make(2, 60), Make(3, 50, 1), Make(0, 90, 1)},
      {Make(2, 60, 1), Make(3, 50), Make(0, 90)},
      {Make(1, 0, 1), Make(1, 0), Make(0, 0, 0)},
      {Make(0, 60), Make(0, 50), Make(1, 10)},
      {Make(0, 60, 1), Make(0, 50, 1), Make(1, 10, 1)},
      {Make(5, 10), Make(2, 20, 1), Make(2, 90)},
      {Make(0, 0, 1), Make(0, 0, 1), Make(0, 0, 1)},  // field by field, the sign stays
      {Make(0, 0, 1), Make(5, 0), Make(5, 0)},
      {Make(20000000, 0), Make(20000000, 0), Make(40000000, 0)},
      {Make(kMax, 98), Make(0, 1), Make(kMax, 99)},
      {Make(kMax, 99), Make(0, 1, 1), Make(kMax, 98)},
      {Make(kMax, 99, 1), Make(kMax, 99), Make(0, 0, 0)},
  };
  for (const Case& c : cases) {
    Amount a = c.a;
    EXPECT_TRUE(a.Add(c.b)) << c.a.ToText() << " + " << c.b.ToText();
    EXPECT_TRUE(SameAmount(a, c.sum)) << c.a.ToText() << " + " << c.b.ToText();
    // Subtracting the negated operand gives the same.
    Amount negated = c.b;
    negated.negative = c.b.negative ? 0 : 1;
    Amount s = c.a;
    EXPECT_TRUE(s.Subtract(negated));
    EXPECT_TRUE(SameAmount(s, c.sum)) << c.a.ToText() << " - " << negated.ToText();
  }
  Amount forty = Make(20000000, 0);
  forty.Add(Make(20000000, 0));
  EXPECT_EQ(forty.ToText(), "40.000.000,00");
}

TEST(AmountTest, AddRefusesResultsBeyondTheLimit) {
  const std::pair<Amount, Amount> cases[] = {
      {Make(kMax, 99), Make(0, 1)},
      {Make(kMax, 99, 1), Make(0, 1, 1)},
      {Make(kMax, 0), Make(kMax, 0)},
  };
  for (const auto& [a, b] : cases) {
    Amount sum = a;
    EXPECT_FALSE(sum.Add(b));
    EXPECT_TRUE(SameAmount(sum, a));
  }
  Amount difference = Make(kMax, 0, 1);
  EXPECT_FALSE(difference.Subtract(Make(1, 0)));
  EXPECT_TRUE(SameAmount(difference, Make(kMax, 0, 1)));
}

TEST(AmountTest, MultiplyAndDivide) {
  struct Case {
    Amount a;
    double factor;
    Amount product;
  };
  const Case cases[] = {
      {Make(0, 33), 3, Make(0, 99)},
      {Make(10, 0), -1.5, Make(15, 0, 1)},
      {Make(1, 0), 0.125, Make(0, 12)},
      {Make(30000000, 0), 2, Make(60000000, 0)},
      {Make(5, 0), 0, Make(0, 0)},
  };
  for (const Case& c : cases) {
    Amount a = c.a;
    EXPECT_TRUE(a.MultiplyBy(c.factor)) << c.factor;
    EXPECT_TRUE(SameAmount(a, c.product)) << c.a.ToText() << " * " << c.factor;
  }
  Amount a = Make(0, 33);
  EXPECT_TRUE(a.MultiplyBy(int32_t{3}));
  EXPECT_TRUE(SameAmount(a, Make(0, 99)));
  a = Make(1, 0);
  EXPECT_TRUE(a.DivideBy(int32_t{3}));
  EXPECT_TRUE(SameAmount(a, Make(0, 33)));
  a = Make(1, 0);
  EXPECT_TRUE(a.DivideBy(4.0));
  EXPECT_TRUE(SameAmount(a, Make(0, 25)));
  a = Make(60000000, 0, 1);
  EXPECT_TRUE(a.DivideBy(int32_t{-3}));
  EXPECT_EQ(a.ToText(), "20.000.000,00");
}

TEST(AmountTest, MultiplyAndDivideRefuseWhatHasNoAmount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Amount& start : {Make(12, 34), Make(0, 0), Make(kMax, 99, 1)}) {
    Amount a = start;
    EXPECT_FALSE(a.DivideBy(int32_t{0}));
    EXPECT_FALSE(a.DivideBy(0.0));
    EXPECT_FALSE(a.DivideBy(-0.0));
    EXPECT_FALSE(a.DivideBy(nan));
    EXPECT_FALSE(a.DivideBy(inf));
    EXPECT_FALSE(a.DivideBy(1e-320));  // its inverse is not finite
    EXPECT_FALSE(a.MultiplyBy(nan));
    EXPECT_FALSE(a.MultiplyBy(-inf));
    EXPECT_TRUE(SameAmount(a, start));
  }
  Amount large = Make(kMax, 0);
  EXPECT_FALSE(large.MultiplyBy(int32_t{2}));
  EXPECT_FALSE(large.DivideBy(0.5));
  EXPECT_TRUE(SameAmount(large, Make(kMax, 0)));
}

TEST(AmountTest, Comparisons) {
  struct Case {
    Amount a;
    Amount b;
    bool greater;  // a > b
    bool less;     // a < b
  };
  const Case cases[] = {
      {Make(5, 0), Make(5, 0), false, false},
      {Make(5, 0, 1), Make(5, 0, 1), false, false},
      {Make(5, 1), Make(5, 0), true, false},
      {Make(5, 0), Make(5, 1), false, true},
      {Make(1, 0, 1), Make(0, 50, 1), false, true},
      {Make(0, 1, 1), Make(0, 0), false, true},
      {Make(3, 0), Make(7, 0, 1), true, false},
      {Make(0, 0), Make(0, 0, 1), true, false},  // a zero with the flag counts below
      {Make(kMax, 99), Make(kMax, 99, 1), true, false},  // exact across the whole range
      {Make(kMax, 99, 1), Make(kMax, 99), false, true},
  };
  for (const Case& c : cases) {
    const std::string what = c.a.ToText() + " / " + c.b.ToText();
    EXPECT_EQ(c.a.IsGreater(c.b), c.greater) << what;
    EXPECT_EQ(c.a.IsLess(c.b), c.less) << what;
    EXPECT_EQ(c.a.IsGreaterOrEqual(c.b), !c.less) << what;
    EXPECT_EQ(c.a.IsLessOrEqual(c.b), !c.greater) << what;
  }
}

TEST(AmountTest, UnnormalisedValuesStayDefined) {
  // Values from Set outside the normal ranges: no overflow, the field arithmetic as it stands.
  const Amount low = Make(std::numeric_limits<int32_t>::min(), 255, 1);
  EXPECT_EQ(low.ToText(), "--2.147.483.648,255");
  EXPECT_EQ(low.ToDigits(), "--2147483648255");
  EXPECT_EQ(low.ToHundredths(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Make(-5, 0).ToText(), "-5,00");
  EXPECT_EQ(Make(-5, 0).ToHundredths(), -500);
  EXPECT_EQ(Make(1, 150).ToText(), "1,150");
  Amount sum = low;
  EXPECT_FALSE(sum.Add(low));  // units would be -2^32
  EXPECT_TRUE(SameAmount(sum, low));
  Amount product = Make(1, 150);
  EXPECT_TRUE(product.MultiplyBy(2.0));
  EXPECT_TRUE(SameAmount(product, Make(5, 0)));
}

}  // namespace
}  // namespace densitor
