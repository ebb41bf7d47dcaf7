// The PDF reader: text pages give their text, scanned pages go to the vision
// model as pictures.
#include <algorithm>

#include "readers/document_readers.hpp"
#include "readers/pdf_pages.hpp"
#include "tools/tool_support.hpp"
#include "tools/vision.hpp"

namespace zavo::engine::detail {

namespace {

// Scanned PDF pages read by a vision model in one file_read, and how finely
// they are pictured: enough for printed text, bounded in time and upload.
constexpr int kMaxPdfPicturedPages = 20;
constexpr double kPdfPictureDpi = 150;
constexpr int kPdfPictureMaxPixels = 2000;

std::string page_list(const std::vector<int>& pages) {
  std::string out;
  for (int p : pages) out += (out.empty() ? "" : ", ") + std::to_string(p);
  return out;
}

}  // namespace

// Pages with text give their text; scanned pages go, as pictures, to the
// vision model the routing allows, whose reading becomes the page's text.
// Where the routing allows none, no picture leaves and the model is told
// which pages went unread. One call reads up to kMaxReadChars of text and
// kMaxPdfPicturedPages pictures, and says where to continue.
ToolOutcome read_pdf(ToolContext& ctx, const std::string& path, std::string&& bytes,
                     const json& args) {
  const int first_page =
      args.contains("pagina") && args["pagina"].is_number_integer() ? args["pagina"].get<int>() : 1;
  const std::string rel = ctx.scope.relative(path);
  const std::size_t size = bytes.size();
  auto pdf = PdfPages::open(std::move(bytes));
  if (!pdf) {
    throw ToolError("o PDF " + rel +
                    " não pôde ser aberto (arquivo danificado ou protegido por senha)");
  }
  const int pages = pdf->count();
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
    ctx.env.control.checkpoint();
    const std::string again = "leia de novo com pagina " + std::to_string(i + 1);
    std::string page_text = pdf->text(i);
    std::string heading = "\n--- Página " + std::to_string(i + 1) + " ---\n";
    if (is_scanned(page_text) && unread_why.empty()) {
      if (pictured == kMaxPdfPicturedPages) {
        cut = "[Limite de " + std::to_string(kMaxPdfPicturedPages) +
              " páginas escaneadas por leitura atingido; " + again + " para continuar.]";
        break;
      }
      if (where.empty()) where = vision_target(ctx, path, "tem páginas escaneadas (sem texto).");
      const std::optional<ModelProfile>& target = vision_model(ctx, where);
      const std::string picture =
          target ? pdf->png(i, kPdfPictureDpi, kPdfPictureMaxPixels) : std::string();
      if (!target) {
        unread_why = no_vision_model(where);
        unread.push_back(i + 1);
      } else if (picture.empty()) {
        unread.push_back(i + 1);
      } else {
        try {
          page_text = see(ctx, *target,
                          "Esta é a página " + std::to_string(i + 1) +
                              " de um PDF escaneado. Transcreva todo o texto visível, na ordem "
                              "de leitura, em português, e descreva brevemente tabelas, gráficos "
                              "ou imagens que importem.",
                          picture);
          ++pictured;
          heading =
              "\n--- Página " + std::to_string(i + 1) +
              (where == "cloud" ? " (imagem lida na nuvem)" : " (imagem lida nesta máquina)") +
              " ---\n";
        } catch (const ToolError& e) {
          unread_why = e.what();
          unread.push_back(i + 1);
        }
      }
    } else if (is_scanned(page_text)) {
      unread.push_back(i + 1);
    }
    const std::size_t before = text.size();
    text += heading + page_text;
    if (text.size() > kMaxReadChars) {
      // A page that does not fit waits for the next read, unless it is the
      // first of this one: then its head is all that fits.
      if (i > first_page - 1) {
        text.resize(before);
        if (!unread.empty() && unread.back() == i + 1) unread.pop_back();
        cut = "[... PDF continua; " + again + "]";
      } else {
        text = head(text, kMaxReadChars) + "\n[... página cortada no limite de leitura]";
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
  if (pictured > 0) out.event_detail["visao"] = where;
  return out;
}

}  // namespace zavo::engine::detail
