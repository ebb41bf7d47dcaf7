/*
 * Packs named byte strings into one in-memory ZIP archive through libzip. Added pairs only pile up
 * in files_; finish builds the whole archive from them and leaves them in place.
 */
#include "util/zip_writer.hpp"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace zavo::cloud {

namespace {

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

[[noreturn]] void fail(const char* what, zip_error_t* error) {
  // The message is copied out before zip_error_fini releases the error's storage.
  std::string text = std::string(what) + ": " + zip_error_strerror(error);
  zip_error_fini(error);
  throw std::runtime_error(text);
}

}  // namespace

void ZipWriter::add(std::string name, std::string content) {
  files_.emplace_back(std::move(name), std::move(content));
}

std::string ZipWriter::finish() const {
  zip_error_t error;
  zip_error_init(&error);
  // The archive is written into this in-memory source, kept past zip_close.
  std::unique_ptr<zip_source_t, SourceFree> out(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!out) fail("zip_source_buffer_create", &error);
  // The archive takes over one reference and drops it on close or discard; this extra one lets out
  // still read the bytes afterwards.
  zip_source_keep(out.get());
  zip_t* archive = zip_open_from_source(out.get(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(out.get());  // the reference zip_open_from_source did not take
    fail("zip_open_from_source", &error);
  }
  for (const auto& [name, content] : files_) {
    // The contents outlive zip_close, so libzip reads them in place.
    zip_source_t* s = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (s == nullptr || zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
      // A source belongs to the archive only once zip_file_add succeeds, so on failure it is freed
      // here.
      if (s != nullptr) zip_source_free(s);
      std::string why = zip_strerror(archive);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add: " + why);
    }
  }
  if (zip_close(archive) < 0) {
    // A failed zip_close leaves the archive open, so its message is copied first and the archive
    // then discarded.
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("zip_close: " + why);
  }
  zip_error_fini(&error);
  zip_source_t* s = out.get();
  if (zip_source_open(s) < 0) throw std::runtime_error("zip_source_open");
  // Seeking to the end and asking the position gives the size for the buffer.
  zip_source_seek(s, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(s);
  zip_source_seek(s, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
  zip_int64_t got = zip_source_read(s, bytes.data(), bytes.size());
  zip_source_close(s);
  if (got != size) throw std::runtime_error("zip_source_read");
  return bytes;
}

}  // namespace zavo::cloud
