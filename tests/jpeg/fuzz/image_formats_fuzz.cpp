// The TIFF and PNG planners over any file:
// - a refused plan and a plan of a file in order write nothing;
// - a plan that writes has its pieces in order, inside the file, and each edit's old bytes are
//   what the file holds there;
// - the file as the plan writes it is in order for the wanted resolution, by the planner itself
//   and by the read back the writer uses (WritePlan::holds), and planning it again writes nothing.

#include "jpeg/fuzz/image_formats_fuzz.h"

#include <algorithm>
#include <span>
#include <vector>

#include "jpeg/image_formats.h"
#include "support/fuzz_check.h"

namespace densitor::test {

namespace {

using jpeg::FormatPlan;
using jpeg::ReadAtFunction;

ReadAtFunction ReaderOf(std::span<const uint8_t> file) {
  return [file](uint64_t offset, uint8_t* data, std::size_t size, std::size_t& got) {
    got = 0;
    if (offset >= file.size()) return;
    got = static_cast<std::size_t>(std::min<uint64_t>(size, file.size() - offset));
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), got, data);
  };
}

FormatPlan Plan(bool png, std::span<const uint8_t> file, uint64_t size, int32_t x, int32_t y) {
  return png ? jpeg::PlanPngResolution(ReaderOf(file), size, x, y)
             : jpeg::PlanTiffResolution(ReaderOf(file), size, x, y);
}

void CheckWritingPlan(bool png, std::span<const uint8_t> file, const FormatPlan& planned,
                      int32_t x, int32_t y) {
  const jpeg::WritePlan& plan = planned.plan;
  Require(!plan.WritesNothing() && jpeg::PiecesInOrder(plan) && static_cast<bool>(plan.holds));
  for (const jpeg::ByteEdit& edit : plan.edits) {
    Require(edit.before.size() == edit.after.size() && edit.at + edit.before.size() <= file.size());
    Require(std::equal(edit.before.begin(), edit.before.end(),
                       file.begin() + static_cast<std::ptrdiff_t>(edit.at)));
  }
  if (!png) {
    // A TIFF file is patched in place, or gets a new IFD0 appended behind its end.
    Require(plan.splices.empty() || (plan.splices.size() == 1 &&
                                     plan.splices[0].at == file.size() &&
                                     plan.splices[0].length == 0));
  }
  for (const jpeg::Splice& splice : plan.splices) Require(splice.at + splice.length <= file.size());
  const std::vector<uint8_t> written = jpeg::PlannedContent(file, plan);
  Require(written.size() == file.size() + plan.Growth());
  Require(plan.holds(ReaderOf(written), written.size()));
  Require(plan.holds(ReaderOf(written), UINT64_MAX));
  const FormatPlan again = Plan(png, written, written.size(), x, y);
  Require(again.state == ResolutionState::InOrder && again.plan.WritesNothing());
}

}  // namespace

void FuzzImageFormats(const uint8_t* data, std::size_t size) {
  currentFuzzInput = std::string_view(reinterpret_cast<const char*>(data), size);
  if (size < 4) return;
  const int32_t x = 48 + (data[0] << 8 | data[1]) % (2880 - 47);
  const int32_t y = 48 + (data[2] << 8 | data[3]) % (2880 - 47);
  const std::span<const uint8_t> file(data + 4, size - 4);
  const bool png = jpeg::KindOfContent(file) == jpeg::ImageKind::Png;
  const FormatPlan planned = Plan(png, file, file.size(), x, y);
  if (planned.state == ResolutionState::ToWrite) {
    CheckWritingPlan(png, file, planned, x, y);
  } else {
    Require(planned.plan.WritesNothing());
  }
}

}  // namespace densitor::test
