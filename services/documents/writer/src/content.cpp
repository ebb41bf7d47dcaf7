/*
 * Checks the shape of JSON content and turns its values into text for the renderers. A failed
 * check ends in a WriterError through fail, with a message that carries the path the caller passed
 * as `where` or `what`. Callers build such paths step by step with index_path and key_path, then
 * read fields through member and text_member. No state is kept.
 */
#include "content.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zavo/documents/writer.hpp"

namespace zavo::documents::detail {

std::string_view type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "nulo";
    case json::value_t::boolean:
      return "booleano";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "número";
    case json::value_t::string:
      return "texto";
    case json::value_t::array:
      return "lista";
    case json::value_t::object:
      return "objeto";
    default:
      return "valor desconhecido";
  }
}

// Always throws, so code after a call can rely on the check having passed; the default case of
// scalar_text ends in it without returning a value.
void fail(const std::string& message) { throw WriterError(message); }

void require_object(const json& value, const std::string& where) {
  if (!value.is_object())
    fail(where + " deve ser um objeto (veio " + std::string(type_name(value)) + ")");
}

void require_array(const json& value, const std::string& where) {
  if (!value.is_array())
    fail(where + " deve ser uma lista (veio " + std::string(type_name(value)) + ")");
}

// Refuses a misspelt field instead of ignoring it, and lists the accepted names so the call can be
// corrected. It stops at the first unknown key. `object` should have passed require_object, since
// items() on a list gives indexes as keys.
void check_keys(const json& object, std::initializer_list<std::string_view> allowed,
                const std::string& where) {
  for (const auto& [key, _] : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
    std::string names;
    for (auto a : allowed) names += (names.empty() ? "" : ", ") + std::string(a);
    fail("campo desconhecido em " + where + ": '" + key + "' (aceitos: " + names + ")");
  }
}

// Treats an explicit null like a missing key. The pointer leads into `object`, so it must not
// outlive it.
const json* member(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

void check_length(const std::string& text, const std::string& where) {
  if (text.size() > WriterLimits::max_text_chars)
    fail(where + " é longo demais (no máximo " + std::to_string(WriterLimits::max_text_chars) +
         " caracteres)");
}

// A missing optional field and an empty text both come back as "". `required` demands only that
// the field is there and not null: "" satisfies it.
std::string text_member(const json& object, std::string_view key, const std::string& where,
                        bool required) {
  const json* value = member(object, key);
  const std::string path = key_path(where, key);
  if (!value) {
    if (required) fail(path + " é obrigatório");
    return {};
  }
  if (!value->is_string())
    fail(path + " deve ser um texto (veio " + std::string(type_name(*value)) + ")");
  std::string text = value->get<std::string>();
  check_length(text, path);
  return text;
}

void check_count(std::size_t count, std::size_t limit, const std::string& what) {
  // A count equal to the limit still passes.
  if (count > limit)
    fail(what + " tem " + std::to_string(count) + " itens; o limite é " + std::to_string(limit));
}

std::string number_text(double value) {
  // Whole values lose their decimal part: 3.0 gives "3". The finite test and the 1e15 bound also
  // keep the cast within long long.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char buffer[64];
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as "0.3", not
  // 0.30000000000000004.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// Null gives an empty text, while lists and objects fail.
std::string scalar_text(const json& value, const std::string& where) {
  switch (value.type()) {
    case json::value_t::null:
      return {};
    case json::value_t::boolean:
      return value.get<bool>() ? "Sim" : "Não";
    // Integers keep their own cases, because going through number_text would round large ones to
    // what a double can hold.
    case json::value_t::number_integer:
      return std::to_string(value.get<long long>());
    case json::value_t::number_unsigned:
      return std::to_string(value.get<unsigned long long>());
    case json::value_t::number_float:
      return number_text(value.get<double>());
    case json::value_t::string: {
      std::string text = value.get<std::string>();
      check_length(text, where);
      return text;
    }
    default:
      fail(where + " deve ser um texto, número ou booleano (veio " + std::string(type_name(value)) +
           ")");
  }
}

std::string index_path(const std::string& base, std::size_t index) {
  return base + "[" + std::to_string(index) + "]";
}

// An empty base leaves out the dot, so top-level fields read "title". With index_path, "sections",
// 1 and "body" become "sections[1].body".
std::string key_path(const std::string& base, std::string_view key) {
  return base.empty() ? std::string(key) : base + "." + std::string(key);
}

}  // namespace zavo::documents::detail
