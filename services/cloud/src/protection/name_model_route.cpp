#include "protection/name_model_route.hpp"

#include "zavo/files.hpp"

namespace zavo::cloud {

void register_name_model_route(http::Router& router, const Config& cfg) {
  router.add("GET", "/api/protecao/modelo-nomes",
             [file = cfg.name_model_file](const http::Request&) {
               // Read on each request, so a model replaced on disk is served at once.
               auto data = file.empty() ? std::nullopt : files::read_file(file);
               if (!data) {
                 throw http::HttpError(404, "O modelo de nomes não está instalado neste serviço.");
               }
               return http::bytes_response(std::move(*data), "text/plain; charset=utf-8");
             });
}

}  // namespace zavo::cloud
