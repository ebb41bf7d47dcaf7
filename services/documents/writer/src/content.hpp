// Checks of the content the model sends, with the field's place in every
// message ("sections[2].body deve ser um texto (veio um número)").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zavo::documents::detail {

using nlohmann::json;

// "texto", "número", "lista", … for messages.
std::string_view type_name(const json& value);
[[noreturn]] void fail(const std::string& message);

void require_object(const json& value, const std::string& where);
void require_array(const json& value, const std::string& where);
// Unknown keys are refused so that a misspelt field is not silently lost.
void check_keys(const json& object, std::initializer_list<std::string_view> allowed,
                const std::string& where);
// The member or nullptr when absent (null counts as absent).
const json* member(const json& object, std::string_view key);
// A text member (absent: empty); refuses other types and texts over the limit.
std::string text_member(const json& object, std::string_view key, const std::string& where,
                        bool required = false);
void check_length(const std::string& text, const std::string& where);
// A list member's size checked against `limit` ("no máximo N").
void check_count(std::size_t count, std::size_t limit, const std::string& what);

// Numbers as people write them: 3, 2.5 (no exponent for ordinary values).
std::string number_text(double value);
// A scalar as text for a document: numbers as above, booleans "Sim"/"Não",
// null empty. Throws for lists and objects.
std::string scalar_text(const json& value, const std::string& where);

std::string index_path(const std::string& base, std::size_t index);
std::string key_path(const std::string& base, std::string_view key);

}  // namespace zavo::documents::detail
