// Replays Amount::FromText's fuzz corpus through the fuzz target's checks, so that every build
// (natively, under Wine and with the sanitizers) runs them, also without clang.

#include <gtest/gtest.h>

#include "numbers/fuzz/amount_fuzz.h"
#include "support/test_support.h"

namespace densitor {
namespace {

TEST(AmountCorpusTest, CorpusReplays) {
  EXPECT_GT(test::ReplayCorpus(DENSITOR_AMOUNT_CORPUS, test::FuzzAmountText), 0)
      << "no corpus in " << DENSITOR_AMOUNT_CORPUS;
}

}  // namespace
}  // namespace densitor
