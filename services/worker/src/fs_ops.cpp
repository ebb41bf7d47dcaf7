#include "fs_ops.hpp"

#include <algorithm>
#include <fstream>

#include "utf8.hpp"
#include "zavo/files.hpp"
#include "zavo/http.hpp"
#include "zavo/paths.hpp"

namespace zavo::worker::fsops {

namespace fs = std::filesystem;
using http::HttpError;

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

namespace {
void check_folder_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    throw HttpError(400, "Nome de pasta inválido.");
  }
}
}  // namespace

void create_folder(const fs::path& path) {
  check_folder_name(path.filename().string());
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec)))
    throw HttpError(409, "Já existe um item com esse nome.");
  if (!fs::create_directories(path, ec) || ec)
    throw HttpError(403, "Não foi possível criar a pasta.");
}

fs::path make_folder(const fs::path& parent, const std::string& name) {
  check_folder_name(name);
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) throw HttpError(404, "A pasta de destino não existe.");
  auto target = parent / paths::from_utf8(name);
  create_folder(target);
  return target;
}

void move_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) throw HttpError(409, "O destino já existe.");
  fs::rename(from, to, ec);
  if (ec) throw HttpError(403, "Não foi possível mover: " + ec.message());
}

void remove_entry(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) throw HttpError(403, "Não foi possível apagar: " + ec.message());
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
