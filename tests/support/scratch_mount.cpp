#include "support/scratch_mount.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace densitor::test {

namespace {
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

bool Run(const std::string& command) {
#ifdef _WIN32
  (void)command;
  return false;  // no mounts from a Windows program
#else
  return std::system((command + " 2>/dev/null").c_str()) == 0;
#endif
}
}  // namespace

ScratchMount::ScratchMount(const std::filesystem::path& where, const std::string& size)
    : where_(where) {
  std::filesystem::create_directories(where_);
  mounted_ = Run("mount -t tmpfs -o size=" + size + " densitor-scratch " + Quoted(where_));
}

ScratchMount::~ScratchMount() {
  if (mounted_) Run("umount " + Quoted(where_));
}

void ScratchMount::Fill() const {
  std::FILE* f = std::fopen((where_ / "filler").string().c_str(), "wb");
  if (f == nullptr) return;
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::vector<char> block(4096, 0x55);
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  while (std::fputc(0x55, f) != EOF) {
  }
  std::fclose(f);
}

bool ScratchMount::RemountReadOnly() const {
  return mounted_ && Run("mount -o remount,ro " + Quoted(where_));
}

BindMount::BindMount(const std::filesystem::path& file, const std::filesystem::path& onto)
    : onto_(onto) {
  mounted_ = Run("mount --bind " + Quoted(file) + " " + Quoted(onto));
}

BindMount::~BindMount() {
  if (mounted_) Run("umount " + Quoted(onto_));
}

}  // namespace densitor::test
