// Replays the date and time parsers' fuzz corpus through the fuzz target's checks, so that every
// build (natively, under Wine and with the sanitizers) runs them, also without clang.

#include <gtest/gtest.h>

#include "datetime/fuzz/date_parse_fuzz.h"
#include "support/test_support.h"

namespace densitor {
namespace {

TEST(DateParseCorpusTest, CorpusReplays) {
  EXPECT_GT(test::ReplayCorpus(DENSITOR_DATE_PARSE_CORPUS, test::FuzzDateParsers), 0)
      << "no corpus in " << DENSITOR_DATE_PARSE_CORPUS;
}

}  // namespace
}  // namespace densitor
