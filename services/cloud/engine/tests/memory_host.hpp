// Test fixture: the engine's host interfaces in memory, over a real temporary
// folder. Decisions and answers come from policies the test sets.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zavo/engine/host.hpp"

namespace zavo::engine::testing {

class Cancelled : public std::exception {};

class MemoryHost final : public EventSink, public Staging, public Workspace, public RunControl {
 public:
  MemoryHost();
  ~MemoryHost() override;

  // EventSink
  void emit(json event) override;
  void add_turn(const std::string& role, const json& parts) override;
  void update_task(const json& fields) override;
  // Staging: the policy decides; an accepted file change is applied here.
  Decision submit(const ChangeRequest& change) override;
  std::string ask(const Question& question) override;
  // Workspace
  std::optional<std::string> read(const std::string& path) override;
  bool under_protection(const std::string& path) override {
    return protected_root && path.rfind(root() + "/", 0) == 0;
  }
  std::string protect_text(const std::string& path, const std::string& text) override {
    return under_protection(path) ? mask(text) : text;
  }
  std::vector<FileInfo> list(const std::string& dir) override;
  bool runs_commands() override { return commands; }
  ShellResult run_shell(const std::string& script, const std::string& cwd) override;
  // RunControl
  std::vector<std::string> take_messages() override;
  void checkpoint() override;
  bool cancelled() const noexcept override { return cancel_.load(); }

  RunEnv env(const ModelProfile& profile);
  std::string root() const { return root_.string(); }
  void put(const std::string& rel, const std::string& bytes);
  std::optional<std::string> get(const std::string& rel) const;

  std::function<Decision(const ChangeRequest&)> decide = [](const ChangeRequest&) {
    return Decision{"applied", "", "", "", ""};
  };
  std::function<std::string(const Question&)> answer = [](const Question&) {
    return std::string("ok");
  };
  // Called before every read: a test makes the user's side fail here.
  std::function<void(const std::string& path)> on_read = [](const std::string&) {};
  std::atomic<bool> cancel_{false};
  // How the user's side masks text under protection.
  std::function<std::string(const std::string&)> mask = [](const std::string& text) {
    return text;
  };
  // The whole folder is under the user's data protection.
  bool protected_root = false;
  // The user's side runs terminal commands.
  bool commands = true;

  // What the engine did, in order.
  std::vector<json> events() const;
  std::vector<json> turns() const;
  std::vector<ChangeRequest> changes() const;
  std::vector<Question> questions() const;
  json task_fields() const;
  std::vector<std::string> touched_paths() const;  // every path read or listed

 private:
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::vector<json> events_;
  std::vector<json> turns_;
  std::vector<ChangeRequest> changes_;
  std::vector<Question> questions_;
  std::vector<std::string> touched_;
  json fields_ = json::object();
};

}  // namespace zavo::engine::testing
