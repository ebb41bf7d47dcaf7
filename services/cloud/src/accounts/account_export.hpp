#pragma once

#include <string>

#include "accounts/accounts.hpp"
#include "db/database.hpp"
#include "tasks/task_store.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// A person's copy of their data: one ZIP of JSON files with the account,
// every task with its conversation and events, the staged changes, the
// procedures, the model profiles (never their keys), the purchases and the
// credit entries, the analysis conversations and the settings.
std::string export_account_zip(Database& db, TaskStore& tasks, const std::string& user_id);

// GET /api/auth/account/export: the signed-in account's ZIP.
void register_account_export_route(http::Router& router, AccountService& accounts, Database& db,
                                   TaskStore& tasks);

}  // namespace zavo::cloud
