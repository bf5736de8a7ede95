// The program file's Windows identity, read back through the system's own API from this test
// program, which carries the same resources (cmake/windows_resources.cmake).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/wide_text.h"

namespace kovra {
namespace {

// The running test program, which carries the same resources as the program file.
std::wstring own_path() {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::wstring(self, length);
}

TEST(Identity, TheVersionResourceNamesKovra230) {
  const std::wstring self = own_path();
  DWORD ignored = 0;
  // A size of zero means the file has no version resource; `ignored` is an output the call
  // requires.
  const DWORD size = ::GetFileVersionInfoSizeW(self.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string data(size, '\0');
  ASSERT_TRUE(::GetFileVersionInfoW(self.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query "\" returns the fixed-size VS_FIXEDFILEINFO block.
  ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG puts its second argument in the high word: MAKELONG(3, 2) is 2 then 3, and with a low
  // dword of 0 the version reads 2.3.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(3, 2));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(3, 2));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  const std::pair<const wchar_t*, const char*> texts[] = {
      {L"CompanyName", "kovra"}, {L"FileDescription", "Kovra"}, {L"FileVersion", "2.3.0"},
      {L"ProductName", "Kovra"}, {L"ProductVersion", "2.3.0"},
  };
  for (const auto& [key, value] : texts) {
    wchar_t* found = nullptr;
    // Each text is looked up in the string table named 040904b0 of the version resource.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    ASSERT_TRUE(
        ::VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&found), &length));
    // `found` points into `data`, so it stays valid only while `data` lives.
    EXPECT_EQ(platform::from_wide(found), value);
  }
}

TEST(Identity, TheIconGroupHoldsSixSizes) {
  // The group resource with id 1; its header is three WORDs, the third being the entry count.
  HRSRC group = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
  ASSERT_NE(group, nullptr);
  const auto* header = static_cast<const WORD*>(::LockResource(::LoadResource(nullptr, group)));
  ASSERT_EQ(header[2], 6);  // idCount of GRPICONDIR
  // Entries follow the three header WORDs, 14 bytes each.
  const auto* entries = reinterpret_cast<const BYTE*>(header + 3);
  std::vector<int> sizes;
  for (int i = 0; i < 6; ++i) {
    const BYTE* entry = entries + 14 * i;  // GRPICONDIRENTRY
    // A width byte of 0 stands for 256.
    sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
    // Offset 6 comes after the four width, height, colour-count and reserved bytes and the WORD of
    // planes.
    EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32);  // bits per pixel
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
  // Loading at 256×256 checks that the system can build the largest icon, not only that the entry
  // is listed.
  EXPECT_NE(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, 256, 256, 0),
            nullptr);
}

TEST(Identity, TheManifestBringsVersion6OfTheCommonControls) {
  HRSRC manifest = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  // Resource data carries no terminator, so the length comes from SizeofResource.
  const std::string text(
      static_cast<const char*>(::LockResource(::LoadResource(nullptr, manifest))),
      ::SizeofResource(nullptr, manifest));
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(text.find("name=\"com.kovra.connect\" version=\"2.3.0.0\""), std::string::npos);
  // The loader took it: comctl32 is redirected to the side-by-side version 6.
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof data;
  // The null context means the process's active one; the lookup only succeeds when the loader
  // applied the manifest.
  EXPECT_TRUE(::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                         L"comctl32.dll", &data));
}

}  // namespace
}  // namespace kovra
