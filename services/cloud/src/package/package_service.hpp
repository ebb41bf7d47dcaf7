#pragma once

#include <optional>
#include <string>

#include "config.hpp"
#include "db/database.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

// Package mode: the service supplies the models (one per working mode) and
// charges their use in credits.
class PackageService {
 public:
  PackageService(Database& db, const Config& cfg) : db_(db), cfg_(cfg) {}

  [[nodiscard]] bool enabled() const { return cfg_.modo_pacote; }
  // "normal", "expert", or empty before the account chose.
  std::string working_mode(const std::string& user);
  void set_working_mode(const std::string& user, const std::string& modo);
  // The model the account's tasks run on and its prices; nullptr outside
  // package mode. Before a choice the "normal" model is used.
  const PackageModel* model_for(const std::string& user);
  // Fills the package fields of the status record: `modo_pacote`,
  // `pacote_modo` and, in package mode, the executor's provider and model.
  void fill_status(const std::string& user, json& status);

 private:
  Database& db_;
  const Config& cfg_;
};

}  // namespace zavo::cloud
