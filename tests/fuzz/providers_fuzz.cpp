// The saved providers on any providers.json content: the providers read whole, or none; never a
// crash or a hang. None of them is the maker's service (it is the default, never saved), and the
// list saved the way the program saves it loads back the same.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/text.h"
#include "config/paths.h"
#include "config/providers.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A home of its own, so that the real providers.json is never touched.
  static const std::string home = [] {
    std::string dir =
        (std::filesystem::temp_directory_path() / "kovra-providers-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(dir.data()) != nullptr);
    return dir;
  }();
  ::setenv("KOVRA_HOME", home.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  using namespace kovra::config;
  const auto path = providers_path();
  FUZZ_CHECK(path.has_value());
  std::filesystem::create_directories(path->parent_path());
  {
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  const std::vector<Provider> providers = load_providers();
  if (!is_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size))) {
    FUZZ_CHECK(providers.empty());
  }
  for (const Provider& provider : providers) {
    FUZZ_CHECK(provider.claude_base != service_base_url());
  }
  // Saving costs a synchronised write: only a list with something in it is saved again.
  if (providers.empty()) return 0;
  FUZZ_CHECK(save_providers(providers).has_value());
  FUZZ_CHECK(load_providers() == providers);
  return 0;
}
