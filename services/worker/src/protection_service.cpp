/*
 * Replaces sensitive values in text with numbered placeholders and later puts the values back,
 * keeping a separate mapping for each folder. protect collects findings, settles overlaps and
 * swaps each span for its placeholder; restore looks the placeholders up again. Both reach the
 * mapping through state_for, which reads the folder's JSON file on first use and then serves it
 * from memory. The public methods take mutex_ before touching the shared settings, folder states
 * or model pointer, while state_for, save_folder and save_config take no lock and count on their
 * caller to hold it.
 */
#include "protection_service.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "zavo/encoding.hpp"
#include "zavo/files.hpp"
#include "zavo/log.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;
using nlohmann::json;
using protection::Level;

namespace {
constexpr const char* kModelFile = "modelo-nomes.txt";

bool is_placeholder_body(std::string_view s) {
  // [A-Z][A-Z_]*_[0-9]+
  if (s.empty() || s[0] < 'A' || s[0] > 'Z') return false;
  // Splitting at the last underscore lets the type contain underscores itself: "A_B_3" has the
  // type "A_B" and the number 3.
  auto underscore = s.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 >= s.size())
    return false;
  for (std::size_t i = 0; i < underscore; ++i) {
    if (!((s[i] >= 'A' && s[i] <= 'Z') || s[i] == '_')) return false;
  }
  for (std::size_t i = underscore + 1; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Placeholder-shaped text already in the input ("<NOME_1>" pasted from an
// earlier answer) would be turned into a stored value on restoring; it is
// protected like any other finding so that it comes back as typed.
void add_literal_placeholders(std::string_view text, std::vector<protection::Finding>& findings) {
  for (auto open = text.find('<'); open != std::string_view::npos;
       open = text.find('<', open + 1)) {
    auto close = text.find('>', open + 1);
    // The length limit and the shape test are the same as in restore. They must stay in step, or
    // restore could replace text that was not covered here.
    if (close == std::string_view::npos || close - open > 64) continue;
    auto body = text.substr(open + 1, close - open - 1);
    if (body.find('<') != std::string_view::npos || !is_placeholder_body(body)) continue;
    findings.push_back({open, close + 1, "TEXTO"});
  }
}

// Findings in text order without overlaps: an earlier start wins, then the
// longer one. Overlapping spans would copy bytes twice or drop them.
std::vector<protection::Finding> ordered_without_overlaps(std::vector<protection::Finding> all) {
  // Putting the longer span first at an equal start makes the single pass below enough. Spans 0-5,
  // 0-9 and 7-12 sort as 0-9, 0-5, 7-12, and only 0-9 is kept. Spans that merely touch are both
  // kept.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<protection::Finding> kept;
  for (auto& finding : all) {
    if (finding.end <= finding.begin) continue;
    if (!kept.empty() && finding.begin < kept.back().end) continue;
    kept.push_back(std::move(finding));
  }
  return kept;
}
}  // namespace

ProtectionService::ProtectionService(fs::path data_dir, NameModelInfo model)
    : data_dir_(std::move(data_dir)), model_info_(std::move(model)) {
  if (auto text = files::read_file(data_dir_ / "config.json")) {
    // Parsing without exceptions turns broken JSON into a value that is not an object, so the
    // fields keep their initial values.
    auto config = json::parse(*text, nullptr, false);
    if (config.is_object()) {
      enabled_ = config.value("protecao_ativa", true);
      model_url_ = config.value("modelo_url", "");
    }
  }
  if (auto data = files::read_file(data_dir_ / kModelFile)) {
    // Only data with the expected checksum is parsed. Otherwise names_ stays null and protection
    // goes on without the name model.
    if (encoding::sha256_hex(*data) == model_info_.expected_sha256) {
      names_ = std::make_shared<protection::NameModel>(protection::NameModel::parse(*data));
    } else {
      log::warn("name_model_checksum_mismatch");
    }
  }
}

bool ProtectionService::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void ProtectionService::set_enabled(bool on) {
  std::lock_guard lock(mutex_);
  enabled_ = on;
  save_config();
}

// Must be called with mutex_ held. The file is rebuilt from the two settings kept here, so any
// other key in it is lost.
void ProtectionService::save_config() {
  json config = {{"protecao_ativa", enabled_}};
  if (!model_url_.empty()) config["modelo_url"] = model_url_;
  files::write_atomic(data_dir_ / "config.json", config.dump(2));
}

std::string ProtectionService::model_url_setting() const {
  std::lock_guard lock(mutex_);
  return model_url_;
}

fs::path ProtectionService::folder_file(const fs::path& folder) const {
  // The hash gives each path a fixed-length file name without separators. It works on the path's
  // text, so two spellings of one folder get separate files.
  return data_dir_ / "pastas" / (encoding::sha256_hex(folder.string()) + ".json");
}

// The returned reference points into folders_, so callers keep mutex_ for as long as they use it.
// A missing or unreadable file gives a default state.
ProtectionService::FolderState& ProtectionService::state_for(const fs::path& folder) {
  auto key = folder.string();
  auto it = folders_.find(key);
  if (it != folders_.end()) return it->second;
  FolderState state;
  if (auto text = files::read_file(folder_file(folder))) {
    auto stored = json::parse(*text, nullptr, false);
    if (stored.is_object()) {
      try {
        // An unknown level is ignored, leaving the state's initial one, so the rest of the file
        // still loads.
        state.level = protection::parse_level(stored.value("nivel", "padrao"));
      } catch (const std::invalid_argument&) {
      }
      for (const auto& name : stored.value("glossario", json::array())) {
        if (name.is_string()) state.glossary.push_back(name.get<std::string>());
      }
      // The copy has a name because items() refers to the object it is called on, and a temporary
      // would be gone before the loop body ran.
      const json keys = stored.value("chaves", json::object());
      for (const auto& [placeholder, entry] : keys.items()) {
        if (!entry.is_object()) continue;
        auto type = entry.value("tipo", "");
        auto value = entry.value("valor", "");
        // Keyed by the exact value: older files keyed by a normalised form
        // would hand one placeholder to several spellings.
        state.placeholder_of[type + '\x1f' + value] = placeholder;
        state.value_of[placeholder] = std::move(value);
      }
      const json counters = stored.value("contadores", json::object());
      for (const auto& [type, count] : counters.items()) {
        // Numbering continues from the stored count, so a new value does not take the number of an
        // earlier one.
        if (count.is_number_integer()) state.counters[type] = count.get<int>();
      }
    }
  }
  return folders_.emplace(key, std::move(state)).first->second;
}

void ProtectionService::save_folder(const fs::path& folder, const FolderState& state) {
  json keys = json::object();
  for (const auto& [compound, placeholder] : state.placeholder_of) {
    // The first separator ends the type, so a separator inside the value does no harm to the
    // split.
    auto split = compound.find('\x1f');
    keys[placeholder] = {{"tipo", compound.substr(0, split)},
                         {"valor", state.value_of.at(placeholder)}};
  }
  json stored = {{"pasta", folder.string()},
                 {"nivel", protection::level_name(state.level)},
                 {"glossario", state.glossary},
                 {"chaves", keys},
                 {"contadores", state.counters}};
  // With the replace handler, bytes that are not valid UTF-8 do not make dump throw.
  files::write_atomic(folder_file(folder),
                      stored.dump(-1, ' ', false, json::error_handler_t::replace));
}

Level ProtectionService::level(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  return state_for(folder).level;
}

void ProtectionService::set_level(const fs::path& folder, Level level) {
  std::lock_guard lock(mutex_);
  auto& state = state_for(folder);
  // Only the level changes. Placeholders already handed out stay in the state, so text protected
  // earlier can still be restored.
  state.level = level;
  save_folder(folder, state);
}

std::vector<std::string> ProtectionService::glossary(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  return state_for(folder).glossary;
}

std::vector<std::string> ProtectionService::set_glossary(const fs::path& folder,
                                                         const std::vector<std::string>& names) {
  std::vector<std::string> cleaned;
  for (auto name : names) {
    auto first = name.find_first_not_of(" \t\r\n");
    auto last = name.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    name = name.substr(first, last - first + 1);
    // The limit counts bytes after trimming. Longer names are dropped whole rather than cut.
    if (name.size() > 200) continue;
    // Duplicates are compared exactly, so names that differ only in case are both kept. The caller
    // gets back the list as it was stored.
    if (std::find(cleaned.begin(), cleaned.end(), name) == cleaned.end()) cleaned.push_back(name);
    if (cleaned.size() >= 5000) break;
  }
  std::lock_guard lock(mutex_);
  auto& state = state_for(folder);
  state.glossary = cleaned;
  save_folder(folder, state);
  return cleaned;
}

bool ProtectionService::applies(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  return enabled_ && state_for(folder).level != Level::Off;
}

std::string ProtectionService::protect(const fs::path& folder, std::string_view text) {
  std::lock_guard lock(mutex_);
  auto& state = state_for(folder);
  // When protection is off, the text comes back unchanged and no mapping is created.
  if (!enabled_ || state.level == Level::Off) return std::string(text);
  protection::Glossary glossary(state.glossary);
  auto findings = protection::scan(text, state.level, glossary, names_.get());
  add_literal_placeholders(text, findings);
  findings = ordered_without_overlaps(std::move(findings));
  if (findings.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t cursor = 0;
  bool added = false;
  for (const auto& finding : findings) {
    out.append(text.substr(cursor, finding.begin - cursor));
    // A placeholder stands for one exact spelling: "Yasmin" and "YASMIN", or
    // a CPF with and without points, get placeholders of their own, since
    // restoring gives back one string per placeholder.
    auto value = text.substr(finding.begin, finding.end - finding.begin);
    // The type is part of the key, so the same characters found under two types get two
    // placeholders. The separator keeps type and value apart.
    auto compound = finding.type + '\x1f' + std::string(value);
    auto it = state.placeholder_of.find(compound);
    if (it == state.placeholder_of.end()) {
      // The counter starts at 0 and is raised before use: the first CPF becomes "<CPF_1>", a
      // repeat of it reuses that, and a different one becomes "<CPF_2>".
      auto placeholder =
          "<" + finding.type + "_" + std::to_string(++state.counters[finding.type]) + ">";
      state.value_of[placeholder] = std::string(value);
      it = state.placeholder_of.emplace(compound, placeholder).first;
      added = true;
    }
    out.append(it->second);
    cursor = finding.end;
  }
  out.append(text.substr(cursor));
  // New pairs are written before the text is returned, so the mapping is stored by the time the
  // caller can pass it on. Text with only known values costs no write.
  if (added) save_folder(folder, state);
  return out;
}

ProtectionService::Restored ProtectionService::restore(const fs::path& folder,
                                                       std::string_view text) {
  std::lock_guard lock(mutex_);
  // Neither enabled_ nor the level is checked, so text protected earlier can be restored after
  // protection is switched off.
  auto& state = state_for(folder);
  Restored result;
  result.text.reserve(text.size());
  std::size_t cursor = 0;
  while (cursor < text.size()) {
    auto open = text.find('<', cursor);
    if (open == std::string_view::npos) break;
    auto close = text.find('>', open + 1);
    // Placeholders are short; a far '>' belongs to something else.
    if (close == std::string_view::npos || close - open > 64) {
      result.text.append(text.substr(cursor, open + 1 - cursor));
      cursor = open + 1;
      continue;
    }
    auto body = text.substr(open + 1, close - open - 1);
    if (body.find('<') != std::string_view::npos || !is_placeholder_body(body)) {
      // Only the '<' is passed over, so a placeholder right behind a stray one is still found: in
      // "<a <CPF_1>" the search resumes after the first '<' and meets the second.
      result.text.append(text.substr(cursor, open + 1 - cursor));
      cursor = open + 1;
      continue;
    }
    result.text.append(text.substr(cursor, open - cursor));
    auto placeholder = std::string(text.substr(open, close - open + 1));
    auto it = state.value_of.find(placeholder);
    if (it != state.value_of.end()) {
      result.text.append(it->second);
    } else {
      // A placeholder without a stored value stays in the text as it is and is reported once,
      // however often it occurs.
      result.text.append(placeholder);
      if (std::find(result.unknown.begin(), result.unknown.end(), placeholder) ==
          result.unknown.end()) {
        result.unknown.push_back(placeholder);
      }
    }
    cursor = close + 1;
  }
  result.text.append(text.substr(std::min(cursor, text.size())));
  return result;
}

bool ProtectionService::model_available() const {
  std::lock_guard lock(mutex_);
  return names_ != nullptr;
}

double ProtectionService::model_size_mb() const {
  double mb = static_cast<double>(model_info_.size_bytes) / (1024.0 * 1024.0);
  // Rounds up to whole megabytes with a floor of 1: 5,000,000 bytes are about 4.77 and give 5, and
  // a size of 0 gives 1.
  return std::max(1.0, std::ceil(mb));
}

void ProtectionService::install_model(const std::string& data) {
  if (encoding::sha256_hex(data) != model_info_.expected_sha256) {
    throw std::runtime_error(
        "O arquivo do modelo de nomes não confere (soma SHA-256 diferente); nada foi instalado.");
  }
  // Parsing comes before writing, so if it throws, both the file on disk and the model in use stay
  // as they were.
  auto model = std::make_shared<protection::NameModel>(protection::NameModel::parse(data));
  files::write_atomic(data_dir_ / kModelFile, data);
  // The lock covers just the pointer swap, so hashing, parsing and writing the file do not hold up
  // other calls.
  std::lock_guard lock(mutex_);
  names_ = std::move(model);
}

}  // namespace zavo::worker
