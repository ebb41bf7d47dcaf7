/*
 * Gives tests real minisign keys and signatures. A MinisignFolder owns a fresh temporary
 * directory, runs the minisign program through the shell to make key pairs and sign files, and
 * deletes the directory when it is destroyed. A key has to be made before anything is signed with
 * it, and a file signed before its signature is read. Public keys and signatures leave the folder
 * as the Base64 of the whole text file that minisign wrote.
 */
#pragma once
// Keys and signatures made by the real minisign program in a temporary folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zavo::testing {

// A file that cannot be opened reads as an empty string, without an error.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string base64_of(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Whole groups of three bytes become four characters: "Man" gives the indexes 19, 22, 5 and 46,
  // so "TWFu". The casts to unsigned char keep a byte above 127 from spreading its sign bits over
  // the group.
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                   (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
            kAlphabet[n & 63]};
  }
  // One byte is left over: its 8 bits fill two characters and padding does the rest, so "M"
  // becomes "TQ==".
  if (i + 1 == bytes.size()) {
    const auto n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    // Two bytes are left over: 16 bits need three characters, so "Ma" becomes "TWE=".
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                   (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

class MinisignFolder {
 public:
  MinisignFolder() {
    std::string dir = (std::filesystem::temp_directory_path() / "zavo-minisign-XXXXXX").string();
    // mkdtemp writes the final name over the six X in place, hence the writable string.
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    dir_ = dir;
  }
  ~MinisignFolder() {
    std::error_code ignored;
    // The overload with an error code keeps a failed clean-up from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ignored);
  }
  // A copy would delete the directory while the other object still uses it.
  MinisignFolder(const MinisignFolder&) = delete;
  MinisignFolder& operator=(const MinisignFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

  // A key pair without a password: <name>.pub and <name>.key.
  bool make_key(const std::string& name) const {
    return run("-G -W -p " + quoted(path(name + ".pub")) + " -s " + quoted(path(name + ".key")));
  }
  // The key file as the program has it compiled in: its Base64.
  std::string public_key(const std::string& name) const {
    return base64_of(read_text(path(name + ".pub")));
  }
  // Signs `file` into <file>.minisig; `legacy` signs the bytes themselves.
  bool sign(const std::string& key, const std::filesystem::path& file, bool legacy = false,
            const std::string& comment = "zavo teste") const {
    return run(std::string("-S") + (legacy ? " -l" : "") + " -s " + quoted(path(key + ".key")) +
               " -m " + quoted(file) + " -t " + quoted(comment));
  }
  std::string signature_of(const std::filesystem::path& file) const {
    return base64_of(read_text(file.string() + ".minisig"));
  }

 private:
  // Single quotes keep spaces and shell characters literal, so the text passed in must not contain
  // a single quote itself.
  static std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
  static bool run(const std::string& args) {
    // With /dev/null as input, a prompt meets the end of the file instead of waiting for a person.
    const std::string command =
        std::string(ZAVO_MINISIGN_PATH) + " " + args + " </dev/null >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  std::filesystem::path dir_;
};

}  // namespace zavo::testing
