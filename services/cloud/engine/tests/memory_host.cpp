/*
 * Keeps a record of what the engine does while really touching files under a temporary root. A
 * submitted change, a question or a path is first stored under the mutex; the lock is then
 * released before the test's policy or the disk comes into play, so a policy may call the snapshot
 * getters without deadlock. Accepted changes reach the disk inside submit, so a later read or get
 * sees them. Setting cancel_ makes the next submit or ask throw at its checkpoint.
 */
#include "memory_host.hpp"

#include <fstream>
#include <random>
#include <sstream>

namespace zavo::engine::testing {

namespace fs = std::filesystem;

MemoryHost::MemoryHost() {
  std::random_device rd;
  // Two random numbers make a shared folder unlikely; create_directories would silently accept one
  // that already exists.
  root_ =
      fs::temp_directory_path() / ("zavo-engine-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(root_);
}

MemoryHost::~MemoryHost() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

void MemoryHost::emit(json event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

void MemoryHost::add_turn(const std::string& role, const json& parts) {
  std::lock_guard lock(mutex_);
  turns_.push_back({{"role", role}, {"parts", parts}});
}

void MemoryHost::update_task(const json& fields) {
  std::lock_guard lock(mutex_);
  // Merges by top-level key: a later value replaces the earlier one and other keys stay.
  fields_.update(fields);
}

Decision MemoryHost::submit(const ChangeRequest& change) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the checkpoint and the decision, so changes() also holds refused and
    // cancelled requests.
    changes_.push_back(change);
  }
  checkpoint();
  Decision d = decide(change);
  if (d.accepted() && !change.file_path && change.detail.value("operacao", "") == "gravar_lote") {
    // a batch of new files: their bytes one after the other
    std::size_t at = 0;
    for (const auto& f : change.detail["lote"]) {
      const auto size = f["tamanho_bytes"].get<std::size_t>();
      const fs::path path = f["para"].get<std::string>();
      fs::create_directories(path.parent_path());
      // Sizes must follow the order of the joined bytes: with 3 and 5, the first file gets bytes
      // 0-2 and the second 3-7.
      std::ofstream(path, std::ios::binary) << change.file_content.substr(at, size);
      at += size;
    }
  }
  if (d.accepted() && change.file_path) {
    if (change.file_delete) {
      fs::remove(*change.file_path);
    } else {
      fs::create_directories(fs::path(*change.file_path).parent_path());
      std::ofstream(*change.file_path, std::ios::binary) << change.file_content;
    }
  }
  return d;
}

std::string MemoryHost::ask(const Question& question) {
  {
    std::lock_guard lock(mutex_);
    questions_.push_back(question);
  }
  checkpoint();
  return answer(question);
}

std::optional<std::string> MemoryHost::read(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    touched_.push_back(path);
  }
  on_read(path);
  std::ifstream in(path, std::ios::binary);
  // A directory can open as a stream on Linux, hence the second test. An empty file gives an empty
  // string, not nullopt.
  if (!in || fs::is_directory(path)) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<FileInfo> MemoryHost::list(const std::string& dir) {
  {
    std::lock_guard lock(mutex_);
    touched_.push_back(dir);
  }
  std::error_code ec;
  std::vector<FileInfo> out;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    out.push_back({e.path().filename().string(), e.path().string(), e.is_directory(),
                   e.is_regular_file() ? e.file_size() : 0});
  }
  // A folder that cannot be opened yields an end iterator, so the loop is skipped and the error
  // surfaces here.
  if (ec) throw std::runtime_error("pasta não encontrada: " + dir);
  return out;
}

ShellResult MemoryHost::run_shell(const std::string& script, const std::string&) {
  return ShellResult{0, "executado: " + script + "\nlinha 2"};
}

std::vector<std::string> MemoryHost::take_messages() { return {}; }

void MemoryHost::checkpoint() {
  if (cancel_) throw Cancelled();
}

RunEnv MemoryHost::env(const ModelProfile& profile) {
  // One host fills all four interface slots, so it must outlive the RunEnv.
  RunEnv e{*this, *this, *this, *this, RunSettings{}};
  e.settings.profile = profile;
  e.settings.scope_root = root();
  return e;
}

void MemoryHost::put(const std::string& rel, const std::string& bytes) {
  fs::path p = root_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::optional<std::string> MemoryHost::get(const std::string& rel) const {
  std::ifstream in(root_ / rel, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<json> MemoryHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<json> MemoryHost::turns() const {
  std::lock_guard lock(mutex_);
  return turns_;
}
std::vector<ChangeRequest> MemoryHost::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}
std::vector<Question> MemoryHost::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}
json MemoryHost::task_fields() const {
  std::lock_guard lock(mutex_);
  return fields_;
}
std::vector<std::string> MemoryHost::touched_paths() const {
  std::lock_guard lock(mutex_);
  return touched_;
}

}  // namespace zavo::engine::testing
