#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zavo/text_encoding.hpp"

namespace zavo::cloud {

struct FileEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  std::uintmax_t size = 0;
};

// What the data protection of the user's machine noticed while a file
// crossed the worker link; files on the service's own disk have none.
struct ProtectionFindings {
  bool documento_sensivel = false;            // sensitive material in a folder without protection
  bool ner_indisponivel = false;              // protection on, but no name model installed
  std::vector<std::string> chaves_sem_valor;  // placeholders a write could not restore
  bool sob_protecao = false;  // the file's folder is protected (told apart from the notices)

  bool any() const { return documento_sensivel || ner_indisponivel || !chaves_sem_valor.empty(); }
  // The `__protecao_aviso__` task event that tells the user.
  nlohmann::json notice_event() const;
};

// A path the service refuses to touch: malformed, outside the folders open to
// the account, inside the service's own data, or through a symbolic link.
// Nothing was read or written; the message is a clause fit for the user
// ("o caminho … passa por um link simbólico; nada foi feito").
class PathRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandOutput {
  int exit_code = 0;
  std::string output;      // standard output, then standard error
  bool cancelled = false;  // ended because the run was cancelled
};

// Follows a command while it runs: its output as it comes (both streams in
// arrival order), and whether to end it now.
struct CommandWatch {
  std::function<void(const std::string& piece)> on_output;
  std::function<bool()> cancelled;
};

// File operations on a user's machine or on the service's own disk. Paths
// given here were already confined to the user's work folder by the caller.
// Failures throw std::runtime_error with a message fit for the user.
class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // Whole file, or nullopt when it does not exist.
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // Replaces the file at once: a reader sees the old or the new bytes, never a mix.
  virtual void write_atomic(const std::string& path, const std::string& bytes) = 0;
  virtual void remove(const std::string& path) = 0;
  // Gives a file a new path; the target must not exist. This default copies
  // and removes; where the file lives it is one rename.
  virtual void move(const std::string& from, const std::string& to) {
    auto bytes = read(from);
    if (!bytes) throw std::runtime_error("o arquivo " + from + " não existe");
    if (read(to)) throw std::runtime_error("o destino " + to + " já existe");
    write_atomic(to, *bytes);
    remove(from);
  }
  virtual std::vector<FileEntry> list(const std::string& dir) = 0;
  virtual void make_dir(const std::string& path) = 0;
  // Removes what a write of `path` cut short left beside it (a run that died
  // with its instance mid-write), where this access sees such files; the
  // worker's writes finish on the user's machine whatever the service does.
  virtual void remove_write_leftovers_of(const std::string& /*path*/) {}

  // Whether run_command can run at all: only on the user's machine.
  [[nodiscard]] virtual bool runs_commands() const { return false; }
  // Runs a shell command in `cwd` on the user's machine. The service's own
  // disk refuses: a command chosen by a model never runs on the server.
  virtual CommandOutput run_command(const std::string& /*command*/, const std::string& /*cwd*/) {
    throw std::runtime_error(
        "este servidor não executa comandos de terminal; use as ferramentas de arquivo");
  }
  // run_command, followed while it runs where the access can; the fallback
  // gives the output only at the end and cannot end the command early.
  virtual CommandOutput run_command_watched(const std::string& command, const std::string& cwd,
                                            const CommandWatch& /*watch*/) {
    return run_command(command, cwd);
  }
  // The shell that runs the commands: "powershell" on a Windows machine,
  // "sh" elsewhere.
  [[nodiscard]] virtual std::string command_shell() const { return "sh"; }

  // read() and write_atomic() that also report what data protection noticed.
  virtual std::optional<std::string> read_noting(const std::string& path,
                                                 ProtectionFindings& /*found*/) {
    return read(path);
  }
  virtual void write_atomic_noting(const std::string& path, const std::string& bytes,
                                   ProtectionFindings& /*found*/) {
    write_atomic(path, bytes);
  }
  // A piece of a text file (text::read_slice), reading only that part where
  // the access can; nullopt when the file does not exist. The fallback reads
  // the whole file.
  virtual std::optional<text::Slice> read_slice_noting(const std::string& path,
                                                       std::uint64_t offset, std::size_t max_bytes,
                                                       ProtectionFindings& found) {
    auto bytes = read_noting(path, found);
    if (!bytes) return std::nullopt;
    const std::string& all = *bytes;
    return text::read_slice(
        all.size(),
        [&all](std::uint64_t at, std::size_t n) {
          return at >= all.size() ? std::string() : all.substr(at, n);
        },
        offset, max_bytes);
  }

  // The text of a document (Word, spreadsheet, presentation, PDF, RTF) from
  // the selection asked for, as the JSON of documents::read_request, or
  // nullopt when the file does not exist. The service's own disk reads it
  // here; the user's machine reads it there, so a protected folder's
  // document leaves it only as masked text.
  virtual std::optional<nlohmann::json> read_document(const std::string& path,
                                                      const nlohmann::json& request,
                                                      ProtectionFindings& found);

  // Text from outside about `path` (a recording's transcript), masked as the
  // file's folder masks its own text; nullopt where nothing masks (the
  // service's own disk has no data protection).
  virtual std::optional<std::string> protect_text(const std::string& /*path*/,
                                                  const std::string& /*text*/,
                                                  ProtectionFindings& /*found*/) {
    return std::nullopt;
  }

  // A document change (the JSON of documents::RenderRequest) written at
  // `path`, with `rendered` the bytes the service rendered from it. The
  // service's own disk writes those bytes; the user's machine renders the
  // request again with the values its data protection took out, so the names
  // in the document never pass through here. Returns the SHA-256 (hex) of
  // the bytes written, which undo compares with the file.
  virtual std::string write_document_noting(const std::string& path, const nlohmann::json& request,
                                            const std::string& rendered, ProtectionFindings& found);
};

}  // namespace zavo::cloud
