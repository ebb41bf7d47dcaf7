// Reading UTF-8 text a word at a time for name recognition: where a word
// begins and ends, its shape (lower case, title case, capitals), and what the
// name model and the role words say of it; and the words next to it in the
// same run or across a little punctuation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "name_model.hpp"
#include "name_roles.hpp"

namespace zavo::worker::protection {

enum class Shape : std::uint8_t { Lower, Title, Caps };

struct Word {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint64_t hash = 0;
  std::uint8_t flags = 0;
  std::uint8_t letters = 0;  // capped
  Shape shape = Shape::Lower;
  Role role = Role::None;
  bool capitalised() const { return shape != Shape::Lower; }
};

// The word starting at text[p] (letters only, at most 64 of them).
Word read_word(std::string_view text, std::size_t p, const NameModel& model);

// Start of the next word of the same run: one blank or hyphen away; npos if none.
std::size_t next_in_run(std::string_view text, std::size_t end);

// The word before `begin` in the same run (one blank or hyphen between).
bool previous_in_run(std::string_view text, std::size_t begin, const NameModel& model, Word& out);

// The word before `begin` across blanks and a little punctuation ("Sr. ",
// "nome: ", "Atenciosamente,\n").
bool word_before(std::string_view text, std::size_t begin, const NameModel& model, Word& out);

}  // namespace zavo::worker::protection
