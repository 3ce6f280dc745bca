#include "base/byte_order.h"

#include <gtest/gtest.h>

#include <array>

#include "base/ascii.h"

namespace densitor {
namespace {

TEST(ByteOrder, ReadsAndWritesBothOrders) {
  const std::array<uint8_t, 4> bytes = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(Get16(bytes.data(), ByteOrder::BigEndian), 0x1234);
  EXPECT_EQ(Get16(bytes.data(), ByteOrder::LittleEndian), 0x3412);
  EXPECT_EQ(Get32(bytes.data(), ByteOrder::BigEndian), 0x12345678u);
  EXPECT_EQ(Get32(bytes.data(), ByteOrder::LittleEndian), 0x78563412u);

  for (ByteOrder order : {ByteOrder::BigEndian, ByteOrder::LittleEndian}) {
    std::array<uint8_t, 6> out{};
    Put16(out.data(), order, 0xFFD8);
    Put32(out.data() + 2, order, 0x80000001u);
    EXPECT_EQ(Get16(out.data(), order), 0xFFD8);
    EXPECT_EQ(Get32(out.data() + 2, order), 0x80000001u);
  }
  std::array<uint8_t, 4> out{};
  Put32(out.data(), ByteOrder::LittleEndian, 300);
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0x2C, 0x01, 0x00, 0x00}));
}

TEST(AsciiCase, ChangesOnlyTheAsciiLetters) {
  std::string text = "aZ09 \xE4\xFC-jpg";
  UpperAsciiInPlace(text);
  EXPECT_EQ(text, "AZ09 \xE4\xFC-JPG");
  EXPECT_EQ(LowerAsciiCopy("IMG_01.JPG\xC4"), "img_01.jpg\xC4");
  EXPECT_EQ(UpperAscii('@'), '@');
  EXPECT_EQ(LowerAscii('['), '[');
}

}  // namespace
}  // namespace densitor
