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

// Creates the folder `path` and any missing folders above it (HttpError 400
// for a bad last name, 409 when something of that name exists).
void create_folder(const std::filesystem::path& path);

// create_folder(parent / name) in an existing `parent` (HttpError 404 otherwise).
std::filesystem::path make_folder(const std::filesystem::path& parent, const std::string& name);

// Moves `from` to `to` (HttpError 409 when `to` exists, 403 when the system refuses).
void move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file or a whole folder (HttpError 403 when the system refuses).
void remove_entry(const std::filesystem::path& path);

// Replaces or creates a user file atomically, keeping the mode of the old one.
void write_user_file(const std::filesystem::path& file, const std::string& data);

}  // namespace zavo::worker::fsops
