/*
 * Turns the account's role assignments into opened model profiles, one role at a time through a
 * shared lambda. An unassigned role or one held by the local assistant stays empty without
 * complaint, while a missing profile also sets the failure text.
 */
#include "agent/team_staffing.hpp"

#include "team/team_roster.hpp"
#include "vision/vision_routing.hpp"

namespace zavo::cloud {

namespace {

bool is_local_assistant(Database& db, const std::string& user, const std::string& id) {
  auto row =
      db.query_one("SELECT fields FROM model_profiles WHERE id = ? AND user_id = ?", {id, user});
  // A deleted profile has no row and so is not taken for the local assistant; it goes on to
  // profile_from_db, where its absence is reported.
  if (!row) return false;
  const json fields = json::parse(row->text(0), nullptr, false);
  return fields.is_object() && fields.value("is_local_assistant", false);
}

std::string deleted_profile_text(const char* role) {
  const TeamRole* r = find_team_role(role);
  return std::string("O papel \"") + (r != nullptr ? r->label : role) +
         "\" da equipe aponta para um perfil de modelo que não existe mais. Escolha outro perfil "
         "para esse papel em Configurações ou deixe-o sem perfil.";
}

}  // namespace

TeamStaffing staff_team(Database& db, const std::string& service_key, const std::string& user) {
  TeamStaffing team;
  const auto assigned = team_assignments(db, user);
  auto staff = [&](const char* role) -> std::optional<engine::ModelProfile> {
    auto it = assigned.find(role);
    if (it == assigned.end() || it->second.empty()) return std::nullopt;
    if (is_local_assistant(db, user, it->second)) return std::nullopt;
    auto profile = profile_from_db(db, service_key, user, it->second);
    // The first failure is kept: with critic and vision both deleted, the text names the critic,
    // which is staffed earlier.
    if (!profile && team.failure.empty()) team.failure = deleted_profile_text(role);
    return profile;
  };
  team.lead = staff(kLeadRole);
  team.critic = staff(kCriticRole);
  // Detecting the GPU runs a program: only worth it when someone could join.
  if (assigned.count(kReinforcementRole) != 0 &&
      team_scale(db, user, "", detect_gpu()) == "reforco") {
    team.reinforcement = staff(kReinforcementRole);
  }
  if (load_vision_choice(db, user).mode != "local") team.vision = staff(kVisionRole);
  team.transcription = staff(kTranscriptionRole);
  return team;
}

}  // namespace zavo::cloud
