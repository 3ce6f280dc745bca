/*
 * Implements the helpers that give tests real files to work on: temporary folders, copies and
 * variants of the sample JPEG files, and folders that are hard to read or reach. Set-up that a
 * test cannot do without throws on failure, while conditions that depend on the machine or the
 * user's rights are reported by a return value so that the test can skip. Some helpers change
 * state beyond their own files: the chain functions move the process's current folder for a while,
 * and PermissionsBind alters the calling thread's capabilities until it is destroyed.
 */
#include "support/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/file_status.h"
#include "platform/files.h"

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace densitor::test {

namespace {
void MakeWritable(const fs::path& root) {
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  if (!fs::is_directory(fs::symlink_status(root, ec))) return;
  // The iterator enters a folder only on increment, after the loop body has given that folder its
  // rights, so even locked subfolders are reached.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Setting permissions follows links, so a link is skipped to leave its target, perhaps outside
    // the tree, as it is.
    if (it->is_symlink(ec)) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
}
}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("densitor-test-" + std::to_string(random()) + "-" +
                                 std::to_string(counter++));
    std::error_code ec;
    // False without an error means that the name is already taken; the next attempt draws a new
    // one. Only a folder created here is kept, since the destructor deletes it with its contents.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Must precede the removal: entries cannot be deleted from a folder without write permission.
  MakeWritable(path_);
  fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& relative) const { return (path_ / relative).string(); }

fs::path SamplesDir() { return fs::path(DENSITOR_SAMPLES_DIR); }

fs::path DamagedDir() { return fs::path(DENSITOR_DAMAGED_DIR); }

std::string CopySample(const std::string& name, const fs::path& folder,
                       const std::string& asName) {
  fs::path target = folder / (asName.empty() ? name : asName);
  fs::copy_file(SamplesDir() / name, target, fs::copy_options::overwrite_existing);
  // The copy takes over the sample's permissions, so a read-only source tree would otherwise give
  // tests a copy they cannot change.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  return target.string();
}

std::vector<std::string> SampleNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(SamplesDir())) {
    std::string ext = entry.path().extension().string();
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which a plain char may yield.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".jpg") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeUnreadable(const fs::path& folder) {
  std::error_code ec;
  fs::permissions(folder, fs::perms::none, fs::perm_options::replace, ec);
  if (ec) return false;
  // Setting the bits proves nothing for a privileged process, so the folder is really opened;
  // success here means that the permissions do not bind.
  fs::directory_iterator probe(folder, ec);
  if (!ec) {
    MakeReadable(folder);
    return false;
  }
  return true;
}

void MakeReadable(const fs::path& folder) {
  std::error_code ec;
  // Adds the owner's bits only; those of group and others that MakeUnreadable cleared stay
  // cleared.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
}

#ifdef __linux__
namespace {
// The capability sets of the calling thread (the system call's own form: two words of bits).
bool ThreadCapabilities(__user_cap_data_struct (&sets)[2]) {
  // The 0 is the thread id and means the calling thread. Version 3 of the call fills two data
  // words, hence the array of two.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, sets) == 0;
}
bool SetThreadCapabilities(__user_cap_data_struct (&sets)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, sets) == 0;
}
}  // namespace

PermissionsBind::PermissionsBind() {
  __user_cap_data_struct sets[2]{};
  if (!ThreadCapabilities(sets)) return;
  savedEffective_[0] = sets[0].effective;
  savedEffective_[1] = sets[1].effective;
  // Both capabilities have numbers below 32 (1 and 2), so their bits, together 0x6, lie in the
  // first word and sets[1] needs no change.
  const uint32_t overriding = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  if ((sets[0].effective & overriding) == 0) return;
  // The permitted set keeps both bits, which is what allows the destructor to raise them again.
  sets[0].effective &= ~overriding;
  dropped_ = SetThreadCapabilities(sets);
}

PermissionsBind::~PermissionsBind() {
  if (!dropped_) return;
  __user_cap_data_struct sets[2]{};
  // Reads the sets afresh so that only the effective words are put back. Capabilities belong to a
  // thread, so the object must be destroyed on the thread that made it.
  if (!ThreadCapabilities(sets)) return;
  sets[0].effective = savedEffective_[0];
  sets[1].effective = savedEffective_[1];
  SetThreadCapabilities(sets);
}
#else
PermissionsBind::PermissionsBind() {
  (void)dropped_;  // no such powers to take here
  (void)savedEffective_;
}
PermissionsBind::~PermissionsBind() {}
#endif

#ifdef _WIN32
std::string MakeFolderBeyondPathLimit(const fs::path&, const std::string&) { return ""; }
void RemoveChain(const fs::path&) {}
#else
namespace {
constexpr std::size_t kChainNameLength = 200;

std::string ChainName(int level) {
  std::string name = "tief" + std::to_string(level) + "-";
  // Pads to exactly 200 bytes whatever the digits: level 0 gets 194 x after "tief0-", level 12
  // gets 193 after "tief12-".
  name.append(kChainNameLength - name.size(), 'x');
  return name;
}
}  // namespace

// Each level adds 201 bytes, the slash included. From a parent path of 20 bytes, 20 levels give
// 4040, still within the limit, and the 21st gives 4241, which ends the loop. The current folder
// belongs to the whole process, so no other thread may rely on relative paths meanwhile.
std::string MakeFolderBeyondPathLimit(const fs::path& parent, const std::string& sample) {
  constexpr std::size_t kSystemLimit = 4095;  // PATH_MAX less its terminating zero (Linux)
  const fs::path saved = fs::current_path();
  std::string path = fs::absolute(parent).string();
  std::error_code ec;
  fs::current_path(parent, ec);
  for (int level = 0; !ec; ++level) {
    const std::string name = ChainName(level);
    fs::create_directory(name, ec);
    // Entering each folder keeps the names handed to the system short; path only records the full
    // text and is not used to open anything.
    if (!ec) fs::current_path(name, ec);
    if (ec) break;
    path += '/';
    path += name;
    if (path.size() > kSystemLimit) {
      if (!sample.empty()) {
        // Runs with the last folder as the current one, so the target is a bare name and the
        // samples folder must be given as an absolute path. A failed copy leaves ec set and the
        // result empty.
        fs::copy_file(SamplesDir() / sample, "unerreichbar.jpg", ec);
      }
      break;
    }
  }
  fs::current_path(saved);
  return ec ? std::string() : path;
}

void RemoveChain(const fs::path& parent) {
  // Down the chain by relative names, then back up removing each folder's contents.
  const fs::path saved = fs::current_path();
  std::error_code ec;
  fs::current_path(parent, ec);
  int depth = 0;
  while (!ec && fs::is_directory(ChainName(depth), ec)) {
    fs::current_path(ChainName(depth), ec);
    if (!ec) ++depth;
  }
  // depth counts the folders entered, so the innermost is ChainName(depth - 1). It is emptied from
  // inside, left, and then removed by its short name from its parent, as fs::remove takes only
  // empty folders.
  for (; depth > 0; --depth) {
    for (const auto& item : fs::directory_iterator(".", ec)) fs::remove_all(item.path().filename(), ec);
    fs::current_path("..", ec);
    fs::remove(ChainName(depth - 1), ec);
  }
  fs::current_path(saved);
}
#endif

uint32_t AttributesOf(const std::string& path) {
  uint32_t attributes = kInvalidFileAttributes;
  return platform::QueryAttributes(path, attributes) == Status::Ok ? attributes
                                                                   : kInvalidFileAttributes;
}

std::string CjkName(std::size_t characters, const std::string& tail) {
  std::string name;
  for (std::size_t i = 0; i < characters; ++i) name += "\xE5\x86\x99";  // one CJK character
  return name + tail;
}

// For ".jpg" there is room for 251 bytes: 83 CJK characters take 249, two x fill the rest, and the
// tail makes 255. The tail may not exceed 255 bytes, or the unsigned subtraction wraps.
std::string ByteLimitedName(const std::string& tail) {
  const std::size_t room = 255 - tail.size();
  return CjkName(room / 3, std::string(room % 3, 'x') + tail);
}

// One byte of an ASCII tail is one UTF-16 unit, so ".jpg" leaves 251 characters: 255 units, but
// 757 bytes of UTF-8.
std::string LongestWindowsName(const std::string& tail) { return CjkName(255 - tail.size(), tail); }

bool CopySampleTo(const std::string& name, const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes((SamplesDir() / name).string());
  std::FILE* file = nullptr;
  if (platform::OpenFile(path, "wb", file) != Status::Ok) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only then.
  return std::fclose(file) == 0 && written;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators take the raw bytes; formatted input would skip white space.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> SampleWithXmpFirst(const std::string& name) {
  std::vector<uint8_t> bytes = ReadBytes((SamplesDir() / name).string());
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    throw std::runtime_error("no JPEG sample: " + name);
  }
  // The NUL that ends the XMP identifier is added as a char, since one inside the literal would
  // end the text there.
  const std::string data = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:XResolution=\"72\" "
      "tiff:YResolution=\"72\" tiff:ResolutionUnit=\"2\"/></rdf:RDF></x:xmpmeta>";
  // A JPEG segment's length counts its own two bytes but not the marker, and is stored high byte
  // first: 300 would be 01 2C.
  const std::size_t length = data.size() + 2;
  std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length)};
  segment.insert(segment.end(), data.begin(), data.end());
  // Offset 2 is right behind the SOI marker checked above.
  bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
  return bytes;
}

int ReplayCorpus(const fs::path& folder, void (*target)(const uint8_t*, std::size_t)) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::vector<uint8_t> input = ReadBytes(file.string());
    // An empty corpus file arrives with size 0 and a pointer that may be null, so a target must
    // look at the size first.
    target(input.data(), input.size());
  }
  return static_cast<int>(files.size());
}

}  // namespace densitor::test
