/*
 * Carries the steps that tools share: reading arguments, confining paths, loading files,
 * submitting changes and wording outcomes. Problems with arguments, paths, files or a side model
 * are thrown as ToolError, while fail builds an error outcome from a message. A change goes
 * through ToolContext::stage, and the Decision it returns is what decided turns into text for the
 * model and the activity.
 */
#include "tools/tool_support.hpp"

#include <algorithm>
#include <optional>

#include "zavo/engine/agent.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::engine::detail {

namespace {

// Touches ASCII letters only; a label that starts with an accented letter keeps its bytes as they
// are.
std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

}  // namespace

json schema(json properties, std::vector<std::string> required) {
  return json{{"type", "object"}, {"properties", std::move(properties)}, {"required", required}};
}

json str(const char* description) { return {{"type", "string"}, {"description", description}}; }

std::string text_arg(const json& a, const char* key) {
  // A value of another type, such as a number, counts as missing; an empty string is accepted. The
  // contains test must come first, since a const json may not be indexed by a key it lacks.
  if (!a.contains(key) || !a[key].is_string()) {
    throw ToolError(std::string("parâmetro obrigatório ausente: ") + key);
  }
  return a[key].get<std::string>();
}

std::string opt_text(const json& a, const char* key) {
  return a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : std::string();
}

std::string lower(std::string s) {
  // Only A to Z change, so the bytes of accented UTF-8 characters pass through intact.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return s;
}

// Empty both for a bare name and for a file directly under "/", so callers cannot tell these two
// apart by the result.
std::string parent_of(const std::string& p) {
  auto pos = p.find_last_of("/\\");
  return pos == std::string::npos ? std::string() : p.substr(0, pos);
}

std::string file_name(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extension_of(const std::string& path) {
  // The dot is sought in the name alone, so "v1.2/LEIAME" has no extension, while "dados.tar.GZ"
  // gives "gz".
  const std::string name = file_name(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : lower(name.substr(dot + 1));
}

void require_extension(ToolContext& ctx, const std::string& path, const char* ext) {
  // Compared with a lower-case extension, so ext must be given in lower case and without a dot.
  if (extension_of(path) != ext) {
    throw ToolError("o arquivo " + ctx.scope.relative(path) + " deve terminar em ." + ext);
  }
}

std::string read_existing(ToolContext& ctx, const std::string& path) {
  std::optional<std::string> bytes;
  // A read that throws and a file that is not there arrive differently, as an exception and as
  // nullopt; both leave here as a ToolError.
  try {
    bytes = ctx.env.files.read(path);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  if (!bytes) throw ToolError("arquivo não encontrado: " + ctx.scope.relative(path));
  return std::move(*bytes);
}

std::string head(const std::string& s, std::size_t max_bytes) {
  return s.substr(0, text::char_boundary(s, max_bytes));
}

std::string verb(const std::string& tool, const std::string& target) {
  std::string v = capitalised(tool_label(tool));
  return target.empty() ? v : v + " " + target;
}

ToolOutcome fail(const std::string& tool, const std::string& message) {
  ToolOutcome out;
  out.status = "error";
  out.result = "Erro: " + message;
  out.verb_human = verb(tool, "") + " — erro: " + message;
  out.event_detail = {{"error", message}};
  return out;
}

ToolOutcome decided(const std::string& tool, const std::string& target, const Decision& d,
                    const std::string& encoding_note) {
  ToolOutcome out;
  out.verb_human = verb(tool, target);
  out.event_detail = {{"decisao", d.status}};
  // An accepted decision leaves the status at its default, "done".
  if (d.accepted()) {
    out.result = "Aplicado: " + target + ".";
    if (!encoding_note.empty()) {
      out.result += " Atenção: " + encoding_note + ".";
      out.verb_human += " (gravado em UTF-8)";
      out.event_detail["aviso_codificacao"] = encoding_note;
    }
    if (!d.comment.empty()) out.result += " Comentário do usuário: " + d.comment;
  } else if (d.status == "rejected") {
    out.status = "rejected";
    out.result = "O usuário rejeitou a alteração de " + target + ".";
    if (!d.reason.empty()) out.result += " Motivo: " + d.reason;
  } else {
    // Reached by any status that is neither accepted nor "rejected", so a change that failed to
    // apply is not reported as done.
    out.status = "error";
    out.result = "A alteração de " + target + " não foi aplicada" +
                 (d.error.empty() ? std::string(".") : ": " + d.error);
  }
  return out;
}

void make_valid(std::string& s) {
  // Text that is already valid is not rebuilt.
  if (!text::is_valid_utf8(s)) s = text::to_valid_utf8(s);
}

void make_valid(json& j) {
  if (j.is_string()) {
    // get_ref gives the string inside the json itself, so the repair happens in place; arrays and
    // objects are walked value by value at any depth.
    make_valid(j.get_ref<std::string&>());
  } else if (j.is_structured()) {
    for (auto& item : j) make_valid(item);
  }
}

}  // namespace zavo::engine::detail

namespace zavo::engine::detail {

std::string ToolContext::confine(const json& a, const char* key) const {
  // An argument that is not a string is treated like an absent one. Callers should use the path
  // returned, not the raw argument, because only the former went through the scope.
  std::string raw = a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : ".";
  auto p = scope.resolve(raw);
  if (!p) throw ToolError("caminho fora da pasta de trabalho: " + raw + " (nada foi acessado)");
  return *p;
}

Decision ToolContext::stage(ChangeRequest change) {
  // Set here for every change, overriding what the caller put in the request.
  change.apply_now = env.settings.autonomy == "autonomous_log";
  Decision d = env.staging.submit(change);
  // Counts accepted requests of any tool that stages, so an approved terminal command adds one
  // too.
  if (d.accepted()) ++changes;
  return d;
}

ChatResult side_call(ToolContext& ctx, const ModelProfile& profile, const ChatRequest& req,
                     const std::string& failed, const std::string& unusable) {
  ChatResult r;
  // Covers the making of the provider as well as the call, so an invalid_argument from either is
  // reported as an unusable profile.
  try {
    auto provider = ctx.make_provider(profile);
    r = provider->chat(req, StreamHandler{}, [&ctx] { return ctx.env.control.cancelled(); });
  } catch (const ProviderError& e) {
    // Comes before the ToolError, so that anything it throws takes precedence over a provider
    // failure.
    ctx.env.control.checkpoint();
    throw ToolError(failed + e.what());
  } catch (const std::invalid_argument& e) {
    throw ToolError(unusable + e.what());
  }
  // Metering is optional, and only a call that returned is recorded.
  if (ctx.env.settings.metering) ctx.env.settings.metering->record(r.usage);
  return r;
}

}  // namespace zavo::engine::detail
