#include "folder_lister.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fs_ops.hpp"
#include "utf8.hpp"
#include "zavo/http.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;
using http::HttpError;

namespace {

// A listed entry; its name lives in the listing's shared name buffer (one
// allocation for the whole folder instead of one per name), followed by a NUL
// for fstatat.
struct Entry {
  std::uint32_t name_at = 0;        // names of one listing stay far below 4 GiB
  std::uint16_t name_size = 0;      // at most NAME_MAX
  unsigned char kind = DT_UNKNOWN;  // the folder entry's own type
  bool is_dir = false;
  bool needs_stat = false;
  bool rememberable = false;  // a plain file with one name whose size is current
  bool asked = false;         // its size came from a stat in this listing
  std::uintmax_t size = 0;
};

// Appends `text` JSON-escaped, without quotes. Names are nearly always plain
// UTF-8 and are copied as they are.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

// Appends `head` + `tail` as one JSON string. Text with invalid UTF-8 goes
// through the JSON library, which replaces the bad bytes.
void append_json_string(std::string& out, std::string_view head, std::string_view tail = {}) {
  if (utf8::valid_prefix_length(head) != head.size() ||
      utf8::valid_prefix_length(tail) != tail.size()) {
    out += nlohmann::json(std::string(head) + std::string(tail))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
  append_escaped(out, head);
  append_escaped(out, tail);
  out += '"';
}

// File systems on this machine's own disks, where every change made through
// the system raises an inotify event. Network and user-space file systems can
// change underneath without one.
bool is_local_file_system(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<std::uint32_t>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// File sizes by name, rebuilt whole from each listing: the names in one
// buffer and an open-addressing table of slots, two allocations instead of
// one per name.
class SizeTable {
 public:
  void rebuild(const std::string& names, const std::vector<Entry>& entries) {
    std::size_t count = 0;
    for (const auto& entry : entries) count += entry.rememberable ? 1 : 0;
    std::size_t capacity = 16;
    while (capacity < count + count / 2) capacity *= 2;  // at most two thirds full
    names_ = names;
    slots_.assign(capacity, Slot{});
    for (const auto& entry : entries) {
      if (!entry.rememberable) continue;
      std::size_t at = home(name_at(entry.name_at, entry.name_size));
      while (slots_[at].state != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = Slot{entry.name_at, entry.name_size, kKnown, entry.size};
    }
  }

  std::optional<std::uintmax_t> find(std::string_view name) const {
    const std::size_t at = locate(name);
    if (at == kNowhere || slots_[at].state != kKnown) return std::nullopt;
    return slots_[at].size;
  }

  void forget(std::string_view name) {
    if (const std::size_t at = locate(name); at != kNowhere) slots_[at].state = kForgotten;
  }

 private:
  enum State : std::uint8_t { kEmpty, kKnown, kForgotten };
  struct Slot {
    std::uint32_t name_at = 0;
    std::uint16_t name_size = 0;
    State state = kEmpty;
    std::uintmax_t size = 0;
  };

  std::string_view name_at(std::uint32_t at, std::uint16_t size) const {
    return std::string_view(names_).substr(at, size);
  }
  std::size_t home(std::string_view name) const {
    return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
  }
  static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  // The slot that holds `name` (remembered or forgotten), or kNowhere.
  std::size_t locate(std::string_view name) const {
    if (slots_.empty()) return kNowhere;
    for (std::size_t at = home(name);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.state == kEmpty) return kNowhere;
      if (name_at(slot.name_at, slot.name_size) == name) return at;
    }
  }

  std::string names_;
  std::vector<Slot> slots_;  // a power of two long
};

using FolderKey = std::pair<dev_t, ino_t>;

struct RememberedFolder {
  int watch = -1;
  std::uint64_t epoch = 0;  // moves on with every event in the folder
  std::uint64_t last_used = 0;
  SizeTable sizes;
};

}  // namespace

struct FolderLister::Impl {
  Options options;
  mutable std::mutex mutex;
  int inotify = -1;
  std::uint64_t clock = 0;
  std::map<FolderKey, RememberedFolder> folders;
  std::unordered_map<int, FolderKey> by_watch;

  explicit Impl(Options o) : options(o) {
    inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);  // without it nothing is remembered
  }
  ~Impl() {
    if (inotify >= 0) ::close(inotify);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void forget(std::map<FolderKey, RememberedFolder>::iterator folder) {
    ::inotify_rm_watch(inotify, folder->second.watch);
    by_watch.erase(folder->second.watch);
    folders.erase(folder);
  }

  void forget_all() {
    while (!folders.empty()) forget(folders.begin());
  }

  // Applies every event queued since the last call.
  void drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const auto got = ::read(inotify, buffer, sizeof buffer);
      if (got <= 0) return;  // EAGAIN: nothing more queued
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
        inotify_event event{};
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof event;
        at += sizeof event + event.len;
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          forget_all();  // events were lost: nothing remembered can be trusted
          continue;
        }
        auto watched = by_watch.find(event.wd);
        if (watched == by_watch.end()) continue;
        auto folder = folders.find(watched->second);
        if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
          forget(folder);
          continue;
        }
        ++folder->second.epoch;
        if (event.len > 0) {
          folder->second.sizes.forget(std::string_view(name, ::strnlen(name, event.len)));
        }
      }
    }
  }

  // Fills the sizes remembered for `key`'s plain files, starting to watch
  // the folder when it is new. Returns the folder's epoch, or nothing when
  // the folder cannot be remembered.
  std::optional<std::uint64_t> recall(const FolderKey& key, int dir_fd, const std::string& names,
                                      std::vector<Entry>& entries) {
    std::lock_guard lock(mutex);
    if (inotify < 0) return std::nullopt;
    drain();
    auto folder = folders.find(key);
    if (folder == folders.end()) {
      // Watch the open folder itself: its path may name another one by now.
      const auto self = "/proc/self/fd/" + std::to_string(dir_fd);
      const int watch = ::inotify_add_watch(inotify, self.c_str(),
                                            IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                                IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
      if (watch < 0) return std::nullopt;
      if (auto other = by_watch.find(watch); other != by_watch.end()) {
        // An older identity of this very folder (a reused inode): start afresh.
        folders.erase(other->second);
        by_watch.erase(other);
      }
      while (!folders.empty() &&
             folders.size() >= std::max<std::size_t>(1, options.max_remembered_folders)) {
        forget(std::min_element(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
          return a.second.last_used < b.second.last_used;
        }));
      }
      folder = folders.emplace(key, RememberedFolder{}).first;
      folder->second.watch = watch;
      by_watch[watch] = key;
    }
    folder->second.last_used = ++clock;
    const std::string_view all(names);
    for (auto& entry : entries) {
      if (entry.kind != DT_REG) continue;
      auto known = folder->second.sizes.find(all.substr(entry.name_at, entry.name_size));
      if (!known) continue;
      entry.size = *known;
      entry.needs_stat = false;
      entry.rememberable = true;  // unchanged since it was remembered
    }
    return folder->second.epoch;
  }

  // Remembers the sizes just read, unless something changed in the folder
  // while they were being read.
  void remember(const FolderKey& key, std::uint64_t epoch, const std::string& names,
                const std::vector<Entry>& entries) {
    std::lock_guard lock(mutex);
    drain();
    auto folder = folders.find(key);
    if (folder == folders.end() || folder->second.epoch != epoch) return;
    // Nothing new was asked: the table already holds every size.
    if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.asked; }))
      return;
    folder->second.sizes.rebuild(names, entries);
  }
};

FolderLister::FolderLister() : FolderLister(Options{}) {}
FolderLister::FolderLister(Options options) : impl_(std::make_unique<Impl>(options)) {}
FolderLister::~FolderLister() = default;

std::size_t FolderLister::remembered_folders() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->folders.size();
}

std::string FolderLister::list(const fs::path& dir, Report* report) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw HttpError(400, "O caminho não é uma pasta.");
  // readdir + fstatat relative to the open folder: one short lookup per entry
  // instead of walking the whole path again, and no stat at all for folders
  // whose type the folder entry already gives.
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
  if (!handle) throw HttpError(403, "Sem permissão para ler a pasta.");
  const int dir_fd = ::dirfd(handle.get());
  // The folder's own size bounds its names (and, on the common file systems,
  // their count): one allocation each instead of repeated growth.
  struct stat self {};
  const bool known_self = ::fstat(dir_fd, &self) == 0;
  const auto dir_bytes =
      known_self ? static_cast<std::size_t>(std::max<off_t>(self.st_size, 0)) : 0;
  std::string names;
  names.reserve(std::clamp<std::size_t>(dir_bytes, 4096, std::size_t{4} << 20));
  std::vector<Entry> entries;
  entries.reserve(std::clamp<std::size_t>(dir_bytes / 16, 16, fsops::kListLimit));
  std::size_t plain_files = 0;
  while (entries.size() < fsops::kListLimit) {
    const dirent* item = ::readdir(handle.get());
    if (item == nullptr) break;
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    Entry entry;
    entry.name_at = static_cast<std::uint32_t>(names.size());
    entry.name_size = static_cast<std::uint16_t>(name.size());
    entry.kind = item->d_type;
    entry.is_dir = item->d_type == DT_DIR;
    entry.needs_stat = !entry.is_dir;
    plain_files += item->d_type == DT_REG ? 1 : 0;
    entries.push_back(entry);
    names.append(name);
    names.push_back('\0');
  }

  std::optional<FolderKey> key;
  std::optional<std::uint64_t> epoch;
  if (plain_files >= impl_->options.min_remembered_files) {
    if (known_self && is_local_file_system(dir_fd)) {
      key = FolderKey{self.st_dev, self.st_ino};
      epoch = impl_->recall(*key, dir_fd, names, entries);
    }
  }

  auto stat_entry = [&](Entry& entry) {
    if (!entry.needs_stat) return;
    entry.needs_stat = false;
    struct stat info {};
    if (::fstatat(dir_fd, names.c_str() + entry.name_at, &info, 0) != 0) return;
    entry.is_dir = S_ISDIR(info.st_mode);
    if (!entry.is_dir) entry.size = static_cast<std::uintmax_t>(info.st_size);
    entry.rememberable = entry.kind == DT_REG && S_ISREG(info.st_mode) && info.st_nlink == 1;
    entry.asked = entry.rememberable;
  };
  // Links and entries of unknown type may turn out to be folders: their type
  // is needed before sorting.
  std::size_t typed_by_stat = 0;
  for (auto& entry : entries) {
    if (entry.kind == DT_REG || entry.kind == DT_DIR || !entry.needs_stat) continue;
    stat_entry(entry);
    ++typed_by_stat;
  }
  auto name_of = [&](const Entry& e) {
    return std::string_view(names).substr(e.name_at, e.name_size);
  };
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return name_of(a) < name_of(b);
  });

  std::string prefix = dir.string();
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  // Each part: the stats still needed (independent lookups), then its JSON.
  // A large folder spreads the parts over the cores.
  auto write_part = [&](std::size_t from, std::size_t to, std::string& out) {
    for (std::size_t i = from; i < to; ++i) stat_entry(entries[i]);
    for (std::size_t i = from; i < to; ++i) {
      const auto& e = entries[i];
      if (i > 0) out += ',';
      out += "{\"name\":";
      append_json_string(out, name_of(e));
      out += ",\"path\":";
      append_json_string(out, prefix, name_of(e));
      out += e.is_dir ? ",\"type\":\"dir\",\"size\":" : ",\"type\":\"file\",\"size\":";
      out += std::to_string(e.size);
      out += '}';
    }
  };
  const std::size_t stats =
      std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.needs_stat; });
  constexpr std::size_t kWorkPerThread = 2000;  // one stat weighs about ten written entries
  const std::size_t threads =
      std::clamp<std::size_t>((stats + entries.size() / 10) / kWorkPerThread, 1,
                              std::max(1U, std::thread::hardware_concurrency()));
  const std::size_t chunk = (entries.size() + threads - 1) / threads;
  // Each entry: its name twice, the folder's path and about 50 bytes of keys.
  auto expected_bytes = [&](std::size_t from, std::size_t to) {
    return (to - from) * (prefix.size() + 56) +
           2 * names.size() * (to - from) / std::max<std::size_t>(1, entries.size());
  };
  std::vector<std::string> parts(threads);  // the first part goes straight into `out`
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t from = std::min(entries.size(), t * chunk);
    const std::size_t to = std::min(entries.size(), (t + 1) * chunk);
    parts[t].reserve(expected_bytes(from, to));
    helpers.emplace_back(write_part, from, to, std::ref(parts[t]));
  }
  std::string out;
  out.reserve(expected_bytes(0, entries.size()) + 16);
  out += "{\"entries\":[";
  write_part(0, std::min(entries.size(), chunk), out);
  for (auto& helper : helpers) helper.join();
  for (const auto& part : parts) out += part;
  out += "]}";

  if (key && epoch) impl_->remember(*key, *epoch, names, entries);
  if (report != nullptr) {
    report->sizes_asked = typed_by_stat + stats;
    report->remembered = key && epoch;
  }
  return out;
}

}  // namespace zavo::worker
