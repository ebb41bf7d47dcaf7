#include "context_window.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "zavo/text_encoding.hpp"

namespace zavo::engine::detail {

namespace {

constexpr long long kBytesPerToken = 3;
// What the wire wraps each message and each tool in ({"role":…,"content":…,
// "tool_call_id":…}, {"type":"function","function":{"name":…,…}}, some 60
// bytes): uncounted, every turn and every tool added would take its share of
// the window unseen.
constexpr long long kTokensPerMessage = 20;
constexpr long long kTokensPerTool = 24;
constexpr long long kTokensPerCall = 16;  // {"id":…,"type":"function","function":{…}}
constexpr long long kTokensPerImage = 1600;
// Above this share of the budget the conversation makes room, down to the
// lower share, so that room is made now and then rather than every turn.
constexpr double kCompactAbove = 0.75;
constexpr double kCompactDownTo = 0.5;
constexpr double kHarderDownTo = 0.35;
// Older turns are summarised once they take this share of the budget.
constexpr double kFoldWorth = 0.15;
// A single result may take at most this share of the budget.
constexpr double kLargestResult = 0.5;
// Results shorter than this are kept as they are: a record would not save much.
constexpr std::size_t kRecordWorthBytes = 400;
constexpr std::size_t kRecordPreviewBytes = 160;

std::string cut_whole(const std::string& s, std::size_t max_bytes) {
  return s.substr(0, text::char_boundary(s, max_bytes));
}

std::string one_line(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return s;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const ToolCall* call_of(const std::vector<Message>& msgs, std::size_t tool_index) {
  const std::string& id = msgs[tool_index].tool_call_id;
  for (std::size_t i = tool_index; i-- > 0;) {
    if (msgs[i].role != "assistant") continue;
    for (const auto& c : msgs[i].tool_calls) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
  return nullptr;
}

bool is_record(const Message& m) { return m.text.rfind("[Resultado já usado", 0) == 0; }
bool is_memory(const Message& m) { return m.role == "user" && m.text.rfind(kMemoryHeader, 0) == 0; }

// What stays of a result the model already used: what it was, where, and
// how to have it again.
std::string record_of(const Message& result, const ToolCall* call) {
  std::string args = call != nullptr ? call->arguments.dump() : "{}";
  if (args.size() > 300) args = cut_whole(args, 300) + "…";
  std::string preview = one_line(cut_whole(result.text, kRecordPreviewBytes));
  return "[Resultado já usado, resumido para poupar contexto: " + result.tool_name + " " + args +
         " devolveu " + std::to_string(result.text.size()) + " caracteres, começando por «" +
         preview + "». Para ver o conteúdo de novo, chame " + result.tool_name +
         " com os mesmos argumentos.]";
}

std::string cut_note(std::size_t kept, std::size_t total) {
  return "\n[... resultado cortado em " + std::to_string(kept) + " de " + std::to_string(total) +
         " caracteres para caber no contexto do modelo; peça partes menores (offset, linhas) "
         "para ver o resto]";
}

// The older part of the conversation as text for the summary, each piece
// short: results are mostly records by now.
std::string transcript_of(const std::vector<Message>& msgs, std::size_t from, std::size_t to,
                          const std::string& memory, std::size_t max_bytes) {
  std::string out;
  if (!memory.empty()) out += "MEMÓRIA ANTERIOR:\n" + memory + "\n\n";
  for (std::size_t i = from; i < to; ++i) {
    const Message& m = msgs[i];
    if (m.role == "tool") {
      out += "RESULTADO DE " + m.tool_name + ": " + cut_whole(m.text, 1500) + "\n\n";
    } else if (m.role == "assistant") {
      out += "AGENTE: " + cut_whole(m.text, 3000) + "\n";
      for (const auto& c : m.tool_calls) {
        out += "  [" + c.name + "] " + cut_whole(c.arguments.dump(), 600) + "\n";
      }
      out += "\n";
    } else if (m.role == "user") {
      out += "USUÁRIO: " + cut_whole(m.text, 3000) + "\n\n";
    }
  }
  if (out.size() > max_bytes) {
    // The start (earlier memory, first steps) and the end matter most.
    const std::size_t half = max_bytes / 2;
    const std::size_t tail_from = out.size() - half;
    std::size_t tail_start = tail_from;
    while (tail_start < out.size() && (static_cast<unsigned char>(out[tail_start]) & 0xC0) == 0x80)
      ++tail_start;
    out = cut_whole(out, half) + "\n[...]\n" + out.substr(tail_start);
  }
  return out;
}

// The bytes JSON adds to a text on the wire: a line break, a tab, a quote or
// a backslash goes as two bytes, another control character as six.
std::size_t escaping_of(const std::string& s) {
  std::size_t extra = 0;
  for (unsigned char c : s) {
    if (c == '\n' || c == '\r' || c == '\t' || c == '"' || c == '\\') {
      extra += 1;
    } else if (c < 0x20) {
      extra += 5;
    }
  }
  return extra;
}

}  // namespace

long long estimate_tokens(const Message& m) {
  std::size_t bytes =
      m.text.size() + escaping_of(m.text) + m.tool_call_id.size() + m.tool_name.size();
  for (const auto& c : m.tool_calls) {
    // the arguments travel as a JSON text inside the JSON body
    const std::string args = c.arguments.dump();
    bytes += c.id.size() + c.name.size() + args.size() + escaping_of(args);
  }
  for (const auto& b : m.kept_blocks) bytes += b.block.dump().size();
  return static_cast<long long>(bytes) / kBytesPerToken + kTokensPerMessage +
         kTokensPerCall * static_cast<long long>(m.tool_calls.size()) +
         kTokensPerImage * static_cast<long long>(m.images_b64.size());
}

long long estimate_tokens(const std::vector<Message>& msgs) {
  long long n = 0;
  for (const auto& m : msgs) n += estimate_tokens(m);
  return n;
}

long long estimate_tokens(const ChatRequest& request) {
  long long n = estimate_tokens(request.messages);
  for (const auto& t : request.tools) {
    n += static_cast<long long>(t.name.size() + t.description.size() + escaping_of(t.description) +
                                t.parameters.dump().size()) /
             kBytesPerToken +
         kTokensPerTool;
  }
  return n;
}

int suggested_context_window(const std::string& wire_format, const std::string& model) {
  const std::string m = lower_ascii(model);
  struct Known {
    std::string_view prefix;
    int tokens;
  };
  // Sizes the makers publish for their model families, rounded down.
  static constexpr std::array<Known, 14> kKnown{{
      {"claude", 200000},
      {"gpt-4.1", 1000000},
      {"gpt-4o", 128000},
      {"gpt-5", 400000},
      {"o3", 200000},
      {"o4", 200000},
      {"gemini", 1000000},
      {"deepseek", 128000},
      {"glm-4.5", 128000},
      {"glm-4.6", 200000},
      {"qwen", 128000},
      {"llama3", 8192},
      {"mistral", 32000},
      {"gpt-3.5", 16000},
  }};
  for (const auto& k : kKnown) {
    if (m.rfind(k.prefix, 0) == 0) return k.tokens;
  }
  return wire_format == "ollama" ? 8192 : 128000;
}

bool is_context_overflow(const ProviderError& e) {
  if (e.kind() == "cancelled" || e.kind() == "connection" || e.kind() == "auth_or_credit") {
    return false;
  }
  if (e.http_status() == 413) return true;
  const std::string text = lower_ascii(e.what());
  static constexpr std::array<std::string_view, 7> kSigns{
      "context_length_exceeded", "prompt is too long", "maximum context length", "context length",
      "context window",          "too many tokens",    "request_too_large"};
  return std::any_of(kSigns.begin(), kSigns.end(),
                     [&](std::string_view s) { return text.find(s) != std::string::npos; });
}

long long ContextKeeper::request_budget(int max_tokens) const {
  return std::max<long long>(window_ - answer_room(max_tokens), window_ / 2);
}

int ContextKeeper::answer_room(int max_tokens) const {
  return static_cast<int>(std::min<long long>(max_tokens, std::max<long long>(window_ / 4, 256)));
}

long long ContextKeeper::tokens_of(const ChatRequest& request) const {
  return static_cast<long long>(static_cast<double>(estimate_tokens(request)) * scale_);
}

void ContextKeeper::calibrate(long long estimated, long long real) {
  if (estimated <= 0 || real <= 0) return;
  const double seen = static_cast<double>(real) / static_cast<double>(estimated);
  scale_ = std::min(3.0, std::max(scale_, seen));
}

Fitting ContextKeeper::fit(std::vector<Message>& messages, const std::vector<ToolSpec>& tools,
                           int max_tokens, const Summariser& summarise, bool harder) {
  if (harder) scale_ = std::min(3.0, scale_ * 1.25);
  const auto scaled = [&](long long t) {
    return static_cast<long long>(static_cast<double>(t) * scale_);
  };
  ChatRequest bare;
  bare.tools = tools;
  const long long fixed = scaled(estimate_tokens(bare));
  long long size = fixed + scaled(estimate_tokens(messages));
  const auto replace_text = [&](Message& m, std::string text) {
    size -= scaled(estimate_tokens(m));
    m.text = std::move(text);
    size += scaled(estimate_tokens(m));
  };

  Fitting f;
  f.tokens_before = size;
  const long long budget = request_budget(max_tokens);
  if (!harder && size <= static_cast<long long>(static_cast<double>(budget) * kCompactAbove)) {
    f.tokens_after = size;
    return f;
  }
  const auto target = static_cast<long long>(static_cast<double>(budget) *
                                             (harder ? kHarderDownTo : kCompactDownTo));
  const auto largest = static_cast<std::size_t>(static_cast<double>(budget) * kLargestResult /
                                                scale_ * kBytesPerToken);

  // A result too big for the window on its own keeps its beginning.
  for (auto& m : messages) {
    if (m.role != "tool" || m.text.size() <= largest) continue;
    const std::size_t total = m.text.size();
    const std::string kept = cut_whole(m.text, largest);
    replace_text(m, kept + cut_note(kept.size(), total));
    ++f.results_cut;
  }

  // Results the model answered after become short records, oldest first.
  std::size_t last_assistant = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].role == "assistant") last_assistant = i;
  }
  for (std::size_t i = 0; i < last_assistant && size > target; ++i) {
    Message& m = messages[i];
    if (m.role != "tool" || is_record(m) || m.text.size() < kRecordWorthBytes) continue;
    replace_text(m, record_of(m, call_of(messages, i)));
    ++f.results_recorded;
  }

  // Older turns are folded into the working memory at the head; the task's
  // request, the user's messages and the last turns stay as they are.
  if (size > target && summarise) {
    std::size_t head = 0;
    while (head < messages.size() && messages[head].role == "system") ++head;
    std::string memory;
    const bool had_memory = head < messages.size() && is_memory(messages[head]);
    if (had_memory) memory = messages[head].text.substr(std::string_view(kMemoryHeader).size());
    const std::size_t first = head + (had_memory ? 1 : 0);
    const int keep_turns = harder ? 1 : 2;
    std::size_t keep_from = messages.size();
    int seen = 0;
    for (std::size_t i = messages.size(); i-- > first;) {
      if (messages[i].role != "assistant") continue;
      keep_from = i;
      if (++seen == keep_turns) break;
    }
    if (seen < keep_turns) keep_from = first;  // too few turns to fold any
    std::vector<std::size_t> folded;
    long long foldable = 0;
    for (std::size_t i = first; i < keep_from; ++i) {
      if (messages[i].role == "user") continue;
      folded.push_back(i);
      foldable += scaled(estimate_tokens(messages[i]));
    }
    // A summary costs a model call: worth it once the old turns weigh, or
    // when nothing else makes the request fit.
    const bool worth = harder || size > budget ||
                       foldable > static_cast<long long>(static_cast<double>(budget) * kFoldWorth);
    if (!folded.empty() && worth) {
      const auto room = static_cast<std::size_t>(static_cast<double>(budget) * 0.6 / scale_) *
                        static_cast<std::size_t>(kBytesPerToken);
      const std::string transcript = transcript_of(messages, first, keep_from, memory, room);
      std::string summary = summarise(transcript);
      if (summary.empty()) summary = "(sem resumo)";
      const auto summary_cap =
          static_cast<std::size_t>(static_cast<double>(budget) * 0.15 * kBytesPerToken);
      if (summary.size() > summary_cap) summary = cut_whole(summary, summary_cap) + " [...]";
      std::vector<Message> kept(messages.begin(), messages.begin() + static_cast<long>(head));
      kept.push_back(Message::user(std::string(kMemoryHeader) + "\n" + summary));
      for (std::size_t i = first; i < messages.size(); ++i) {
        if (i >= keep_from || messages[i].role == "user") kept.push_back(std::move(messages[i]));
      }
      messages = std::move(kept);
      f.turns_summarised = static_cast<int>(folded.size());
      size = fixed + scaled(estimate_tokens(messages));
    }
  }

  // Never over the window: the largest texts give way, halving, bounded.
  for (int round = 0; round < 40 && size > budget; ++round) {
    Message* big = nullptr;
    for (auto& m : messages) {
      if (m.role == "system") continue;
      if (big == nullptr || m.text.size() > big->text.size()) big = &m;
    }
    if (big == nullptr || big->text.size() < 64) break;
    const std::size_t total = big->text.size();
    const std::string kept = cut_whole(big->text, total / 2);
    replace_text(*big, kept + cut_note(kept.size(), total));
    ++f.results_cut;
  }
  f.tokens_after = size;
  return f;
}

}  // namespace zavo::engine::detail
