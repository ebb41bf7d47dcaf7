/*
 * Reads a ZIP archive into an in-memory list of name and data pairs, lets callers look up,
 * replace, add and drop entries, and packs the list into a new archive. Opening copies the file
 * entries out, so a Package does not depend on the caller's bytes afterwards, and writing leaves
 * the list as it was. resolve_part turns a relationship target into the form of name used as key
 * in that list.
 */
#include "package.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>

#include "zavo/documents/writer.hpp"

namespace zavo::documents::detail {
namespace {

// Discards instead of closing, so an archive abandoned by an exception is dropped without being
// written out.
struct ArchiveCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};
struct FileCloser {
  void operator()(zip_file_t* f) const {
    if (f) zip_fclose(f);
  }
};
// Frees a source only while no archive has taken it over; zip_source_free gives up one reference.
struct SourceFree {
  void operator()(zip_source_t* s) const {
    if (s) zip_source_free(s);
  }
};

[[noreturn]] void damaged() {
  throw WriterError("o arquivo não é um documento do Office válido (pacote ZIP danificado)");
}

}  // namespace

Package Package::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The source reads the caller's bytes without copying them (freep = 0).
  std::unique_ptr<zip_source_t, SourceFree> source(
      zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  if (!source) damaged();
  // On success the archive takes over the source's reference, on failure the source stays with its
  // unique_ptr; that is why release() comes only after the check.
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  zip_error_fini(&error);
  if (!archive) damaged();
  (void)source.release();  // owned by the archive now

  Package package;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::size_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) damaged();
    const std::string name = st.name ? st.name : "";
    if (name.empty() || name.back() == '/') continue;  // folders
    if (st.encryption_method != ZIP_EM_NONE)
      throw WriterError("o documento está protegido por senha e não pode ser aberto");
    // The declared sizes are tested before memory is set aside for the data. An entry of 3,000,000
    // bytes packed into 10,000 has ratio 300 and is refused; one of 500,000 packed into 1,000 has
    // ratio 500 but passes, being under 1 MiB.
    if (st.size > WriterLimits::max_part_bytes ||
        (st.comp_size > 0 && st.size / st.comp_size > 200 && st.size > (1u << 20)))
      throw WriterError("o documento tem uma parte grande demais para abrir (" + name + ")");
    // Added up before the entry is read, so the limit stops the loop before the excess is
    // allocated.
    total += st.size;
    if (total > WriterLimits::max_package_bytes)
      throw WriterError("o documento é grande demais para abrir");
    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file) damaged();
    std::string data(st.size, '\0');
    zip_int64_t got = 0;
    // zip_fread may deliver less than asked, so reading goes on until the declared size is
    // reached; an early end counts as damage. An empty entry skips the loop and is kept with empty
    // data.
    while (static_cast<zip_uint64_t>(got) < st.size) {
      const zip_int64_t n = zip_fread(file.get(), data.data() + got, st.size - got);
      if (n <= 0) damaged();
      got += n;
    }
    package.parts_.emplace_back(name, std::move(data));
  }
  if (package.parts_.empty()) damaged();
  return package;
}

bool Package::has(std::string_view name) const { return find(name) != nullptr; }

// The pointer leads into parts_, so it must not be used after a put or remove.
const std::string* Package::find(std::string_view name) const {
  for (const auto& [n, d] : parts_)
    if (n == name) return &d;
  return nullptr;
}

const std::string& Package::get(std::string_view name) const {
  if (const auto* d = find(name)) return *d;
  throw WriterError("o documento não tem a parte " + std::string(name));
}

// A replaced part keeps its place in the list, which is what preserves the original order on
// writing.
void Package::put(std::string name, std::string data) {
  for (auto& [n, d] : parts_)
    if (n == name) {
      d = std::move(data);
      return;
    }
  parts_.emplace_back(std::move(name), std::move(data));
}

void Package::remove(std::string_view name) {
  std::erase_if(parts_, [&](const auto& p) { return p.first == name; });
}

std::vector<std::string> Package::names() const {
  std::vector<std::string> out;
  out.reserve(parts_.size());
  for (const auto& p : parts_) out.push_back(p.first);
  return out;
}

std::string Package::write() const {
  zip_error_t error;
  zip_error_init(&error);
  // A null buffer of size zero gives an empty in-memory source that the archive can be written
  // into.
  std::unique_ptr<zip_source_t, SourceFree> target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) throw WriterError("não foi possível montar o documento");
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(target.get(), ZIP_TRUNCATE, &error));
  zip_error_fini(&error);
  if (!archive) throw WriterError("não foi possível montar o documento");
  // The archive takes the target over; keep it alive past zip_close to read it.
  zip_source_keep(target.get());

  std::vector<const std::pair<std::string, std::string>*> order;
  for (const auto& p : parts_) order.push_back(&p);
  // Only pointers are reordered, and the stable variant keeps the remaining parts in their order.
  std::stable_partition(order.begin(), order.end(),
                        [](const auto* p) { return p->first == "[Content_Types].xml"; });
  for (const auto* p : order) {
    // The source points at the string inside parts_ without copying it, and libzip reads it in
    // zip_close, so the list must not change before then. Once zip_file_add succeeds the archive
    // owns the source; only a failed add leaves it to be freed here.
    zip_source_t* s = zip_source_buffer(archive.get(), p->second.data(), p->second.size(), 0);
    if (!s) throw WriterError("não foi possível montar o documento");
    const zip_int64_t index = zip_file_add(archive.get(), p->first.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(s);
      throw WriterError("não foi possível montar o documento");
    }
    // Pictures are compressed already; everything else deflates well.
    const bool stored = p->first.starts_with("word/media/") || p->first.starts_with("xl/media/");
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                             stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
    // A fixed time keeps the same content giving the same bytes.
    zip_file_set_dostime(archive.get(), static_cast<zip_uint64_t>(index), 0, 0x5821, 0);
  }
  if (zip_close(archive.release()) != 0) throw WriterError("não foi possível montar o documento");

  std::string out;
  if (zip_source_open(target.get()) != 0) throw WriterError("não foi possível montar o documento");
  char buffer[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_source_read(target.get(), buffer, sizeof buffer);
    if (n < 0) {
      zip_source_close(target.get());
      throw WriterError("não foi possível montar o documento");
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  zip_source_close(target.get());
  return out;
}

std::string resolve_part(std::string_view base_part, std::string_view target) {
  std::string path;
  if (target.starts_with('/')) {
    path = std::string(target.substr(1));
  } else {
    const auto slash = base_part.rfind('/');
    path = (slash == std::string_view::npos ? std::string()
                                            : std::string(base_part.substr(0, slash + 1))) +
           std::string(target);
  }
  // With base "xl/worksheets/sheet1.xml" and target "../media/a.png", the segment "worksheets" is
  // pushed and then popped by "..", leaving "xl/media/a.png". A ".." at the root has nothing to
  // pop and is ignored.
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

}  // namespace zavo::documents::detail
