#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "db/database.hpp"

namespace zavo::cloud {

bool is_postgres_url(std::string_view url) {
  return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

std::string redact_database_url(std::string_view url) {
  // scheme://user:password@host... — only the password goes.
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  auto at = url.find('@', scheme + 3);
  auto slash = url.find('/', scheme + 3);
  if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at)) {
    return std::string(url);
  }
  auto colon = url.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  std::string out(url.substr(0, colon + 1));
  out += "***";
  out += url.substr(at);
  return out;
}

std::string to_numbered_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  std::size_t i = 0;
  auto copy_until = [&](std::string_view end) {
    auto stop = sql.find(end, i);
    stop = stop == std::string_view::npos ? sql.size() : stop + end.size();
    out.append(sql.substr(i, stop - i));
    i = stop;
  };
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      // A doubled quote inside is two literals back to back; both are copied.
      out += c;
      ++i;
      copy_until(std::string_view(&c, 1));
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      copy_until("\n");
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      copy_until("*/");
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++n);
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

namespace {

class PostgresError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Type ids from PostgreSQL's catalogue (pg_type.oid), stable across versions.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;

std::string trimmed_error(const char* msg) {
  std::string s = msg != nullptr ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

Conn connect(const std::string& url) {
  Conn c(PQconnectdb(url.c_str()));
  if (!c || PQstatus(c.get()) != CONNECTION_OK) {
    std::string why = c ? trimmed_error(PQerrorMessage(c.get())) : "sem memória";
    throw PostgresError("não foi possível conectar ao banco de dados " + redact_database_url(url) +
                        ": " + why);
  }
  PQsetClientEncoding(c.get(), "UTF8");
  // Server notices ("already exists, skipping") are not errors; keep them out of the log.
  PQsetNoticeProcessor(
      c.get(), [](void*, const char*) {}, nullptr);
  return c;
}

std::int64_t to_int(const char* p, std::size_t n) {
  std::int64_t v = 0;
  std::from_chars(p, p + n, v);
  return v;
}

Value column(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col) != 0) return nullptr;
  const char* p = PQgetvalue(r, row, col);
  auto n = static_cast<std::size_t>(PQgetlength(r, row, col));
  switch (PQftype(r, col)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return to_int(p, n);
    case kBool:
      return static_cast<std::int64_t>(n > 0 && p[0] == 't' ? 1 : 0);
    case kFloat4:
    case kFloat8:
      return std::stod(std::string(p, n));
    case kNumeric: {
      // SUM over BIGINT gives NUMERIC; whole numbers stay integers.
      std::string_view s(p, n);
      if (s.find_first_of(".eE") == std::string_view::npos) return to_int(p, n);
      return std::stod(std::string(s));
    }
    case kBytea: {
      std::size_t len = 0;
      unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &len);
      if (raw == nullptr) throw PostgresError("bytea ilegível");
      Blob b{std::string(reinterpret_cast<const char*>(raw), len)};
      PQfreemem(raw);
      return b;
    }
    default:
      return std::string(p, n);
  }
}

// The parameters in libpq's arrays. Text and NULL go as "unknown" so the
// server takes the column's type, numbers as int8/float8 text, bytes as
// binary bytea.
struct BoundParams {
  explicit BoundParams(const std::vector<Value>& params) {
    std::size_t n = params.size();
    storage.resize(n);
    types.resize(n, 0);
    values.resize(n, nullptr);
    lengths.resize(n, 0);
    formats.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const Value& v = params[i];
      if (const auto* x = std::get_if<std::int64_t>(&v)) {
        storage[i] = std::to_string(*x);
        types[i] = kInt8;
      } else if (const auto* d = std::get_if<double>(&v)) {
        std::array<char, 32> buf{};
        std::snprintf(buf.data(), buf.size(), "%.17g", *d);
        storage[i] = buf.data();
        types[i] = kFloat8;
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        // Text goes in libpq's text format, which ends a value at its first
        // NUL whatever its length: refused rather than stored cut.
        check_storable(v);
        storage[i] = *s;
      } else if (const auto* b = std::get_if<Blob>(&v)) {
        storage[i] = b->bytes;
        types[i] = kBytea;
        formats[i] = 1;
      } else {
        continue;  // NULL: no value pointer
      }
      values[i] = storage[i].data();
      lengths[i] = static_cast<int>(storage[i].size());
    }
  }
  std::vector<std::string> storage;
  std::vector<Oid> types;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string url, std::size_t pool_size)
      : url_(std::move(url)), pool_size_(pool_size == 0 ? 1 : pool_size) {
    // Fail at start, not at the first request, when the server is unreachable.
    idle_.push_back(connect(url_));
    open_ = 1;
  }

  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;
  ~PostgresDatabase() override = default;

  [[nodiscard]] Engine engine() const override { return Engine::postgresql; }

  std::optional<PoolUse> pool_use() override {
    std::lock_guard lock(mutex_);
    return PoolUse{pool_size_, open_, open_ - idle_.size(), waiting_};
  }

  std::vector<Row> query(std::string_view sql, const std::vector<Value>& params) override {
    Lease lease(*this);
    Result r = run(lease.conn(), sql, params);
    int rows = PQntuples(r.get());
    int cols = PQnfields(r.get());
    std::vector<Row> out;
    out.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
      std::vector<Value> values;
      values.reserve(static_cast<std::size_t>(cols));
      for (int j = 0; j < cols; ++j) values.push_back(column(r.get(), i, j));
      out.emplace_back(std::move(values));
    }
    return out;
  }

  std::int64_t execute(std::string_view sql, const std::vector<Value>& params) override {
    Lease lease(*this);
    Result r = run(lease.conn(), sql, params);
    const char* n = PQcmdTuples(r.get());
    return n != nullptr && *n != '\0' ? to_int(n, std::char_traits<char>::length(n)) : 0;
  }

  void transaction(const std::function<void()>& body) override {
    if (Held* held = held_by_this_thread()) {
      ++held->depth;
      try {
        body();
      } catch (...) {
        --held->depth;
        throw;
      }
      --held->depth;
      return;
    }
    Lease lease(*this);
    PGconn* c = lease.conn();
    // One transaction at a time per schema, across every instance: the same
    // guarantee as SQLite's BEGIN IMMEDIATE, which the read-then-write
    // transactions of the ledger and the accounts were written against.
    simple(c, "BEGIN; SELECT pg_advisory_xact_lock(hashtext('zavo-cloud:' || current_schema()))");
    hold(c);
    try {
      body();
      release_hold();
      simple(c, "COMMIT");
    } catch (...) {
      release_hold();
      Result r(PQexec(c, "ROLLBACK"));
      throw;
    }
  }

 private:
  struct Held {
    PGconn* conn = nullptr;
    int depth = 1;
  };

  // A connection for one call: this thread's transaction connection when it
  // is inside one, else one from the pool, given back at the end.
  class Lease {
   public:
    explicit Lease(PostgresDatabase& db) : db_(db) {
      if (Held* h = db.held_by_this_thread()) {
        conn_ = h->conn;
      } else {
        owned_ = db.take();
        conn_ = owned_.get();
      }
    }
    ~Lease() {
      if (owned_) db_.give_back(std::move(owned_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    [[nodiscard]] PGconn* conn() const { return conn_; }

   private:
    PostgresDatabase& db_;
    Conn owned_;
    PGconn* conn_ = nullptr;
  };

  Conn take() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    available_.wait(lock, [&] { return !idle_.empty() || open_ < pool_size_; });
    --waiting_;
    if (!idle_.empty()) {
      Conn c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    ++open_;
    lock.unlock();
    try {
      return connect(url_);
    } catch (...) {
      std::lock_guard again(mutex_);
      --open_;
      available_.notify_one();
      throw;
    }
  }

  void give_back(Conn c) {
    std::lock_guard lock(mutex_);
    // A broken connection (server restarted) is dropped; the next call opens a new one.
    if (PQstatus(c.get()) == CONNECTION_OK && PQtransactionStatus(c.get()) == PQTRANS_IDLE) {
      idle_.push_back(std::move(c));
    } else {
      --open_;
    }
    available_.notify_one();
  }

  Held* held_by_this_thread() {
    std::lock_guard lock(mutex_);
    auto it = held_.find(std::this_thread::get_id());
    return it == held_.end() ? nullptr : &it->second;
  }

  void hold(PGconn* c) {
    std::lock_guard lock(mutex_);
    held_[std::this_thread::get_id()] = Held{c, 1};
  }

  void release_hold() {
    std::lock_guard lock(mutex_);
    held_.erase(std::this_thread::get_id());
  }

  static void simple(PGconn* c, const char* sql) {
    Result r(PQexec(c, sql));
    auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      throw PostgresError(trimmed_error(PQresultErrorMessage(r.get())));
    }
  }

  static Result run(PGconn* c, std::string_view sql, const std::vector<Value>& params) {
    std::string text = to_numbered_placeholders(sql);
    BoundParams p(params);
    Result r(PQexecParams(c, text.c_str(), static_cast<int>(params.size()), p.types.data(),
                          p.values.data(), p.lengths.data(), p.formats.data(), 0));
    auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
      throw PostgresError(trimmed_error(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(c)) +
                          (state != nullptr ? std::string(" [") + state + "]" : std::string()));
    }
    return r;
  }

  std::string url_;
  std::size_t pool_size_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<Conn> idle_;
  std::size_t open_ = 0;
  std::size_t waiting_ = 0;
  std::unordered_map<std::thread::id, Held> held_;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& url, std::size_t pool_size) {
  return std::make_unique<PostgresDatabase>(url, pool_size);
}

}  // namespace zavo::cloud
