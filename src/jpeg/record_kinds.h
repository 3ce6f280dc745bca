// The kinds of record in which a JPEG header carries its print resolution, in one table: where
// the header walk finds each kind's segments, and how its records are read, planned and checked.
// A new kind is a file of its own with its RecordKind (as jfif_record.cpp has) and one entry in
// the table of record_kinds.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace densitor {
struct ResolutionReport;
}

namespace densitor::jpeg {

struct HeaderIndex;
struct WritePlan;

// Which copies of the resolution a write is to set, or a plan or a write did set.
struct Targets {
  bool jfif = false;    // the density fields of the JFIF segment
  bool exif = false;    // the resolution entries of IFD0 in the Exif block
  bool copies = false;  // the further copies: resource block records and XMP packets

  static constexpr Targets All() { return Targets{true, true, true}; }
};

struct RecordKind {
  // The segments the walk keeps: those with this marker whose data begin with the identifier.
  uint8_t marker = 0;
  std::string_view identifier;
  bool firstOnly = false;  // only the first such segment counts
  // How much of a segment is kept, from its marker's 0xFF: that many bytes (fewer where the
  // segment is shorter), each there only once the bytes reach them; 0 for the whole segment,
  // kept only once it lies in the bytes whole.
  std::size_t kept = 0;

  // The member of Targets that names this kind.
  bool Targets::*target = nullptr;
  // Puts what the records of this kind say into the readers' report.
  void (*read)(const HeaderIndex& index, ResolutionReport& report) = nullptr;
  // Adds to the plan what setting X and Y in the records of this kind takes; true when they will
  // all say X and Y afterwards (what counts is the kind's own: a missing JFIF segment is
  // inserted, a missing Exif block is a failure, a copy that cannot be read is left alone).
  bool (*plan)(const HeaderIndex& index, int32_t x, int32_t y, WritePlan& plan) = nullptr;
  // Whether every record of this kind in a written header says X and Y.
  bool (*holds)(const HeaderIndex& written, int32_t x, int32_t y) = nullptr;
};

// Every kind, in the order their edits are planned: the Exif fields, the further copies, then
// the JFIF densities.
std::span<const RecordKind* const> RecordKinds();

// What every record of the header says, as the readers report it (a report of nothing first).
void ReadRecords(const HeaderIndex& index, ResolutionReport& report);

}  // namespace densitor::jpeg
