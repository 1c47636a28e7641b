// What Lirelle.exe carries for the system: its icon, resource 1, at every size the taskbar and the
// boxes ask for, and the version record shown in the file's properties.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "win/program_child.h"

namespace {

using namespace program_test;

TEST(ProgramResources, TheIconHoldsEverySizeFrom16To256) {
  std::filesystem::path exe = beside_tests(L"Lirelle.exe");
  // Mapped as data only: no code of the program runs, yet its resources can be looked up.
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << exe;
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr) << "no icon resource 1";
  // The pointer leads into the mapped module, so it needs no release but is valid only until
  // FreeLibrary.
  const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
  ASSERT_NE(dir, nullptr);
  // The group: reserved, type 1, the count, then 14 bytes an image whose first byte is the width
  // (0 for 256).
  WORD count = *reinterpret_cast<const WORD*>(dir + 4);
  // A set, so several images of one width, such as different colour depths, count once.
  std::set<int> widths;
  // The entries start at byte 6, so the widths are read at 6, 20, 34 and so on.
  for (WORD i = 0; i < count; ++i) widths.insert(dir[6 + 14 * i] ? dir[6 + 14 * i] : 256);
  EXPECT_EQ(widths, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
  // LoadImageW scales the nearest image when a size is absent, so this shows that the icon loads
  // at each size; the set above shows which sizes are really stored.
  for (int size : {16, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    // GetIconInfo hands out bitmaps of its own, which DestroyIcon does not free.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  FreeLibrary(module);
}

TEST(ProgramResources, TheVersionRecordNamesTheProgramAndItsVersion) {
  std::filesystem::path exe = beside_tests(L"Lirelle.exe");
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version record";
  std::vector<BYTE> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, record.data()));
  // A missing entry gives an empty string, so the comparison fails instead of reading through
  // null.
  auto text = [&](const wchar_t* name) {
    std::wstring path = std::wstring(L"\\StringFileInfo\\040C04B0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(record.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return std::wstring();
    return std::wstring(value);
  };
  EXPECT_EQ(text(L"ProductName"), L"Lirelle");
  std::string version = LIRELLE_VERSION;
  // Widened character by character, which is right only while the version is plain ASCII.
  EXPECT_EQ(text(L"ProductVersion"), std::wstring(version.begin(), version.end()));
  EXPECT_EQ(text(L"OriginalFilename"), L"Lirelle.exe");
  EXPECT_EQ(text(L"FileDescription"), L"Lirelle : lecture de documents \u00e0 voix haute");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word is the major number and the low word the minor: 0 and 1. These literals do not
  // follow LIRELLE_VERSION.
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);  // .0.0
}

}  // namespace
