// The resolution of a PNG file. The chunks are walked from the signature to IEND, every chunk's
// CRC checked (a file with a bad CRC, a chunk that runs past the end, no IHDR first or no IDAT is
// refused whole). pHYs holds pixels per metre with unit 1: the wanted dpi / 0.0254, rounded; it
// is in order when its values, read back in dots per inch and rounded, are the wanted dpi. It is
// patched in place with its CRC, or, where the file has none, inserted right behind IHDR. The
// copies are kept in step: the Exif block of eXIf and the XMP packet of the iTXt chunk
// XML:com.adobe.xmp (uncompressed; a compressed one cannot be read and is left alone, as an
// unreadable packet in a JPEG file is).

#include <algorithm>
#include <array>
#include <string_view>

#include "base/byte_order.h"
#include "jpeg/image_copies.h"
#include "jpeg/image_formats.h"

namespace densitor::jpeg {

namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t kChunkFrame = 12;  // length, type and CRC
constexpr uint32_t kLongestChunk = 0x7FFFFFFF;
constexpr uint32_t kIhdrLength = 13;
constexpr uint32_t kPhysLength = 9;
// Chunks whose data the plan reads are kept up to this size; a larger one of them is refused.
constexpr uint32_t kLongestKept = 16u << 20;
constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::string_view kXmpKeyword{"XML:com.adobe.xmp\0", 18};

uint32_t CrcTableEntry(uint32_t n) {
  uint32_t c = n;
  for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  return c;
}

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) t[n] = CrcTableEntry(n);
    return t;
  }();
  return table;
}

uint32_t CrcUpdate(uint32_t crc, std::span<const uint8_t> bytes) {
  const std::array<uint32_t, 256>& table = CrcTable();
  for (const uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

struct Chunk {
  uint64_t at = 0;  // file offset of its length field
  std::array<uint8_t, 4> type{};
  std::vector<uint8_t> data;  // kept for pHYs, eXIf and iTXt only

  bool Is(std::string_view name) const {
    return std::equal(name.begin(), name.end(), type.begin());
  }
  uint64_t DataAt() const { return at + 8; }
};

struct PngIndex {
  bool sound = false;  // signature, IHDR first, every CRC right, IEND reached inside the file
  bool hasIdat = false;
  bool physAfterIdat = false;
  uint64_t ihdrEnd = 0;
  std::vector<Chunk> kept;
};

bool ReadExactly(const ReadAtFunction& readAt, uint64_t at, uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  readAt(at, data, size, got);
  return got == size;
}

bool KeepsData(const Chunk& chunk) {
  return chunk.Is("pHYs") || chunk.Is("eXIf") || chunk.Is("iTXt");
}

// Reads the data of the chunk (keeping it where the plan needs it) and checks its CRC.
bool ReadChunkData(const ReadAtFunction& readAt, uint32_t length, Chunk& chunk) {
  const bool keep = KeepsData(chunk);
  if (keep && length > kLongestKept) return false;
  uint32_t crc = CrcUpdate(0xFFFFFFFFu, chunk.type);
  std::vector<uint8_t> piece(std::min<std::size_t>(length, kReadPiece));
  for (uint64_t done = 0; done < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(piece.size(), length - done));
    if (!ReadExactly(readAt, chunk.DataAt() + done, piece.data(), n)) return false;
    const std::span<const uint8_t> got(piece.data(), n);
    crc = CrcUpdate(crc, got);
    if (keep) chunk.data.insert(chunk.data.end(), got.begin(), got.end());
    done += n;
  }
  uint8_t stored[4];
  if (!ReadExactly(readAt, chunk.DataAt() + length, stored, 4)) return false;
  return Get32(stored, ByteOrder::BigEndian) == (crc ^ 0xFFFFFFFFu);
}

PngIndex WalkPng(const ReadAtFunction& readAt, uint64_t size) {
  PngIndex index;
  std::array<uint8_t, 8> head{};
  if (!ReadExactly(readAt, 0, head.data(), head.size()) || head != kSignature) return index;
  for (uint64_t at = kSignature.size(); at <= size && size - at >= kChunkFrame;) {
    if (!ReadExactly(readAt, at, head.data(), head.size())) return index;
    const uint32_t length = Get32(head.data(), ByteOrder::BigEndian);
    if (length > kLongestChunk || size - at - kChunkFrame < length) return index;
    Chunk chunk;
    chunk.at = at;
    std::copy(head.begin() + 4, head.end(), chunk.type.begin());
    const bool first = at == kSignature.size();
    if (first != chunk.Is("IHDR") || (first && length != kIhdrLength)) return index;
    if (!ReadChunkData(readAt, length, chunk)) return index;
    at += kChunkFrame + length;
    if (first) index.ihdrEnd = at;
    if (chunk.Is("IDAT")) index.hasIdat = true;
    if (chunk.Is("pHYs") && index.hasIdat) index.physAfterIdat = true;
    if (chunk.Is("IEND")) {
      index.sound = true;
      return index;
    }
    if (KeepsData(chunk)) index.kept.push_back(std::move(chunk));
  }
  return index;
}

uint32_t PixelsPerMetre(int32_t dpi) {
  return static_cast<uint32_t>((static_cast<uint64_t>(dpi) * 10000 + 127) / 254);
}

int64_t DotsPerInch(uint32_t pixelsPerMetre) {
  return static_cast<int64_t>((uint64_t{pixelsPerMetre} * 254 + 5000) / 10000);
}

// The whole chunk (length, type, data, CRC) with `data`.
std::vector<uint8_t> ChunkBytes(std::string_view type, std::span<const uint8_t> data) {
  std::vector<uint8_t> bytes(kChunkFrame + data.size());
  Put32(bytes.data(), ByteOrder::BigEndian, static_cast<uint32_t>(data.size()));
  std::copy_n(type.begin(), 4, bytes.begin() + 4);
  std::copy(data.begin(), data.end(), bytes.begin() + 8);
  const std::span<const uint8_t> all(bytes);
  const uint32_t crc = CrcUpdate(0xFFFFFFFFu, all.subspan(4, 4 + data.size()));  // type and data
  Put32(bytes.data() + 8 + data.size(), ByteOrder::BigEndian, crc ^ 0xFFFFFFFFu);
  return bytes;
}

// Adds the edits that turn the chunk's data and CRC into those of a chunk holding `data`.
void EditChunk(const Chunk& chunk, std::span<const uint8_t> data, std::vector<ByteEdit>& edits) {
  const std::string_view type(reinterpret_cast<const char*>(chunk.type.data()), 4);
  const std::vector<uint8_t> before = ChunkBytes(type, chunk.data);
  const std::vector<uint8_t> after = ChunkBytes(type, data);
  AddChangedRuns(chunk.at, before, after, edits);
}

struct PngPlanning {
  int32_t x = 0;
  int32_t y = 0;
  bool says = true;
  bool refused = false;
  WritePlan plan;
};

void PlanPhys(const PngIndex& index, PngPlanning& p) {
  std::vector<uint8_t> data(kPhysLength);
  Put32(data.data(), ByteOrder::BigEndian, PixelsPerMetre(p.x));
  Put32(data.data() + 4, ByteOrder::BigEndian, PixelsPerMetre(p.y));
  data[8] = 1;
  const Chunk* phys = nullptr;
  for (const Chunk& chunk : index.kept) {
    if (!chunk.Is("pHYs")) continue;
    if (phys != nullptr || chunk.data.size() != kPhysLength) p.refused = true;  // decoders differ
    phys = &chunk;
  }
  if (index.physAfterIdat) p.refused = true;  // decoders pass it over
  if (p.refused) return;
  if (phys == nullptr) {
    p.says = false;
    p.plan.splices.push_back(Splice{index.ihdrEnd, 0, ChunkBytes("pHYs", data)});
    return;
  }
  const uint8_t* d = phys->data.data();
  if (d[8] != 1 || DotsPerInch(Get32(d, ByteOrder::BigEndian)) != p.x ||
      DotsPerInch(Get32(d + 4, ByteOrder::BigEndian)) != p.y) {
    p.says = false;
  }
  EditChunk(*phys, data, p.plan.edits);
}

// The text of an uncompressed iTXt XML:com.adobe.xmp chunk: where it begins in the data, or 0.
std::size_t XmpTextAt(const Chunk& chunk) {
  const std::vector<uint8_t>& d = chunk.data;
  if (d.size() < kXmpKeyword.size() + 2 ||
      !std::equal(kXmpKeyword.begin(), kXmpKeyword.end(), d.begin()) ||
      d[kXmpKeyword.size()] != 0) {
    return 0;
  }
  const auto zero = [&d](std::size_t from) {
    return static_cast<std::size_t>(std::find(d.begin() + static_cast<std::ptrdiff_t>(from),
                                              d.end(), 0) - d.begin());
  };
  const std::size_t language = zero(kXmpKeyword.size() + 2);
  if (language >= d.size()) return 0;
  const std::size_t translated = zero(language + 1);
  return translated >= d.size() ? 0 : translated + 1;
}

void PlanCopies(const PngIndex& index, PngPlanning& p) {
  for (const Chunk& chunk : index.kept) {
    std::vector<ByteEdit> edits;
    std::vector<uint8_t> grown;
    bool says = true;
    CopyPlan planned = CopyPlan::NoCopy;
    std::size_t from = 0;
    if (chunk.Is("eXIf")) {
      planned = PlanExifCopy(chunk.data, chunk.DataAt(), p.x, p.y, edits, says);
    } else if (chunk.Is("iTXt") && (from = XmpTextAt(chunk)) != 0) {
      const std::span<const uint8_t> text = std::span<const uint8_t>(chunk.data).subspan(from);
      planned = PlanXmpCopy(text, chunk.DataAt() + from, p.x, p.y, edits, grown, says);
    }
    if (planned == CopyPlan::Refused) p.refused = true;
    if (planned != CopyPlan::Planned || says) continue;
    p.says = false;
    std::vector<uint8_t> data = chunk.data;
    if (!grown.empty()) {
      data.resize(from);
      data.insert(data.end(), grown.begin(), grown.end());
      const uint64_t length = kChunkFrame + chunk.data.size();
      p.plan.splices.push_back(Splice{chunk.at, length, ChunkBytes("iTXt", data)});
      continue;
    }
    OverlayEdits(data, chunk.DataAt(), edits);
    EditChunk(chunk, data, p.plan.edits);
  }
}

}  // namespace

FormatPlan PlanPngResolution(const ReadAtFunction& readAt, uint64_t size, int32_t x, int32_t y) {
  FormatPlan result;
  const PngIndex index = WalkPng(readAt, size);
  if (!index.sound || !index.hasIdat) return result;
  PngPlanning p;
  p.x = x;
  p.y = y;
  PlanPhys(index, p);
  PlanCopies(index, p);
  if (p.refused) return result;
  if (p.says) {
    result.state = ResolutionState::InOrder;
    return result;
  }
  result.state = ResolutionState::ToWrite;
  result.plan = std::move(p.plan);
  result.plan.x = x;
  result.plan.y = y;
  const auto byOffset = [](const auto& a, const auto& b) { return a.at < b.at; };
  std::sort(result.plan.edits.begin(), result.plan.edits.end(), byOffset);
  std::sort(result.plan.splices.begin(), result.plan.splices.end(), byOffset);
  result.plan.holds = [x, y](const ReadAtFunction& back, uint64_t backSize) {
    return PlanPngResolution(back, backSize, x, y).state == ResolutionState::InOrder;
  };
  return result;
}

}  // namespace densitor::jpeg
