// The bubble's drop target: its COM methods, the file list, and a real drag from another process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/drop_win.h"
#include "common/platform.h"
#include "file_data_object.h"

namespace {

// Both callbacks append to the same vector, so a test can check the order of hover and drop events
// as well as their number. The lambdas hold a pointer to this recorder, so it must stay at one
// address and outlive any target that was given them.
struct Recorder {
  std::vector<std::string> calls;  // "hover on", "hover off", "drop PATH"
  DropHoverCallback hover() {
    return [this](bool on) { calls.push_back(on ? "hover on" : "hover off"); };
  }
  DropCallback drop() {
    return [this](const std::filesystem::path& path) { calls.push_back("drop " + platform::path_to_utf8(path)); };
  }
};

TEST(DropTarget, FirstDroppedPath) {
  HGLOBAL three = make_file_list({L"C:\\docs\\Lettre \u00e9t\u00e9.pdf", L"C:\\b.txt", L"C:\\c.txt"});
  std::optional<std::filesystem::path> first = first_dropped_path(static_cast<HDROP>(three));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->wstring(), L"C:\\docs\\Lettre \u00e9t\u00e9.pdf");
  GlobalFree(three);
  // An empty list is still a well-formed block, a header followed by a single NUL, so the handle
  // is valid and only the answer is empty.
  HGLOBAL empty = make_file_list({});
  EXPECT_FALSE(first_dropped_path(static_cast<HDROP>(empty)));
  GlobalFree(empty);
  // 0xD800 is the first half of a surrogate pair with no second half, which Windows accepts in a
  // file name although it is not valid UTF-16. The expected size of 9 is 4 for C:\x, 1 for the
  // lone half and 4 for .txt, so a conversion that dropped the half or stopped at it would show.
  HGLOBAL lone = make_file_list({std::wstring(L"C:\\x") + wchar_t(0xD800) + L".txt"});
  ASSERT_TRUE(first_dropped_path(static_cast<HDROP>(lone)));
  EXPECT_EQ(first_dropped_path(static_cast<HDROP>(lone))->wstring().size(), 9u);  // kept as it is
  GlobalFree(lone);
}

TEST(DropTarget, MethodsAndEffects) {
  Recorder recorder;
  IDropTarget* target = create_drop_target(recorder.hover(), recorder.drop());
  IDataObject* files = new FileDataObject({L"C:\\un.pdf", L"C:\\deux.pdf"});
  // With no paths this object offers text instead of a file list, which makes it the drag that the
  // target has to refuse.
  IDataObject* text = new FileDataObject({});
  POINTL point{0, 0};
  // 77 is neither DROPEFFECT_COPY nor DROPEFFECT_NONE, so the check after a call shows that the
  // target itself wrote the effect.
  DWORD effect = 77;

  EXPECT_EQ(target->DragEnter(files, 0, point, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  effect = 77;
  // DragOver is not given the data object, so its answer has to come from what DragEnter found and
  // the target remembered.
  EXPECT_EQ(target->DragOver(0, point, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(target->DragLeave(), S_OK);
  EXPECT_EQ(target->DragEnter(files, 0, point, &effect), S_OK);
  EXPECT_EQ(target->Drop(files, 0, point, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  // Two files are dropped but only the first is reported. The hover ends before the drop callback
  // runs, so the receiver of the path already sees the bubble out of its hover state.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"hover on", "hover off", "hover on", "hover off", "drop C:\\un.pdf"}));

  recorder.calls.clear();
  EXPECT_EQ(target->DragEnter(text, 0, point, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(target->DragOver(0, point, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  // Nothing hovered here, yet Drop still reports the end of a hover. The hover callback must
  // therefore accept an "off" that had no "on" before it.
  EXPECT_EQ(target->Drop(text, 0, point, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(target->DragEnter(nullptr, 0, point, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(target->Drop(nullptr, 0, point, &effect), S_OK);
  // The two entries come from the two Drop calls. Entering with text or with a null object reports
  // nothing, and neither drop produces a path.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"hover off", "hover off"}));

  void* asked = nullptr;
  EXPECT_EQ(target->QueryInterface(IID_IDropTarget, &asked), S_OK);
  EXPECT_EQ(asked, target);
  // A refused interface must clear the out pointer, which still holds the target from the call
  // before, and must add no reference. The two Release calls below confirm it: one reference from
  // creation and one from the successful query give 1, then 0.
  EXPECT_EQ(target->QueryInterface(IID_IDataObject, &asked), E_NOINTERFACE);
  EXPECT_EQ(asked, nullptr);
  EXPECT_EQ(target->Release(), 1u);
  EXPECT_EQ(target->Release(), 0u);
  files->Release();
  text->Release();
}

LRESULT CALLBACK plain_window(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(window, message, w, l);
}

TEST(DropTarget, AFileDraggedFromAnotherProcessIsDropped) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = plain_window;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"LirelleDropTest";
  RegisterClassW(&window_class);
  // The window covers 300 to 500 on both axes, so the helper's drop point of 400, 400 is its
  // centre. Being topmost keeps ordinary windows from covering that point.
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"LirelleDropTest", L"", WS_POPUP | WS_VISIBLE, 300, 300, 200, 200,
                                nullptr, nullptr, window_class.hInstance, nullptr);
  ASSERT_TRUE(window);
  Recorder recorder;
  ASSERT_TRUE(register_drop_target(window, recorder.hover(), recorder.drop()));

  // CreateProcessW may write into the command line it is given, so this is a modifiable string and
  // not a literal. The quotes keep a build folder with spaces in its name in one argument.
  std::wstring command = L"\"" + std::filesystem::path(LIRELLE_BINARY_DIR "/drop_drag_helper.exe").wstring() +
                         L"\" 400 400 C:\\docs\\premier.pdf C:\\docs\\second.pdf C:\\docs\\troisieme.pdf";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  // OLE calls the target through this thread's messages: pump them until the helper ends (bounded).
  for (int i = 0; i < 3000; ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    // The wait ends when the helper exits, when a message arrives or after 20 ms, and only the
    // first of these leaves the loop. With no messages, 3000 rounds make at most about 60 seconds.
    if (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) break;
  }
  // A failed query leaves 99, and a helper that is still running gives STILL_ACTIVE, so both cases
  // fail the check for 0 below.
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // The registration is taken back while the window still exists, because OLE finds the target
  // through the window's handle.
  RevokeDragDrop(window);
  DestroyWindow(window);
  EXPECT_EQ(code, 0u);
  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ(recorder.calls.front(), "hover on");
  EXPECT_EQ(recorder.calls.back(), "drop C:\\docs\\premier.pdf");
  EXPECT_EQ(recorder.calls[recorder.calls.size() - 2], "hover off");
}

}  // namespace
