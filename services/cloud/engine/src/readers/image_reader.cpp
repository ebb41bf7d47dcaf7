// Pictures are read by the vision model the routing allows.
#include "readers/document_readers.hpp"
#include "tools/tool_support.hpp"
#include "tools/vision.hpp"

namespace zavo::engine::detail {

// Goes by the name's ending alone, in either case, so "Foto.PNG" matches whatever its bytes hold.
// A name that is nothing but the extension, such as ".png", does not match.
bool is_image(const std::string& path, const std::string& /*bytes*/) {
  const std::string l = lower(path);
  for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"}) {
    const std::string e = ext;
    if (l.size() > e.size() && l.compare(l.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

ToolOutcome read_image(ToolContext& ctx, const std::string& path, std::string&& bytes,
                       const json& /*args*/) {
  // The place is settled before the model is looked up, because each place has its own optional
  // profile. With no profile there the read fails here, before the picture is handed to see.
  const std::string where = vision_target(ctx, path, "é uma imagem.");
  const std::optional<ModelProfile>& target = vision_model(ctx, where);
  if (!target) throw ToolError(no_vision_model(where));
  const std::string seen = see(ctx, *target,
                               "Descreva esta imagem em detalhes, em português, e transcreva todo "
                               "texto visível nela.",
                               bytes);
  ToolOutcome out;
  out.result =
      std::string(where == "cloud" ? "[Imagem lida na nuvem]\n" : "[Imagem lida nesta máquina]\n") +
      seen;
  out.verb_human = verb("file_read", ctx.scope.relative(path));
  // Here `bytes` is the size of the picture, not of the description.
  out.event_detail = {{"path", path}, {"bytes", bytes.size()}, {"visao", where}};
  return out;
}

}  // namespace zavo::engine::detail
