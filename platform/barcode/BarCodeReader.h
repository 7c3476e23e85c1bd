// Tests' reader of bar codes: zbarimg (zbar-tools) on a picture, or on each
// page of a PDF drawn to a bitmap by pdftoppm first.
#pragma once

#include <string>
#include <vector>

namespace qv::barcode::testing {

// The texts of the bar codes found in the picture file, in zbarimg's order.
std::vector<std::string> ReadBarCodes(const std::string& pictureFile);
// The same for the bytes of a PDF document, all pages at 300 dots per inch.
std::vector<std::string> ReadBarCodesOfPdf(const std::string& pdfBytes);

}  // namespace qv::barcode::testing
