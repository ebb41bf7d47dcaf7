// The PDF pages of the document library, by the names the readers use.
#pragma once

#include "zavo/documents/pdf_pages.hpp"

namespace zavo::engine::detail {

using documents::is_pdf;
using documents::is_scanned;
using documents::PdfPages;

}  // namespace zavo::engine::detail
