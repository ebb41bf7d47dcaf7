#include "document_writing.hpp"

#include <set>

#include "fs_ops.hpp"
#include "zavo/documents/render_request.hpp"
#include "zavo/encoding.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;
using nlohmann::json;
namespace docs = zavo::documents;

namespace {

constexpr std::size_t kMaxBaseBytes = docs::WriterLimits::max_package_bytes;
constexpr std::size_t kMaxImageBytes = docs::WriterLimits::max_image_bytes + 1;

std::string text_field(const json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end() || !it->is_string()) {
    throw ChannelError(400, std::string("Campo '") + name + "' ausente.");
  }
  return it->get<std::string>();
}

// Pictures named by their path, inside the authorised folders only.
docs::ImageLoader images_in(ChannelTools& t) {
  return [&t](const std::string& raw) -> std::optional<std::string> {
    try {
      return fsops::read_all(t.folders.resolve_existing(raw), kMaxImageBytes);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
}

}  // namespace

json write_document(ChannelTools& t, const json& request) {
  const fs::path path = t.folders.resolve(text_field(request, "caminho"));
  docs::RenderRequest wanted;
  try {
    wanted = docs::RenderRequest::from_json(request.value("documento", json()));
  } catch (const docs::WriterError& e) {
    throw ChannelError(400, e.what());
  }
  // The values data protection replaced come back before the document is
  // made; a placeholder without a value stays as it came, and is reported.
  std::set<std::string> unknown;
  auto root = t.folders.root_of(path);
  if (root && t.protection.applies(*root)) {
    wanted.content = docs::map_strings(wanted.content, [&](const std::string& text) {
      auto restored = t.protection.restore(*root, text);
      unknown.insert(restored.unknown.begin(), restored.unknown.end());
      return std::move(restored.text);
    });
    auto restored = t.protection.restore(*root, wanted.base_path);
    wanted.base_path = std::move(restored.text);
  }
  std::optional<std::string> base;
  if (wanted.needs_base()) {
    base = fsops::read_all(t.folders.resolve_existing(wanted.base_path), kMaxBaseBytes);
  }
  docs::Rendered rendered;
  try {
    rendered = docs::render(wanted, base, images_in(t));
  } catch (const docs::WriterError& e) {
    throw ChannelError(422, e.what());
  }
  t.journal.note(path.parent_path());
  fsops::write_user_file(path, rendered.bytes);
  return {{"caminho", path.string()},
          {"tamanho", rendered.bytes.size()},
          {"sha256", encoding::sha256_hex(rendered.bytes)},
          {"chaves_sem_valor", json(std::vector<std::string>(unknown.begin(), unknown.end()))}};
}

}  // namespace zavo::worker
