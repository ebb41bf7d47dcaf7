// Long-task figures, printed (not timed tests), through the real cloud
// service in this process with scripted models on loopback:
//  1. twelve files of ~6 000 tokens on a 16 000-token window: tokens sent in
//     all against tokens of the documents, and the largest request;
//  2. a 40-turn task on an Anthropic-shaped stand-in that caches prefixes at
//     the request's breakpoints as the Messages API documents: the share of
//     input tokens read from cache after turn 2;
//  3. a 30 MB text file: the time of one page at positions through the file
//     (the host's ranged read), and the peak memory of a whole task reading
//     it page by page, above the idle service.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

#include "agent/engine_cloud.hpp"
#include "files/local_file_access.hpp"
#include "reading_model.hpp"

namespace {

using zavo::cloud::RunLimits;
using zavo::cloud::test_agent::EngineCloud;
using zavo::engine::json;
using zavo::engine::testing::call;
using zavo::engine::testing::ReadingModel;
using zavo::engine::testing::ScriptedModelServer;
using zavo::engine::testing::ScriptStep;
using Clock = std::chrono::steady_clock;

// A rough rule of four bytes a token, rounded down: a 24 000-byte document counts as 6000. No
// tokenizer is involved, so the figures compare with each other and not with a provider's bill.
long long tokens_of_bytes(std::size_t bytes) { return static_cast<long long>(bytes) / 4; }

// VmHWM is the highest resident size so far, given in kB. substr(6) cuts the label, stoll skips
// the blanks and stops at the unit, and the result is in bytes. Without such a line the answer is
// 0.
long long peak_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

// Starts the peak over from the current size (Linux: clear_refs 5).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The size right now, where peak_memory gives the highest. big_file uses it as the idle level that
// the peak is set against.
long long resident_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

void twelve_files() {
  std::vector<std::string> names;
  for (int i = 1; i <= 12; ++i) names.push_back("contrato_" + std::to_string(100 + i) + ".txt");
  ScriptedModelServer model;
  model.respond_with(ReadingModel(names));
  auto profile = model.profile();
  // Set before the service is built with this profile, since the small window is what this figure
  // is about: the documents together are several times larger than it.
  profile.context_window_tokens = 16000;
  EngineCloud e(model, RunLimits{120, 600}, profile);
  std::size_t doc_bytes = 0;
  for (int i = 1; i <= 12; ++i) {
    char fact[32];
    // Each document carries its own numbered fact, from FATO-01-multa to FATO-12-multa, so the
    // facts in the final summary tell which documents' content lasted to the end.
    std::snprintf(fact, sizeof fact, "FATO-%02d-multa", i);
    const std::string doc = ReadingModel::document(fact, 24000);
    // The real size is summed, not the 24 000 asked for, so the ratio rests on what was written.
    doc_bytes += doc.size();
    zavo::cloud::test::write_file(e.folder.path / names[i - 1], doc);
  }
  const std::string id = e.start("Leia os doze contratos e liste as observações decisivas.");
  const std::string status = e.wait(id, "done", std::chrono::seconds(120));
  std::size_t sent = 0;
  std::size_t largest = 0;
  const auto requests = model.requests();
  for (const auto& r : requests) {
    // The whole request body as JSON, with instructions, tools and repeated history, so text sent
    // again on a later turn counts again. This is what lifts the ratio printed below.
    const std::size_t n = r.dump().size();
    sent += n;
    largest = std::max(largest, n);
  }
  // The last part of the last message is taken to be the task_complete call, whose summary lists
  // the facts.
  const json done = e.chat(id).back()["parts"].back();
  const auto facts = ReadingModel::facts_in(done["params"].value("summary", ""));
  std::printf("1. twelve files on a 16 000-token window (tokens = bytes / 4): task %s\n",
              status.c_str());
  std::printf("   requests %zu, tokens sent %lld, tokens of the documents %lld: %.2fx\n",
              requests.size(), tokens_of_bytes(sent), tokens_of_bytes(doc_bytes),
              static_cast<double>(sent) / static_cast<double>(doc_bytes));
  std::printf(
      "   largest request %lld tokens (bytes / 3: %lld); facts named at the end: %zu of 12\n",
      tokens_of_bytes(largest), static_cast<long long>(largest) / 3, facts.size());
}

// The Messages API's cache, as documented: a breakpoint stores the prefix up
// to its block; a request reads the longest stored prefix that ends at one of
// its own breakpoints or up to 20 blocks before one.
class AnthropicCache {
 public:
  // Splits the request into blocks, finds the longest prefix already stored, then stores this
  // request's own marked prefixes and writes the resulting usage into the scripted step.
  ScriptStep answer(const json& request, ScriptStep step) {
    std::vector<std::string> blocks;
    std::vector<bool> marked;
    // The block is taken by value so the marker can be removed before the text is kept. A
    // breakpoint that moves to a later block on the next turn then leaves the earlier blocks' keys
    // unchanged.
    auto add = [&](json b) {
      marked.push_back(b.is_object() && b.contains("cache_control"));
      if (b.is_object()) b.erase("cache_control");
      blocks.push_back(b.dump());
    };
    // Tools, then system, then messages: each key covers everything before it, so a change in the
    // tools alters the keys of all later blocks.
    for (const auto& t : request.value("tools", json::array())) add(t);
    for (const auto& s : request.value("system", json::array())) add(s);
    for (const auto& m : request["messages"]) {
      if (m["content"].is_string()) {
        add(m["content"]);
      } else {
        for (const auto& b : m["content"]) add(b);
      }
    }
    // prefix[i + 1] is the size of blocks 0 to i, and keys[i] is the hash of the same stretch.
    // Blocks of 100, 40 and 60 bytes give 0, 100, 140, 200.
    std::vector<std::size_t> prefix(blocks.size() + 1, 0);
    std::vector<std::string> keys(blocks.size());
    std::string key;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      key += blocks[i];
      keys[i] = std::to_string(std::hash<std::string>{}(key));
      prefix[i + 1] = prefix[i] + blocks[i].size();
    }
    // The lookup comes before the storing below, or each request would find its own prefixes and
    // appear fully cached.
    std::size_t read = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (!marked[i]) continue;
      // Walks back from the breakpoint, so the first hit is the longest one for it. With a
      // breakpoint at block 10 and block 8 stored, back is 2 and prefix[9] is read. back <= i
      // keeps the unsigned index from wrapping below zero.
      for (std::size_t back = 0; back <= 20 && back <= i; ++back) {
        if (stored_.count(keys[i - back]) > 0) {
          read = std::max(read, prefix[i - back + 1]);
          break;
        }
      }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (marked[i]) stored_.insert(keys[i]);
    }
    const long long total = tokens_of_bytes(prefix.back());
    const long long cached = tokens_of_bytes(read);
    // Cached and uncached input always add up to the total. The 40 is the same on every turn and
    // plays no part in the cache share.
    step.usage = {total, 40, cached, total - cached};
    turns_.push_back({total, cached});
    return step;
  }
  std::vector<std::pair<long long, long long>> turns_;

 private:
  // Entries are never removed, so a prefix stays readable for the whole task and the share shows
  // the effect of the request's shape alone, without expiry.
  std::set<std::string> stored_;
};

void cached_turns() {
  ScriptedModelServer model;
  // Shared pointers, because the handler keeps its own copy of the captures while this function
  // still reads the recorded turns after the task.
  auto cache = std::make_shared<AnthropicCache>();
  auto turn = std::make_shared<int>(0);
  model.respond_with([cache, turn](const json& request) {
    ++*turn;
    // Turns 1 to 39 each read one file, f1.txt to f39.txt, and turn 40 ends the task. The loop
    // that writes the files below must cover the same numbers.
    ScriptStep step = *turn < 40
                          ? call("file_read", {{"path", "f" + std::to_string(*turn) + ".txt"}},
                                 "Leio a parte " + std::to_string(*turn) + ".")
                          : call("task_complete", {{"summary", "ok"}, {"criticidade", "baixa"}});
    // Each turn's call gets its own id, so a result can be matched to its call.
    step.tool_calls.back().id = "t" + std::to_string(*turn);
    return cache->answer(request, step);
  });
  EngineCloud e(model, RunLimits{60, 600}, model.profile("anthropic"));
  for (int i = 1; i < 40; ++i) {
    zavo::cloud::test::write_file(e.folder.path / ("f" + std::to_string(i) + ".txt"),
                                  ReadingModel::document("FATO-01-x", 2000));
  }
  const std::string id = e.start("Leia as 39 partes.");
  const std::string status = e.wait(id, "done", std::chrono::seconds(60));
  long long input = 0;
  long long cached = 0;
  // Index 2 is the third request: the first two, which mostly fill the cache, are left out.
  for (std::size_t i = 2; i < cache->turns_.size(); ++i) {
    input += cache->turns_[i].first;
    cached += cache->turns_[i].second;
  }
  json task = e.cloud.call("GET", "/api/tasks/" + id, std::nullopt, e.token).j;
  // The service's own figures, printed beside the model's count as a cross-check. No turns are
  // left out here, so the two shares need not agree.
  const json perf = task.value("performance", json::object());
  const long long hit = perf.value("cache_hit_tokens", 0LL);
  const long long miss = perf.value("cache_miss_tokens", 0LL);
  std::printf("2. 40 turns on an Anthropic-shaped cache: task %s, %zu requests\n", status.c_str(),
              cache->turns_.size());
  std::printf("   after turn 2: %lld of %lld input tokens read from cache (%.1f %%)\n", cached,
              input,
              100.0 * static_cast<double>(cached) / static_cast<double>(std::max(1LL, input)));
  std::printf("   task performance: cache_hit_tokens %lld, cache_miss_tokens %lld (%.1f %% hits)\n",
              hit, miss,
              100.0 * static_cast<double>(hit) / static_cast<double>(std::max(1LL, hit + miss)));
}

void write_big(const std::filesystem::path& file, int mib) {
  std::ofstream out(file, std::ios::binary);
  const std::string row = "registro;cliente;valor com ação e reajuste;" + std::string(40, 'z');
  // The 8 allows for a six-digit number, the separator and the line end. The row has 85 bytes in
  // UTF-8, so 31 MiB gives 32 505 856 / 93 = 349 525 lines. Lower numbers have fewer digits, so
  // the file ends slightly under the size asked for.
  const long long lines =
      (static_cast<long long>(mib) << 20) / static_cast<long long>(row.size() + 8);
  for (long long i = 1; i <= lines; ++i) out << i << ';' << row << '\n';
  // Stands only at the very end, so a reader comes to it only after going through the whole file.
  out << "FATO-99-fim\n";
}

// Two measurements on the same file: single ranged reads made directly on the file access, then a
// whole task that reads it through the service.
void big_file() {
  zavo::cloud::test::TempDir dir;
  const auto file = dir.path / "grande.txt";
  write_big(file, 31);
  const auto size = std::filesystem::file_size(file);
  zavo::cloud::LocalFileAccess access({dir.path}, {});
  zavo::cloud::ProtectionFindings found;
  std::printf(
      "3. a %.1f MB file: one 100 000-byte page at each position (the host's ranged read)\n",
      static_cast<double>(size) / 1e6);
  for (int tenth = 0; tenth <= 10; ++tenth) {
    // Multiplied before dividing, so the position stays exact to the byte. The last step gives the
    // file's size itself, a read that starts at the very end.
    const std::uint64_t at = size * static_cast<std::uint64_t>(tenth) / 10;
    constexpr int kRounds = 50;
    const auto t0 = Clock::now();
    std::size_t got = 0;
    // The mean of 50 reads of the same place, so after the first one the system's file cache is
    // likely to serve them: the figure is mostly the cost of the code, not of the disk.
    for (int i = 0; i < kRounds; ++i) {
      got += access.read_slice_noting(file.string(), at, 100000, found)->text.size();
    }
    const double us =
        std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kRounds;
    std::printf("   at %3d %%: %7.1f us per page (%zu bytes)\n", tenth * 10, us, got / kRounds);
  }

  ScriptedModelServer model;
  // The scripted model lives in this process, so any requests it held on to would count in the
  // peak below.
  model.keep_requests(1);
  model.respond_with(ReadingModel({"grande.txt"}));
  EngineCloud e(model, RunLimits{1000, 600});
  std::filesystem::copy_file(file, e.folder.path / "grande.txt");
  // Read once the service is up and the file copied, then the peak is reset at once. Without that
  // order the earlier ranged reads or the set-up would show up as the task's memory.
  const long long idle = resident_memory();
  reset_peak();
  const auto t0 = Clock::now();
  const std::string id = e.start("Leia grande.txt inteiro.");
  const std::string status = e.wait(id, "done", std::chrono::seconds(300));
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // Read right after the wait, before the printing and clean-up.
  const long long peak = peak_memory();
  std::printf("   whole task page by page: %s, %zu model calls, %.1f s\n", status.c_str(),
              model.received(), seconds);
  std::printf(
      "   peak memory above idle (service and scripted model in this process): %.1f MB "
      "(idle %.1f MB)\n",
      static_cast<double>(peak - idle) / 1e6, static_cast<double>(idle) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the three figures run; "1", "2" or "3" picks one by the number it is
  // printed under. Another value runs none and still exits with 0.
  const std::string only = argc > 1 ? argv[1] : "";
  // The big file first, so no earlier figure sets the peak.
  if (only.empty() || only == "3") big_file();
  if (only.empty() || only == "1") twelve_files();
  if (only.empty() || only == "2") cached_turns();
  return 0;
}
