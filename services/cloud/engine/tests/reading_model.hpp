// Test fixture: a model that works through a list of files the way a real
// task does, for the openai-compatible format. It reads each file page by
// page (following the tool's "leia de novo com offset N"), notes in its
// answer the facts it saw ("FATO-…" words), writes a faithful working memory
// when asked for one, and completes naming every fact still in its request.
// What it can cite is therefore only what the engine kept in the conversation.
#pragma once

#include <string>
#include <vector>

#include "scripted_model_server.hpp"

namespace zavo::engine::testing {

class ReadingModel {
 public:
  explicit ReadingModel(std::vector<std::string> files) : files_(std::move(files)) {}
  // Called by the server one request at a time.
  ScriptStep operator()(const json& request);

  // A file of about `bytes` of contract-like Portuguese text with `fact` in
  // its middle, so that no preview of its beginning shows it.
  static std::string document(const std::string& fact, std::size_t bytes);
  // The "FATO-…" words in a text, each once, in order.
  static std::vector<std::string> facts_in(const std::string& text);

 private:
  std::vector<std::string> files_;
  std::size_t next_ = 0;
  int calls_ = 0;
};

}  // namespace zavo::engine::testing
