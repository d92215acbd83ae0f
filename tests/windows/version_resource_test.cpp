// tskelvar.dll carries a Windows version resource: the numbers of the
// project's version, its product name and a description, as a host or
// Explorer reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tskelvar/tskelvar.h"

namespace {

class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    // Beside this program, as a host finds it.
    const HMODULE plugin = LoadLibraryW(L"tskelvar.dll");
    ASSERT_NE(plugin, nullptr);
    wchar_t path[MAX_PATH] = {};
    const DWORD pathLength = GetModuleFileNameW(plugin, path, MAX_PATH);
    FreeLibrary(plugin);
    ASSERT_NE(pathLength, 0u);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_NE(size, 0u) << "tskelvar.dll has no version resource";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data_.data()));
  }

  // A text of the US English, Unicode string table.
  std::wstring text(const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(data_.data(), key.c_str(), &value, &length) || length == 0) return {};
    return static_cast<const wchar_t*>(value);
  }

  std::vector<unsigned char> data_;
};

TEST_F(VersionResource, NumbersAreTheProjectsVersion) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto& info = *static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(HIWORD(info.dwFileVersionMS), TSKELVAR_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(info.dwFileVersionMS), TSKELVAR_VERSION_MINOR);
  EXPECT_EQ(HIWORD(info.dwFileVersionLS), TSKELVAR_VERSION_PATCH);
  EXPECT_EQ(info.dwProductVersionMS, info.dwFileVersionMS);
  EXPECT_EQ(info.dwProductVersionLS, info.dwFileVersionLS);
}

TEST_F(VersionResource, NamesTheProductAndDescribesTheFile) {
  EXPECT_EQ(text(L"ProductName"), L"tskelvar");
  EXPECT_EQ(text(L"OriginalFilename"), L"tskelvar.dll");
  EXPECT_EQ(text(L"FileVersion"), L"" TSKELVAR_VERSION_STRING L".0");
  EXPECT_EQ(text(L"ProductVersion"), L"" TSKELVAR_VERSION_STRING);
  EXPECT_FALSE(text(L"FileDescription").empty());
}

// No field is left as a placeholder or names anyone but the project itself.
TEST_F(VersionResource, CompanyAndCopyrightNameTheProject) {
  EXPECT_EQ(text(L"CompanyName"), L"tskelvar");
  EXPECT_NE(text(L"LegalCopyright").find(L"the tskelvar authors"), std::wstring::npos);
}

}  // namespace
