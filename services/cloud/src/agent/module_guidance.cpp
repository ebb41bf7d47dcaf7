/*
 * Builds the Portuguese text that tells the agent which module the user chose and, where the table
 * has an entry for that id, how to work through such a request. A lookup table made on first use
 * maps module ids to instructions, and the public function puts the matching one after a fixed
 * sentence that names the module. The table is constant after that, so concurrent calls share it
 * without a lock. Nothing here checks an id: one without an entry still gets the naming sentence.
 */
#include "agent/module_guidance.hpp"

#include <map>

namespace zavo::cloud {

namespace {

// Returns a reference to a static local instead of building the map per call. C++ initialises it
// once, even when several threads arrive together, and the reference stays valid until the
// program's static objects are destroyed. Callers depend on each call giving the same object,
// because module_guidance compares an iterator from one call with end() from another.
const std::map<std::string, std::string, std::less<>>& guidance() {
  // Keys are module ids, matched exactly and with case: "pdf" finds its entry, "PDF" does not.
  // Keep them unique, since the map holds one text per key and which duplicate survives is
  // unspecified; the order of the entries here has no effect. The compiler joins adjacent literals
  // with nothing between them, so each piece that continues a sentence ends in its own space:
  // without it, "parâmetros " and "da" would run together. Tool names, argument names and defaults
  // such as the editadas/ folder are plain text that no compiler checks, so a change to a tool has
  // to be repeated here by hand.
  static const std::map<std::string, std::string, std::less<>> texts{
      {"chart",
       "Quando a fórmula e os parâmetros da curva são conhecidos (curva de proteção IEC, "
       "dose-resposta, decaimento…), calcule com chart_generate_analytical, sem ler a imagem: "
       "escala_x e escala_y log para curvas de proteção. Para extrair a série de um gráfico "
       "(imagem ou página de PDF): chart_classify_profile (tipo, escalas, cores e os valores dos "
       "rótulos das marcas), chart_detect_axis_box (área do gráfico e pixels das marcas), associe "
       "cada marca ao valor do seu rótulo e chame chart_extract_series com eixo_x e eixo_y; use "
       "chart_trace_from_seeds quando outras curvas têm a mesma cor. Mostre sempre ao usuário a "
       "calibração (marcas, valores e resíduos) junto com o CSV."},
      {"code",
       "Trabalhe na pasta do projeto. Rode os testes com run_tests (não com shell_execute): "
       "antes de corrigir, para ver a falha, e depois, para confirmar a correção. Pacotes Python "
       "vão só para o ambiente virtual do projeto: confira com list_packages e instale com "
       "install_packages, nunca com pip no Python do sistema. Quando a saída vier cortada, leia o "
       "resto com command_output_read."},
      {"general",
       "O pedido pode combinar vários tipos de trabalho: decomponha-o em etapas e use as "
       "ferramentas que cada uma pedir (todas estão disponíveis). catalogo mostra os módulos do "
       "Zavo e as ferramentas de cada tipo de trabalho. Uma etapa bem definida e independente "
       "(ler e resumir um grupo de arquivos, preencher um documento) pode ir para "
       "delegate_subagent, com instruções completas: o subagente não vê esta conversa."},
      {"pdf",
       "Leia o PDF com doc_read, página a página até o fim (a resposta diz como ler a parte "
       "seguinte); as páginas escaneadas vêm com o texto reconhecido por OCR no computador do "
       "usuário. Se uma página continuar sem texto, leia-a com file_read (modelo de visão). "
       "Figuras, diagramas e plantas de uma página: pdf_vision_describe. Para gravar o texto num "
       ".txt, use pdf_export_txt (não copie o texto com file_write). Num resumo, respeite o "
       "limite de palavras pedido e cite as páginas."},
      {"compare",
       "Compare as versões com doc_compare (não leia as duas lado a lado para adivinhar as "
       "diferenças) e liste cada alteração com a seção onde ocorreu e o texto antes e depois; "
       "leia um trecho com doc_read quando precisar de contexto."},
      {"forms",
       "Liste os campos do modelo com docx_list_placeholders e leia a fonte dos dados (doc_read "
       "ou file_read). Preencha com docx_fill_template gravando um arquivo novo (não sobrescreva "
       "o modelo), sem inventar valores: pergunte com ask_user pelo que faltar. Confira o "
       "resultado com artifact_validate antes de concluir."},
      {"data",
       "Para comparar duas planilhas, chame sheets_compare com as duas (e key, a coluna que "
       "identifica cada linha, quando a souber): a ferramenta pareia as linhas e devolve cada "
       "célula que mudou. Não compare lendo as duas planilhas com file_read ou doc_read: a "
       "tabela da ferramenta é a resposta, cite dela as linhas e células. Para um dashboard, "
       "olhe as colunas (doc_read das primeiras linhas ou sheets_check) e chame "
       "dashboard_generate com os gráficos que os dados pedem: kpi para totais, bar para "
       "categorias, line para datas, pie ou donut para partes de um todo, table para detalhes. "
       "O dashboard é um .html novo, sem internet, que o usuário aprova e abre no visualizador."},
      {"sheets",
       "Para achar inconsistências, chame sheets_check: ela devolve cada problema com a linha e "
       "a coluna (texto em coluna de números, datas inválidas ou em outro formato, vazios, "
       "chaves repetidas, valores atípicos, grafias diferentes). Para normalizar, chame "
       "sheets_normalize: ela cria uma planilha .xlsx nova (o original não muda) com colunas "
       "padronizadas, datas em dd/mm/aaaa e números com vírgula decimal lidos como números; "
       "conte ao usuário o resumo do que mudou. Não reescreva a planilha célula a célula com "
       "xlsx_generate nem a confira lendo-a inteira na conversa."},
      {"photo",
       "Leia data, câmera e local das fotos com photos_info. Para renomear várias fotos, use uma "
       "única chamada de photos_rename (o usuário revisa o lote inteiro num só cartão e desfaz "
       "tudo de uma vez); com prefix, a numeração segue a data em que cada foto foi tirada. "
       "Para redimensionar, recortar ou escrever uma legenda numa foto, use photo_edit: ele grava "
       "uma cópia (por padrão na pasta editadas/ ao lado da foto), nunca altera a original e "
       "respeita a orientação EXIF; várias fotos com as mesmas edições vão numa só chamada "
       "(paths), um só cartão para o usuário. Para um relatório fotográfico, chame photos_info na "
       "pasta; se alguma foto estiver gravada girada, ou se forem fotos grandes de câmera, faça "
       "antes cópias em pé e menores com uma chamada de photo_edit (paths com todas, resize "
       "longest_side 1600, output_dir) e use as cópias. Depois chame docx_generate com uma "
       "entrada em images por foto, em ordem de data (path da foto; caption com os campos "
       "pedidos, por exemplo Data, Local e Observações); as fotos são ajustadas à largura da "
       "página. O local é o que photos_info der (coordenadas); se ele "
       "disser que o local foi omitido pela proteção de dados, escreva isso e não o procure em "
       "outro lugar. Observações são as que o usuário escreveu; sem elas, deixe o campo com "
       "\"—\" em vez de inventar."},
      {"inspection",
       "Um relatório de vistoria junta as fotos de uma pasta às observações que o usuário "
       "escreveu no pedido. Leia data e local das fotos com photos_info e monte o .docx com "
       "docx_generate: um título, uma seção com as observações do usuário como ele as escreveu "
       "(em lista, uma por item), e em images uma entrada por foto, em ordem de data, com caption "
       "\"Data: …; Local: …\" e a observação que o usuário ligou àquela foto, quando houver. "
       "O local é o que photos_info der; sob proteção de dados ele vem omitido, e assim fica no "
       "relatório. Não descreva o que as fotos mostram sem que o usuário ou uma leitura da "
       "imagem o diga. Fotos gravadas giradas (photos_info avisa) ou grandes, e pedidos de fotos "
       "recortadas ou com legenda na imagem: faça antes as cópias com uma chamada de photo_edit "
       "(paths com todas as fotos) e use as cópias no documento."},
      {"meeting",
       "Transcreva o áudio com audio_transcribe (idioma pt; em prompt, nomes e termos que o "
       "usuário citou). Escreva a ata só com o que a transcrição diz, sem inventar: data e "
       "duração, participantes (como se apresentaram ou foram chamados), pauta, discussão em "
       "resumo, decisões e ações com responsável e prazo (\"não definido\" quando a fala não "
       "disser), e próximos passos. Grave a ata como .docx com docx_generate, ao lado do áudio "
       "(ata_<nome do áudio>.docx): as ações numa tabela Ação | Responsável | Prazo. Se a "
       "transcrição falhar ou o usuário não autorizar o envio do áudio, explique e não escreva "
       "ata."},
  };
  // The entries also set limits on the agent, not just tool names: "code" rules out pip on the
  // system Python, "forms" forbids overwriting the template, and "meeting" says to write no
  // minutes when the transcription fails. Dropping such a sentence while shortening a text changes
  // what the agent is told it may do.
  return texts;
}

}  // namespace

// Joins the naming sentence and the module's instructions with one line break. For "code" the
// result is "Módulo escolhido pelo usuário: code." followed by a new line that starts "Trabalhe na
// pasta do projeto."; for an id without an entry, the first sentence is the whole result.
std::string module_guidance(const std::string& module_id) {
  // The id goes in as received, neither translated nor checked, so an empty id gives "Módulo
  // escolhido pelo usuário: ." with nothing between the space and the full stop.
  std::string out = "Módulo escolhido pelo usuário: " + module_id + ".";
  // A missing entry is a normal case, not an error, which lets a module exist before it has
  // instructions. The line break is added along with the text, so the short form ends without a
  // trailing blank line.
  if (auto it = guidance().find(module_id); it != guidance().end()) out += "\n" + it->second;
  return out;
}

}  // namespace zavo::cloud
