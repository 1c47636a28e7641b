#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

// %APPDATA%\Lirelle\name, or nothing when APPDATA is not set. The folder is not created here.
std::optional<std::filesystem::path> app_path(std::string_view name);
