// Replays the fuzz corpora of the readers of the further copies through their fuzz targets'
// checks, so that every build (natively, under Wine and with the sanitizers) runs them, also
// without clang.

#include <gtest/gtest.h>

#include "jpeg/fuzz/extended_xmp_fuzz.h"
#include "jpeg/fuzz/image_formats_fuzz.h"
#include "jpeg/fuzz/resource_blocks_fuzz.h"
#include "jpeg/fuzz/xmp_xml_fuzz.h"
#include "support/test_support.h"

namespace densitor {
namespace {

TEST(ResolutionCopiesCorpusTest, XmpPacketsReplay) {
  EXPECT_GT(test::ReplayCorpus(DENSITOR_XMP_XML_CORPUS, test::FuzzXmpXml), 0)
      << "no corpus in " << DENSITOR_XMP_XML_CORPUS;
}

TEST(ResolutionCopiesCorpusTest, ResourceBlocksReplay) {
  EXPECT_GT(test::ReplayCorpus(DENSITOR_RESOURCE_BLOCKS_CORPUS, test::FuzzResourceBlocks), 0)
      << "no corpus in " << DENSITOR_RESOURCE_BLOCKS_CORPUS;
}

TEST(ResolutionCopiesCorpusTest, ExtensionPacketsReplay) {
  EXPECT_GT(test::ReplayCorpus(DENSITOR_EXTENDED_XMP_CORPUS, test::FuzzExtendedXmp), 0)
      << "no corpus in " << DENSITOR_EXTENDED_XMP_CORPUS;
}

TEST(ResolutionCopiesCorpusTest, TiffAndPngFilesReplay) {
  EXPECT_GT(test::ReplayCorpus(DENSITOR_IMAGE_FORMATS_CORPUS, test::FuzzImageFormats), 0)
      << "no corpus in " << DENSITOR_IMAGE_FORMATS_CORPUS;
}

}  // namespace
}  // namespace densitor
