/*
 * Fills the shared SupportSystem with the Windows implementations that the report code calls
 * later. It leaves now at its default, the local clock.
 */
#include "report/support_win.h"

#include "common/win_text.h"
#include "core/system_programs_win.h"
#include "mistral/transcription.h"
#include "report/downloads.h"
#include "report/mail_win.h"
#include "report/support.h"

void connect_support_system() {
  SupportSystem& system = support_system();
  system.transcribe = [](std::string_view wav) { return transcribe(wav); };
  system.downloads_folder = [] { return downloads_folder(); };
  system.run_tar = [](const std::vector<std::string>& arguments) -> Result<ToolRun> {
    Result<ProgramOutput> ran = run_system_program(L"tar.exe", arguments, 120);
    // Only a run that gives no result becomes a Failure here. A nonzero exit code is passed on as
    // a ToolRun, because make_archive may still accept the archive after it.
    if (!ran) return Failure{ran.error()};
    return ToolRun{ran->exit_code, ran->error_output};
  };
  system.open_mail = open_support_mail;
  // The one window a worker thread shows: no owner, above the other windows, in the foreground.
  system.warn = [](const std::string& text) {
    MessageBoxW(nullptr, win::wide(text).c_str(), L"Lirelle", MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
  };
}
