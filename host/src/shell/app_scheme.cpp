/*
 * Registers the scheme on a web context and answers its requests from the asset table, which
 * travels as the callback's data. A request ends either as a not-found error or as a 200 response
 * that streams the asset's bytes.
 */
#include "shell/app_scheme.hpp"

#include <optional>
#include <string>
#include <utility>

#include "lib/config.hpp"
#include "lib/open_target.hpp"

namespace zavo::shell {

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const auto parsed = parse_url(uri);
  std::optional<Asset> asset;
  // Another host, an unparsable address and a lookup that throws a standard exception all end in
  // the same not-found answer, so no such exception crosses into WebKit's C code.
  if (parsed && parsed->host == "app") {
    try {
      asset = assets->lookup(parsed->path);
    } catch (const std::exception&) {
      asset.reset();
    }
  }
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Não encontrado: %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The heap string must outlive this function, since WebKit reads the stream later; the GBytes'
  // free function deletes it with the last reference.
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  // The stream holds its own reference, so `bytes` is still alive for the size below.
  g_bytes_unref(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets) {
  // The const_cast only fits the gpointer parameter: `serve_asset` restores the const, and the
  // null destroy function leaves the table with its owner.
  webkit_web_context_register_uri_scheme(context, std::string(config::kAppScheme).c_str(),
                                         serve_asset, const_cast<AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(config::kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      security, std::string(config::kAppScheme).c_str());
}

}  // namespace zavo::shell
