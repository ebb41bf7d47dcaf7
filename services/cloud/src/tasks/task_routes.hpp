/*
 * Bundles references to the services that the task and change routes work with and declares the
 * two functions that register those routes; TaskDeps owns none of them, so they must outlive its
 * use.
 */
#pragma once

#include "accounts/accounts.hpp"
#include "files/scope_store.hpp"
#include "tasks/change_service.hpp"
#include "tasks/event_hub.hpp"
#include "tasks/list_versions.hpp"
#include "tasks/task_runtime.hpp"
#include "tasks/task_store.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

struct TaskDeps {
  AccountService& accounts;
  TaskStore& tasks;
  EventHub& hub;
  TaskRuntime& runtime;
  ChangeService& changes;
  ScopeStore& scopes;
  ListVersions& versions;
};

void register_task_routes(http::Router& router, const TaskDeps& deps);
void register_change_routes(http::Router& router, const TaskDeps& deps);

}  // namespace zavo::cloud
