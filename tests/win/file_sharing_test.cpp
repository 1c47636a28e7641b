// Readers of settings.json and mistral.key must never stop a concurrent atomic replace.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/platform.h"
#include "common/win_text.h"
#include "unit/temp_appdata.h"

TEST(FileSharing, ReplaceSucceedsWhileAReaderHoldsTheFileOpen) {
  TempAppData appdata;
  std::filesystem::path file = appdata.root() / "settings.json";
  ASSERT_TRUE(platform::write_file(file, "{\"rate\": 1}").ok());

  // A reader opened the way read_file opens it.
  HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  Status replaced = platform::write_file_atomic(file, "{\"rate\": 2}");
  // The handle is closed before the checks, so a failed one cannot leave the file open when the
  // temporary folder is removed.
  CloseHandle(reader);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(file_text(file), "{\"rate\": 2}");
}

TEST(FileSharing, AFileLockedByAnotherWriterReadsAsFailedNotMissing) {
  TempAppData appdata;
  std::filesystem::path file = appdata.root() / "locked.json";
  ASSERT_TRUE(platform::write_file(file, "{}").ok());
  // A share mode of 0 refuses every other open, so the read below meets a file that exists but
  // cannot be opened.
  HANDLE exclusive = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  platform::FileRead read = platform::read_file(file);
  CloseHandle(exclusive);
  EXPECT_EQ(read.outcome, platform::FileRead::Outcome::failed);
  EXPECT_FALSE(read.error.empty());
  // The two outcomes must stay apart: a caller that took a locked file for a missing one could
  // start from defaults and overwrite it.
  EXPECT_EQ(platform::read_file(appdata.root() / "absent.json").outcome, platform::FileRead::Outcome::missing);
}
