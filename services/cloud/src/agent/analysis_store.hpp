// The analysis conversations of each account: the current one and the
// history it goes to when the user starts another.
#pragma once

#include <optional>
#include <string>

#include "db/database.hpp"
#include "util/json.hpp"
#include "zavo/engine/provider.hpp"

namespace zavo::cloud {

class AnalysisStore {
 public:
  explicit AnalysisStore(Database& db) : db_(db) {}

  // The current conversation's messages ({role, content, imagens?}); empty
  // when there is none.
  json current_messages(const std::string& user);
  // Appends one exchange to the current conversation, opening one if needed.
  void append(const std::string& user, const json& question, const json& answer,
              std::int64_t creditos);
  // The current conversation joins the history.
  void archive(const std::string& user);
  // History rows, newest first. With a search text, only the conversations
  // that contain it, with `ocorrencias` and a few `trechos` around matches.
  json history(const std::string& user, const std::string& search);
  // A stored conversation's messages; nullopt when the user has no such one.
  std::optional<json> read(const std::string& user, const std::string& id);
  bool remove(const std::string& user, const std::string& id);

 private:
  Database& db_;
};

// The stored messages as the model's history (text only; images are not
// sent again).
std::vector<engine::Message> history_for_model(const json& messages);

// The first words of a text, cut at a character boundary, for a title.
std::string title_of(const std::string& text, std::size_t max_chars = 60);

}  // namespace zavo::cloud
