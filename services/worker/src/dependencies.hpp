// Optional system components: the OCR engine and Python.
#pragma once

#include <nlohmann/json.hpp>

namespace zavo::worker::dependencies {

// {"tesseract": bool, "python": bool}: binaries found and answering --version.
nlohmann::json status();

// {"acao": "nenhuma"} when already installed, {"acao": "instalado"} after a
// successful install through the system's package manager, otherwise another
// `acao` with a `detail`.
nlohmann::json install_tesseract();

}  // namespace zavo::worker::dependencies
