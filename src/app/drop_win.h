#pragma once
// The bubble's OLE drop target: a file dragged over the bubble switches its drop reaction on, and a
// drop hands the first file's path to the document intake. Windows builds only.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <filesystem>
#include <functional>
#include <optional>

using DropHoverCallback = std::function<void(bool on)>;
using DropCallback = std::function<void(const std::filesystem::path& path)>;

// Registers the window as a drop target (after OleInitialize). True when the registration took.
bool register_drop_target(HWND window, DropHoverCallback hover, DropCallback drop);
// A new target holding one reference, for the tests.
IDropTarget* create_drop_target(DropHoverCallback hover, DropCallback drop);

// The full path of the list's first file, or nothing for an empty list. The list is not released.
std::optional<std::filesystem::path> first_dropped_path(HDROP list);

// The hover callback that start-up gives: set_drop_hover (the document intake's hook).
void on_drop_hover(bool on);
