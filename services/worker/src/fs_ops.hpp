// File operations on already-authorised canonical paths, shared by the HTTP
// routes and the channel.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace zavo::worker::fsops {

inline constexpr std::size_t kPreviewLimit = std::size_t{512} * 1024;
inline constexpr std::size_t kRawLimit = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t kListLimit = 20000;  // entries of one listing

// {"type": "text"|"binary", "content", "truncado"}; text only when the first
// bytes are valid UTF-8 without NULs.
nlohmann::json preview(const std::filesystem::path& file);

// Content type from the file name's extension.
std::string content_type_for(const std::filesystem::path& file);

// Whole file (HttpError 413 above `limit`, 400 for a folder).
std::string read_all(const std::filesystem::path& file, std::size_t limit);

// Creates `parent / name` (HttpError 400 for a bad name, 409 when it exists).
std::filesystem::path make_folder(const std::filesystem::path& parent, const std::string& name);

// Replaces or creates a user file atomically, keeping the mode of the old one.
void write_user_file(const std::filesystem::path& file, const std::string& data);

}  // namespace zavo::worker::fsops
