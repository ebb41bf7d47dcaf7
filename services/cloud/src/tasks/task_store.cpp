/*
 * Reads and writes tasks, their chat turns, their numbered events and the claims that say which
 * instance runs them. Methods taking a user id put it into the query, so a foreign task looks like
 * a missing one; those without it rely on the caller having checked. Event numbers come from a
 * counter in the task's row, and the cursors handed out here are such numbers, to be passed back
 * to events_after(). A claim row exists while an instance holds a run, and pausing, releasing and
 * orphan recovery all work on that row.
 */
#include "tasks/task_store.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "credits/ledger.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace zavo::cloud {

namespace task_status {
// busy_tasks() spells out the terminal statuses in its SQL, so a new one has to be added in both
// places.
bool is_terminal(const std::string& s) {
  return s == kDone || s == kError || s == kCancelled || s == kPartial;
}
}  // namespace task_status

namespace {

// task_json() reads these by position, which is why criticidade_motivo, index 12, stands last:
// inserting a column earlier shifts the indexes behind it.
const char* const kTaskColumns =
    "id, status, description, scope_root_path, parent_task_id, role_id, module_id, verdict, "
    "criticidade, performance, created_at, updated_at, criticidade_motivo";

json opt(const Row& r, std::size_t i) { return r.is_null(i) ? json(nullptr) : json(r.text(i)); }

json task_json(const Row& r) {
  json perf = json::parse(r.text(9), nullptr, false);
  // Unreadable stored text becomes an empty object, so one damaged row does not make a whole list
  // fail.
  if (perf.is_discarded()) perf = json::object();
  return json{{"id", r.text(0)},
              {"status", r.text(1)},
              {"description", r.text(2)},
              {"scope_root_path", opt(r, 3)},
              {"parent_task_id", opt(r, 4)},
              {"role_id", opt(r, 5)},
              {"module_id", opt(r, 6)},
              {"verdict", opt(r, 7)},
              {"criticidade", opt(r, 8)},
              {"criticidade_motivo", opt(r, 12)},
              {"performance", perf},
              {"created_at", r.text(10)},
              {"updated_at", r.text(11)}};
}

Value opt_value(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

// Joins the text of the parts that have one, with a line break between them so that words of
// neighbouring parts do not run together. It is folded like the query in search(); the two must
// stay alike or stored turns stop matching.
std::string turn_search_text(const json& parts) {
  std::string text;
  if (!parts.is_array()) return text;
  for (const auto& p : parts) {
    if (p.is_object() && p.contains("text") && p["text"].is_string()) {
      text += p["text"].get<std::string>();
      text += "\n";
    }
  }
  return fold_for_search(text);
}

// Makes a "contains" pattern in which the user's own wildcards count as plain characters: 50%_a
// becomes %50\%\_a%. The query using it must declare the backslash as its ESCAPE character.
std::string like_pattern(const std::string& folded) {
  std::string out = "%";
  for (char c : folded) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "%";
  return out;
}

std::string normalize_folder(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char may hold.
  std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return std::tolower(c); });
  return p;
}

}  // namespace

bool is_final_event(const json& event) {
  if (!event.is_object()) return false;
  auto tool = event.value("tool_name", "");
  // A tool's event may carry the status done without ending the run, so the tool name must be
  // empty or absent: {"status":"done"} is final, the same with a tool name is not.
  return tool.empty() && task_status::is_terminal(event.value("status", ""));
}

std::string TaskStore::create(const std::string& user_id, const NewTask& t) {
  std::string id = crypto::random_id();
  std::string now = now_iso();
  json perf{
      {"total_tokens", 0}, {"total_turns", 0}, {"cache_hit_tokens", 0}, {"cache_miss_tokens", 0}};
  // reasoning_override keeps three states: NULL when not set, otherwise 0 or 1. last_event_seq is
  // not listed, so its first value comes from the table's definition.
  db_.execute(
      "INSERT INTO tasks (id, user_id, status, description, scope_root_path, parent_task_id, "
      "role_id, module_id, procedure_id, reasoning_override, performance, wall_clock_seconds, "
      "creditos_consumidos, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, "
      "?, ?)",
      {id, user_id, task_status::kPending, t.description, opt_value(t.scope_root_path),
       opt_value(t.parent_task_id), opt_value(t.role_id), opt_value(t.module_id),
       opt_value(t.procedure_id),
       t.reasoning_override ? Value(std::int64_t{*t.reasoning_override ? 1 : 0}) : Value(nullptr),
       perf.dump(), now, now});
  return id;
}

std::optional<json> TaskStore::get(const std::string& user_id, const std::string& task_id) {
  auto row = db_.query_one(
      std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE id = ? AND user_id = ?",
      {task_id, user_id});
  if (!row) return std::nullopt;
  return task_json(*row);
}

// Asks for no user id, as the runtime needs the owner when it holds just a task id.
std::optional<std::string> TaskStore::owner(const std::string& task_id) {
  auto row = db_.query_one("SELECT user_id FROM tasks WHERE id = ?", {task_id});
  if (!row) return std::nullopt;
  return row->text(0);
}

std::optional<std::string> TaskStore::status(const std::string& user_id,
                                             const std::string& task_id) {
  auto row =
      db_.query_one("SELECT status FROM tasks WHERE id = ? AND user_id = ?", {task_id, user_id});
  if (!row) return std::nullopt;
  return row->text(0);
}

json TaskStore::list(const std::string& user_id) {
  json out = json::array();
  for (const auto& r : db_.query(std::string("SELECT ") + kTaskColumns +
                                     " FROM tasks WHERE user_id = ? ORDER BY created_at DESC",
                                 {user_id})) {
    out.push_back(task_json(r));
  }
  return out;
}

void TaskStore::set_status(const std::string& task_id, const std::string& status) {
  db_.execute("UPDATE tasks SET status = ?, updated_at = ? WHERE id = ?",
              {status, now_iso(), task_id});
}

// Applies the known keys of the right type and ignores the rest, in one transaction so that
// readers do not see half an update. Column names are joined into the SQL, so they must come from
// the fixed lists below and not from the JSON.
void TaskStore::set_fields(const std::string& task_id, const json& fields) {
  db_.transaction([&] {
    if (fields.contains("performance") && fields["performance"].is_object()) {
      db_.execute("UPDATE tasks SET performance = ? WHERE id = ?",
                  {fields["performance"].dump(), task_id});
    }
    for (const char* key : {"verdict", "criticidade", "criticidade_motivo"}) {
      // A null is not a string, so a verdict can be replaced through here but not cleared.
      if (fields.contains(key) && fields[key].is_string()) {
        db_.execute(std::string("UPDATE tasks SET ") + key + " = ? WHERE id = ?",
                    {fields[key].get<std::string>(), task_id});
      }
    }
    for (const char* key : {"wall_clock_seconds", "creditos_consumidos"}) {
      // A number written as 12.0 is a float in JSON and is skipped; callers must pass whole
      // numbers.
      if (fields.contains(key) && fields[key].is_number_integer()) {
        db_.execute(std::string("UPDATE tasks SET ") + key + " = ? WHERE id = ?",
                    {fields[key].get<std::int64_t>(), task_id});
      }
    }
    // Moves even when no field above was applied.
    db_.execute("UPDATE tasks SET updated_at = ? WHERE id = ?", {now_iso(), task_id});
  });
}

std::int64_t TaskStore::wall_clock_seconds(const std::string& task_id) {
  auto row = db_.query_one("SELECT wall_clock_seconds FROM tasks WHERE id = ?", {task_id});
  return row ? row->integer(0) : 0;
}

bool TaskStore::remove(const std::string& user_id, const std::string& task_id) {
  bool removed = false;
  db_.transaction([&] {
    // Direct subtasks go in the same transaction, so a failure leaves both them and the parent.
    // The result tells only whether the task itself was deleted.
    db_.execute("DELETE FROM tasks WHERE parent_task_id = ? AND user_id = ?", {task_id, user_id});
    removed = db_.execute("DELETE FROM tasks WHERE id = ? AND user_id = ?", {task_id, user_id}) > 0;
  });
  return removed;
}

// A task that is pending counts as busy too, even if no run has ever claimed it.
std::vector<std::pair<std::string, std::string>> TaskStore::busy_tasks() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r :
       db_.query("SELECT id, user_id FROM tasks WHERE status NOT IN ('done', 'error', 'cancelled', "
                 "'partial')")) {
    out.emplace_back(r.text(0), r.text(1));
  }
  return out;
}

// There is one claim per task: a new run takes over an earlier row and clears its pause flag, so a
// pause left from the previous run does not hold the new one.
void TaskStore::claim_run(const std::string& task_id, const std::string& instance_id) {
  db_.execute(
      "INSERT INTO task_runs (task_id, instance_id) VALUES (?, ?) ON CONFLICT (task_id) DO UPDATE "
      "SET instance_id = excluded.instance_id, pause_requested = 0",
      {task_id, instance_id});
}

// True when a claim exists, that is, when some instance holds a run of the task. Asking twice for
// the same state still succeeds, because the count is of rows matched, not of values changed.
bool TaskStore::store_pause_request(const std::string& task_id, bool paused) {
  return db_.execute("UPDATE task_runs SET pause_requested = ? WHERE task_id = ?",
                     {std::int64_t{paused ? 1 : 0}, task_id}) == 1;
}

// An empty result means that no run is claimed, which callers can tell apart from a run that is
// not paused.
std::optional<bool> TaskStore::pause_requested(const std::string& task_id) {
  auto row = db_.query_one("SELECT pause_requested FROM task_runs WHERE task_id = ?", {task_id});
  if (!row) return std::nullopt;
  return row->integer(0) != 0;
}

// Deletes the claim only while it still names this instance; false tells the runtime that another
// one has taken it over or ended it.
bool TaskStore::release_run(const std::string& task_id, const std::string& instance_id) {
  return db_.execute("DELETE FROM task_runs WHERE task_id = ? AND instance_id = ?",
                     {task_id, instance_id}) == 1;
}

// Deleting and returning in one statement gives each claim to a single caller, even when several
// instances look at once. With alive_since_ms at 1000, a run whose instance last reported at 999
// is taken and one at 1000 is left; an instance with no row in service_instances counts as gone.
// The caller's own claims stay.
std::vector<std::string> TaskStore::take_orphaned_runs(const std::string& self,
                                                       std::int64_t alive_since_ms,
                                                       bool all_others) {
  std::vector<std::string> out;
  auto rows =
      all_others
          ? db_.query("DELETE FROM task_runs WHERE instance_id <> ? RETURNING task_id", {self})
          : db_.query(
                "DELETE FROM task_runs WHERE instance_id <> ? AND instance_id NOT IN "
                "(SELECT id FROM service_instances WHERE heartbeat_ms >= ?) RETURNING "
                "task_id",
                {self, alive_since_ms});
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r.text(0));
  return out;
}

json TaskStore::append_turn(const std::string& task_id, const std::string& role,
                            const json& parts) {
  json turn{
      {"id", crypto::random_id()}, {"role", role}, {"created_at", now_iso()}, {"parts", parts}};
  db_.transaction([&] {
    // Read and insert share a transaction so that two turns do not take the same position. The
    // first turn gets 1; after 1, 2 and 3 the next gets 4.
    auto row = db_.query_one("SELECT COALESCE(MAX(position), 0) FROM chat_turns WHERE task_id = ?",
                             {task_id});
    std::int64_t pos = (row ? row->integer(0) : 0) + 1;
    db_.execute(
        "INSERT INTO chat_turns (id, task_id, position, role, parts, search_text, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {turn["id"].get<std::string>(), task_id, pos, role, parts.dump(), turn_search_text(parts),
         turn["created_at"].get<std::string>()});
  });
  return turn;
}

std::optional<json> TaskStore::chat(const std::string& user_id, const std::string& task_id) {
  // Separates a task that is missing or foreign, which gives no result, from one without turns,
  // which gives an empty array.
  if (!status(user_id, task_id)) return std::nullopt;
  json out = json::array();
  for (const auto& r : db_.query(
           "SELECT c.id, c.role, c.created_at, c.parts FROM chat_turns c JOIN tasks t ON t.id = "
           "c.task_id WHERE c.task_id = ? AND t.user_id = ? ORDER BY c.position",
           {task_id, user_id})) {
    json parts = json::parse(r.text(3), nullptr, false);
    out.push_back(json{{"id", r.text(0)},
                       {"role", r.text(1)},
                       {"created_at", r.text(2)},
                       {"parts", parts.is_discarded() ? json::array() : parts}});
  }
  return out;
}

bool TaskStore::delete_turn(const std::string& user_id, const std::string& task_id,
                            const std::string& turn_id) {
  // The subquery ties the turn to both the task and its user, so knowing a turn's id is not enough
  // to delete it.
  return db_.execute(
             "DELETE FROM chat_turns WHERE id = ? AND task_id IN (SELECT id FROM tasks WHERE id = "
             "? AND user_id = ?)",
             {turn_id, task_id, user_id}) > 0;
}

std::int64_t TaskStore::append_event(const std::string& task_id, const std::string& data,
                                     bool final) {
  // The task's row holds its last number. On PostgreSQL one statement both
  // takes the next number and stores the event: the row lock lines up two
  // instances numbering one task at once, and the waiting one reads the
  // number the first committed (MAX over the events would read its own,
  // older snapshot and collide). No transaction either: on a shared database
  // a transaction waits for every other instance's, and events are the
  // busiest writes. SQLite has one writer, so a transaction costs nothing.
  if (db_.engine() == Database::Engine::postgresql) {
    auto row = db_.query_one(
        "WITH n AS (UPDATE tasks SET last_event_seq = last_event_seq + 1 WHERE id = ? RETURNING "
        "last_event_seq) INSERT INTO task_events (task_id, seq, body, final) SELECT ?, "
        "last_event_seq, ?, ? FROM n RETURNING seq",
        {task_id, task_id, data, std::int64_t{final ? 1 : 0}});
    // With the task's row gone the UPDATE yields nothing, the INSERT has nothing to store, and 0
    // says that no event was written.
    return row ? row->integer(0) : 0;
  }
  std::int64_t seq = 0;
  db_.transaction([&] {
    auto row = db_.query_one(
        "UPDATE tasks SET last_event_seq = last_event_seq + 1 WHERE id = ? RETURNING "
        "last_event_seq",
        {task_id});
    // Same answer as on PostgreSQL: seq stays 0 and no event is stored for a deleted task.
    if (!row) return;
    seq = row->integer(0);
    db_.execute("INSERT INTO task_events (task_id, seq, body, final) VALUES (?, ?, ?, ?)",
                {task_id, seq, data, std::int64_t{final ? 1 : 0}});
  });
  return seq;
}

// Strictly after the given number, so a reader passing the last one it saw gets no repeats, and 0
// gives the whole history.
std::vector<StoredEvent> TaskStore::events_after(const std::string& task_id,
                                                 std::int64_t after_seq) {
  std::vector<StoredEvent> out;
  for (const auto& r : db_.query(
           "SELECT seq, body, final FROM task_events WHERE task_id = ? AND seq > ? ORDER BY seq",
           {task_id, after_seq})) {
    out.push_back(StoredEvent{r.integer(0), r.text(1), r.integer(2) != 0});
  }
  return out;
}

std::optional<json> TaskStore::last_final_event(const std::string& task_id) {
  auto row = db_.query_one(
      "SELECT body FROM task_events WHERE task_id = ? AND final = 1 ORDER BY seq DESC LIMIT 1",
      {task_id});
  if (!row) return std::nullopt;
  json event = json::parse(row->text(0), nullptr, false);
  // Text that fails to parse gives a discarded value, which is not an object either, so both cases
  // end here.
  if (!event.is_object()) return std::nullopt;
  return event;
}

// With final events at 5 and 9 and nothing newer the cursor is 5, and a reader gets 6 to 9, the
// finished run. Once a new run has stored 10, the cursor is 9. With no earlier final event it is
// 0.
std::int64_t TaskStore::latest_run_cursor(const std::string& task_id) {
  // The last final event before the newest event: a finished run ends with
  // its own, so the stream starts after the one before. One statement, so a
  // run that ends meanwhile cannot leave the cursor past its whole run.
  auto row = db_.query_one(
      "SELECT COALESCE(MAX(seq), 0) FROM task_events WHERE task_id = ? AND final = 1 AND seq < "
      "(SELECT MAX(seq) FROM task_events WHERE task_id = ?)",
      {task_id, task_id});
  return row ? row->integer(0) : 0;
}

std::int64_t TaskStore::last_event_seq(const std::string& task_id) {
  auto last = db_.query_one("SELECT MAX(seq) FROM task_events WHERE task_id = ?", {task_id});
  return last ? last->integer(0) : 0;
}

// Finds tasks by description or chat text and returns them as families, a root with its
// descendants. It loads the user's tasks once, marks the matches, climbs from each to its root,
// applies the folder filter there and builds the groups newest root first.
json TaskStore::search(const std::string& user_id, const std::string& q_raw,
                       const std::string& pasta_raw) {
  std::string q = fold_for_search(trim(q_raw));
  std::string pasta = trim(pasta_raw).empty() ? std::string() : normalize_folder(trim(pasta_raw));
  struct Item {
    json row;
    std::string parent;
    std::string root_path;
    bool matches = false;
  };
  std::map<std::string, Item> items;
  // The map sorts by id, so this keeps the order of the query, newest first.
  std::vector<std::string> order;
  for (const auto& r :
       db_.query("SELECT id, description, status, verdict, created_at, parent_task_id, role_id, "
                 "scope_root_path FROM tasks WHERE user_id = ? ORDER BY created_at DESC",
                 {user_id})) {
    Item it;
    it.row = json{{"task_id", r.text(0)},
                  {"description", r.text(1)},
                  {"status", r.text(2)},
                  {"verdict", opt(r, 3)},
                  {"created_at", r.text(4)}};
    it.parent = r.text(5);
    if (!it.parent.empty()) it.row["role_id"] = opt(r, 6);
    it.root_path = r.text(7);
    // An empty query matches every task, leaving just the folder filter to narrow the result.
    it.matches = q.empty() || fold_for_search(r.text(1)).find(q) != std::string::npos;
    order.push_back(r.text(0));
    items.emplace(r.text(0), std::move(it));
  }
  if (!q.empty()) {
    for (const auto& r : db_.query(
             "SELECT DISTINCT c.task_id FROM chat_turns c JOIN tasks t ON t.id = c.task_id WHERE "
             "t.user_id = ? AND c.search_text LIKE ? ESCAPE '\\'",
             {user_id, like_pattern(q)})) {
      // A task created between the two queries can turn up here without being in the map.
      if (auto f = items.find(r.text(0)); f != items.end()) f->second.matches = true;
    }
  }
  auto root_of = [&](const std::string& id) {
    std::string cur = id;
    // The limit of 16 steps ends the climb even if parent links form a loop. A task whose parent
    // is not among the user's tasks counts as its own root.
    for (int guard = 0; guard < 16; ++guard) {
      auto f = items.find(cur);
      if (f == items.end() || f->second.parent.empty() || !items.contains(f->second.parent)) break;
      cur = f->second.parent;
    }
    return cur;
  };
  std::set<std::string> roots;
  for (const auto& id : order) {
    const Item& it = items.at(id);
    if (!it.matches) continue;
    std::string root = root_of(id);
    if (!pasta.empty()) {
      std::string rp = normalize_folder(items.at(root).root_path);
      // The slash keeps sibling folders apart: for c:/app, c:/app/src passes and c:/apple does
      // not. The root's folder decides for the whole family.
      if (rp != pasta && rp.rfind(pasta + "/", 0) != 0) continue;
    }
    roots.insert(root);
  }
  json groups = json::array();
  for (const auto& id : order) {
    // Several matches in one family give one group, as roots is a set, and no more than the 50
    // newest groups are built.
    if (!roots.contains(id) || groups.size() >= 50) continue;
    json filhas = json::array();
    // Walking backwards lists the descendants oldest first. Those that did not match are included,
    // and deeper levels are flattened under the root.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if (*it != id && root_of(*it) == id) filhas.push_back(items.at(*it).row);
    }
    groups.push_back(json{{"raiz", items.at(id).row}, {"filhas", filhas}});
  }
  return groups;
}

// Merges top-level tasks with conversation days into one list, newest first. Both sources are
// asked with the full limit, since either alone might fill the result; the surplus is cut after
// sorting.
json TaskStore::recent_summary(const std::string& user_id, int limit) {
  json out = json::array();
  for (const auto& r : db_.query(
           "SELECT id, description, created_at, wall_clock_seconds, creditos_consumidos, status "
           "FROM tasks WHERE user_id = ? AND parent_task_id IS NULL ORDER BY created_at DESC "
           "LIMIT ?",
           {user_id, static_cast<std::int64_t>(limit)})) {
    std::string st = r.text(5);
    out.push_back(json{{"id", r.text(0)},
                       {"descricao", r.text(1)},
                       {"created_at", r.text(2)},
                       {"tipo", "tarefa"},
                       {"wall_clock_seconds", r.integer(3)},
                       {"creditos_consumidos", r.integer(4)},
                       {"em_curso", !task_status::is_terminal(st)},
                       {"status", st}});
  }
  // Days of analysis conversation that used credits sit among the tasks.
  for (auto& day : conversation_days(db_, user_id, limit)) out.push_back(std::move(day));
  // Compares the dates as text, so both sources must write created_at in the same sortable format
  // and as a string. At equal times the stable sort leaves tasks ahead of days.
  std::stable_sort(out.begin(), out.end(), [](const json& a, const json& b) {
    return a["created_at"].get<std::string>() > b["created_at"].get<std::string>();
  });
  // Without this test begin() + limit could point past the end of a shorter list.
  if (out.size() > static_cast<std::size_t>(limit)) {
    out.erase(out.begin() + limit, out.end());
  }
  return out;
}

}  // namespace zavo::cloud
