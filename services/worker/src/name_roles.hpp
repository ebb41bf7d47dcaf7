// The words that mean something around people's names whatever the name
// model says of them (particles, titles and roles, street and company words,
// places, months), looked up by their folded hash.
#pragma once

#include <cstdint>

namespace zavo::worker::protection {

// What a word means around names, whatever the model says of it.
enum class Role : std::uint8_t {
  None,
  Particle,    // da, de, dos… inside a name
  And,         // "e" joins a last surname
  Cue,         // a title or role before a name
  By,          // "por" after "assinado"
  Signed,      // "assinado", "representada"…
  OrgHead,     // street, court, company or institution words before a name
  OrgSuffix,   // company endings after one
  Saint,       // São, Santo, Santa: a place or a saint
  PlacePrep,   // "em", "para": a single place name follows
  Calendar,    // months and weekdays
  NameSuffix,  // Filho, Neto, Júnior
};

// The role of the word whose fold_hash() is `hash`; Role::None for others.
Role role_of(std::uint64_t hash);

}  // namespace zavo::worker::protection
