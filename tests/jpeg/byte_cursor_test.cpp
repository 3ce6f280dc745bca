#include "jpeg/byte_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "jpeg/jpeg_header.h"
#include "jpeg/resource_block_record.h"
#include "jpeg/write_plan.h"
#include "jpeg/xmp_record.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"

namespace densitor::jpeg {
namespace {

const std::array<uint8_t, 6> kBytes = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00};

TEST(ByteCursor, ReadsBothByteOrders) {
  ByteCursor in(kBytes);
  EXPECT_EQ(in.U16(ByteOrder::LittleEndian), 0x4949);
  EXPECT_EQ(in.U16(ByteOrder::LittleEndian), 0x002A);
  in.Seek(2);
  EXPECT_EQ(in.U32(ByteOrder::BigEndian), 0x2A000800u);
  in.Seek(2);
  EXPECT_EQ(in.U32(ByteOrder::LittleEndian), 0x0008002Au);
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.remaining(), 0u);
}

// Once a read has gone past the end every later read yields 0 and the position stays, also for
// reads that would fit on their own.
TEST(ByteCursor, FailureSticks) {
  struct Case {
    const char* what;
    void (*spoil)(ByteCursor&);
  };
  const Case cases[] = {
      {"a 32-bit read over the end", [](ByteCursor& in) { in.Seek(3); in.U32(ByteOrder::BigEndian); }},
      {"a take of more than is left", [](ByteCursor& in) { in.Take(7); }},
      {"a skip past the end", [](ByteCursor& in) { in.Skip(UINT64_MAX); }},
      {"a seek past the end", [](ByteCursor& in) { in.Seek(7); }},
      {"a start past the end", [](ByteCursor& in) { in = ByteCursor(kBytes, 9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteCursor in(kBytes);
    c.spoil(in);
    EXPECT_FALSE(in.ok());
    const std::size_t at = in.position();
    in.Seek(0);
    EXPECT_EQ(in.U8(), 0);
    EXPECT_EQ(in.U16(ByteOrder::LittleEndian), 0);
    EXPECT_TRUE(in.Take(1).empty());
    EXPECT_FALSE(in.Has(0));
    EXPECT_EQ(in.position(), at);
  }
  // Reading exactly up to the end is no failure.
  ByteCursor in(kBytes);
  EXPECT_EQ(in.Take(6).size(), 6u);
  EXPECT_TRUE(in.ok());
  in.Seek(6);
  EXPECT_TRUE(in.ok());
}

// The plan is decided from the header alone: the runs of changed bytes, or the insertion with the
// Exif edits kept for the new content.
TEST(WritePlan, EditsAndInsertionFromTheHeader) {
  using test::Bytes;
  const Bytes withJfif = test::Jpeg({test::JfifSegment(0, 1, 1),
                                     test::ExifSegment(test::StandardTiff(true, 300, 300))});
  const Targets exifAndJfif{.jfif = true, .exif = true};
  WritePlan plan = PlanResolutionWrite(WalkHeader(withJfif), 300, 300, exifAndJfif);
  EXPECT_TRUE(plan.sets.exif && plan.sets.jfif && !plan.sets.copies && plan.splices.empty());
  ASSERT_EQ(plan.edits.size(), 1u);  // the Exif fields hold 300 already; units and densities
  EXPECT_EQ(plan.edits[0].at, 13u);
  EXPECT_EQ(plan.edits[0].before, (Bytes{0x00, 0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(plan.edits[0].after, (Bytes{0x01, 0x01, 0x2C, 0x01, 0x2C}));

  const Bytes noJfif = test::Jpeg({test::ExifSegment(test::StandardTiff(false, 72, 72))});
  plan = PlanResolutionWrite(WalkHeader(noJfif), 300, 300, exifAndJfif);
  EXPECT_TRUE(plan.sets.exif && plan.sets.jfif);
  // The new segment is a splice of nothing right behind SOI.
  ASSERT_EQ(plan.splices.size(), 1u);
  EXPECT_EQ(plan.splices[0].at, 2u);
  EXPECT_EQ(plan.splices[0].length, 0u);
  EXPECT_EQ(plan.splices[0].bytes.size(), 18u);
  EXPECT_EQ(plan.splices[0].bytes[12], 0x01);
  EXPECT_EQ(plan.splices[0].bytes[13], 0x2C);
  EXPECT_EQ(plan.Growth(), 18u);
  // X and Y: numerators 72 -> 300 (two bytes each in big-endian order, six bytes apart: one
  // run); denominators stay 1.
  ASSERT_EQ(plan.edits.size(), 1u);
  EXPECT_EQ(plan.edits[0].before.size(), 10u);
  Bytes content = noJfif;
  OverlayEdits(content, 0, plan.edits);
  const HeaderIndex written = WalkHeader(content);
  plan.sets.jfif = false;  // no JFIF segment in `content`
  EXPECT_TRUE(PlanHolds(plan, written));
  OverlayEdits(std::span<uint8_t>(content).subspan(40), 40, plan.edits, true);
  EXPECT_EQ(content, noJfif);

  // A header that does not end in a scan gets no plan at all.
  const Bytes cut(withJfif.begin(), withJfif.begin() + 60);
  plan = PlanResolutionWrite(WalkHeader(cut), 300, 300, Targets::All());
  EXPECT_TRUE(plan.WritesNothing());
  EXPECT_FALSE(plan.sets.exif || plan.sets.jfif || plan.sets.copies);
}


// Over every sample, each edit begins and ends with a byte that changes, each changed field or
// packet is one edit at most (runs close together are written as one, so that an XMP packet whose
// text shifts costs one write, not hundreds), and the edits put in give a header that says what
// the plan wanted.
TEST(WritePlan, SampleEditsAreFewWholeRuns) {
  using test::Bytes;
  for (const std::string& name : test::SampleNames()) {
    SCOPED_TRACE(name);
    Bytes content = test::ReadBytes((test::SamplesDir() / name).string());
    const HeaderIndex index = WalkHeader(content);
    const WritePlan plan = PlanResolutionWrite(index, 300, 240, Targets::All());
    for (const ByteEdit& edit : plan.edits) {
      ASSERT_FALSE(edit.before.empty());
      EXPECT_NE(edit.before.front(), edit.after.front());
      EXPECT_NE(edit.before.back(), edit.after.back());
    }
    // The JFIF fields, the Exif segment, each resolution record and each packet.
    EXPECT_LE(plan.edits.size(),
              2 + ResolutionRecords(index).size() + index.SegmentsOf(kXmpRecord).size());
    if (!plan.splices.empty()) continue;  // written whole anew: the edits alone say too little
    OverlayEdits(content, 0, plan.edits);
    EXPECT_TRUE(PlanHolds(plan, WalkHeader(content)));
  }
}

}  // namespace
}  // namespace densitor::jpeg
