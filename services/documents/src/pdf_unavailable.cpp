// PDF where the build has no PDF library (the Windows build for now): the
// reading says so plainly, and the caller decides what to do instead.

#include "formats.hpp"

namespace zavo::documents::detail {

Reading pdf_read(std::string_view /*bytes*/, const Options& /*options*/) {
  throw DocumentError("a leitura de PDF ainda não está disponível no Zavo deste computador");
}

}  // namespace zavo::documents::detail
