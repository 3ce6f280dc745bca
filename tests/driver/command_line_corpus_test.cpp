// Replays the command line readers' fuzz corpus through the fuzz target's checks, so that every
// build (natively, under Wine and with the sanitizers) runs them, also without clang.

#include <gtest/gtest.h>

#include "driver/fuzz/command_line_fuzz.h"
#include "support/test_support.h"

namespace densitor {
namespace {

TEST(CommandLineCorpusTest, CorpusReplays) {
  EXPECT_GT(test::ReplayCorpus(DENSITOR_COMMAND_LINE_CORPUS, test::FuzzCommandLine), 0)
      << "no corpus in " << DENSITOR_COMMAND_LINE_CORPUS;
}

}  // namespace
}  // namespace densitor
