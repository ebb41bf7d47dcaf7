/*
 * Runs the tool calls of the task's model and turns each into a ToolOutcome. execute picks a
 * method by the call's name; the method reads its JSON arguments, checks file paths against
 * scope_, and works through env_.files or puts changes and questions to env_.staging. Failures are
 * thrown and become error outcomes in execute, which also makes the texts valid UTF-8. Files are
 * edited as UTF-8 with LF and staged in the form they had on disk where that form can hold them.
 * The vision answers, the folders granted to scope_, changes_ and new_files_ carry over from one
 * call to the next.
 */
#include "toolbox.hpp"

#include <algorithm>
#include <deque>

#include "pdf_pages.hpp"
#include "zavo/encoding.hpp"
#include "zavo/engine/agent.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::engine::detail {

namespace {

// Compared with std::string sizes, so it counts bytes: a text full of accents reaches it with
// fewer characters. Text files and PDFs share it.
constexpr std::size_t kMaxReadChars = 100000;
constexpr std::size_t kMaxSearchFiles = 2000;
constexpr std::size_t kMaxSearchHits = 200;
// 2 shifted left by 20 is 2,097,152 bytes (2 MiB); text_search passes over larger files without
// reading them.
constexpr std::size_t kMaxSearchFileBytes = 2u << 20;
// Scanned PDF pages read by a vision model in one file_read, and how finely
// they are pictured: enough for printed text, bounded in time and upload.
constexpr int kMaxPdfPicturedPages = 20;
constexpr double kPdfPictureDpi = 150;
constexpr int kPdfPictureMaxPixels = 2000;

json schema(json properties, std::vector<std::string> required) {
  return json{{"type", "object"}, {"properties", std::move(properties)}, {"required", required}};
}

json str(const char* description) { return {{"type", "string"}, {"description", description}}; }

// Throws when the key is absent or is not a string. An empty string passes, so callers that need
// words, such as text_search, test for that themselves.
std::string text_arg(const json& a, const char* key) {
  if (!a.contains(key) || !a[key].is_string()) {
    throw ToolError(std::string("parâmetro obrigatório ausente: ") + key);
  }
  return a[key].get<std::string>();
}

// A value of the wrong type counts as absent, so an optional argument never fails a call.
std::string opt_text(const json& a, const char* key) {
  return a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : std::string();
}

std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Changes ASCII letters only, so the bytes of a UTF-8 character stay whole: "AÇÃO" becomes "aÇÃo".
// The length never changes. Searches therefore ignore case for plain letters but not for accented
// ones.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return s;
}

// "/a/b.txt" gives "/a"; both "/b.txt" and "b.txt" give an empty string, to which file_move adds
// "/" and the new name.
std::string parent_of(const std::string& p) {
  auto pos = p.find_last_of("/\\");
  return pos == std::string::npos ? std::string() : p.substr(0, pos);
}

std::string verb(const std::string& tool, const std::string& target) {
  std::string v = capitalised(tool_label(tool));
  return target.empty() ? v : v + " " + target;
}

std::size_t count_occurrences(const std::string& hay, const std::string& needle) {
  // Without this an empty needle would be found at every position while the search advanced by
  // zero, and the loop would never end. file_edit then reports an empty excerpt as not found.
  if (needle.empty()) return 0;
  std::size_t n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos;
       pos = hay.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// These labels are shown as options, and the two that send are also compared with the answer in
// vision_target. Using one constant for both keeps the comparison from drifting away from what the
// user saw.
const char* const kReadHere = "Ler nesta máquina";
const char* const kSendAnyway = "Enviar mesmo assim";
const char* const kSendToCloud = "Enviar para a nuvem";

bool is_image(const std::string& path) {
  const std::string l = lower(path);
  for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"}) {
    const std::string e = ext;
    if (l.size() > e.size() && l.compare(l.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

// The first `max_bytes` of a text, without splitting a character.
std::string head(const std::string& s, std::size_t max_bytes) {
  return s.substr(0, text::char_boundary(s, max_bytes));
}

// A text file as the model sees it, UTF-8 with LF line endings, and the form
// its bytes take on disk, so that a change is written back in that form.
struct TextFile {
  std::string text;
  text::Encoding encoding = text::Encoding::utf8;
  bool crlf = false;
};

std::optional<TextFile> as_text(const std::string& bytes) {
  auto decoded = text::decode(bytes);
  if (!decoded) return std::nullopt;
  // Asked before the return below, which may move the text out of `decoded`.
  const bool crlf = text::uses_crlf(decoded->text);
  return TextFile{crlf ? text::crlf_to_lf(decoded->text) : std::move(decoded->text),
                  decoded->encoding, crlf};
}

struct FileBytes {
  std::string bytes;
  std::string note;  // for the model and the user when the encoding could not be kept
};

// Gives the bytes to write for `content` in the encoding and line endings of `form`. The note
// stays empty when every character fits; otherwise it names those that did not, for the decision's
// detail and the tool's result.
FileBytes in_form_of(const std::string& content, const TextFile& form) {
  // Line endings are first reduced to LF and then expanded. Content that already mixes both, such
  // as "a\r\nb\n", thus becomes "a\r\nb\r\n" and not "a\r\r\nb\r\n".
  text::Encoded e = text::encode(form.crlf ? text::lf_to_crlf(text::crlf_to_lf(content)) : content,
                                 form.encoding);
  if (e.unfit.empty()) return {std::move(e.bytes), {}};
  std::string chars;
  for (std::size_t i = 0; i < e.unfit.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so a byte of another form begins a
    // character. A space goes before each character but the first: "€→" is listed as "€ →", with
    // no character torn apart.
    const bool starts_char = (static_cast<unsigned char>(e.unfit[i]) & 0xC0U) != 0x80U;
    if (starts_char && i > 0) chars += ' ';
    chars += e.unfit[i];
  }
  return {std::move(e.bytes), "o arquivo estava em " + std::string(text::label_of(form.encoding)) +
                                  ", que não tem " + chars +
                                  "; ele fica em UTF-8 com BOM para não perder esses caracteres"};
}

std::string not_text(const std::string& rel, std::size_t size) {
  return "o arquivo " + rel + " não é de texto (" + std::to_string(size) +
         " bytes); ele não pode ser lido nem editado como texto";
}

// Tool output must be valid UTF-8 to travel as JSON to the model and the
// task's events; a byte that slipped through becomes U+FFFD.
void make_valid(std::string& s) {
  if (!text::is_valid_utf8(s)) s = text::to_valid_utf8(s);
}

// Walks arrays and objects to any depth and repairs string values in place, through a reference;
// numbers, booleans and nulls are left as they are.
void make_valid(json& j) {
  if (j.is_string()) {
    make_valid(j.get_ref<std::string&>());
  } else if (j.is_structured()) {
    for (auto& item : j) make_valid(item);
  }
}

// Leaves chat_part null, so execute fills in the usual tool_call part and a failure appears in the
// chat like any other call.
ToolOutcome fail(const std::string& tool, const std::string& message) {
  ToolOutcome out;
  out.status = "error";
  out.result = "Erro: " + message;
  out.verb_human = verb(tool, "") + " — erro: " + message;
  out.event_detail = {{"error", message}};
  return out;
}

}  // namespace

// The names offered here must match those execute compares with, and the argument names those the
// methods read. A tool renamed in one place alone would be answered as unknown.
std::vector<ToolSpec> read_only_tools() {
  return {
      {"dir_list", "Lista os itens de uma pasta da pasta de trabalho.",
       schema({{"path", str("Pasta, relativa à pasta de trabalho; '.' para a raiz")}}, {})},
      {"file_read",
       "Lê um arquivo da pasta de trabalho: texto, imagem (descrita pelo modelo de visão) ou PDF "
       "(páginas escaneadas lidas pelo modelo de visão).",
       schema({{"path", str("Arquivo, relativo à pasta de trabalho")},
               {"offset", {{"type", "integer"}, {"description", "Caractere inicial"}}},
               {"pagina", {{"type", "integer"}, {"description", "PDF: primeira página a ler"}}}},
              {"path"})},
      {"text_search", "Procura um texto (sem diferenciar maiúsculas) nos arquivos de uma pasta.",
       schema({{"query", str("Texto procurado")}, {"path", str("Pasta onde procurar; '.' padrão")}},
              {"query"})},
  };
}

// Extends the read-only list, so both kinds of run describe reading in the same words. The flag
// only decides whether consultar_reforco is offered; execute checks settings.reinforcement for
// itself before running it.
std::vector<ToolSpec> task_tools(bool with_reinforcement) {
  auto tools = read_only_tools();
  auto add = [&](const char* name, const char* description, json s) {
    tools.push_back({name, description, std::move(s)});
  };
  add("file_write", "Cria ou substitui um arquivo inteiro (o usuário aprova antes).",
      schema({{"path", str("Arquivo")}, {"content", str("Conteúdo completo")}},
             {"path", "content"}));
  add("file_edit", "Troca um trecho exato, que ocorre uma única vez, de um arquivo.",
      schema({{"path", str("Arquivo")},
              {"old_text", str("Trecho atual, exato")},
              {"new_text", str("Trecho novo")}},
             {"path", "old_text", "new_text"}));
  add("file_delete", "Apaga um arquivo.", schema({{"path", str("Arquivo")}}, {"path"}));
  add("file_move", "Move um arquivo para outro caminho.",
      schema({{"path", str("Arquivo de origem")}, {"to", str("Caminho de destino")}},
             {"path", "to"}));
  add("file_rename", "Renomeia um arquivo na mesma pasta.",
      schema({{"path", str("Arquivo")}, {"new_name", str("Novo nome, sem pasta")}},
             {"path", "new_name"}));
  add("shell_execute", "Roda um comando de terminal na pasta de trabalho (o usuário aprova antes).",
      schema({{"script", str("Comando")}, {"motivo", str("Por que o comando é necessário")}},
             {"script"}));
  add("ask_user", "Faz uma pergunta ao usuário e espera a resposta.",
      schema({{"question", str("Pergunta")},
              {"options", {{"type", "array"}, {"items", {{"type", "string"}}}}},
              {"allow_free_text", {{"type", "boolean"}}}},
             {"question"}));
  add("propose_plan", "Propõe um plano ao usuário antes de executar uma tarefa grande.",
      schema({{"plan_text", str("O plano, em Markdown")}}, {"plan_text"}));
  add("request_scope_expansion", "Pede acesso a uma pasta fora da pasta de trabalho.",
      schema({{"path", str("Pasta absoluta pedida")}, {"motivo", str("Para quê")}}, {"path"}));
  add("task_complete", "Encerra a tarefa com um resumo do que foi feito.",
      schema({{"summary", str("Resumo em Markdown do que foi feito e verificado")},
              {"criticidade", {{"type", "string"}, {"enum", {"baixa", "media", "alta"}}}},
              {"criticidade_motivo", str("Por que esse risco")}},
             {"summary", "criticidade"}));
  if (with_reinforcement) {
    add("consultar_reforco",
        "Pede uma segunda opinião ao modelo de reforço da equipe. Ele não vê os arquivos nem esta "
        "conversa: mande a pergunta e o contexto necessário (trechos, números, hipóteses).",
        schema({{"pergunta", str("O que você quer que o reforço responda")},
                {"contexto", str("Tudo o que ele precisa saber para responder")}},
               {"pergunta"}));
  }
  return tools;
}

// Turns a path argument into a full path that the scope accepts, or throws before any file is
// touched. An absent or non-string argument counts as ".", the root, which is how dir_list and
// text_search get their default folder.
std::string Toolbox::confine(const json& a, const char* key) {
  std::string raw = a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : ".";
  auto p = scope_.resolve(raw);
  if (!p) throw ToolError("caminho fora da pasta de trabalho: " + raw + " (nada foi acessado)");
  return *p;
}

// Submits a change under the run's autonomy and counts it when accepted. The method's own copy of
// the request gets apply_now, so whatever a caller set there is replaced. A completed move goes
// through here twice and adds 2 to changes_.
Decision Toolbox::stage(ChangeRequest change) {
  change.apply_now = env_.settings.autonomy == "autonomous_log";
  Decision d = env_.staging.submit(change);
  if (d.accepted()) ++changes_;
  return d;
}

// Sends one call to its method and finishes the outcome. The methods can simply throw: the
// handlers turn the error into an outcome the model can read and react to, and only a cancelled
// run leaves through the last one.
ToolOutcome Toolbox::execute(const ToolCall& call) {
  const json& a = call.arguments;
  ToolOutcome out;
  try {
    const std::string& t = call.name;
    if (t == "dir_list")
      out = dir_list(a);
    else if (t == "file_read")
      out = file_read(a);
    else if (t == "text_search")
      out = text_search(a);
    else if (t == "file_write")
      out = file_write(t, a);
    else if (t == "file_edit")
      out = file_edit(a);
    else if (t == "file_delete")
      out = file_delete(a);
    else if (t == "file_move" || t == "file_rename")
      out = file_move(t, a);
    else if (t == "shell_execute")
      out = shell_execute(a);
    else if (t == "ask_user")
      out = ask_user(a);
    else if (t == "propose_plan")
      out = propose_plan(a);
    else if (t == "request_scope_expansion")
      out = request_scope_expansion(a);
    else if (t == "task_complete")
      out = task_complete(a);
    else if (t == "consultar_reforco" && env_.settings.reinforcement)
      out = consult_reinforcement(a);
    else
      throw ToolError("ferramenta desconhecida: " + t);
  } catch (const std::runtime_error& e) {  // ToolError and the host's file errors
    out = fail(call.name, e.what());
  } catch (const std::invalid_argument& e) {  // a path the host refused
    out = fail(call.name, e.what());
  } catch (const std::exception& e) {
    // A cancelled run unwinds from here; any other surprise (a malformed
    // answer of the user's machine, say) is this call's failure, and the
    // model and the user hear of it like any other.
    if (env_.control.cancelled()) throw;
    out = fail(call.name, std::string("falha inesperada: ") + e.what());
  }
  // Added after the method has returned, since the methods assign event_detail as a whole and
  // would wipe it. It also has to precede the cleaning below, because the arguments come from the
  // model and may hold invalid bytes.
  out.event_detail["params"] = a;
  make_valid(out.result);
  make_valid(out.verb_human);
  make_valid(out.event_detail);
  make_valid(out.completion);
  // Tools with a chat form of their own, such as a terminal, a question or a plan, have set this
  // already. The others get a generic part whose result is cut to 2000 bytes, while the model
  // still receives out.result in full.
  if (out.chat_part.is_null()) {
    out.chat_part = {{"type", "tool_call"},
                     {"tool_name", call.name},
                     {"params", a},
                     {"result", head(out.result, 2000)},
                     {"status", out.status}};
  }
  // Needed again although the result was cleaned above: `params` is copied from the raw arguments.
  make_valid(out.chat_part);
  return out;
}

ToolOutcome Toolbox::dir_list(const json& a) {
  const std::string dir = confine(a, "path");
  std::vector<FileInfo> entries;
  try {
    entries = env_.files.list(dir);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  // Orders by byte value, so "Z.txt" comes before "a.txt", and folders stand among files by name.
  // The listing does not depend on the order in which the workspace returns entries.
  std::sort(entries.begin(), entries.end(),
            [](const FileInfo& x, const FileInfo& y) { return x.name < y.name; });
  std::string text;
  for (const auto& e : entries) {
    text += e.is_dir ? "[pasta] " + e.name + "/\n"
                     : e.name + " (" + std::to_string(e.size) + " bytes)\n";
  }
  ToolOutcome out;
  out.result = text.empty() ? "(pasta vazia)" : text;
  out.verb_human = verb("dir_list", scope_.relative(dir));
  out.event_detail = {{"path", dir}, {"itens", entries.size()}};
  return out;
}

// Reads by kind: an image by its name, then a PDF, then text. The order matters, because an image
// or PDF that reached as_text would be treated as text or refused as not being text. Only the text
// path uses `offset`, and only the PDF path uses `pagina`.
ToolOutcome Toolbox::file_read(const json& a) {
  const std::string path = confine(a, "path");
  std::optional<std::string> bytes;
  try {
    bytes = env_.files.read(path);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  if (!bytes) throw ToolError("arquivo não encontrado: " + scope_.relative(path));
  if (is_image(path)) return read_image(path, *bytes);
  if (is_pdf(path, *bytes)) {
    const int page =
        a.contains("pagina") && a["pagina"].is_number_integer() ? a["pagina"].get<int>() : 1;
    // `*bytes` is given away here and must not be used afterwards; returning at once ensures that.
    return read_pdf(path, std::move(*bytes), page);
  }
  const auto file = as_text(*bytes);
  if (!file) throw ToolError(not_text(scope_.relative(path), bytes->size()));
  const std::string& all = file->text;
  std::size_t offset = 0;
  // A negative, fractional or textual offset is not an unsigned number, so the read starts at 0.
  if (a.contains("offset") && a["offset"].is_number_unsigned()) {
    offset = text::char_boundary(all, a["offset"].get<std::size_t>());
  }
  // Offsets count bytes of the decoded LF text, not bytes on disk. Both ends are put on character
  // boundaries, and the end told to the model is the start of the next read. A plain ASCII text of
  // 250,000 bytes is read from 0, 100000 and 200000.
  const std::size_t end = text::char_boundary(all, offset + kMaxReadChars);
  std::string part = all.substr(offset, end - offset);
  if (end < all.size()) {
    part += "\n[... arquivo continua; leia de novo com offset " + std::to_string(end) + "]";
  }
  ToolOutcome out;
  out.result = part;
  out.verb_human = verb("file_read", scope_.relative(path));
  out.event_detail = {{"path", path},
                      {"bytes", bytes->size()},
                      {"codificacao", text::name_of(file->encoding)},
                      {"quebra_de_linha", file->crlf ? "crlf" : "lf"}};
  return out;
}

// Images never reach the task's model: the routed vision model reads them
// and the task's model gets its description.
std::string Toolbox::vision_target(const std::string& path, const std::string& what) {
  const VisionRoute& v = env_.settings.vision;
  std::string where = v.mode;
  // Any other mode means asking the user. The answer is kept in vision_choice_, so later pictures
  // of the run follow it without another question.
  if (where != "local" && where != "cloud") {
    if (vision_choice_.empty()) {
      Question q;
      q.tool_name = "__vision_routing__";
      q.question = "O arquivo " + scope_.relative(path) + " " + what + " Onde ela deve ser lida?";
      q.options = {kReadHere, kSendToCloud};
      q.allow_free_text = false;
      // Only the exact label for sending means the cloud; any other answer, an empty one included,
      // keeps the picture on this machine.
      vision_choice_ = env_.staging.ask(q) == kSendToCloud ? "cloud" : "local";
    }
    where = vision_choice_;
  }
  // Pictures cannot be masked: under data protection they go to the cloud
  // only with the user's word, asked once per run.
  if (where == "cloud" && env_.files.under_protection(path)) {
    // A second question, kept apart from the first: a yes to the cloud in general does not cover
    // folders under data protection. This answer is used only for protected paths, and it can turn
    // "cloud" back into "local".
    if (protected_vision_choice_.empty()) {
      Question q;
      q.tool_name = "__vision_protecao__";
      q.question = "O arquivo " + scope_.relative(path) + " " + what +
                   " Ele está numa pasta com proteção de dados, e imagens não podem ter nomes e "
                   "números trocados por marcadores. Enviar mesmo assim para o modelo de visão "
                   "na nuvem, ou ler nesta máquina?";
      q.options = {kReadHere, kSendAnyway};
      q.allow_free_text = false;
      protected_vision_choice_ = env_.staging.ask(q) == kSendAnyway ? "cloud" : "local";
    }
    where = protected_vision_choice_;
  }
  return where;
}

// Returns a reference into the settings, and the optional may be empty, so callers test it before
// use. Any place other than "cloud" means the local profile.
const std::optional<ModelProfile>& Toolbox::vision_model(const std::string& where) const {
  const VisionRoute& v = env_.settings.vision;
  return where == "cloud" ? v.cloud : v.local;
}

std::string Toolbox::see(const ModelProfile& model, const std::string& prompt,
                         const std::string& bytes) {
  // Works on a copy, so marking the profile as able to see pictures does not alter the settings.
  ModelProfile profile = model;
  profile.supports_vision = true;
  ChatRequest req;
  req.max_tokens = 1024;
  // The picture travels as base64 inside the user message itself. The request holds nothing of the
  // task's conversation, so the model sees just the prompt and this picture.
  req.messages.push_back({"user", prompt, {}, {}, {}, {encoding::to_base64(bytes)}});
  return side_call(profile, req,
                   "o modelo de visão não leu a imagem: ", "o modelo de visão não pode ser usado: ")
      .text;
}

// One chat with another model, outside the task's conversation and without streaming. `failed` and
// `unusable` are the openings of the error messages, so each caller can say in its own words what
// went wrong.
ChatResult Toolbox::side_call(const ModelProfile& profile, const ChatRequest& req,
                              const std::string& failed, const std::string& unusable) {
  ChatResult r;
  try {
    auto provider = make_provider_(profile);
    // The check is polled during the call, so cancelling the run need not wait for the model's
    // answer.
    r = provider->chat(req, StreamHandler{}, [this] { return env_.control.cancelled(); });
  } catch (const ProviderError& e) {
    // A cancelled call can also end as a ProviderError. The run's control gets its say first, so
    // that a cancel is not reported as a failure of the model.
    env_.control.checkpoint();
    throw ToolError(failed + e.what());
  } catch (const std::invalid_argument& e) {
    throw ToolError(unusable + e.what());
  }
  // Reached only when the call succeeded, so the tokens of side calls count in the same meter, if
  // there is one.
  if (env_.settings.metering) env_.settings.metering->record(r.usage);
  return r;
}

namespace {

std::string no_vision_model(const std::string& where) {
  return where == "cloud" ? "nenhum perfil de nuvem com visão foi escolhido para ler imagens"
                          : "nenhum modelo de visão local está configurado para ler imagens";
}

std::string page_list(const std::vector<int>& pages) {
  std::string out;
  for (int p : pages) out += (out.empty() ? "" : ", ") + std::to_string(p);
  return out;
}

}  // namespace

// Settles the place, finds its model and asks it for a description plus any visible text. A place
// without a model throws before see is called, so nothing is sent. The first line of the result
// tells the task's model where the picture was read.
ToolOutcome Toolbox::read_image(const std::string& path, const std::string& bytes) {
  const std::string where = vision_target(path, "é uma imagem.");
  const std::optional<ModelProfile>& target = vision_model(where);
  if (!target) throw ToolError(no_vision_model(where));
  const std::string seen = see(*target,
                               "Descreva esta imagem em detalhes, em português, e transcreva todo "
                               "texto visível nela.",
                               bytes);
  ToolOutcome out;
  out.result =
      std::string(where == "cloud" ? "[Imagem lida na nuvem]\n" : "[Imagem lida nesta máquina]\n") +
      seen;
  out.verb_human = verb("file_read", scope_.relative(path));
  out.event_detail = {{"path", path}, {"bytes", bytes.size()}, {"visao", where}};
  return out;
}

// Pages with text give their text; scanned pages go, as pictures, to the
// vision model the routing allows, whose reading becomes the page's text.
// Where the routing allows none, no picture leaves and the model is told
// which pages went unread. One call reads up to kMaxReadChars of text and
// kMaxPdfPicturedPages pictures, and says where to continue.
ToolOutcome Toolbox::read_pdf(const std::string& path, std::string bytes, int first_page) {
  const std::string rel = scope_.relative(path);
  // Taken now because `bytes` is moved into the PDF on the next line, and the event reports the
  // size.
  const std::size_t size = bytes.size();
  auto pdf = PdfPages::open(std::move(bytes));
  if (!pdf) {
    throw ToolError("o PDF " + rel +
                    " não pôde ser aberto (arquivo danificado ou protegido por senha)");
  }
  const int pages = pdf->count();
  // The max lets page 1 through for a PDF of zero pages: the loop then does not run and the result
  // is just the heading with "0 página(s)".
  if (first_page < 1 || first_page > std::max(pages, 1)) {
    throw ToolError("o PDF " + rel + " tem " + std::to_string(pages) + " página(s); peça de 1 a " +
                    std::to_string(pages));
  }
  std::string text = "[PDF " + rel + ": " + std::to_string(pages) + " página(s)]\n";
  std::string where;        // where pictures go, decided at the first scanned page
  std::string unread_why;   // why scanned pages keep only their text layer
  std::vector<int> unread;  // those pages, counted from 1
  int pictured = 0;
  std::string cut;  // where a further read starts, when this one stops early
  for (int i = first_page - 1; i < pages; ++i) {
    env_.control.checkpoint();
    const std::string again = "leia de novo com pagina " + std::to_string(i + 1);
    std::string page_text = pdf->text(i);
    std::string heading = "\n--- Página " + std::to_string(i + 1) + " ---\n";
    // unread_why is empty while pictures may still work. Once it is set, later scanned pages take
    // the other branch: they are listed as unread with no further call to a model.
    if (is_scanned(page_text) && unread_why.empty()) {
      // Tested before the page is drawn, so the page that meets the limit is left whole for the
      // next read. With 30 scanned pages read from page 1, pages 1 to 20 are pictured and the note
      // says to go on at page 21.
      if (pictured == kMaxPdfPicturedPages) {
        cut = "[Limite de " + std::to_string(kMaxPdfPicturedPages) +
              " páginas escaneadas por leitura atingido; " + again + " para continuar.]";
        break;
      }
      // Settled at the first scanned page and kept for the rest, so a PDF with text on all its
      // pages raises no question.
      if (where.empty()) where = vision_target(path, "tem páginas escaneadas (sem texto).");
      const std::optional<ModelProfile>& target = vision_model(where);
      const std::string picture =
          target ? pdf->png(i, kPdfPictureDpi, kPdfPictureMaxPixels) : std::string();
      if (!target) {
        unread_why = no_vision_model(where);
        unread.push_back(i + 1);
      } else if (picture.empty()) {
        // A page that could not be drawn concerns that page alone. unread_why stays empty, so the
        // following scanned pages are still tried.
        unread.push_back(i + 1);
      } else {
        try {
          page_text = see(*target,
                          "Esta é a página " + std::to_string(i + 1) +
                              " de um PDF escaneado. Transcreva todo o texto visível, na ordem "
                              "de leitura, em português, e descreva brevemente tabelas, gráficos "
                              "ou imagens que importem.",
                          picture);
          // Counts only pages a model has read; a failed drawing or call does not use up the
          // limit.
          ++pictured;
          heading =
              "\n--- Página " + std::to_string(i + 1) +
              (where == "cloud" ? " (imagem lida na nuvem)" : " (imagem lida nesta máquina)") +
              " ---\n";
        } catch (const ToolError& e) {
          // One failed call ends the attempts for this read, and its message becomes the reason
          // given for every page listed. Otherwise a model that is down would be called again for
          // each scanned page.
          unread_why = e.what();
          unread.push_back(i + 1);
        }
      }
    } else if (is_scanned(page_text)) {
      unread.push_back(i + 1);
    }
    // Remembered so that a page that does not fit can be taken off again whole, heading included.
    const std::size_t before = text.size();
    text += heading + page_text;
    if (text.size() > kMaxReadChars) {
      // A page that does not fit waits for the next read, unless it is the
      // first of this one: then its head is all that fits.
      if (i > first_page - 1) {
        text.resize(before);
        // The page was dropped from this read, so it must not be listed as unread here; the next
        // read starts with it and reports on it then.
        if (!unread.empty() && unread.back() == i + 1) unread.pop_back();
        cut = "[... PDF continua; " + again + "]";
      } else {
        text = head(text, kMaxReadChars) + "\n[... página cortada no limite de leitura]";
        // `i` counts from 0 and pages from 1, so the page after this one is i + 2: when page 5 (i
        // = 4) is cut, the next read starts at 6. Repeating the same page would cut it at the same
        // place again. After the last page there is nothing to continue.
        if (i + 1 < pages)
          cut = "[... PDF continua; leia de novo com pagina " + std::to_string(i + 2) + "]";
      }
      break;
    }
  }
  std::string part = std::move(text);
  if (!cut.empty()) part += "\n" + cut;
  if (!unread.empty()) {
    part += "\n\nNota: a(s) página(s) " + page_list(unread) +
            " parece(m) escaneada(s) e não foi(ram) lida(s) como imagem: " +
            (unread_why.empty() ? std::string("não foi possível desenhá-la(s)") : unread_why) +
            ". Veio só o texto que o PDF traz (pode estar vazio).";
  }
  ToolOutcome out;
  out.result = std::move(part);
  out.verb_human = verb("file_read", rel);
  out.event_detail = {
      {"path", path}, {"bytes", size}, {"paginas", pages}, {"paginas_lidas_como_imagem", pictured}};
  // Given only when a picture was read, since `where` may be empty or may name a place that read
  // nothing.
  if (pictured > 0) out.event_detail["visao"] = where;
  return out;
}

// Searches line by line, breadth first: files of the start folder are searched before those of its
// subfolders. Folders and files that cannot be read, and files that are not text, are passed over,
// so one of them does not spoil the whole search.
ToolOutcome Toolbox::text_search(const json& a) {
  const std::string query = text_arg(a, "query");
  // An empty needle would match every line.
  if (query.empty()) throw ToolError("texto de busca vazio");
  const std::string needle = lower(query);
  const std::string start = confine(a, "path");
  std::deque<std::string> dirs{start};
  std::size_t files = 0;
  std::string hits;
  std::size_t hit_count = 0;
  while (!dirs.empty() && files < kMaxSearchFiles && hit_count < kMaxSearchHits) {
    env_.control.checkpoint();
    std::string dir = dirs.front();
    dirs.pop_front();
    std::vector<FileInfo> entries;
    try {
      entries = env_.files.list(dir);
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& e : entries) {
      // Each listed entry is checked against the scope again before it is entered or read, since
      // its path comes from the listing and not from confine.
      if (!scope_.resolve(e.path)) continue;
      if (e.is_dir) {
        dirs.push_back(e.path);
        continue;
      }
      // The size is tested first, so files too large to read do not count towards the file limit.
      // Files that turn out not to be text do count, because they are read.
      if (e.size > kMaxSearchFileBytes || ++files > kMaxSearchFiles) continue;
      std::optional<TextFile> body;
      try {
        auto bytes = env_.files.read(e.path);
        if (bytes) body = as_text(*bytes);
      } catch (const std::exception&) {
        continue;
      }
      if (!body) continue;
      const std::string& lines = body->text;
      std::size_t line_no = 0;
      std::size_t pos = 0;
      // `<=` lets the loop visit the empty piece after a final newline, or an empty file; neither
      // can match, as the needle is not empty. The hit limit is tested here too, so one large file
      // cannot exceed it.
      while (pos <= lines.size() && hit_count < kMaxSearchHits) {
        std::size_t nl = lines.find('\n', pos);
        std::string line =
            lines.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        ++line_no;
        // The whole line is searched although only its first 300 bytes are shown, so a hit may lie
        // beyond what is printed. A line counts once, however often it holds the text.
        if (lower(line).find(needle) != std::string::npos) {
          hits += scope_.relative(e.path) + ":" + std::to_string(line_no) + ": " + head(line, 300) +
                  "\n";
          ++hit_count;
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
      }
    }
  }
  ToolOutcome out;
  out.result = hits.empty() ? "Nenhuma ocorrência de \"" + query + "\"." : hits;
  out.verb_human = verb("text_search", "\"" + query + "\"");
  out.event_detail = {{"query", query}, {"ocorrencias", hit_count}};
  return out;
}

namespace {

// Words a staging decision for the model: accepted, rejected by the user, or anything else, which
// is reported as an error with the reason if one was given. The encoding note appears only for an
// accepted change, as nothing was written otherwise.
ToolOutcome decided(const std::string& tool, const std::string& target, const Decision& d,
                    const std::string& encoding_note = {}) {
  ToolOutcome out;
  out.verb_human = verb(tool, target);
  out.event_detail = {{"decisao", d.status}};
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
    out.status = "error";
    out.result = "A alteração de " + target + " não foi aplicada" +
                 (d.error.empty() ? std::string(".") : ": " + d.error);
  }
  return out;
}

}  // namespace

// Creates or replaces a file through staging. `current` tells the two apart: an existing text file
// lends its encoding and line endings to the new content, and only a path with no file before is
// entered in new_files_.
ToolOutcome Toolbox::file_write(const std::string& tool, const json& a) {
  const std::string path = confine(a, "path");
  const std::string content = text_arg(a, "content");
  const auto current = env_.files.read(path);
  // A text file that is replaced keeps its encoding and line endings.
  const auto form = current ? as_text(*current) : std::nullopt;
  // A new file, or one whose old bytes were not text, has no form to keep, so the content goes in
  // exactly as the model sent it.
  FileBytes bytes = form ? in_form_of(content, *form) : FileBytes{content, {}};
  ChangeRequest c;
  c.tool_name = tool;
  c.file_path = path;
  c.file_content = std::move(bytes.bytes);
  c.detail = {{"params", {{"path", path}}}};
  // Put into the request before it is staged, so the change of encoding is part of what gets
  // decided and not only of the result.
  if (!bytes.note.empty()) c.detail["aviso_codificacao"] = bytes.note;
  Decision d = stage(c);
  if (d.accepted() && !current) new_files_.insert(path);
  return decided(tool, scope_.relative(path), d, bytes.note);
}

ToolOutcome Toolbox::file_edit(const json& a) {
  const std::string path = confine(a, "path");
  std::string old_text = text_arg(a, "old_text");
  std::string new_text = text_arg(a, "new_text");
  auto current = env_.files.read(path);
  if (!current) throw ToolError("arquivo não encontrado: " + scope_.relative(path));
  auto file = as_text(*current);
  if (!file) throw ToolError(not_text(scope_.relative(path), current->size()));
  // file->text has LF endings by now. An excerpt with CRLF would never match it, so both excerpts
  // are brought to the same form; in_form_of restores CRLF afterwards.
  if (file->crlf) {
    old_text = text::crlf_to_lf(old_text);
    new_text = text::crlf_to_lf(new_text);
  }
  const std::size_t n = count_occurrences(file->text, old_text);
  // Anything but one match is refused, since the edit could not tell which place was meant. The
  // message tells the two cases apart, so the model can correct the excerpt or add context.
  if (n != 1) {
    throw ToolError(n == 0 ? "o trecho não foi encontrado no arquivo"
                           : "o trecho aparece " + std::to_string(n) +
                                 " vezes; inclua mais contexto para ser único");
  }
  std::string updated = file->text;
  // The find cannot fail here, because the count above was exactly 1.
  updated.replace(updated.find(old_text), old_text.size(), new_text);
  FileBytes bytes = in_form_of(updated, *file);
  ChangeRequest c;
  c.tool_name = "file_edit";
  c.file_path = path;
  c.file_content = std::move(bytes.bytes);
  c.detail = {{"params", {{"path", path}}}};
  if (!bytes.note.empty()) c.detail["aviso_codificacao"] = bytes.note;
  return decided("file_edit", scope_.relative(path), stage(c), bytes.note);
}

ToolOutcome Toolbox::file_delete(const json& a) {
  const std::string path = confine(a, "path");
  // The read serves only to tell whether the file exists, so the user is not asked to approve
  // deleting nothing.
  if (!env_.files.read(path)) throw ToolError("arquivo não encontrado: " + scope_.relative(path));
  ChangeRequest c;
  c.tool_name = "file_delete";
  c.file_path = path;
  c.file_delete = true;
  c.detail = {{"params", {{"path", path}}}};
  return decided("file_delete", scope_.relative(path), stage(c));
}

// A move is recorded as two revertible file changes: the copy at the new
// place, then the removal of the old one (each decided by the user).
ToolOutcome Toolbox::file_move(const std::string& tool, const json& a) {
  const std::string from = confine(a, "path");
  std::string to;
  if (tool == "file_rename") {
    const std::string name = text_arg(a, "new_name");
    // The name must not hold a separator or be "." or "..": a rename stays in the same folder, and
    // other places are file_move's business.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
        name == "..") {
      throw ToolError("novo nome inválido: " + name);
    }
    // The parent comes from a resolved path, and the "/" added here is folded by resolve into the
    // separator the scope uses.
    auto p = scope_.resolve(parent_of(from) + "/" + name);
    if (!p) throw ToolError("caminho fora da pasta de trabalho: " + name);
    to = *p;
  } else {
    to = confine(a, "to");
  }
  auto bytes = env_.files.read(from);
  if (!bytes) throw ToolError("arquivo não encontrado: " + scope_.relative(from));
  // Checked before anything is staged, so a move does not replace an existing file. Renaming a
  // file to the name it already has ends here too.
  if (env_.files.read(to)) throw ToolError("o destino já existe: " + scope_.relative(to));
  const std::string target = scope_.relative(from) + " → " + scope_.relative(to);
  json params = {{"path", from}, {"to", to}};
  ChangeRequest copy;
  copy.tool_name = tool;
  copy.file_path = to;
  // The raw bytes are copied, not decoded text, so encoding, line endings and binary content
  // survive the move.
  copy.file_content = *bytes;
  copy.detail = {{"params", params}, {"etapa", "copiar"}};
  Decision d = stage(copy);
  // The removal is staged only after the copy was accepted. The other order could leave the
  // content in neither place if the second step were refused.
  if (!d.accepted()) return decided(tool, target, d);
  new_files_.insert(to);
  ChangeRequest remove;
  remove.tool_name = tool;
  remove.file_path = from;
  remove.file_delete = true;
  remove.detail = {{"params", params}, {"etapa", "remover origem"}};
  return decided(tool, target, stage(remove));
}

// Stages the command first and runs it only after an accepted decision. The script goes into the
// request as `after`, so what is decided on is the very text that runs. It starts in the scope's
// root.
ToolOutcome Toolbox::shell_execute(const json& a) {
  const std::string script = text_arg(a, "script");
  std::string motivo = opt_text(a, "motivo");
  if (motivo.empty()) motivo = "comandos de terminal não podem ser desfeitos";
  ChangeRequest c;
  c.tool_name = "shell_execute";
  c.detail = {{"kind", "shell_confirm"}, {"motivo", motivo}, {"params", {{"script", script}}}};
  c.after = script;
  Decision d = stage(c);
  if (!d.accepted()) return decided("shell_execute", "", d);
  ShellResult r;
  try {
    r = env_.files.run_shell(script, scope_.root());
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  ToolOutcome out;
  // A non-zero exit code is reported as an error, but not thrown: the model still gets the output,
  // which often tells why the command failed.
  out.status = r.exit_code == 0 ? "done" : "error";
  out.result = "Código de saída " + std::to_string(r.exit_code) + ".\n" + head(r.output, 20000);
  out.verb_human = verb("shell_execute", head(script, 80));
  out.event_detail = {{"output", head(r.output, 20000)}, {"exit_code", r.exit_code}};
  json lines = json::array();
  std::size_t pos = 0;
  // Splits the output for the chat's terminal, at most 500 lines. "a\nb\n" gives "a" and "b": the
  // position reaches the end after the last newline, so no empty line is added.
  while (pos < r.output.size() && lines.size() < 500) {
    std::size_t nl = r.output.find('\n', pos);
    lines.push_back(
        {{"data", r.output.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos)}});
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  out.chat_part = {{"type", "terminal"}, {"lines", lines}};
  return out;
}

ToolOutcome Toolbox::ask_user(const json& a) {
  Question q;
  q.question = text_arg(a, "question");
  if (a.contains("options") && a["options"].is_array()) {
    for (const auto& o : a["options"]) {
      // Options that are not strings are skipped, so one malformed entry does not fail the
      // question.
      if (o.is_string()) q.options.push_back(o.get<std::string>());
    }
  }
  // Free text is allowed unless the argument is explicitly false; an absent value or one of
  // another type leaves it on.
  q.allow_free_text = !(a.contains("allow_free_text") && a["allow_free_text"].is_boolean() &&
                        !a["allow_free_text"].get<bool>());
  std::string answer = env_.staging.ask(q);
  ToolOutcome out;
  out.result = answer.empty() ? "O usuário não respondeu." : "Resposta do usuário: " + answer;
  out.verb_human = verb("ask_user", "");
  out.event_detail = {{"answer", answer}};
  out.chat_part = {{"type", "question"}, {"text", q.question}, {"result", {{"answer", answer}}}};
  return out;
}

// Puts a plan to the user, with three ways on: approval tells the model to carry it out, a
// rejection with a reason asks for a new plan, and one without a reason ends the run. It submits
// directly and not through stage, so apply_now is not set from the autonomy and the plan is not
// counted in changes_.
ToolOutcome Toolbox::propose_plan(const json& a) {
  const std::string plan = text_arg(a, "plan_text");
  ChangeRequest c;
  c.type = "plan";
  c.tool_name = "propose_plan";
  c.detail = {{"plan_text", plan}, {"params", {{"plan_text", plan}}}};
  c.after = plan;
  // A plan is always the user's call, whatever the autonomy.
  Decision d = env_.staging.submit(c);
  ToolOutcome out;
  out.verb_human = verb("propose_plan", "");
  out.event_detail = {{"decisao", d.status}};
  if (d.accepted()) {
    out.result = "Plano aprovado pelo usuário. Execute-o.";
    if (!d.comment.empty()) out.result += " Comentário do usuário: " + d.comment;
    out.chat_part = {{"type", "plan"}, {"text", plan}};
  } else if (!d.reason.empty()) {
    out.status = "rejected";
    out.result = "Plano rejeitado. Motivo do usuário: " + d.reason +
                 ". Proponha um novo plano que atenda a esse motivo.";
    out.chat_part = {{"type", "plan_reroute"}, {"text", "Plano rejeitado: " + d.reason}};
  } else {
    out.status = "rejected";
    out.result = "Plano rejeitado sem comentário; a tarefa termina aqui.";
    // With no reason given, the model has nothing to build another plan on, so the run stops here.
    out.end_run = true;
  }
  return out;
}

// The path is not passed through confine, because it names a folder outside the current scope and
// would be refused there. Nothing is opened here: a yes only hands the folder to scope_, and later
// calls resolve against the wider set.
ToolOutcome Toolbox::request_scope_expansion(const json& a) {
  const std::string path = text_arg(a, "path");
  const std::string motivo = opt_text(a, "motivo");
  Question q;
  q.tool_name = "request_scope_expansion";
  q.question = "O Zavo pede acesso à pasta `" + path + "`" +
               (motivo.empty() ? std::string(".") : ": " + motivo);
  q.options = {"Sim, autorizar", "Não autorizar"};
  q.allow_free_text = false;
  q.path = path;
  std::string answer = env_.staging.ask(q);
  ToolOutcome out;
  out.verb_human = verb("request_scope_expansion", path);
  // Must equal the first option above word for word. Any other answer, including none, is a
  // refusal.
  if (answer == "Sim, autorizar") {
    scope_.allow(path);
    out.result = "Acesso autorizado a " + path + ".";
  } else {
    out.status = "rejected";
    out.result = "O usuário não autorizou o acesso a " + path + ".";
  }
  out.chat_part = {{"type", "question"}, {"text", q.question}, {"result", {{"answer", answer}}}};
  return out;
}

ToolOutcome Toolbox::task_complete(const json& a) {
  ToolOutcome out;
  const std::string summary = text_arg(a, "summary");
  std::string crit = opt_text(a, "criticidade");
  // The schema limits the values, but the model may still send another one. It becomes null in the
  // completion, so readers meet one of the three known levels or nothing.
  if (crit != "baixa" && crit != "media" && crit != "alta") crit.clear();
  out.result = "Tarefa encerrada.";
  out.verb_human = verb("task_complete", "");
  // Marks the outcome as the end of the task; the completion below carries the summary. A missing
  // summary throws before this, so the model has to call again with one.
  out.finish = true;
  out.completion = {{"summary", summary},
                    {"criticidade", crit.empty() ? json(nullptr) : json(crit)},
                    {"criticidade_motivo", opt_text(a, "criticidade_motivo")}};
  return out;
}

// The reinforcement answers one question of the lead in a conversation of
// its own, from the context the lead chose to send.
ToolOutcome Toolbox::consult_reinforcement(const json& a) {
  const std::string question = text_arg(a, "pergunta");
  if (question.empty()) throw ToolError("pergunta vazia");
  const std::string context = opt_text(a, "contexto");
  // Requires that a reinforcement profile is set. execute checks that before calling, and any
  // other caller would have to do the same.
  const ModelProfile& profile = *env_.settings.reinforcement;
  ChatRequest req;
  req.max_tokens = 2048;
  req.messages.push_back({"system",
                          "Você é o modelo de reforço de uma equipe de agentes: o líder da equipe "
                          "pede a sua opinião. Responda de forma direta e fundamentada, em "
                          "português do Brasil, e diga quando o contexto não bastar.",
                          {},
                          {},
                          {},
                          {}});
  req.messages.push_back(
      {"user",
       "Pergunta do líder:\n" + question + (context.empty() ? "" : "\n\nContexto:\n" + context),
       {},
       {},
       {},
       {}});
  // Sends just the two messages built above, so the reinforcement knows nothing of the task beyond
  // the question and the context. Cancelling and metering work as they do for the vision model.
  const ChatResult r = side_call(
      profile, req, "o reforço não respondeu: ", "o perfil do reforço não pode ser usado: ");
  ToolOutcome out;
  // An answer without text is still a finished call, so it is stated in words and not returned as
  // an empty result.
  out.result =
      r.text.empty() ? "O reforço respondeu sem texto." : "Resposta do reforço:\n" + r.text;
  out.verb_human = verb("consultar_reforco", "(" + profile.label + ")");
  out.event_detail = {{"pergunta", head(question, 400)}, {"perfil", profile.label}};
  return out;
}

}  // namespace zavo::engine::detail
