#pragma once

#include <optional>
#include <string>

#include "db/database.hpp"
#include "tasks/runtime.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

// Staged changes and questions: storage, the user's decisions, and applying
// and reverting file changes safely.
//
// A file change is applied in three recorded steps: pending -> applying ->
// applied. The target is first compared with the bytes seen when the change
// was staged, then replaced atomically. After a crash, `recover` settles a
// change left in `applying`/`reverting` from what is on disk, so no decision
// is lost and no file is left half-written.
class ChangeService final : public ChangeStaging {
 public:
  ChangeService(Database& db, FileRouter& files, ChangeEvents& events);

  // Runtime side: stores a change of a task (before-bytes already read).
  std::string create(const std::string& user_id, const std::string& task_id, const ChangeSpec& spec,
                     bool before_exists, const std::string& before_bytes) override;
  std::string create_question(const std::string& user_id, const std::string& task_id,
                              const QuestionSpec& q) override;
  void cancel_pending(const std::string& task_id) override;

  json list(const std::string& user_id);
  void approve(const std::string& user_id, const std::string& id,
               const std::optional<std::string>& comment);
  void reject(const std::string& user_id, const std::string& id,
              const std::optional<std::string>& reason);
  void revert(const std::string& user_id, const std::string& id);
  json approve_batch(const std::string& user_id, const std::string& task_id,
                     const std::optional<std::string>& tool_name);
  void answer(const std::string& user_id, const std::string& id, const std::string& choice);

  // Settles the changes left in `applying`/`reverting` by an instance that
  // is gone (a previous process, or one whose lease lapsed); the ones this
  // instance or a live one is working on are theirs to finish.
  void recover();
  // The instance recorded as holding a change while it applies or undoes it.
  void set_instance(InstanceIdentity self) { self_ = std::move(self); }
  // The decision taken on a change, wherever it was taken; nullopt while the
  // change is still open.
  std::optional<Decision> decision(const std::string& id) override;

 private:
  struct Change {
    std::string id, user_id, task_id, type, tool_name, status;
    json detail;
    std::optional<std::string> path;
    bool before_exists = false;
    std::optional<std::string> before, after;
  };
  std::optional<Change> load(const std::string& user_id, const std::string& id);
  // Moves `from` -> `to` only when still `from`; false when someone else won.
  bool transition(const std::string& id, const std::string& from, const std::string& to,
                  const json* detail = nullptr);
  void require_pending(const Change& c);
  // The SHA-256 of a document written from its render request.
  std::optional<std::string> apply_file(const Change& c);
  // Moves every file of a rename batch (back to its old name when `undo`),
  // or none of them.
  void move_batch(FileAccess& files, const Change& c, bool undo);
  // Writes every new file of a batch (removes them all when `undo`), or
  // touches none.
  void write_batch(FileAccess& files, const Change& c, bool undo);
  void recover_batch(const Change& c);
  void write_reporting(FileAccess& files, const Change& c, const std::string& bytes);
  void notify(const Change& c, const Decision& d);
  json to_json(const Change& c) const;

  Database& db_;
  FileRouter& files_;
  ChangeEvents& events_;
  InstanceIdentity self_;
};

}  // namespace zavo::cloud
