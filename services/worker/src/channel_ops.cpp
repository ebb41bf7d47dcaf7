#include "channel_ops.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string_view>

#include "document_reading.hpp"
#include "document_writing.hpp"
#include "fs_ops.hpp"
#include "process.hpp"
#include "protection_engine.hpp"
#include "zavo/encoding.hpp"
#include "zavo/http.hpp"
#include "zavo/log.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
constexpr std::size_t kReadLimit = std::size_t{8} * 1024 * 1024;
constexpr std::size_t kPieceLimit = std::size_t{4} * 1024 * 1024;

std::string string_field(const json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end() || !it->is_string()) {
    throw ChannelError(400, std::string("Campo '") + name + "' ausente.");
  }
  return it->get<std::string>();
}

// The authorised folder holding `path` when its data protection applies.
std::optional<fs::path> protected_root(ChannelTools& t, const fs::path& path) {
  auto root = t.folders.root_of(path);
  if (root && t.protection.applies(*root)) return root;
  return std::nullopt;
}

json list(ChannelTools& t, const json& request) {
  return json::parse(t.lister.list(t.folders.resolve_existing(string_field(request, "caminho"))));
}

json info(ChannelTools& t, const json& request) {
  auto path = t.folders.resolve(string_field(request, "caminho"));
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  bool exists = fs::exists(status);
  json result = {{"existe", exists}, {"caminho", path.string()}};
  if (exists) {
    bool dir = fs::is_directory(path, ec);
    result["tipo"] = dir ? "dir" : "file";
    result["tamanho"] = dir ? 0 : fs::file_size(path, ec);
    auto modified = fs::last_write_time(path, ec);
    result["modificado"] = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::file_clock::to_sys(modified).time_since_epoch())
                               .count();
  }
  return result;
}

json read(ChannelTools& t, const json& request) {
  auto path = t.folders.resolve_existing(string_field(request, "caminho"));
  auto data = fsops::read_all(path, kReadLimit);
  auto root = protected_root(t, path);
  // Text in any of the users' encodings crosses as UTF-8, so protection sees
  // it; the service is told the file's own encoding.
  if (auto decoded = text::decode(data)) {
    const std::string& plain = decoded->text;
    // What the service tells the user about protection: names go unprotected
    // without the name model; sensitive material leaves as it is when the
    // folder's protection is off.
    const bool without_names = root && !t.protection.model_available();
    const bool sensitive = !root && protection::looks_sensitive(plain);
    json result = {{"codificacao", "utf8"},
                   {"conteudo", root ? t.protection.protect(*root, plain) : plain},
                   {"protegido", root.has_value()},
                   {"ner_indisponivel", without_names},
                   {"documento_sensivel", sensitive}};
    if (decoded->encoding != text::Encoding::utf8) {
      result["codificacao_texto"] = text::name_of(decoded->encoding);
    }
    return result;
  }
  // Pictures and PDFs cannot be masked: the service is told that their folder
  // is under protection, so nothing reads them in the cloud without the
  // user's word.
  return {{"codificacao", "base64"},
          {"conteudo", encoding::to_base64(data)},
          {"protegido", false},
          {"protecao_ativa", root.has_value()}};
}

// A document's text, read here and masked like a text file: the cloud never
// gets the bytes of a document of a protected folder to read.
json read_text_of_document(ChannelTools& t, const json& request) {
  auto path = t.folders.resolve_existing(string_field(request, "caminho"));
  json result = read_document(path, request.value("selecao", json::object()));
  auto root = protected_root(t, path);
  if (result.value("documento", false)) {
    const std::string plain = result.value("texto", "");
    result["protegido"] = root.has_value();
    result["ner_indisponivel"] = root && !t.protection.model_available();
    result["documento_sensivel"] = !root && protection::looks_sensitive(plain);
    if (root) result["texto"] = t.protection.protect(*root, plain);
  }
  result["protecao_ativa"] = root.has_value();
  return result;
}

// A piece of a text file of any size (text::read_slice): only that part is
// read, and it is masked here like a whole file before it leaves.
json read_piece(ChannelTools& t, const json& request) {
  auto path = t.folders.resolve_existing(string_field(request, "caminho"));
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw ChannelError(400, "O caminho é uma pasta, não um arquivo.");
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec) throw ChannelError(404, "Arquivo não encontrado.");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ChannelError(403, "Sem permissão para ler o arquivo.");
  auto read_at = [&in](std::uint64_t at, std::size_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    std::string out(n, '\0');
    in.read(out.data(), static_cast<std::streamsize>(n));
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return out;
  };
  const auto offset = request.value("inicio", std::uint64_t{0});
  const auto wanted =
      std::clamp<std::size_t>(request.value("tamanho", kPieceLimit), 1, kPieceLimit);
  text::Slice piece = text::read_slice(size, read_at, offset, wanted);
  auto root = protected_root(t, path);
  if (!piece.is_text) {
    return {{"texto", false}, {"tamanho_total", size}, {"protecao_ativa", root.has_value()}};
  }
  const bool without_names = root && !t.protection.model_available();
  const bool sensitive = !root && protection::looks_sensitive(piece.text);
  return {{"texto", true},
          {"conteudo", root ? t.protection.protect(*root, piece.text) : piece.text},
          {"inicio", piece.begin},
          {"fim", piece.end},
          {"tamanho_total", size},
          {"codificacao_texto", text::name_of(piece.encoding)},
          {"crlf", piece.crlf},
          {"protegido", root.has_value()},
          {"ner_indisponivel", without_names},
          {"documento_sensivel", sensitive}};
}

json write(ChannelTools& t, const json& request) {
  auto path = t.folders.resolve(string_field(request, "caminho"));
  auto content = string_field(request, "conteudo");
  json unknown = json::array();
  std::optional<text::Encoding> written;
  if (request.value("codificacao", "utf8") == "base64") {
    auto bytes = encoding::from_base64(content);
    if (!bytes) throw ChannelError(400, "Conteúdo base64 inválido.");
    content = std::move(*bytes);
  } else {
    if (auto root = protected_root(t, path)) {
      auto restored = t.protection.restore(*root, content);
      content = std::move(restored.text);
      unknown = restored.unknown;
    }
    if (auto name = request.find("codificacao_texto"); name != request.end()) {
      auto wanted =
          name->is_string() ? text::encoding_named(name->get<std::string>()) : std::nullopt;
      if (!wanted) throw ChannelError(400, "Codificação de texto desconhecida.");
      auto encoded = text::encode(content, *wanted);
      content = std::move(encoded.bytes);
      written = encoded.encoding;
    }
  }
  t.journal.note(path.parent_path());
  fsops::write_user_file(path, content);
  json result = {{"caminho", path.string()}, {"chaves_sem_valor", unknown}};
  // A restored name the file's encoding lacks made the file UTF-8.
  if (written) result["codificacao_gravada"] = text::name_of(*written);
  return result;
}

json make_folder(ChannelTools& t, const json& request) {
  auto path = t.folders.resolve(string_field(request, "caminho"));
  fsops::create_folder(path);
  return {{"caminho", path.string()}};
}

json move(ChannelTools& t, const json& request) {
  auto from = t.folders.resolve_existing(string_field(request, "origem"));
  auto to = t.folders.resolve(string_field(request, "destino"));
  if (t.folders.is_folder_root(from))
    throw ChannelError(403, "A pasta autorizada não pode ser movida.");
  fsops::move_entry(from, to);
  return {{"caminho", to.string()}};
}

json remove(ChannelTools& t, const json& request) {
  auto path = t.folders.resolve_existing(string_field(request, "caminho"));
  if (t.folders.is_folder_root(path))
    throw ChannelError(403, "A pasta autorizada não pode ser apagada.");
  fsops::remove_entry(path);
  return {{"caminho", path.string()}};
}

json run(ChannelTools& t, const json& request) {
  auto cwd = t.folders.resolve_existing(string_field(request, "cwd"));
  auto command = string_field(request, "comando");
  int seconds = std::clamp(request.value("timeout_s", 120), 1, 600);
  auto ran = process::run({"/bin/sh", "-c", command}, cwd, std::chrono::seconds(seconds));
  auto root = protected_root(t, cwd);
  auto shield = [&](const std::string& text) {
    return root ? t.protection.protect(*root, text) : text;
  };
  return {{"codigo", ran.exit_code},
          {"saida", shield(ran.output)},
          {"erros", shield(ran.errors)},
          {"tempo_esgotado", ran.timed_out}};
}

// Text that came from outside about a file of a protected folder (the
// transcript of its recording), masked here like the folder's own text: the
// task's model reads markers, and the writes put the values back.
json protect_text(ChannelTools& t, const json& request) {
  auto path = t.folders.resolve_existing(string_field(request, "caminho"));
  const std::string plain = string_field(request, "texto");
  auto root = protected_root(t, path);
  return {{"texto", root ? t.protection.protect(*root, plain) : plain},
          {"protegido", root.has_value()},
          {"ner_indisponivel", root && !t.protection.model_available()}};
}

using Operation = json (*)(ChannelTools&, const json&);

const std::map<std::string, Operation, std::less<>> kOperations{
    {"listar", list},
    {"info", info},
    {"ler", read},
    {"ler_trecho", read_piece},
    {"escrever", write},
    {"mkdir", make_folder},
    {"mover", move},
    {"apagar", remove},
    {"executar", run},
    {"ler_documento", read_text_of_document},
    {"gerar_documento", write_document},
    {"proteger_texto", protect_text},
};

json refusal(const json& id, int status, const std::string& message) {
  return {{"id", id}, {"ok", false}, {"status", status}, {"erro", message}};
}
}  // namespace

json answer_channel_request(ChannelTools& tools, const json& request) {
  json id = request.value("id", json(nullptr));
  try {
    auto op = string_field(request, "op");
    auto found = kOperations.find(op);
    if (found == kOperations.end()) throw ChannelError(400, "Operação desconhecida: " + op);
    return {{"id", id}, {"ok", true}, {"resultado", found->second(tools, request)}};
  } catch (const ChannelError& e) {
    return refusal(id, e.status(), e.what());
  } catch (const http::HttpError& e) {
    // The folder rules and file operations shared with the HTTP routes.
    return refusal(id, e.status(), e.what());
  } catch (const std::exception& e) {
    log::error("channel_request_failed", {{"error", e.what()}});
    return refusal(id, 500, "Erro interno do Zavo local.");
  }
}

}  // namespace zavo::worker
