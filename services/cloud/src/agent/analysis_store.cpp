/*
 * Keeps each user's conversations as database rows whose messages are one JSON array, with
 * is_current marking the open one. append creates or extends that row, archive clears the mark,
 * and the next append then starts a new row. Searching is done in memory: the stored messages are
 * parsed, folded and scanned, and excerpts are cut from the original text through a byte map.
 * Queries carry the user's id, so one account's id for a conversation finds nothing under another.
 */
#include "agent/analysis_store.hpp"

#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace zavo::cloud {

namespace {

constexpr int kHistoryLimit = 500;
constexpr std::size_t kExcerptsPerRow = 3;
// Counted in bytes, not characters; char_start then adjusts the cut.
constexpr std::size_t kExcerptRadius = 60;

// Unreadable text or JSON that is not an array counts as an empty conversation instead of raising
// an error.
json parse_messages(const std::string& text) {
  json m = json::parse(text, nullptr, false);
  return m.is_array() ? m : json::array();
}

// Moves `i` back to the start of a UTF-8 sequence.
std::size_t char_start(const std::string& s, std::size_t i) {
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// `count` covers each match found, while `excerpts` stops at kExcerptsPerRow.
struct Matches {
  std::size_t count = 0;
  std::vector<std::string> excerpts;
};

// The folded text with, for each of its bytes, where it came from in the
// original, so that excerpts are cut from what the user wrote.
struct Folded {
  std::string text;
  // Always as long as `text`: origin[k] is the start in the original of the character that
  // produced text[k].
  std::vector<std::size_t> origin;
};

Folded fold_with_origins(const std::string& s) {
  Folded f;
  f.text.reserve(s.size());
  f.origin.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Takes a whole UTF-8 character at a time, since folding may change its length. If a two-byte
    // "é" folds to "e", the next character sits at 1 in the folded text but has origin 2.
    std::size_t len = 1;
    while (i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
    for (char c : fold_for_search(std::string_view(s).substr(i, len))) {
      f.text.push_back(c);
      f.origin.push_back(i);
    }
    i += len;
  }
  return f;
}

// Counts the matches of `needle` (already folded) in the messages' contents.
Matches find_matches(const json& messages, const std::string& needle) {
  Matches m;
  for (const auto& msg : messages) {
    if (!msg.is_object() || !msg.contains("content") || !msg["content"].is_string()) continue;
    const std::string content = msg["content"].get<std::string>();
    const Folded folded = fold_with_origins(content);
    // Matches do not overlap: "aa" is found once in "aaa". `needle` must not be empty, or the
    // search would never advance; history calls this only with a non-empty one.
    for (std::size_t pos = folded.text.find(needle); pos != std::string::npos;
         pos = folded.text.find(needle, pos + needle.size())) {
      ++m.count;
      if (m.excerpts.size() >= kExcerptsPerRow) continue;
      const std::size_t at = folded.origin[pos];
      // The match ends where the next folded character began in the original, or at the end of the
      // content when nothing follows.
      const std::size_t end = pos + needle.size() < folded.origin.size()
                                  ? folded.origin[pos + needle.size()]
                                  : content.size();
      // A match on bytes 200 to 206 gives an excerpt from 140 to 266. Both ends move back to a
      // character start, so neither splits one; the size test avoids wrapping below zero near the
      // beginning.
      std::size_t from = char_start(content, at > kExcerptRadius ? at - kExcerptRadius : 0);
      std::size_t to = char_start(content, std::min(content.size(), end + kExcerptRadius));
      std::string excerpt = content.substr(from, to - from);
      for (char& c : excerpt) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      }
      m.excerpts.push_back((from > 0 ? "…" : "") + trim(excerpt) +
                           (to < content.size() ? "…" : ""));
    }
  }
  return m;
}

}  // namespace

std::string title_of(const std::string& text, std::size_t max_chars) {
  std::string t = trim(text);
  for (char& c : t) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  if (utf8_length(t) <= max_chars) return t;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < t.size() && chars < max_chars) {
    // Steps over one whole character, lead byte and continuations, so the cut never falls inside
    // one. A 75-character text with a limit of 60 keeps at most 60, plus the ellipsis.
    ++i;
    while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return trim(t.substr(0, i)) + "…";
}

json AnalysisStore::current_messages(const std::string& user) {
  auto row =
      db_.query_one("SELECT mensagens FROM analyses WHERE user_id = ? AND is_current = 1", {user});
  return row ? parse_messages(row->text(0)) : json::array();
}

void AnalysisStore::append(const std::string& user, const json& question, const json& answer,
                           std::int64_t creditos) {
  // The message array is read, extended in memory and written back whole, so both steps belong in
  // one transaction.
  db_.transaction([&] {
    auto row = db_.query_one(
        "SELECT id, mensagens FROM analyses WHERE user_id = ? AND is_current = 1", {user});
    const std::string now = now_iso();
    if (!row) {
      json messages = json::array({question, answer});
      // The title comes from the first question and later exchanges leave it alone. The `replace`
      // handler substitutes invalid UTF-8, where a plain dump would throw.
      db_.execute(
          "INSERT INTO analyses (id, user_id, titulo, inicio, updated_at, mensagens, creditos, "
          "is_current) VALUES (?, ?, ?, ?, ?, ?, ?, 1)",
          {crypto::random_id(), user, title_of(question.value("content", "")), now, now,
           messages.dump(-1, ' ', false, json::error_handler_t::replace), creditos});
      // Leaves only the lambda, so the transaction still completes with the new row.
      return;
    }
    json messages = parse_messages(row->text(1));
    messages.push_back(question);
    messages.push_back(answer);
    // Credits add up over the conversation: exchanges of 3 and 5 leave 8.
    db_.execute(
        "UPDATE analyses SET mensagens = ?, updated_at = ?, creditos = creditos + ? WHERE id = ? "
        "AND user_id = ?",
        {messages.dump(-1, ' ', false, json::error_handler_t::replace), now, creditos, row->text(0),
         user});
  });
}

void AnalysisStore::archive(const std::string& user) {
  // Does nothing when no conversation is open, so it can be repeated.
  db_.execute("UPDATE analyses SET is_current = 0 WHERE user_id = ? AND is_current = 1", {user});
}

json AnalysisStore::history(const std::string& user, const std::string& search) {
  // Folded the same way as the messages, or the two would not compare. A blank search trims to an
  // empty needle, which turns filtering off.
  const std::string needle = fold_for_search(trim(search));
  // The limit applies before the search, which therefore covers the 500 most recently updated
  // archived conversations. The id breaks ties between equal times, keeping the order stable.
  auto rows = db_.query(
      "SELECT id, titulo, inicio, mensagens, creditos FROM analyses WHERE user_id = ? AND "
      "is_current = 0 ORDER BY updated_at DESC, id LIMIT ?",
      {user, std::int64_t{kHistoryLimit}});
  json out = json::array();
  for (const auto& r : rows) {
    json messages = parse_messages(r.text(3));
    json row{{"id", r.text(0)},
             {"titulo", r.text(1)},
             {"inicio", r.text(2)},
             {"falas", messages.size()},
             {"creditos", r.integer(4)}};
    if (!needle.empty()) {
      Matches m = find_matches(messages, needle);
      // A match in the title alone keeps the row, then with 0 `ocorrencias` and no `trechos`, as
      // these come from the messages.
      if (fold_for_search(r.text(1)).find(needle) == std::string::npos && m.count == 0) continue;
      row["ocorrencias"] = m.count;
      row["trechos"] = m.excerpts;
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::optional<json> AnalysisStore::read(const std::string& user, const std::string& id) {
  auto row =
      db_.query_one("SELECT mensagens FROM analyses WHERE id = ? AND user_id = ?", {id, user});
  if (!row) return std::nullopt;
  return parse_messages(row->text(0));
}

bool AnalysisStore::remove(const std::string& user, const std::string& id) {
  // The is_current condition protects the open conversation: it must be archived before it can be
  // deleted. False means no row matched.
  return db_.execute("DELETE FROM analyses WHERE id = ? AND user_id = ? AND is_current = 0",
                     {id, user}) > 0;
}

std::vector<engine::Message> history_for_model(const json& messages) {
  std::vector<engine::Message> out;
  for (const auto& m : messages) {
    if (!m.is_object()) continue;
    const std::string role = m.value("role", "");
    // Other roles and entries without text content are skipped, so one odd entry does not lose the
    // rest; the order is kept.
    if (role != "user" && role != "assistant") continue;
    const auto content = m.find("content");
    if (content == m.end() || !content->is_string()) continue;
    std::string text = content->get<std::string>();
    out.push_back(role == "user" ? engine::Message::user(std::move(text))
                                 : engine::Message::assistant(std::move(text)));
  }
  return out;
}

}  // namespace zavo::cloud
