#include "agent/module_guidance.hpp"

#include <map>

namespace zavo::cloud {

namespace {

const std::map<std::string, std::string, std::less<>>& guidance() {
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
