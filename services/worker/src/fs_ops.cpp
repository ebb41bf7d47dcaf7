#include "fs_ops.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "utf8.hpp"
#include "zavo/files.hpp"
#include "zavo/http.hpp"

namespace zavo::worker::fsops {

namespace fs = std::filesystem;
using http::HttpError;

namespace {

// A listed entry; its name lives in the listing's shared name buffer (one
// allocation for the whole folder instead of one per name).
struct ListEntry {
  std::size_t name_at;
  std::size_t name_size;
  bool is_dir;
  std::uintmax_t size;
};

// Appends `text` JSON-escaped, without quotes. Names are nearly always plain
// UTF-8 and are copied as they are.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

// Appends `head` + `tail` as one JSON string. Text with invalid UTF-8 goes
// through the JSON library, which replaces the bad bytes.
void append_json_string(std::string& out, std::string_view head, std::string_view tail = {}) {
  if (utf8::valid_prefix_length(head) != head.size() ||
      utf8::valid_prefix_length(tail) != tail.size()) {
    out += nlohmann::json(std::string(head) + std::string(tail))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
  append_escaped(out, head);
  append_escaped(out, tail);
  out += '"';
}

}  // namespace

std::string list(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw HttpError(400, "O caminho não é uma pasta.");
  // readdir + fstatat relative to the open folder: one short lookup per entry
  // instead of walking the whole path again, and no stat at all for folders
  // whose type the directory entry already gives.
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) throw HttpError(403, "Sem permissão para ler a pasta.");
  const int dir_fd = ::dirfd(handle);
  std::string names;  // every name, each followed by a NUL for fstatat
  std::vector<ListEntry> entries;
  std::vector<std::size_t> to_stat;  // files need their size; links and unknown types their target
  while (entries.size() < kListLimit) {
    const dirent* item = ::readdir(handle);
    if (item == nullptr) break;
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    const bool is_dir = item->d_type == DT_DIR;
    if (!is_dir) to_stat.push_back(entries.size());
    entries.push_back({names.size(), name.size(), is_dir, 0});
    names.append(name);
    names.push_back('\0');
  }
  auto name_of = [&](const ListEntry& e) {
    return std::string_view(names).substr(e.name_at, e.name_size);
  };
  // The stats are independent lookups: a large folder spreads them over the
  // cores.
  auto stat_range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      auto& entry = entries[to_stat[i]];
      struct stat info {};
      if (::fstatat(dir_fd, names.c_str() + entry.name_at, &info, 0) != 0) continue;
      entry.is_dir = S_ISDIR(info.st_mode);
      if (!entry.is_dir) entry.size = static_cast<std::uintmax_t>(info.st_size);
    }
  };
  constexpr std::size_t kStatsPerThread = 2000;
  const std::size_t threads = std::clamp<std::size_t>(
      to_stat.size() / kStatsPerThread, 1, std::max(1U, std::thread::hardware_concurrency()));
  std::vector<std::thread> helpers;
  const std::size_t chunk = (to_stat.size() + threads - 1) / threads;
  for (std::size_t t = 1; t < threads; ++t)
    helpers.emplace_back(stat_range, t * chunk, std::min(to_stat.size(), (t + 1) * chunk));
  stat_range(0, std::min(to_stat.size(), chunk));
  for (auto& helper : helpers) helper.join();
  ::closedir(handle);
  std::sort(entries.begin(), entries.end(), [&](const ListEntry& a, const ListEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return name_of(a) < name_of(b);
  });

  std::string prefix = dir.string();
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::string out;
  out.reserve(64 + entries.size() * (prefix.size() + 64) + names.size() * 2);
  out += "{\"entries\":[";
  bool first = true;
  for (const auto& e : entries) {
    if (!first) out += ',';
    first = false;
    out += "{\"name\":";
    append_json_string(out, name_of(e));
    out += ",\"path\":";
    append_json_string(out, prefix, name_of(e));
    out += e.is_dir ? ",\"type\":\"dir\",\"size\":" : ",\"type\":\"file\",\"size\":";
    out += std::to_string(e.size);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string read_all(const fs::path& file, std::size_t limit) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) throw HttpError(400, "O caminho é uma pasta, não um arquivo.");
  auto size = fs::file_size(file, ec);
  if (ec) throw HttpError(404, "Arquivo não encontrado.");
  if (size > limit) throw HttpError(413, "Arquivo grande demais para esta operação.");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw HttpError(403, "Sem permissão para ler o arquivo.");
  std::string data(static_cast<std::size_t>(size), '\0');
  in.read(data.data(), static_cast<std::streamsize>(size));
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

bool is_valid_utf8(std::string_view text) { return utf8::valid_prefix_length(text) == text.size(); }

nlohmann::json preview(const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) throw HttpError(400, "O caminho é uma pasta, não um arquivo.");
  auto size = fs::file_size(file, ec);
  if (ec) throw HttpError(404, "Arquivo não encontrado.");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw HttpError(403, "Sem permissão para ler o arquivo.");
  std::string data(std::min<std::uintmax_t>(size, kPreviewLimit), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<std::size_t>(in.gcount()));
  bool truncated = size > data.size();
  // A cut may split the last character; only the cut part may be incomplete.
  std::size_t valid = utf8::valid_prefix_length(data);
  bool text = data.find('\0') == std::string::npos &&
              (valid == data.size() ||
               (truncated && data.size() - valid < 4 && utf8::is_incomplete_tail(data, valid)));
  if (!text) return {{"type", "binary"}, {"content", ""}, {"size", size}, {"truncado", false}};
  data.resize(valid);
  return {{"type", "text"}, {"content", std::move(data)}, {"size", size}, {"truncado", truncated}};
}

std::string content_type_for(const fs::path& file) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".json", "application/json"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".odt", "application/vnd.oasis.opendocument.text"},
      {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
  };
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

fs::path make_folder(const fs::path& parent, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    throw HttpError(400, "Nome de pasta inválido.");
  }
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) throw HttpError(404, "A pasta de destino não existe.");
  auto target = parent / name;
  if (fs::exists(fs::symlink_status(target, ec)))
    throw HttpError(409, "Já existe um item com esse nome.");
  if (!fs::create_directory(target, ec) || ec)
    throw HttpError(403, "Não foi possível criar a pasta.");
  return target;
}

void write_user_file(const fs::path& file, const std::string& data) {
  auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
              fs::perms::others_read;
  std::error_code ec;
  auto status = fs::status(file, ec);
  if (!ec && fs::is_directory(status))
    throw HttpError(400, "O caminho é uma pasta, não um arquivo.");
  if (!ec && fs::exists(status)) mode = status.permissions() & fs::perms::mask;
  try {
    files::write_atomic(file, data, mode);
  } catch (const fs::filesystem_error&) {
    throw HttpError(403, "Não foi possível gravar o arquivo.");
  }
}

}  // namespace zavo::worker::fsops
