// Atomic replacement on Windows: the new content goes to a temporary file
// beside the target, is flushed, and takes the target's place with
// ReplaceFileW (which keeps the target's identity and attributes) or, for a
// new target, MoveFileExW.
#include <windows.h>

#include <random>
#include <system_error>
#include <vector>

#include "zavo/files.hpp"
#include "zavo/win_text.hpp"

namespace zavo::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, DWORD code = ::GetLastError()) {
  throw fs::filesystem_error(what, path,
                             std::error_code(static_cast<int>(code), std::system_category()));
}

std::wstring temp_letters() {
  static constexpr wchar_t kLetters[] =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, 61);
  std::wstring out;
  for (int i = 0; i < 6; ++i) out += kLetters[pick(rng)];
  return out;
}

}  // namespace

// Permission bits have no Windows meaning: the file takes its folder's access
// rules, which under the user's profile are the user's own.
void write_atomic(const fs::path& path, std::string_view data, fs::perms /*mode*/) {
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::exists(dir)) fs::create_directories(dir);
  // A folder is never replaced by a file, and the moves below do not refuse
  // one everywhere (Wine's does not), so the target is checked first.
  const DWORD existing = ::GetFileAttributesW(path.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fail("o destino é uma pasta", path, ERROR_ACCESS_DENIED);
  }
  fs::path temp;
  win::Handle file;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    temp = dir / (L"." + path.filename().wstring() + L".tmp-" + temp_letters());
    file = win::Handle(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) fail("não foi possível criar arquivo temporário", temp);
  auto cleanup = [&](const char* what, const fs::path& where) {
    const DWORD code = ::GetLastError();
    file.reset();
    ::DeleteFileW(temp.c_str());
    fail(what, where, code);
  };
  std::size_t written = 0;
  while (written < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - written, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file.get(), data.data() + written, chunk, &n, nullptr)) {
      cleanup("falha ao gravar", temp);
    }
    written += n;
  }
  if (!::FlushFileBuffers(file.get())) cleanup("falha ao gravar", temp);
  file.reset();
  const bool replaced =
      ::ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr) ||
      ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) cleanup("falha ao substituir o arquivo", path);
}

std::size_t remove_write_leftovers(const fs::path& dir) {
  std::vector<fs::path> leftovers;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (is_write_leftover(win::narrow(it->path().filename().wstring())) &&
        !it->is_symlink(type_error) && it->is_regular_file(type_error)) {
      leftovers.push_back(it->path());
    }
  }
  std::size_t removed = 0;
  for (const auto& file : leftovers) {
    if (::DeleteFileW(file.c_str())) ++removed;
  }
  return removed;
}

}  // namespace zavo::files
