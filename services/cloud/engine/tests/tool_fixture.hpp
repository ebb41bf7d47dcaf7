// Test fixture: one tool call at a time through the task's registry, on the
// in-memory host, as a run would make it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "memory_host.hpp"
#include "tools/registry.hpp"

namespace zavo::engine::testing {

class ToolFixture : public ::testing::Test {
 protected:
  ToolFixture() : env(host.env(ModelProfile{})), scope(host.root(), {}) {}

  detail::ToolOutcome run(const std::string& name, json args) {
    return detail::task_registry({}).execute(ctx, ToolCall{"1", name, std::move(args)});
  }

  MemoryHost host;
  RunEnv env;
  ScopeGuard scope;
  detail::ToolContext ctx{env, scope, nullptr};
};

}  // namespace zavo::engine::testing
