/*
 * Turns libxml2's pull parser into a stream of start, end and text nodes, fed from a buffer or
 * from a ZipPackage::Stream through a read callback. next() moves the cursor and stores the node's
 * kind, name and depth in the object. attr(), has_attr(), relationship_id() and text() then query
 * libxml2 about that same node, so their answers hold just until the next call of next(). Failures
 * reach the caller as DocumentError.
 */
#include "xml_reader.hpp"

#include <libxml/xmlreader.h>

#include <climits>
#include <mutex>

namespace zavo::documents::detail {

namespace {

// libxml2 prints parse errors on the standard error stream; a broken
// document is told to the model instead.
void ignore_message(void* /*context*/, const char* /*format*/, ...) {}

void quiet_libxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, ignore_message);
  });
}

// Without XML_PARSE_NOENT, references to declared entities stay nodes of their own, which next()
// passes over.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

int read_stream(void* context, char* buffer, int len) {
  auto* stream = static_cast<ZipPackage::Stream*>(context);
  try {
    return static_cast<int>(stream->read(buffer, static_cast<std::size_t>(len)));
  } catch (...) {
    // An exception must not unwind through libxml2's C frames, so it becomes -1, the failure value
    // of a read callback.
    return -1;
  }
}

std::string local_name_of(xmlTextReaderPtr reader) {
  const xmlChar* name = xmlTextReaderConstLocalName(reader);
  return name ? reinterpret_cast<const char*>(name) : "";
}

}  // namespace

struct XmlReader::Impl {
  xmlTextReaderPtr reader = nullptr;
  // Also runs when a constructor of XmlReader throws, because impl_ is complete by then; the
  // reader may still be null.
  ~Impl() {
    if (reader) xmlFreeTextReader(reader);
  }
};

XmlReader::XmlReader(std::string_view bytes) : impl_(new Impl) {
  quiet_libxml();
  // xmlReaderForMemory takes the length as an int, so a larger size would be cut by the cast.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    throw DocumentError("o documento é grande demais para ser lido");
  }
  impl_->reader = xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                     kParseOptions);
  if (!impl_->reader) throw DocumentError("o documento está danificado (XML ilegível)");
}

XmlReader::XmlReader(ZipPackage::Stream& stream) : impl_(new Impl) {
  quiet_libxml();
  impl_->reader = xmlReaderForIO(read_stream, nullptr, &stream, nullptr, nullptr, kParseOptions);
  if (!impl_->reader) throw DocumentError("o documento está danificado (XML ilegível)");
}

XmlReader::~XmlReader() = default;

bool XmlReader::next() {
  // The second half of `<b/>`: name_ and depth_ still hold the start's values, and libxml2 is not
  // advanced.
  if (pending_end_) {
    pending_end_ = false;
    kind_ = Node::end;
    return true;
  }
  for (;;) {
    const int status = xmlTextReaderRead(impl_->reader);
    if (status == 0) {
      kind_ = Node::none;
      return false;
    }
    if (status < 0) throw DocumentError("o documento está danificado (XML ilegível)");
    depth_ = xmlTextReaderDepth(impl_->reader);
    switch (xmlTextReaderNodeType(impl_->reader)) {
      case XML_READER_TYPE_ELEMENT:
        kind_ = Node::start;
        name_ = local_name_of(impl_->reader);
        // libxml2 reports no end for `<b/>`, though it does for `<b></b>`; the flag makes both
        // look alike to callers.
        pending_end_ = xmlTextReaderIsEmptyElement(impl_->reader) == 1;
        return true;
      case XML_READER_TYPE_END_ELEMENT:
        kind_ = Node::end;
        name_ = local_name_of(impl_->reader);
        return true;
      // A CDATA section is a node apart, so `a<![CDATA[b]]>` gives two text nodes that the caller
      // has to join.
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        kind_ = Node::text;
        name_.clear();
        return true;
      default:
        continue;
    }
  }
}

std::string XmlReader::attr(std::string_view local) const {
  if (kind_ != Node::start) return {};
  std::string value;
  if (xmlTextReaderMoveToFirstAttribute(impl_->reader) == 1) {
    do {
      if (local_name_of(impl_->reader) == local) {
        const xmlChar* v = xmlTextReaderConstValue(impl_->reader);
        value = v ? reinterpret_cast<const char*>(v) : "";
        break;
      }
    } while (xmlTextReaderMoveToNextAttribute(impl_->reader) == 1);
    // The search moved libxml2's cursor onto an attribute; it must return to the element for later
    // queries.
    xmlTextReaderMoveToElement(impl_->reader);
  }
  return value;
}

// Tells an attribute that is present but empty from an absent one, which attr() cannot.
bool XmlReader::has_attr(std::string_view local) const {
  if (kind_ != Node::start) return false;
  bool found = false;
  if (xmlTextReaderMoveToFirstAttribute(impl_->reader) == 1) {
    do {
      if (local_name_of(impl_->reader) == local) {
        found = true;
        break;
      }
    } while (xmlTextReaderMoveToNextAttribute(impl_->reader) == 1);
    xmlTextReaderMoveToElement(impl_->reader);
  }
  return found;
}

std::string XmlReader::relationship_id() const {
  if (kind_ != Node::start) return {};
  // Matched by namespace, since attr("id") would take whichever `id` comes first.
  static const auto* kRelationships = reinterpret_cast<const xmlChar*>(
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
  xmlChar* value = xmlTextReaderGetAttributeNs(
      impl_->reader, reinterpret_cast<const xmlChar*>("id"), kRelationships);
  if (!value) return {};
  std::string out = reinterpret_cast<const char*>(value);
  xmlFree(value);
  return out;
}

std::string XmlReader::text() const {
  if (kind_ != Node::text) return {};
  const xmlChar* v = xmlTextReaderConstValue(impl_->reader);
  return v ? reinterpret_cast<const char*>(v) : "";
}

void XmlReader::skip_element() {
  if (kind_ != Node::start) return;
  if (pending_end_) {
    next();
    return;
  }
  // A copy, because next() overwrites name_. The depth tells nested namesakes apart: skipping an
  // `a` at depth 1 passes the end of an inner `a` at depth 2.
  const std::string name = name_;
  const int depth = depth_;
  while (next()) {
    if (kind_ == Node::end && depth_ == depth && name_ == name) return;
  }
}

}  // namespace zavo::documents::detail
