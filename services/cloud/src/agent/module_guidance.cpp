#include "agent/module_guidance.hpp"

#include <map>

namespace zavo::cloud {

namespace {

const std::map<std::string, std::string, std::less<>>& guidance() {
  static const std::map<std::string, std::string, std::less<>> texts{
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
      {"photo",
       "Leia data, câmera e local das fotos com photos_info. Para renomear várias fotos, use uma "
       "única chamada de photos_rename (o usuário revisa o lote inteiro num só cartão e desfaz "
       "tudo de uma vez); com prefix, a numeração segue a data em que cada foto foi tirada."},
  };
  return texts;
}

}  // namespace

std::string module_guidance(const std::string& module_id) {
  std::string out = "Módulo escolhido pelo usuário: " + module_id + ".";
  if (auto it = guidance().find(module_id); it != guidance().end()) out += "\n" + it->second;
  return out;
}

}  // namespace zavo::cloud
