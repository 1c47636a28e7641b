#pragma once
// The two window procedures of the UI thread and the bubble window's messages. Windows builds only.
#include <windows.h>

#include <atomic>

inline constexpr UINT WM_RUN_SCRIPTS = WM_APP + 2;  // 0x8002, posted by queue_script
inline constexpr UINT WM_SHOW_READER = WM_APP + 3;  // 0x8003, posted by a second launch
inline constexpr UINT_PTR TICK_TIMER = 1;           // every 10 ms, set by main
inline constexpr UINT_PTR SNAPSHOT_TIMER = 2;       // once, 900 ms after "reader-ready"
inline constexpr UINT MENU_QUIT = 1;                // "Quitter"
inline constexpr UINT MENU_SETTINGS = 2;            // "Paramètres"

inline constexpr const wchar_t* BUBBLE_CLASS = L"LirelleBubble";

// The bubble window, stored once by main right after its creation; read from any thread.
extern std::atomic<HWND> BUBBLE_HWND;

LRESULT CALLBACK bubble_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The procedure of the reader window's class "LirelleReader" (registered with the reader window).
LRESULT CALLBACK reader_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Posts WM_RUN_SCRIPTS to the bubble window; queue_script's waker.
void wake_bubble_for_scripts();
