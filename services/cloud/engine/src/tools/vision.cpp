/*
 * Settles where a picture is read, finds the model for that place and sends the picture to it. The
 * place starts as the configured mode or the user's answer; a cloud result then passes the data
 * protection check, which can turn it back to local. Both answers are stored in the ToolContext,
 * so a second picture reuses them without a new question.
 */
#include "tools/vision.hpp"

#include "tools/tool_support.hpp"
#include "zavo/encoding.hpp"
#include "zavo/engine/event_markers.hpp"

namespace zavo::engine::detail {

namespace {

const char* const kReadHere = "Ler nesta máquina";
const char* const kSendAnyway = "Enviar mesmo assim";
const char* const kSendToCloud = "Enviar para a nuvem";

}  // namespace

std::string vision_target(ToolContext& ctx, const std::string& path, const std::string& what) {
  const VisionRoute& v = ctx.env.settings.vision;
  std::string where = v.mode;
  // A mode other than these two exact words falls through to the question.
  if (where != "local" && where != "cloud") {
    if (ctx.vision_choice.empty()) {
      Question q;
      q.tool_name = markers::kVisionRouting;
      q.question =
          "O arquivo " + ctx.scope.relative(path) + " " + what + " Onde ela deve ser lida?";
      q.options = {kReadHere, kSendToCloud};
      q.allow_free_text = false;
      // Cloud needs the exact label back; another answer, even an empty one, means local.
      ctx.vision_choice = ctx.env.staging.ask(q) == kSendToCloud ? "cloud" : "local";
    }
    where = ctx.vision_choice;
  }
  // Pictures cannot be masked: under data protection they go to the cloud
  // only with the user's word, asked once per run.
  if (where == "cloud" && ctx.env.files.under_protection(path)) {
    // Asked even when the user already chose the cloud above: the first answer is about routing,
    // this one about protected data.
    if (ctx.protected_vision_choice.empty()) {
      Question q;
      q.tool_name = markers::kVisionProtection;
      q.question = "O arquivo " + ctx.scope.relative(path) + " " + what +
                   " Ele está numa pasta com proteção de dados, e imagens não podem ter nomes e "
                   "números trocados por marcadores. Enviar mesmo assim para o modelo de visão "
                   "na nuvem, ou ler nesta máquina?";
      q.options = {kReadHere, kSendAnyway};
      q.allow_free_text = false;
      ctx.protected_vision_choice = ctx.env.staging.ask(q) == kSendAnyway ? "cloud" : "local";
    }
    where = ctx.protected_vision_choice;
  }
  return where;
}

// Returns a reference into the run's settings, so it must not outlive them.
const std::optional<ModelProfile>& vision_model(const ToolContext& ctx, const std::string& where) {
  const VisionRoute& v = ctx.env.settings.vision;
  return where == "cloud" ? v.cloud : v.local;
}

std::string no_vision_model(const std::string& where) {
  return where == "cloud" ? "nenhum perfil de nuvem com visão foi escolhido para ler imagens"
                          : "nenhum modelo de visão local está configurado para ler imagens";
}

std::string see(ToolContext& ctx, const ModelProfile& model, const std::string& prompt,
                const std::string& bytes) {
  // A copy, so that the vision flag holds for this call and the configured profile stays as it
  // was.
  ModelProfile profile = model;
  profile.supports_vision = true;
  ChatRequest req;
  req.max_tokens = 1024;
  req.messages.push_back(Message::user(prompt, {encoding::to_base64(bytes)}));
  return side_call(ctx, profile, req,
                   "o modelo de visão não leu a imagem: ", "o modelo de visão não pode ser usado: ")
      .text;
}

}  // namespace zavo::engine::detail
