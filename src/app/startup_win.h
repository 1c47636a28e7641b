#pragma once
// The whole life of the UI thread: one instance, the start-up lines, the bubble window, AppState,
// the reader window made ahead of its first use, the guided set-up on a first start, and the
// message loop. Returns the process's exit code (0). Windows builds only.
int run_application();

// Why the start-up logs the reader as not created while no reader window is connected.
inline constexpr const char* READER_NOT_CONNECTED = "reader window not built into this program";
