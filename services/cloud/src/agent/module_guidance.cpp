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
