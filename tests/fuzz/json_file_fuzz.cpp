// read_json_file on any file content: an object or the refusal, never a crash or a hang; an
// object written back the way the program writes JSON reads back as the same object.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "config/files.h"
#include "fuzz_check.h"

namespace {

std::filesystem::path scratch_file() {
  static const std::filesystem::path path = [] {
    auto dir =
        std::filesystem::temp_directory_path() / ("kovra-json-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / "settings.json";
  }();
  return path;
}

void write_bytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  const auto path = scratch_file();
  write_bytes(path, data, size);
  auto value = config::read_json_file(path);
  if (!value) {
    FUZZ_CHECK(value.error() == config::not_valid_json_message(path) ||
               value.error().rfind("读取 ", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(value->is_object());
  FUZZ_CHECK(config::write_json_file(path, *value));
  auto again = config::read_json_file(path);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *value);
  return 0;
}
