// Replays the text parsers' fuzz corpus through the fuzz target's checks, so that every build
// (natively, under Wine and with the sanitizers) runs them, also without clang.

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "text/fuzz/text_parse_fuzz.h"

namespace densitor {
namespace {

TEST(TextParseCorpusTest, CorpusReplays) {
  EXPECT_GT(test::ReplayCorpus(DENSITOR_TEXT_PARSE_CORPUS, test::FuzzTextParsers), 0)
      << "no corpus in " << DENSITOR_TEXT_PARSE_CORPUS;
}

}  // namespace
}  // namespace densitor
