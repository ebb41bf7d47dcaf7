#include "team/team_roster.hpp"

#include "util/user_settings.hpp"

namespace zavo::cloud {

namespace {

// The lead keeps the task's decision ledger and stays loaded; the
// reinforcement joins it when memory allows; the critic audits with its own
// reading of the ledger; vision reads images and PDF pages; transcription
// turns recordings into text (a speech-to-text model, no chat: its context
// is the prompt of names and terms, of which whisper reads 224 tokens).
const std::array<TeamRole, 5> kRoles{{
    {kLeadRole, "Líder", true, true, 8, 64000},
    {kReinforcementRole, "Reforço", false, false, 12, 32000},
    {kCriticRole, "Crítico independente", false, true, 0, 32000},
    {kVisionRole, "Visão", false, false, 6, 8000},
    {kTranscriptionRole, "Transcrição", false, false, 0, 224},
}};

}  // namespace

const std::array<TeamRole, 5>& team_roles() { return kRoles; }

const TeamRole* find_team_role(const std::string& id) {
  for (const auto& r : kRoles) {
    if (id == r.id) return &r;
  }
  return nullptr;
}

std::map<std::string, std::string> team_assignments(Database& db, const std::string& user) {
  std::map<std::string, std::string> out;
  for (const auto& r : db.query(
           "SELECT role_id, model_profile_id FROM team_assignments WHERE user_id = ?", {user})) {
    out[r.text(0)] = r.text(1);
  }
  return out;
}

std::string team_scale(Database& db, const std::string& user, const std::string& asked,
                       const GpuInfo& gpu) {
  if (asked == "solo" || asked == "reforco") return asked;
  if (gpu.detected) {
    return gpu.free_vram_gb >= kRoles[0].vram_gb_required + kRoles[1].vram_gb_required ? "reforco"
                                                                                       : "solo";
  }
  return get_user_setting(db, user, "team_manual_override").value_or("solo");
}

}  // namespace zavo::cloud
