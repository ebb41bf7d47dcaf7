/*
 * Turns a Google authorisation code into an identity with two blocking HTTPS calls: a form POST
 * that trades the code for an access token, then a GET that presents this token to read the user's
 * claims. fetch_json serves both, choosing by which of its pointers is set, and throws unless it
 * gets a 200 with a JSON object. Nothing is kept between calls.
 */
#include "accounts/oauth_client.hpp"

#include <curl/curl.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "util/text.hpp"

namespace zavo::cloud {

namespace {

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than the one received would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

nlohmann::json fetch_json(const std::string& url, const std::string* form,
                          const std::string* bearer) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl init failed");
  std::string body;
  curl_slist* headers = nullptr;
  std::string auth;
  if (bearer != nullptr) {
    auth = "Authorization: Bearer " + *bearer;
    headers = curl_slist_append(headers, auth.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Any other scheme in the URL makes the transfer fail.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Setting the fields switches the request from GET to POST. libcurl keeps the pointer without
  // copying, so `form` must outlive the perform call.
  if (form != nullptr) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form->c_str());
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
  // Redirects are not followed by default, so a 3xx ends here as an error as well.
  if (status != 200)
    throw std::runtime_error("identity provider answered " + std::to_string(status));
  // With exceptions off, malformed text gives a discarded value, which is not an object; the next
  // check thus covers both bad JSON and other JSON types.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) throw std::runtime_error("identity provider answered no JSON object");
  return j;
}

}  // namespace

GoogleIdentity google_exchange(const std::string& client_id, const std::string& client_secret,
                               const std::string& redirect_uri, const std::string& code) {
  // Each value is encoded, since a '&' or '=' inside one would otherwise split the form. OAuth
  // requires redirect_uri to equal the one the code was requested with.
  std::string form = "grant_type=authorization_code&code=" + url_encode(code) +
                     "&client_id=" + url_encode(client_id) +
                     "&client_secret=" + url_encode(client_secret) +
                     "&redirect_uri=" + url_encode(redirect_uri);
  auto tok = fetch_json("https://oauth2.googleapis.com/token", &form, nullptr);
  std::string access = tok.value("access_token", "");
  if (access.empty()) throw std::runtime_error("no access token in the answer");
  auto info = fetch_json("https://openidconnect.googleapis.com/v1/userinfo", nullptr, &access);
  GoogleIdentity who;
  who.subject = info.value("sub", "");
  who.email = info.value("email", "");
  // A missing flag counts as unverified. Email and name may also be missing and stay empty; only
  // the subject is mandatory.
  who.email_verified = info.value("email_verified", false);
  who.name = info.value("name", "");
  if (who.subject.empty()) throw std::runtime_error("no subject in the user info");
  return who;
}

}  // namespace zavo::cloud
