#include "dependencies.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

#include "process.hpp"
#include "zavo/log.hpp"

namespace zavo::worker::dependencies {

namespace {
bool answers_version(const std::string& program) {
  if (!process::find_in_path(program)) return false;
  auto result =
      process::run({program, "--version"}, "/", std::chrono::seconds(10), std::size_t{64} * 1024);
  return result.started && !result.timed_out && result.exit_code == 0;
}
}  // namespace

nlohmann::json status() {
  return {{"tesseract", answers_version("tesseract")}, {"python", answers_version("python3")}};
}

nlohmann::json install_tesseract() {
  // Already there (installed since the status was read): "nenhuma" would tell
  // the user that installing is unavailable, while reading already works.
  if (answers_version("tesseract")) return {{"acao", "instalado"}};
  std::vector<std::string> command;
  if (process::find_in_path("apt-get")) {
    command = {"apt-get", "install", "-y", "-q", "tesseract-ocr", "tesseract-ocr-por"};
  } else if (process::find_in_path("dnf")) {
    command = {"dnf", "install", "-y", "tesseract", "tesseract-langpack-por"};
  } else {
    return {{"acao", "indisponivel"},
            {"detail", "Nenhum gerenciador de pacotes suportado foi encontrado."}};
  }
#ifndef _WIN32
  if (::geteuid() != 0) {
    // Without a terminal, only a graphical authorisation prompt can elevate.
    if (!process::find_in_path("pkexec")) {
      return {{"acao", "sem_permissao"},
              {"detail",
               "A instalação precisa de permissão de administrador (pkexec não encontrado)."}};
    }
    command.insert(command.begin(), "pkexec");
  }
#endif
  auto result = process::run(command, "/", std::chrono::minutes(10), std::size_t{256} * 1024);
  if (result.exit_code == 0 && answers_version("tesseract")) return {{"acao", "instalado"}};
  log::warn("tesseract_install_failed",
            {{"exit_code", result.exit_code}, {"timed_out", result.timed_out}});
  return {{"acao", "falhou"}, {"detail", "A instalação do Tesseract não foi concluída."}};
}

}  // namespace zavo::worker::dependencies
