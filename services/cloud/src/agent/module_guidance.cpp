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
