// UTF-8 <-> UTF-16 for the Windows API; the programs keep UTF-8 everywhere
// else.
#pragma once
#ifdef _WIN32

#include <windows.h>

#include <string>
#include <string_view>

namespace zavo::win {

// Converts text in both directions for Windows calls, words system errors, quotes command-line
// arguments and owns handles. Both converters call the API twice, first without a buffer to learn
// the length, then to fill a string of exactly that length; error_text sends its wide message
// through narrow.
inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

// The system's message for an error code, in the user's language.
inline std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = size > 0 && buffer != nullptr ? std::wstring(buffer, size) : L"";
  // FormatMessageW allocated this buffer itself, so it is freed here, after the copy into `text`.
  if (buffer != nullptr) ::LocalFree(buffer);
  // System messages usually end in a line break; if trimming leaves nothing, code 5 gives "erro
  // 5".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return text.empty() ? "erro " + std::to_string(code) : narrow(text);
}

// One argument quoted for CommandLineToArgvW and the C runtime's parser.
inline std::wstring quote_argument(std::wstring_view arg) {
  // An empty argument still gets quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(arg);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      // Held back until the next character shows whether the run precedes a quote: one backslash
      // before a quote becomes three, before a letter it stays one.
      ++backslashes;
      continue;
    }
    // Backslashes before a quote (or the closing quote) are doubled.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Without doubling, a trailing backslash would escape the closing quote.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// Handle that closes itself.
class Handle {
 public:
  Handle() = default;
  // Windows calls report failure as either null or INVALID_HANDLE_VALUE; storing both as null lets
  // one test cover them.
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Gives up ownership without closing; the caller must then close the handle.
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace zavo::win

#endif
