/*
 * Stages proposed changes as database rows and carries them to a decision: create() stores a row
 * as pending, approve(), reject() and answer() settle it, and revert() undoes an applied file
 * change. Decisions move the status through transition(), an update that takes effect only from
 * the expected status, so the row itself arbitrates between concurrent callers. File work runs
 * between a claim ('applying' or 'reverting') and a final status, and compares the files with the
 * staged bytes before touching them. When the instance holding a claim is gone, recover() works
 * out the outcome from what the files now contain.
 */
#include "tasks/change_service.hpp"

#include <algorithm>
#include <set>

#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/domain_error.hpp"
#include "zavo/encoding.hpp"
#include "zavo/log.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::cloud {

namespace {

// Inclusive limit: decodable text of exactly 524288 bytes is still shown in full, and one byte
// more gives only its size.
constexpr std::size_t kMaxShownBytes = std::size_t{512} * 1024;

// Thrown when the link to the user's machine is down: nothing was touched.
struct LinkDown {};
// Thrown when the target no longer holds what the change expects.
struct FileConflict {
  // Reaches the user inside the Conflict text and, on approval, is also saved as the change's
  // error. The type does not derive from std::exception, so handlers for std::exception let it
  // pass and it needs its own catch.
  std::string message;
};
// Thrown when the target's path is out of reach now (a folder on the way was
// swapped for a link, say): nothing was touched and the decision can wait.
struct FileRefused {
  // Kept apart from FileConflict because approve() returns the change to pending on a refusal but
  // marks it failed on a conflict.
  std::string message;
};

// A file's bytes as the review shows them: its text, whatever the encoding.
json shown(const std::optional<std::string>& bytes) {
  // Null means there is no file on that side, which differs from an empty file, shown as an empty
  // string. A 600 KiB text gives {"binario": false, "tamanho_bytes": 614400}, while undecodable
  // bytes give true at whatever size.
  if (!bytes) return nullptr;
  auto decoded = text::decode(*bytes);
  if (bytes->size() <= kMaxShownBytes && decoded) return std::move(decoded->text);
  return json{{"binario", !decoded}, {"tamanho_bytes", bytes->size()}};
}

// A document change carries what to render (the user's machine renders it
// with the real values); the file then holds bytes the service never saw,
// known by the hash recorded when they were written.
const json* render_request(const json& detail) {
  // The pointer aims into `detail`, so it is valid only while that object lives unchanged. A
  // "documento" that is not an object counts as absent.
  auto it = detail.find("documento");
  return it != detail.end() && it->is_object() ? &*it : nullptr;
}

// Present only after a document change was applied: approve() stores the hash that apply_file()
// returned. For plain writes it is empty and the staged bytes are compared instead.
std::optional<std::string> written_hash(const json& detail) {
  auto it = detail.find("gravado_sha256");
  if (it == detail.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Whether `current` is what the applied change left in the file.
bool holds_applied(const std::optional<std::string>& current,
                   const std::optional<std::string>& after, const json& detail) {
  // Existence is compared first: an applied delete has no after content and matches only a missing
  // file. The recorded hash then wins over `after`, because for a rendered document the staged
  // bytes are not the ones in the file.
  if (current.has_value() != after.has_value()) return false;
  if (!current) return true;
  if (auto hash = written_hash(detail)) return encoding::sha256_hex(*current) == *hash;
  return *current == *after;
}

// Wording for a lost race as well as a late click: callers reload the row first, so the message
// names the status that won.
std::string not_pending(const std::string& status) {
  return "A alteração está '" + status + "', não 'pending': ela já foi decidida.";
}

// A batch of renames staged as one change (the photos of a folder): every
// file moves, or none does, and one undo brings every name back.
bool is_rename_batch(const json& detail, const std::optional<std::string>& path) {
  // A change with a path is never a batch: create() sets "operacao" to write or delete for those,
  // and the single-file code handles them.
  return !path && detail.value("operacao", "") == "renomear_lote" && detail.contains("lote") &&
         detail["lote"].is_array();
}

// `sha256` is the hash of the file's bytes. A rename leaves them alone, so the same value
// identifies the file at `from` before the move and at `to` after it, in both directions.
struct Move {
  std::string from, to, sha256;
};

// The batch's moves, forwards to apply it or backwards to undo it.
std::vector<Move> moves_of(const json& detail, bool undo) {
  // Entries that are not objects or lack either name are skipped, not reported, so the result can
  // be shorter than the stored list. With undo, {de: a, para: b} becomes from b, to a.
  std::vector<Move> out;
  for (const auto& m : detail["lote"]) {
    if (!m.is_object()) continue;
    Move mv{m.value("de", ""), m.value("para", ""), m.value("sha256", "")};
    if (mv.from.empty() || mv.to.empty()) continue;
    if (undo) std::swap(mv.from, mv.to);
    out.push_back(std::move(mv));
  }
  return out;
}

// Whether `path` holds the file the batch moves (its bytes as staged).
bool holds(FileAccess& files, const std::string& path, const std::string& sha256) {
  // A missing file gives false, the same as one with other bytes; a failing read throws through to
  // the caller.
  auto current = files.read(path);
  return current && encoding::sha256_hex(*current) == sha256;
}

// A batch of new files staged as one change (the edited copies of a
// folder's photos): every file is written, or none is, and one undo removes
// them all. Their bytes are the change's after content, one after the other
// in the order and sizes of the batch.
bool is_write_batch(const json& detail, const std::optional<std::string>& path) {
  return !path && detail.value("operacao", "") == "gravar_lote" && detail.contains("lote") &&
         detail["lote"].is_array();
}

// `bytes` is a view into the content given to new_files_of(), not a copy, so callers keep that
// string in a local for as long as they use the batch.
struct NewFile {
  std::string path, sha256;
  std::string_view bytes;
};

// The batch's files cut from `content` (which must outlive them); empty when
// the sizes do not add up.
std::vector<NewFile> new_files_of(const json& detail, const std::string& content) {
  std::vector<NewFile> out;
  // `at` is the offset of the next file. Sizes 3 and 4 over 7 bytes give [0,3) and [3,7) and end
  // with `at` at 7; over 8 bytes one byte is left over and the whole batch is refused by returning
  // nothing.
  std::size_t at = 0;
  for (const auto& f : detail["lote"]) {
    if (!f.is_object() || !f.contains("tamanho_bytes") || !f["tamanho_bytes"].is_number_unsigned())
      return {};
    const auto size = f["tamanho_bytes"].get<std::size_t>();
    // Comparing with the remainder, not testing at + size, cannot overflow on a huge stored size.
    // The subtraction cannot wrap either, since `at` never passes content.size().
    if (size > content.size() - at) return {};
    out.push_back(
        {f.value("para", ""), f.value("sha256", ""), std::string_view(content).substr(at, size)});
    if (out.back().path.empty()) return {};
    at += size;
  }
  if (at != content.size()) return {};
  return out;
}

// The names a batch of new files writes, as the review lists them.
json new_file_names(const json& detail) {
  // Reads names straight from the detail without checking sizes, so a list is shown even when the
  // content would not cut up correctly.
  json names = json::array();
  for (const auto& f : detail["lote"]) {
    if (f.is_object()) names.push_back(f.value("para", ""));
  }
  return names;
}

}  // namespace

ChangeService::ChangeService(Database& db, FileRouter& files, ChangeEvents& events)
    : db_(db), files_(files), events_(events) {}

std::string ChangeService::create(const std::string& user_id, const std::string& task_id,
                                  const ChangeSpec& spec, bool before_exists,
                                  const std::string& before_bytes) {
  std::string id = crypto::random_id();
  // Works on a copy that is sure to be an object with a "params" object, which the path assignment
  // below and answer() rely on.
  json detail = spec.detail.is_object() ? spec.detail : json::object();
  if (!detail.contains("params") || !detail["params"].is_object())
    detail["params"] = json::object();
  Value path = nullptr;
  Value before = nullptr;
  Value after = nullptr;
  if (spec.file_path) {
    path = *spec.file_path;
    detail["params"]["path"] = *spec.file_path;
    detail["operacao"] = spec.file_delete ? "delete" : "write";
    // Null and an empty blob mean different things here: a null `before` is a file that did not
    // exist, an empty blob is a file of zero bytes. For a delete `after` stays null, and that is
    // what makes apply_file() remove the file.
    if (before_exists) before = Blob{before_bytes};
    if (!spec.file_delete) after = Blob{spec.file_content};
  } else if (is_write_batch(detail, std::nullopt)) {
    // Checked before the insert, so a batch whose sizes do not match its content never becomes a
    // row that someone could approve.
    if (new_files_of(detail, spec.file_content).empty()) {
      throw std::invalid_argument("lote de arquivos novos sem o conteúdo de cada um");
    }
    after = Blob{spec.file_content};
  } else {
    // With no file involved, and for a rename batch too, both sides are stored as JSON text, which
    // to_json() parses back. Spec values of null are stored as the text "null".
    before = spec.before.dump();
    after = spec.after.dump();
  }
  std::string now = now_iso();
  db_.execute(
      "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, path, "
      "before_exists, before_content, after_content, created_at, updated_at) VALUES (?, ?, ?, ?, "
      "?, 'pending', ?, ?, ?, ?, ?, ?, ?)",
      {id, user_id, task_id, spec.type, spec.tool_name, detail.dump(), path,
       std::int64_t{before_exists ? 1 : 0}, before, after, now, now});
  return id;
}

std::string ChangeService::create_question(const std::string& user_id, const std::string& task_id,
                                           const QuestionSpec& q) {
  // A question is stored as an ordinary change of type "question", so it shares listing,
  // cancelling and decision(). answer() later reads the options and the free-text flag back from
  // detail.params.
  ChangeSpec spec;
  spec.type = "question";
  spec.tool_name = q.tool_name;
  spec.detail = json{{"params",
                      {{"question", q.question},
                       {"options", q.options},
                       {"allow_free_text", q.allow_free_text},
                       {"pasta_pedida", q.path ? json(*q.path) : json(nullptr)}}}};
  spec.before = nullptr;
  spec.after = nullptr;
  return create(user_id, task_id, spec, false, {});
}

void ChangeService::cancel_pending(const std::string& task_id) {
  // Touches only rows still pending. One already claimed as 'applying' is left to finish, as its
  // file may be half way through a write.
  db_.execute(
      "UPDATE staged_changes SET status = 'cancelled', updated_at = ? WHERE task_id = ? AND "
      "status = 'pending'",
      {now_iso(), task_id});
}

std::optional<ChangeService::Change> ChangeService::load(const std::string& user_id,
                                                         const std::string& id) {
  // The user id is part of the lookup, so another user's change is indistinguishable from a
  // missing one and callers answer both with NotFound.
  auto r = db_.query_one(
      "SELECT id, user_id, task_id, type, tool_name, status, detail, path, before_exists, "
      "before_content, after_content FROM staged_changes WHERE id = ? AND user_id = ?",
      {id, user_id});
  if (!r) return std::nullopt;
  Change c;
  c.id = r->text(0);
  c.user_id = r->text(1);
  c.task_id = r->text(2);
  c.type = r->text(3);
  c.tool_name = r->text(4);
  c.status = r->text(5);
  // Parsing without exceptions yields a discarded value for broken text, which the next line turns
  // into an empty object. The rest of the class can then call find() and value() without checking
  // the type.
  c.detail = json::parse(r->text(6), nullptr, false);
  if (!c.detail.is_object()) c.detail = json::object();
  c.path = r->opt_text(7);
  c.before_exists = r->integer(8) != 0;
  c.before = r->opt_text(9);
  c.after = r->opt_text(10);
  return c;
}

json ChangeService::to_json(const Change& c) const {
  json before;
  json after;
  // The stored columns have three shapes: raw file bytes when there is a path, concatenated files
  // for a write batch, JSON text otherwise. Each needs its own reading, and a write batch leaves
  // `before` null because its files did not exist.
  if (c.path) {
    before = c.before_exists ? shown(c.before) : json(nullptr);
    after = shown(c.after);
  } else if (is_write_batch(c.detail, c.path)) {
    after = new_file_names(c.detail);
  } else {
    before = c.before ? json::parse(*c.before, nullptr, false) : json(nullptr);
    after = c.after ? json::parse(*c.after, nullptr, false) : json(nullptr);
    // A discarded value is not valid JSON to send, so unreadable content is shown as null.
    if (before.is_discarded()) before = nullptr;
    if (after.is_discarded()) after = nullptr;
  }
  return json{{"id", c.id},
              {"task_id", c.task_id.empty() ? json(nullptr) : json(c.task_id)},
              {"type", c.type},
              {"tool_name", c.tool_name},
              {"status", c.status},
              {"scope_path", c.path ? json(*c.path) : c.detail.value("scope_path", json(nullptr))},
              {"detail", c.detail},
              {"before", before},
              {"after", after}};
}

json ChangeService::list(const std::string& user_id) {
  json out = json::array();
  // Everything still open, then the latest decided ones.
  auto rows = db_.query(
      "SELECT id FROM staged_changes WHERE user_id = ? AND status = 'pending' ORDER BY created_at",
      {user_id});
  auto decided = db_.query(
      "SELECT id FROM staged_changes WHERE user_id = ? AND status <> 'pending' ORDER BY updated_at "
      "DESC LIMIT 200",
      {user_id});
  rows.insert(rows.end(), decided.begin(), decided.end());
  // Only ids were queried, and each row is loaded again here, so a change decided in between shows
  // its newest status and one deleted in between is skipped.
  for (const auto& r : rows) {
    if (auto c = load(user_id, r.text(0))) out.push_back(to_json(*c));
  }
  return out;
}

bool ChangeService::transition(const std::string& id, const std::string& from,
                               const std::string& to, const json* detail) {
  // An in-progress status records this instance as holder, which recover() uses to tell a running
  // operation from an abandoned one. Every other target status clears the holder.
  Value holder = nullptr;
  if (to == "applying" || to == "reverting") holder = self_.id;
  if (detail != nullptr) {
    // Compare and set: the WHERE clause names the expected status, and the result is true only if
    // one row changed. If two requests both read 'pending', the first update wins and the second
    // matches nothing and gets false.
    return db_.execute(
               "UPDATE staged_changes SET status = ?, held_by = ?, detail = ?, updated_at = ? "
               "WHERE id = ? AND status = ?",
               {to, holder, detail->dump(), now_iso(), id, from}) == 1;
  }
  return db_.execute(
             "UPDATE staged_changes SET status = ?, held_by = ?, updated_at = ? WHERE id = ? AND "
             "status = ?",
             {to, holder, now_iso(), id, from}) == 1;
}

std::optional<Decision> ChangeService::decision(const std::string& id) {
  auto r = db_.query_one("SELECT status, detail FROM staged_changes WHERE id = ?", {id});
  // A row that no longer exists reads as cancelled, so whoever waits for a decision gets an end,
  // not an endless "not yet".
  if (!r) return Decision{"cancelled", {}, {}, {}, {}};
  std::string status = r->text(0);
  // Empty means no outcome yet. The in-progress states count as undecided because both can still
  // go back: 'applying' to 'pending', 'reverting' to 'applied'.
  if (status == "pending" || status == "applying" || status == "reverting") return std::nullopt;
  json detail = json::parse(r->text(1), nullptr, false);
  if (!detail.is_object()) detail = json::object();
  auto text = [&](const char* key) {
    auto it = detail.find(key);
    return it != detail.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return Decision{status, text("comment"), text("reason"), text("answer"), text("error")};
}

void ChangeService::require_pending(const Change& c) {
  // An early, friendly check on the loaded copy. It does not lock anything; the later transition()
  // is what decides between concurrent callers.
  if (c.status != "pending") throw Conflict(not_pending(c.status));
}

void ChangeService::notify(const Change& c, const Decision& d) {
  // Changes staged outside a task have nobody waiting, so there is nothing to deliver.
  if (!c.task_id.empty()) events_.deliver(c.task_id, c.id, d);
}

void ChangeService::write_reporting(FileAccess& files, const Change& c, const std::string& bytes) {
  ProtectionFindings found;
  files.write_atomic_noting(*c.path, bytes, found);
  // Placeholders the user's machine could not put back stay in the file as
  // they came; the task's panel tells the user.
  if (found.any() && !c.task_id.empty()) events_.publish(c.task_id, found.notice_event());
}

void ChangeService::move_batch(FileAccess& files, const Change& c, bool undo) {
  // The batch runs in phases: check everything, move, and on failure move back. The checks throw
  // before the first move, so their errors mean no name has changed.
  const std::vector<Move> moves = moves_of(c.detail, undo);
  std::set<std::string> sources;
  for (const auto& m : moves) sources.insert(m.from);
  auto verb = undo ? std::string("desfeito") : std::string("renomeado");
  try {
    // Every file as staged and every new name free, or nothing moves.
    for (const auto& m : moves) {
      if (!holds(files, m.from, m.sha256)) {
        throw FileConflict{"o arquivo " + m.from + " mudou ou saiu do lugar; nada foi " + verb};
      }
    }
    for (const auto& m : moves) {
      // A target that is also a source is not a collision, since the batch itself frees it. For
      // the swap a to b, b to a, both names are in `sources` and neither counts as taken.
      if (sources.count(m.to) == 0 && files.read(m.to)) {
        throw FileConflict{"já existe " + m.to + "; nada foi " + verb};
      }
    }
  } catch (const PathRefused& e) {
    throw FileRefused{e.what()};
  } catch (const FileConflict&) {
    throw;
  } catch (const std::exception& e) {
    throw FileConflict{e.what()};
  }
  // A name the batch frees and takes again (a swap, a renumbering) goes
  // through a name of this change's own first.
  bool chained = false;
  // One overlap sends the whole batch through temporary names. In the swap a to b, b to a, moving
  // a directly would meet the b that is still there; parking both files first empties both names.
  for (const auto& m : moves) chained = chained || sources.count(m.to) > 0;
  // A move is recorded only after it returned, so the rollback replays exactly the moves that took
  // effect, including those to temporary names.
  std::vector<std::pair<std::string, std::string>> done;
  auto step = [&](const std::string& from, const std::string& to) {
    files.move(from, to);
    done.emplace_back(from, to);
  };
  try {
    if (chained) {
      // The change id keeps the parked names of different changes apart. All files are parked
      // before the first takes its final name; interleaving the two loops would bring the
      // collision back.
      for (const auto& m : moves) step(m.from, m.from + ".zavo-lote-" + c.id);
      for (const auto& m : moves) step(m.from + ".zavo-lote-" + c.id, m.to);
    } else {
      for (const auto& m : moves) step(m.from, m.to);
    }
  } catch (const std::exception& e) {
    // Put back what moved, newest first, so the folder is as it was.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      try {
        // Newest first matters in a chained batch: final names return to the parked names before
        // those return to the originals. A failed step is logged and the loop goes on, to restore
        // as many files as possible.
        files.move(it->second, it->first);
      } catch (const std::exception&) {
        log::warn("change_batch_rollback_failed", {{"change_id", c.id}});
      }
    }
    throw FileConflict{std::string(e.what()) + "; nada foi " + verb};
  }
}

void ChangeService::write_batch(FileAccess& files, const Change& c, bool undo) {
  const std::string content = c.after.value_or("");  // the files' bytes live here
  const std::vector<NewFile> batch = new_files_of(c.detail, content);
  // new_files_of() gives an empty list both for no files and for sizes that do not fit the
  // content, and neither has anything to write.
  if (batch.empty()) throw FileConflict{"o lote não tem o conteúdo dos arquivos"};
  const std::string verb = undo ? "desfeito" : "gravado";
  try {
    // Every name free (to write) or every file as written (to undo), or
    // nothing is touched.
    for (const auto& f : batch) {
      // Both directions check the whole batch before the first write or removal. On undo the hash
      // must match, so a copy the user has edited since is not deleted.
      if (!undo && files.read(f.path)) {
        throw FileConflict{"já existe " + f.path + "; nada foi " + verb};
      }
      if (undo && !holds(files, f.path, f.sha256)) {
        throw FileConflict{"o arquivo " + f.path + " mudou ou saiu do lugar; nada foi " + verb};
      }
    }
  } catch (const PathRefused& e) {
    throw FileRefused{e.what()};
  } catch (const FileConflict&) {
    throw;
  } catch (const std::exception& e) {
    throw FileConflict{e.what()};
  }
  if (undo) {
    for (const auto& f : batch) {
      try {
        files.remove(f.path);
      } catch (const std::exception& e) {
        throw FileConflict{std::string(e.what()) + "; parte do lote continua na pasta"};
      }
    }
    return;
  }
  std::vector<std::string> written;
  try {
    for (const auto& f : batch) {
      ProtectionFindings ignored;
      files.write_atomic_noting(f.path, std::string(f.bytes), ignored);
      // Added after the write returned, so the cleanup below removes only files this run created
      // and not a name whose write failed.
      written.push_back(f.path);
    }
  } catch (const std::exception& e) {
    // What was written goes again, so the folder is as it was.
    for (const auto& path : written) {
      try {
        files.remove(path);
      } catch (const std::exception&) {
        log::warn("change_batch_rollback_failed", {{"change_id", c.id}});
      }
    }
    throw FileConflict{std::string(e.what()) + "; nada foi " + verb};
  }
}

// Returns the hash of the written bytes for a rendered document and nothing for every other kind.
// Failures leave as LinkDown, FileRefused or FileConflict, which approve() maps to either pending
// again or failed.
std::optional<std::string> ChangeService::apply_file(const Change& c) {
  auto files = files_.files_for(c.user_id);
  if (!files) throw LinkDown{};
  if (is_rename_batch(c.detail, c.path)) {
    move_batch(*files, c, false);
    return std::nullopt;
  }
  if (is_write_batch(c.detail, c.path)) {
    write_batch(*files, c, false);
    return std::nullopt;
  }
  std::optional<std::string> current;
  try {
    current = files->read(*c.path);
  } catch (const PathRefused& e) {
    throw FileRefused{e.what()};
  } catch (const std::exception& e) {
    throw FileConflict{e.what()};
  }
  // The file must be as it was when the change was proposed, in existence and in bytes. Staged
  // over "a", a file that now holds "ab" is a conflict; staged as a new file, one that has since
  // appeared is too.
  bool same =
      current.has_value() == c.before_exists && (!current || *current == c.before.value_or(""));
  if (!same) {
    throw FileConflict{"o arquivo " + *c.path +
                       " foi alterado depois que a alteração foi proposta; nada foi gravado"};
  }
  try {
    if (c.after && render_request(c.detail) != nullptr) {
      ProtectionFindings found;
      // The staged content goes along with the render request, and the returned hash is the only
      // record of what was really written. Without it a later revert() could not recognise the
      // file.
      std::string hash =
          files->write_document_noting(*c.path, *render_request(c.detail), *c.after, found);
      if (found.any() && !c.task_id.empty()) events_.publish(c.task_id, found.notice_event());
      return hash;
    }
    if (c.after) {
      // No after content means a delete. If the file was already absent when staged and still is,
      // there is nothing to remove and the change simply counts as applied.
      write_reporting(*files, c, *c.after);
    } else if (current) {
      files->remove(*c.path);
    }
  } catch (const PathRefused& e) {
    throw FileRefused{e.what()};
  } catch (const std::exception& e) {
    throw FileConflict{e.what()};
  }
  return std::nullopt;
}

void ChangeService::approve(const std::string& user_id, const std::string& id,
                            const std::optional<std::string>& comment) {
  auto c = load(user_id, id);
  if (!c) throw NotFound("Alteração não encontrada.");
  require_pending(*c);
  if (c->type == "question") {
    // Approving a question amounts to answering it with the comment; answer() does its own checks
    // and transition.
    answer(user_id, id, comment.value_or(""));
    return;
  }
  json detail = c->detail;
  if (comment) detail["comment"] = *comment;
  // No file is involved, so the decision itself is the whole effect and the row goes straight to
  // its final status with no claim. A plan ends as 'approved', everything else as 'applied'.
  if (!c->path && !is_rename_batch(c->detail, c->path) && !is_write_batch(c->detail, c->path)) {
    std::string to = c->type == "plan" ? "approved" : "applied";
    if (!transition(id, "pending", to, &detail)) {
      throw Conflict(not_pending(load(user_id, id)->status));
    }
    notify(*c, Decision{to, comment.value_or(""), {}, {}, {}});
    return;
  }
  // The claim comes before any file is touched. Of two simultaneous approvals only one gets past
  // this line, so the file is not written twice, and an interruption leaves an 'applying' row for
  // recover().
  if (!transition(id, "pending", "applying", &detail)) {
    throw Conflict(not_pending(load(user_id, id)->status));
  }
  std::optional<std::string> hash;
  try {
    hash = apply_file(*c);
  } catch (const LinkDown&) {
    // Gives the claim back so the user can decide again. The detail is not passed, so a comment
    // saved with the claim stays in the row.
    transition(id, "applying", "pending");
    throw Conflict("O Zavo deste computador não está conectado; a alteração continua pendente.");
  } catch (const FileRefused& e) {
    transition(id, "applying", "pending");
    log::warn("change_refused", {{"change_id", id}, {"user_id", user_id}});
    throw Forbidden("Não foi possível aplicar a alteração: " + e.message +
                    ". Ela continua pendente.");
  } catch (const FileConflict& e) {
    detail["error"] = "falha ao aplicar: " + e.message;
    // A conflict is final: the row becomes failed with its error stored, and the waiting task is
    // told before the exception goes to the caller.
    transition(id, "applying", "failed", &detail);
    log::warn("change_failed", {{"change_id", id}, {"user_id", user_id}});
    notify(*c, Decision{"failed", {}, {}, {}, detail["error"]});
    throw Conflict("Não foi possível aplicar a alteração: falha ao aplicar — " + e.message + ".");
  }
  // Saved in the same update that marks the change applied, so an applied document change has its
  // hash from the start.
  if (hash) detail["gravado_sha256"] = *hash;
  transition(id, "applying", "applied", &detail);
  log::info("change_applied", {{"change_id", id}, {"user_id", user_id}});
  notify(*c, Decision{"applied", comment.value_or(""), {}, {}, {}});
}

void ChangeService::reject(const std::string& user_id, const std::string& id,
                           const std::optional<std::string>& reason) {
  auto c = load(user_id, id);
  if (!c) throw NotFound("Alteração não encontrada.");
  require_pending(*c);
  json detail = c->detail;
  if (reason) detail["reason"] = *reason;
  // No file was touched while pending, so rejecting needs no claim and no undo, only the single
  // status update.
  if (!transition(id, "pending", "rejected", &detail)) {
    throw Conflict(not_pending(load(user_id, id)->status));
  }
  notify(*c, Decision{"rejected", {}, reason.value_or(""), {}, {}});
}

void ChangeService::revert(const std::string& user_id, const std::string& id) {
  auto c = load(user_id, id);
  if (!c) throw NotFound("Alteração não encontrada.");
  const bool batch = is_rename_batch(c->detail, c->path);
  const bool written_batch = is_write_batch(c->detail, c->path);
  if (!c->path && !batch && !written_batch) {
    throw Conflict("Esta alteração não mexe em arquivos e não pode ser desfeita.");
  }
  if (c->status != "applied") {
    throw Conflict("A alteração está '" + c->status + "', não 'applied': não há o que desfazer.");
  }
  // Claims the undo before the files are looked at. Each failure path below must return the row to
  // 'applied', or it would stay in 'reverting' under a live holder, which recover() skips.
  if (!transition(id, "applied", "reverting"))
    throw Conflict("A alteração já está sendo desfeita.");
  auto files = files_.files_for(user_id);
  if (!files) {
    transition(id, "reverting", "applied");
    throw Conflict("O Zavo deste computador não está conectado; a alteração não foi desfeita.");
  }
  if (batch || written_batch) {
    try {
      if (batch) {
        // The undo flag swaps the move directions, so the same checks and rollback serve both
        // ways.
        move_batch(*files, *c, true);
      } else {
        write_batch(*files, *c, true);
      }
    } catch (const FileConflict& e) {
      transition(id, "reverting", "applied");
      throw Conflict("Não foi possível desfazer: " + e.message + ".");
    } catch (const FileRefused& e) {
      transition(id, "reverting", "applied");
      throw Forbidden("Não foi possível desfazer: " + e.message + ".");
    }
    transition(id, "reverting", "reverted");
    log::info("change_reverted", {{"change_id", id}, {"user_id", user_id}});
    return;
  }
  try {
    auto current = files->read(*c->path);
    // Undo is refused if the file was edited after the change was applied, because restoring the
    // earlier bytes would discard that edit.
    if (!holds_applied(current, c->after, c->detail)) {
      throw FileConflict{"o arquivo " + *c->path + " mudou depois de aplicado; nada foi alterado"};
    }
    // Three cases: a file that existed gets its old bytes back, which also recreates a deleted
    // one; a file the change created is removed; one that existed on neither side needs nothing.
    if (c->before_exists) {
      write_reporting(*files, *c, c->before.value_or(""));
    } else if (current) {
      files->remove(*c->path);
    }
  } catch (const FileConflict& e) {
    transition(id, "reverting", "applied");
    throw Conflict("Não foi possível desfazer: " + e.message + ".");
  } catch (const PathRefused& e) {
    transition(id, "reverting", "applied");
    throw Forbidden(std::string("Não foi possível desfazer: ") + e.what() + ".");
  } catch (const std::exception& e) {
    transition(id, "reverting", "applied");
    throw Conflict(std::string("Não foi possível desfazer: ") + e.what() + ".");
  }
  // Unlike the decisions, a completed undo sends no notification to the task: its decision was
  // already delivered when the change was applied.
  transition(id, "reverting", "reverted");
  log::info("change_reverted", {{"change_id", id}, {"user_id", user_id}});
}

json ChangeService::approve_batch(const std::string& user_id, const std::string& task_id,
                                  const std::optional<std::string>& tool_name) {
  // Questions are left out since they need an answer, not a yes. Oldest first matters when one
  // change was staged on top of another's result: in the reverse order the later one would not
  // find the bytes it expects.
  std::vector<Row> rows;
  if (tool_name) {
    rows = db_.query(
        "SELECT id FROM staged_changes WHERE user_id = ? AND task_id = ? AND tool_name = ? AND "
        "status = 'pending' AND type <> 'question' ORDER BY created_at",
        {user_id, task_id, *tool_name});
  } else {
    rows = db_.query(
        "SELECT id FROM staged_changes WHERE user_id = ? AND task_id = ? AND status = 'pending' "
        "AND type <> 'question' ORDER BY created_at",
        {user_id, task_id});
  }
  json applied = json::array();
  json failed = json::array();
  for (const auto& r : rows) {
    try {
      // Each change is approved on its own, with no transaction around the batch. A DomainError is
      // listed under "failed" and the rest still run, so a batch can be partly applied.
      approve(user_id, r.text(0), std::nullopt);
      applied.push_back(r.text(0));
    } catch (const DomainError& e) {
      failed.push_back(json{{"id", r.text(0)}, {"error", e.what()}});
    }
  }
  return json{{"applied", applied}, {"failed", failed}};
}

void ChangeService::answer(const std::string& user_id, const std::string& id,
                           const std::string& choice) {
  auto c = load(user_id, id);
  if (!c) throw NotFound("Pergunta não encontrada.");
  if (c->type != "question") throw InvalidRequest("Esta alteração não é uma pergunta.");
  require_pending(*c);
  // The conditional yields a temporary copy, and binding it to a const reference keeps it alive
  // until the end of the function.
  const json& params = c->detail.contains("params") ? c->detail["params"] : json::object();
  bool free_text = params.value("allow_free_text", true);
  std::vector<std::string> options;
  if (params.contains("options") && params["options"].is_array()) {
    for (const auto& o : params["options"]) {
      if (o.is_string()) options.push_back(o.get<std::string>());
    }
  }
  // With options A and B and free text off, "C" is refused. With free text on, or with no options
  // at all, other text passes; an empty answer is refused only when there are no options to choose
  // from.
  if (!free_text && !options.empty() &&
      std::find(options.begin(), options.end(), choice) == options.end()) {
    throw InvalidRequest("Escolha uma das opções oferecidas.");
  }
  if (choice.empty() && options.empty()) throw InvalidRequest("Escreva uma resposta.");
  json detail = c->detail;
  detail["answer"] = choice;
  if (!transition(id, "pending", "answered", &detail)) {
    throw Conflict(not_pending(load(user_id, id)->status));
  }
  notify(*c, Decision{"answered", {}, {}, choice, {}});
}

void ChangeService::recover() {
  // Takes only claims nobody can still be working on: no holder, or another instance whose
  // heartbeat is older than the cutoff. Claims of this instance are skipped, as they may be
  // running right now.
  for (const auto& r :
       db_.query("SELECT id, user_id, status FROM staged_changes WHERE status IN ('applying', "
                 "'reverting') AND (held_by IS NULL OR (held_by <> ? AND held_by NOT IN (SELECT "
                 "id FROM service_instances WHERE heartbeat_ms >= ?)))",
                 {self_.id, self_.alive_since_ms()})) {
    auto c = load(r.text(1), r.text(0));
    if (!c) continue;
    if (is_rename_batch(c->detail, c->path) || is_write_batch(c->detail, c->path)) {
      recover_batch(*c);
      continue;
    }
    if (!c->path) continue;
    auto files = files_.files_for(c->user_id);
    if (!files) continue;  // settled once the user's machine links again
    std::optional<std::string> current;
    try {
      current = files->read(*c->path);
    } catch (const std::exception&) {
      // An unreadable file proves nothing about the outcome, so the row keeps its status and a
      // later recover() can try again.
      continue;
    }
    // True when the file matches one side of the change, in existence and bytes; two absent files
    // match.
    auto is = [&](bool exists, const std::optional<std::string>& bytes) {
      return current.has_value() == exists && (!current || *current == bytes.value_or(""));
    };
    bool at_after = written_hash(c->detail) ? holds_applied(current, c->after, c->detail)
                                            : is(c->after.has_value(), c->after);
    bool at_before = is(c->before_exists, c->before);
    std::string to;
    if (c->status == "applying") {
      // For a change from "a" to "b": a file holding "b" was applied, "a" means the write never
      // happened and the change is pending again, and anything else is failed. If both sides are
      // equal, the direction under way counts as completed, hence the opposite order for
      // 'reverting'.
      to = at_after ? "applied" : at_before ? "pending" : "failed";
    } else {
      to = at_before ? "reverted" : at_after ? "applied" : "failed";
    }
    json detail = c->detail;
    if (to == "failed") detail["error"] = "falha ao aplicar: o arquivo mudou durante a interrupção";
    // Moves only from the status that was read, so if another instance settled the row meanwhile,
    // this update changes nothing.
    transition(c->id, c->status, to, &detail);
    // The dead run's write may have been cut before its rename; on a shared
    // database no instance's start cleans it while that run looked alive.
    files->remove_write_leftovers_of(*c->path);
    log::info("change_recovered", {{"change_id", c->id}, {"from", c->status}, {"to", to}});
  }
}

// A batch is where its files are: all at their new names, all at their old
// ones, or split, which no decision can settle.
void ChangeService::recover_batch(const Change& c) {
  auto files = files_.files_for(c.user_id);
  if (!files) return;
  // Each file can add to `at_new`, to `at_old` or to neither. Of three files, 3 new means applied,
  // 3 old means untouched, and 2 new with 1 old is a split.
  std::size_t at_new = 0;
  std::size_t at_old = 0;
  std::size_t count = 0;
  try {
    if (is_write_batch(c.detail, c.path)) {
      // new files: written as staged, or not there at all
      const std::string content = c.after.value_or("");
      for (const auto& f : new_files_of(c.detail, content)) {
        ++count;
        at_new += holds(*files, f.path, f.sha256) ? 1 : 0;
        // For a new file the old state is absence, so a name holding different bytes counts for
        // neither side and the batch ends as failed.
        at_old += files->read(f.path) ? 0 : 1;
        files->remove_write_leftovers_of(f.path);
      }
    } else {
      for (const auto& m : moves_of(c.detail, false)) {
        ++count;
        // A rename cut while files were parked under temporary names finds them at neither `from`
        // nor `to`, so neither count reaches the total and the batch is failed.
        at_new += holds(*files, m.to, m.sha256) ? 1 : 0;
        at_old += holds(*files, m.from, m.sha256) ? 1 : 0;
      }
    }
  } catch (const std::exception&) {
    return;
  }
  const bool applied = at_new == count;
  const bool before = at_old == count;
  std::string to;
  if (c.status == "applying") {
    // Same preference as for a single file: an interrupted approval looks for the new state first,
    // an interrupted undo for the old one.
    to = applied ? "applied" : before ? "pending" : "failed";
  } else {
    to = before ? "reverted" : applied ? "applied" : "failed";
  }
  json detail = c.detail;
  if (to == "failed") {
    // The user is asked to look at the folder because a split batch is left exactly as found;
    // nothing here moves files either way.
    detail["error"] = "falha ao aplicar: o lote foi interrompido no meio; confira a pasta";
  }
  transition(c.id, c.status, to, &detail);
  log::info("change_recovered", {{"change_id", c.id}, {"from", c.status}, {"to", to}});
}

}  // namespace zavo::cloud
