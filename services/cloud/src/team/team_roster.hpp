#pragma once

#include <array>
#include <map>
#include <string>

#include "db/database.hpp"
#include "team/hardware.hpp"

namespace zavo::cloud {

struct TeamRole {
  const char* id;
  const char* label;
  bool always_resident;
  bool requires_ledger;
  double vram_gb_required;
  int context_budget_tokens;
};

inline constexpr const char* kLeadRole = "lider";
inline constexpr const char* kReinforcementRole = "reforco";
inline constexpr const char* kCriticRole = "critico";
inline constexpr const char* kVisionRole = "visao";
inline constexpr const char* kTranscriptionRole = "transcricao";

// The agent team's roles, in the order the settings view shows them.
const std::array<TeamRole, 5>& team_roles();
const TeamRole* find_team_role(const std::string& id);

// The account's assignments: role id to model profile id.
std::map<std::string, std::string> team_assignments(Database& db, const std::string& user);

// "solo" or "reforco": forced by `asked`, else by free GPU memory when a GPU
// is there, else by the account's manual choice (the lead alone by default).
std::string team_scale(Database& db, const std::string& user, const std::string& asked,
                       const GpuInfo& gpu);

}  // namespace zavo::cloud
