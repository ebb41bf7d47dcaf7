// Who works a run, from the account's team-role assignments.
#pragma once

#include <string>

#include "agent/engine_runner.hpp"
#include "db/database.hpp"

namespace zavo::cloud {

// The lead, critic, reinforcement, vision and transcription models of the account's roles,
// keys opened for this run only. The reinforcement is staffed only at the
// "reforco" scale (the rule of /api/team/roster) and the vision role only
// when the vision routing may send images to the cloud. Profiles of the local
// assistant never take a role; a role whose profile was deleted since it was
// assigned makes `failure` say so.
TeamStaffing staff_team(Database& db, const std::string& service_key, const std::string& user);

}  // namespace zavo::cloud
