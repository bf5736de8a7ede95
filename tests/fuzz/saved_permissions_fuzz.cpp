// The saved permissions of the folder-permission fix (`acl.json`) on any text: the items read
// whole, or none; never a crash or a hang. Every item taken is the folder or lies below it once
// the path is read lexically (undo changes nothing elsewhere), with a descriptor this system
// writes, and the items written back the way the program writes them read back the same. The
// same holds for the access lists PowerShell saves, whose names match without ASCII case.
//
// Input: one control byte (the folder), then the text.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/json.h"
#include "doctor/saved_permissions.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;

const char* const kRoots[] = {"/home/zhang/.codex", "/home/zhang/.codex/", "/", "/tmp/x y/中文"};

bool inside(const fs::path& path, const fs::path& root) {
  const std::string normal = path.lexically_normal().string();
  std::string folder = root.lexically_normal().string();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (normal == folder || normal == folder + "/") return true;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  return normal.rfind(prefix, 0) == 0;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  if (size == 0) return 0;
  const fs::path root = kovra::fuzz::pick(kRoots, data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (auto lists = doctor::parse_saved_access_lists(text, root)) {
    for (const platform::ItemPermissions& item : *lists) {
      FUZZ_CHECK(item.path.is_absolute() &&
                 inside(ascii_lower(item.path.string()), ascii_lower(root.string())));
      FUZZ_CHECK(item.descriptor.rfind("D:", 0) == 0);
    }
  }

  auto items = doctor::parse_saved_permissions(text, root);
  if (!items) return 0;
  for (const platform::ItemPermissions& item : *items) {
    FUZZ_CHECK(item.path.is_absolute() && inside(item.path, root));
    FUZZ_CHECK(platform::valid_permission_descriptor(item.descriptor));
  }
  auto again =
      doctor::parse_saved_permissions(json_pretty(doctor::saved_permissions_json(*items)), root);
  FUZZ_CHECK(again.has_value() && again->size() == items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    FUZZ_CHECK((*again)[i].path == (*items)[i].path);
    FUZZ_CHECK((*again)[i].descriptor == (*items)[i].descriptor);
  }
  return 0;
}
