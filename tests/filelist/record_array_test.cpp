#include "filelist/record_array.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace densitor {
namespace {

struct Record {
  int32_t value;
  char tag[12];
};

Record Make(int32_t value) {
  Record record;
  std::memset(&record, 0, sizeof record);
  record.value = value;
  std::snprintf(record.tag, sizeof record.tag, "r%d", value);
  return record;
}

std::vector<int32_t> Values(const RecordArray& array) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < array.count; ++i) {
    values.push_back(static_cast<const Record*>(array.At(i))->value);
  }
  return values;
}

bool AllZero(const void* data, std::size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t k = 0; k < bytes; ++k) {
    if (p[k] != 0) return false;
  }
  return true;
}

void ExpectEmpty(const RecordArray& array) {
  EXPECT_EQ(array.memoryHandle, nullptr);
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.count, 0);
}

TEST(RecordArrayTest, AppendTakesItsRecordSizeFromTheFirstRecord) {
  RecordArray array;
  const Record r1 = Make(1);
  EXPECT_FALSE(array.Append(&r1));  // no record size known yet
  ExpectEmpty(array);
  ASSERT_TRUE(array.Append(&r1, sizeof(Record)));
  EXPECT_EQ(array.count, 1);
  EXPECT_EQ(array.recordSize, sizeof(Record));
  EXPECT_STREQ(static_cast<const Record*>(array.At(0))->tag, "r1");
  const Record r2 = Make(2);
  ASSERT_TRUE(array.Append(&r2));  // now the stored size serves
  EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 2}));
}

TEST(RecordArrayTest, InsertAtPlacesRecordsAndRefusesBadIndices) {
  RecordArray array;
  const Record r1 = Make(1), r2 = Make(2), r3 = Make(3), r4 = Make(4);
  ASSERT_TRUE(array.InsertAt(0, &r2, sizeof(Record)));
  ASSERT_TRUE(array.InsertAt(0, &r1));
  ASSERT_TRUE(array.InsertAt(array.count, &r4));  // count appends
  ASSERT_TRUE(array.InsertAt(2, &r3));
  EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 2, 3, 4}));

  void* before = array.data;
  EXPECT_FALSE(array.InsertAt(array.count + 1, &r1));
  EXPECT_FALSE(array.InsertAt(-1, &r1));
  EXPECT_EQ(array.data, before);
  EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 2, 3, 4}));

  // A source inside the array itself is copied before the block is replaced.
  ASSERT_TRUE(array.InsertAt(0, array.At(3)));
  EXPECT_EQ(Values(array), (std::vector<int32_t>{4, 1, 2, 3, 4}));
}

TEST(RecordArrayTest, RemoveAtKeepsTheOthersInOrder) {
  RecordArray array;
  for (int32_t v : {1, 2, 3}) {
    const Record r = Make(v);
    ASSERT_TRUE(array.Append(&r, sizeof(Record)));
  }
  EXPECT_FALSE(array.RemoveAt(3));
  EXPECT_FALSE(array.RemoveAt(-1));
  ASSERT_TRUE(array.RemoveAt(1));
  EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 3}));
  ASSERT_TRUE(array.RemoveAt(1));
  ASSERT_TRUE(array.RemoveAt(0));  // the only record
  ExpectEmpty(array);
  EXPECT_FALSE(array.RemoveAt(0));
}

TEST(RecordArrayTest, ExtendAddsZeroRecordsBehindTheOldOnes) {
  RecordArray array;
  EXPECT_FALSE(array.Extend(0, sizeof(Record)));
  EXPECT_FALSE(array.Extend(3, 0));
  ExpectEmpty(array);

  ASSERT_TRUE(array.Extend(2, sizeof(Record)));  // without a block: a fresh one
  EXPECT_TRUE(AllZero(array.data, 2 * sizeof(Record)));
  const Record r1 = Make(1), r2 = Make(2);
  ASSERT_TRUE(array.Put(0, &r1));
  ASSERT_TRUE(array.Put(1, &r2));

  ASSERT_TRUE(array.Extend(3, sizeof(Record)));
  EXPECT_EQ(array.count, 5);
  EXPECT_EQ(Values(array), (std::vector<int32_t>{1, 2, 0, 0, 0}));
  EXPECT_STREQ(static_cast<const Record*>(array.At(1))->tag, "r2");
  EXPECT_TRUE(AllZero(array.At(2), 3 * sizeof(Record)));

  // Another record size would misread the old records: refused, nothing changes.
  EXPECT_FALSE(array.Extend(1, sizeof(Record) + 4));
  EXPECT_EQ(array.count, 5);
  EXPECT_FALSE(array.Extend(-2, sizeof(Record)));
  EXPECT_EQ(array.count, 5);
}

TEST(RecordArrayTest, AllocatePutAtAndZeroAll) {
  RecordArray array;
  EXPECT_FALSE(array.Allocate(0, sizeof(Record)));
  EXPECT_FALSE(array.Allocate(2, 0));
  ASSERT_TRUE(array.Allocate(2, sizeof(Record)));
  EXPECT_FALSE(array.Allocate(1, sizeof(Record)));  // a block exists
  EXPECT_EQ(array.count, 2);
  EXPECT_EQ(array.At(2), nullptr);
  EXPECT_EQ(array.At(-1), nullptr);
  const Record r = Make(7);
  EXPECT_FALSE(array.Put(2, &r));
  ASSERT_TRUE(array.Put(1, &r));
  EXPECT_EQ(Values(array), (std::vector<int32_t>{0, 7}));
  array.ZeroAll();
  EXPECT_TRUE(AllZero(array.data, 2 * sizeof(Record)));
  array.Release();
  ExpectEmpty(array);
  EXPECT_EQ(array.recordSize, 0u);
  EXPECT_EQ(array.At(0), nullptr);
}

}  // namespace
}  // namespace densitor
