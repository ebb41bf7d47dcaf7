// `pdf_vision_describe`: the pictures of one PDF page (figures, diagrams,
// plans, photos, a scan) described by the vision model the routing allows.
// The text of a page comes from doc_read; what only a picture of the page
// shows comes from here.

#include "readers/pdf_pages.hpp"
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"
#include "tools/vision.hpp"

namespace zavo::engine::detail {

namespace {

// Fine enough for the labels of a diagram, small enough for one upload.
constexpr double kFigureDpi = 150;
constexpr int kFigureMaxPixels = 2000;

ToolOutcome pdf_vision_describe(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string path = ctx.confine(a, "path");
  const std::string rel = ctx.scope.relative(path);
  const json& page_arg = a.contains("pagina") ? a["pagina"] : json();
  if (!page_arg.is_number_integer()) throw ToolError("informe pagina (a partir de 1)");
  const int page = page_arg.get<int>();
  std::string bytes = read_existing(ctx, path);
  if (!is_pdf(path, bytes)) throw ToolError(rel + " não é um PDF");
  auto pdf = PdfPages::open(std::move(bytes));
  if (!pdf) {
    throw ToolError("o PDF " + rel +
                    " não pôde ser aberto (arquivo danificado ou protegido por senha)");
  }
  if (page < 1 || page > pdf->count()) {
    throw ToolError("o PDF " + rel + " tem " + std::to_string(pdf->count()) +
                    " página(s); peça de 1 a " + std::to_string(pdf->count()));
  }
  // Asked before the page is drawn: under data protection the user decides
  // whether a picture of it may leave the machine.
  const std::string where =
      vision_target(ctx, path, "tem figuras na página " + std::to_string(page) + ".");
  const std::optional<ModelProfile>& model = vision_model(ctx, where);
  if (!model) throw ToolError(no_vision_model(where));
  const std::string picture = pdf->png(page - 1, kFigureDpi, kFigureMaxPixels);
  if (picture.empty()) {
    throw ToolError("a página " + std::to_string(page) + " de " + rel + " não pôde ser desenhada");
  }
  std::string prompt = "Esta é a página " + std::to_string(page) +
                       " de um PDF. Descreva em português cada figura, diagrama, gráfico, "
                       "planta, tabela desenhada ou foto da página: o que mostra, os rótulos, "
                       "legendas, cotas e números legíveis, e como as partes se ligam. Não "
                       "transcreva o texto corrido; diga se a página não tem figuras.";
  const std::string focus = opt_text(a, "foco");
  if (!focus.empty()) prompt += "\nAtenção especial a: " + focus;
  ToolOutcome out;
  out.result = "[PDF " + rel + ", página " + std::to_string(page) +
               (where == "cloud" ? ", imagem lida na nuvem]\n" : ", imagem lida nesta máquina]\n") +
               see(ctx, *model, prompt, picture);
  out.verb_human = verb(call.name, rel + ", página " + std::to_string(page));
  out.event_detail = {{"path", path}, {"pagina", page}, {"visao", where}};
  return out;
}

}  // namespace

std::vector<Tool> pdf_tools() {
  return {
      {.spec = {"pdf_vision_describe",
                "Descreve as figuras de uma página de PDF (diagramas, gráficos, plantas, fotos, "
                "páginas escaneadas com desenhos) com o modelo de visão. Para o texto da página, "
                "use doc_read.",
                schema({{"path", str("PDF, relativo à pasta de trabalho")},
                        {"pagina", {{"type", "integer"}, {"description", "Página, a partir de 1"}}},
                        {"foco", str("Opcional: o que observar na figura")}},
                       {"path", "pagina"})},
       .label = "analisando PDF",
       .kind = ToolKind::reading,
       .read_only = true,
       .waits_for_user = false,
       .run = pdf_vision_describe},
  };
}

}  // namespace zavo::engine::detail
