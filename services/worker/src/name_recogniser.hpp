// Finds people's names in Brazilian Portuguese text from the name model and
// the words around a capitalised run: name particles ("da", "dos", "e"),
// capitalisation, titles and roles before it ("Sra.", "réu", "assinado por"),
// and street, court, company and place words that make it something else.
#pragma once

#include <string_view>

#include "name_model.hpp"

namespace zavo::worker::protection {

// End of a person's name that starts with the capitalised word at text[i],
// or i when none does. Reads a bounded number of words around i.
std::size_t match_person_name(std::string_view text, std::size_t i, const NameModel& model);

}  // namespace zavo::worker::protection
