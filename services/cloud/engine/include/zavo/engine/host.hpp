// What the engine needs from the service that hosts a run. The service
// implements these narrow interfaces; the engine never sees its storage or
// its transport.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "zavo/engine/provider.hpp"
#include "zavo/engine/staging.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::engine {

// Publishes a run's activity and keeps its record.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // A task event: `tool_name`, `status`, `verb_human`, `detail`.
  virtual void emit(json event) = 0;
  virtual void add_turn(const std::string& role, const json& parts) = 0;
  // Task fields: performance, verdict, criticidade, criticidade_motivo.
  virtual void update_task(const json& fields) = 0;
};

// Staging blocks until the user decides; it throws when the run is cancelled.
class Staging {
 public:
  virtual ~Staging() = default;
  virtual Decision submit(const ChangeRequest& change) = 0;
  virtual std::string ask(const Question& question) = 0;
};

struct FileInfo {
  std::string name;
  std::string path;
  bool is_dir = false;
  std::uintmax_t size = 0;
};

struct ShellResult {
  int exit_code = 0;
  std::string output;
};

// The work folder's files. The engine passes only absolute paths it has
// already confined to the scope; failures throw std::runtime_error with a
// message fit for the user.
class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // At most `max_bytes` of a file from about byte `offset`, as text (see
  // text::read_slice): large files are read a piece at a time. Nullopt when
  // the file does not exist. Hosts that can read a part of a file override
  // this; the fallback reads the whole file.
  virtual std::optional<text::Slice> read_slice(const std::string& path, std::uint64_t offset,
                                                std::size_t max_bytes);
  // Whether `path`, as last read, lies in a folder under the user's data
  // protection (its pictures must not leave for the cloud unasked).
  virtual bool under_protection(const std::string& /*path*/) { return false; }
  // Text from outside about `path` (a transcript of its recording), masked as
  // the folder's data protection masks its files; as it is where nothing
  // protects it.
  virtual std::string protect_text(const std::string& /*path*/, const std::string& text) {
    return text;
  }
  virtual std::vector<FileInfo> list(const std::string& dir) = 0;
  // The text of a document (Word, spreadsheet, presentation, PDF, RTF) from
  // `request`'s selection ({"pagina"}, {"planilha", "linha"}, {"offset"}, or
  // {"inteiro": true}), read where the file is: {"documento": true, "texto",
  // "rotulo", "unidades", "proxima", "dica", "paginas_sem_texto", …},
  // {"documento": false} for a file that is no document, or nullopt when the
  // file does not exist. This default reads the bytes and extracts here.
  virtual std::optional<json> read_document(const std::string& path, const json& request);
  // Whether run_shell can run here at all: where it cannot, the terminal
  // tool is not offered, so nothing is asked of the user in vain.
  virtual bool runs_commands() { return true; }
  // Runs an approved command in `cwd`; throws when commands cannot run here.
  virtual ShellResult run_shell(const std::string& script, const std::string& cwd) = 0;
};

// Pause, cancel and messages sent while the run works.
class RunControl {
 public:
  virtual ~RunControl() = default;
  virtual std::vector<std::string> take_messages() = 0;
  // Waits while the task is paused; throws once it is cancelled.
  virtual void checkpoint() = 0;
  virtual bool cancelled() const noexcept = 0;
};

// Charges a run's model use where the service meters it (package mode).
class Metering {
 public:
  virtual ~Metering() = default;
  // After every model call.
  virtual void record(const Usage& usage) = 0;
  [[nodiscard]] virtual long long budget() const = 0;
  // The run used its credit budget, or the account has no credits left.
  virtual bool budget_reached() = 0;
  virtual bool balance_exhausted() = 0;
  // The user chose to go on: as much budget again.
  virtual void extend_budget() = 0;
  // Credits charged so far.
  [[nodiscard]] virtual long long used() const { return 0; }
};

// Where the images a run reads may go (the account's vision routing): a
// vision model on the user's side, a cloud profile that reads images, or the
// user's choice for each image ("ask").
struct VisionRoute {
  std::string mode = "local";  // local, ask or cloud
  std::optional<ModelProfile> local;
  std::optional<ModelProfile> cloud;
};

// A turn of the stored conversation, as history for a continuation.
struct HistoryTurn {
  std::string role;  // user or agent
  std::string text;
};

struct RunSettings {
  ModelProfile profile;  // the lead: runs the task
  // The critic audits the finished task; without one the lead's model audits
  // in a conversation of its own.
  std::optional<ModelProfile> critic;
  // A second model the lead may consult (the consultar_reforco tool); the
  // tool is offered only when one is staffed.
  std::optional<ModelProfile> reinforcement;
  int max_turns = 40;
  int max_task_seconds = 30 * 60;
  std::string autonomy = "ask_on_irreversible";  // or autonomous_log
  std::string scope_root;
  std::vector<std::string> allowed_paths;
  std::vector<HistoryTurn> history;
  std::string module_guidance;   // extra instructions of the chosen module
  std::string procedure_script;  // the saved procedure to follow
  std::optional<bool> reasoning_override;
  json performance = json::object();   // figures of earlier runs, accumulated
  std::shared_ptr<Metering> metering;  // null where use is not charged
  VisionRoute vision;
  // The model that turns recordings into text (an OpenAI-compatible
  // transcription model, e.g. whisper-1); audio_transcribe fails without one.
  std::optional<ModelProfile> transcription;
  std::string language = "pt-BR";
};

struct RunEnv {
  EventSink& events;
  Staging& staging;
  Workspace& files;
  RunControl& control;
  RunSettings settings;
};

struct RunResult {
  std::string status = "done";  // done, error, partial
  json detail = json::object();
};

}  // namespace zavo::engine
