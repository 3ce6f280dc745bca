// Replays the extension list's fuzz corpus through the fuzz target's checks, so that every build
// (natively, under Wine and with the sanitizers) runs them, also without clang.

#include <gtest/gtest.h>

#include "filelist/fuzz/extension_list_fuzz.h"
#include "support/test_support.h"

namespace densitor {
namespace {

TEST(ExtensionListCorpusTest, CorpusReplays) {
  EXPECT_GT(test::ReplayCorpus(DENSITOR_EXTENSION_LIST_CORPUS, test::FuzzExtensionList), 0)
      << "no corpus in " << DENSITOR_EXTENSION_LIST_CORPUS;
}

}  // namespace
}  // namespace densitor
