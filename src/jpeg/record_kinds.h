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

// What a kind's plan found for its records.
enum class CopyPlan {
  NoCopy,   // no record of this kind applies: nothing to set (a missing JFIF segment that may not
            // be inserted, an Exif block without resolution entries, no resource block)
  Planned,  // every record that applies is set by the pieces added (none where they hold X and Y)
  Refused,  // a record applies that cannot be set, or a segment's length disagrees with its bytes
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
  // Adds to the plan what setting X and Y in the records of this kind takes (CopyPlan). A kind
  // that answers Refused may have added pieces: the plan drops them.
  CopyPlan (*plan)(const HeaderIndex& index, int32_t x, int32_t y, WritePlan& plan) = nullptr;
  // Whether every record of this kind that applies reads as X and Y (true when none applies): the
  // rule by which the check, the check-only run and the writer take a file as in order. False for
  // a segment of this kind whose length disagrees with its content.
  bool (*says)(const HeaderIndex& index, int32_t x, int32_t y) = nullptr;
  // Whether every record of this kind in a written header says X and Y exactly as written.
  bool (*holds)(const HeaderIndex& written, int32_t x, int32_t y) = nullptr;
};

// Every kind, in the order their edits are planned: the Exif fields, the further copies, then
// the JFIF densities.
std::span<const RecordKind* const> RecordKinds();

// What every record of the header says, as the readers report it (a report of nothing first).
void ReadRecords(const HeaderIndex& index, ResolutionReport& report);

// Whether the file is in order for X and Y: its header was read whole up to its scan and every
// record that applies, of every kind, reads as X and Y (RecordKind::says).
bool RecordsSay(const HeaderIndex& index, int32_t x, int32_t y);

}  // namespace densitor::jpeg
