// Without WebView2Loader.dll in the program's folder the reader is not built and leaves nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/win_text.h"
#include "unit/temp_appdata.h"

TEST(ReaderNoLoader, TheBuildFailsWithTheLoadersErrorAndLeavesNoWindow) {
  TempAppData folder;  // a fresh folder without the loader
  std::filesystem::path helper = folder.root() / "reader_no_loader.exe";
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // Only the helper is copied, so neither its own folder nor its working directory holds the
  // loader.
  std::filesystem::copy_file(std::filesystem::path(self).parent_path() / "reader_no_loader.exe", helper);
  ASSERT_FALSE(std::filesystem::exists(folder.root() / "WebView2Loader.dll"));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  // The child needs only the write end, so the read end is taken out of what it inherits.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + helper.wstring() + L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             folder.root().c_str(), &startup, &process));
  // While this process kept its own write end open, ReadFile would never report the end of the
  // output and the loop below would hang.
  CloseHandle(write);
  std::string output;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
  CloseHandle(read);
  // Waiting comes after the reading: a child blocked on a full pipe could not end.
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  // Starts at a value other than 0, so a failed query cannot pass for success.
  DWORD exit_code = 99;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(exit_code, 0u) << output;
  EXPECT_NE(output.find("WebView2Loader.dll"), std::string::npos) << output;
}
