/*
 * Opens a ZIP archive held in memory and unpacks its parts through libzip while counting the
 * bytes. open() finds a part, refuses it if it is encrypted or declares too large a size, and
 * hands out a PartStream; read() drains such a stream into a string. The streams add to one total
 * kept in the package's Impl, so the package must outlive them.
 */
#include "zip_package.hpp"

#include <zip.h>

namespace zavo::documents::detail {

namespace {

// Shared by the check of the declared size and the check of the bytes unpacked; `throw` copies the
// object.
const DocumentError& too_big() {
  static const DocumentError error(
      "o documento é grande demais para ser lido (uma parte dele passa do limite de tamanho)");
  return error;
}

}  // namespace

struct ZipPackage::Impl {
  zip_t* archive = nullptr;
  Limits limits;
  // Never reset, so reading the same part twice counts it twice.
  std::size_t total = 0;  // bytes unpacked so far, over every part

  ~Impl() {
    // Closes without writing anything back, and releases the source the archive took over.
    if (archive) zip_discard(archive);
  }

  zip_int64_t index_of(std::string_view name) const {
    // libzip wants a NUL-terminated name, which a string_view does not promise; a missing name
    // gives -1.
    return zip_name_locate(archive, std::string(name).c_str(), 0);
  }
};

namespace {

class PartStream : public ZipPackage::Stream {
 public:
  // Takes ownership of `file`; `total` points into the package's Impl.
  PartStream(zip_file_t* file, std::size_t cap, std::size_t* total, std::size_t total_cap)
      : file_(file), cap_(cap), total_(total), total_cap_(total_cap) {}
  ~PartStream() override { zip_fclose(file_); }
  PartStream(const PartStream&) = delete;
  PartStream& operator=(const PartStream&) = delete;

  std::size_t read(char* into, std::size_t size) override {
    const zip_int64_t got = zip_fread(file_, into, size);
    if (got < 0) throw DocumentError("o documento está danificado (uma parte dele não abre)");
    const auto n = static_cast<std::size_t>(got);
    read_ += n;
    *total_ += n;
    // The test follows the count, so the piece that crosses a limit is unpacked but not returned.
    // With a cap of 100 and pieces of 64, the first passes and the second, at 128, throws; exactly
    // 100 would pass.
    if (read_ > cap_ || *total_ > total_cap_) throw too_big();
    return n;
  }

 private:
  zip_file_t* file_;
  std::size_t cap_;
  std::size_t read_ = 0;
  std::size_t* total_;
  std::size_t total_cap_;
};

}  // namespace

ZipPackage::ZipPackage(std::string_view bytes, const Limits& limits) : impl_(new Impl) {
  impl_->limits = limits;
  zip_error_t error;
  zip_error_init(&error);
  // libzip reads the buffer in place; it lives as long as the caller's bytes.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source) impl_->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!impl_->archive) {
    // An archive that opened owns the source; after a failure it is still ours to free.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    throw DocumentError("o documento está danificado (não é um pacote ZIP válido)");
  }
  zip_error_fini(&error);
}

ZipPackage::~ZipPackage() = default;

bool ZipPackage::has(std::string_view name) const { return impl_->index_of(name) >= 0; }

std::vector<std::string> ZipPackage::names() const {
  std::vector<std::string> out;
  const zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* name = zip_get_name(impl_->archive, static_cast<zip_uint64_t>(i), 0)) {
      out.emplace_back(name);
    }
  }
  return out;
}

std::unique_ptr<ZipPackage::Stream> ZipPackage::open(std::string_view name) {
  const zip_int64_t index = impl_->index_of(name);
  // A missing part is no error here: null lets callers treat it as optional.
  if (index < 0) return nullptr;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    throw DocumentError("o documento está danificado (uma parte dele não abre)");
  }
  // Checked before opening, so that a locked part gets the password message and not the one for
  // damage.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    throw DocumentError("o documento está protegido por senha e não pode ser lido");
  }
  const Limits& l = impl_->limits;
  // The declared size is checked first and the bytes as they come: a bomb
  // may declare a small size and unpack to far more.
  const std::size_t cap = l.max_part_bytes;
  // libzip marks in `valid` which fields it filled; `size` means nothing without its bit.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > cap) throw too_big();
  zip_file_t* file = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(index), 0);
  if (!file) {
    const int code = zip_error_code_zip(zip_get_error(impl_->archive));
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP) {
      throw DocumentError("o documento está protegido por senha e não pode ser lido");
    }
    throw DocumentError("o documento está danificado (uma parte dele não abre)");
  }
  return std::make_unique<PartStream>(file, cap, &impl_->total, l.max_package_bytes);
}

std::optional<std::string> ZipPackage::read(std::string_view name) {
  auto stream = open(name);
  if (!stream) return std::nullopt;
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t n = stream->read(buffer, sizeof buffer);
    // An empty part ends here at once and gives an empty string, unlike a missing one, which gives
    // nullopt.
    if (n == 0) break;
    out.append(buffer, n);
  }
  return out;
}

}  // namespace zavo::documents::detail
