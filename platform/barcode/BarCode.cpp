/*
 * Turns a bar type's written name and a text into a PNG picture of the bar code, drawn by zint and
 * written by stb. A caller looks up the symbology with SymbologyOf and the allowed digit counts
 * with DigitLengthsOf, both from the same type name, and hands them to BarCodePng in its options.
 * Several names share one symbology, so the digit counts are what tells ean8 from ean13. A text or
 * type that cannot be drawn ends in a QvException, not in an empty picture.
 */
#include "platform/barcode/BarCode.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include <stb_image_write.h>

#include "base/uQvException.h"

namespace qv::barcode {

namespace {

// Names stand here in lower case and without prefix, since TypeName's result is compared with them
// exactly.
struct Named {
  const char* name;
  int symbology;
};

// Bar types as templates write them, after the "bccode"/"bc" prefix.
constexpr Named kTypes[] = {
    {"128", BARCODE_CODE128},       {"128a", BARCODE_CODE128},     {"128b", BARCODE_CODE128},
    {"128c", BARCODE_CODE128},      {"39", BARCODE_CODE39},        {"39extended", BARCODE_EXCODE39},
    {"93", BARCODE_CODE93},         {"93extended", BARCODE_CODE93}, {"ean13", BARCODE_EANX},
    {"ean8", BARCODE_EANX},         {"upc_a", BARCODE_UPCA},       {"upca", BARCODE_UPCA},
    {"upc_e0", BARCODE_UPCE},       {"upce", BARCODE_UPCE},        {"2_5interleaved", BARCODE_C25INTER},
    {"interleaved2of5", BARCODE_C25INTER}, {"codabar", BARCODE_CODABAR}, {"msi", BARCODE_MSI_PLESSEY},
    {"ean128", BARCODE_GS1_128},    {"qr", BARCODE_QRCODE},        {"qrcode", BARCODE_QRCODE},
    {"pdf417", BARCODE_PDF417},     {"datamatrix", BARCODE_DATAMATRIX}, {"aztec", BARCODE_AZTEC},
};

// The bar types of fixed length, whose symbology would take other lengths
// as other codes (EAN-2 and EAN-5 add-ons, EAN-13 for EAN-8).
struct Fixed {
  const char* name;
  // Ascending: BarCodePng takes the last length as the form that includes the check digit.
  std::vector<size_t> lengths;
};
const Fixed kFixedLengths[] = {
    {"ean8", {7, 8}}, {"ean13", {12, 13}}, {"upc_a", {11, 12}}, {"upca", {11, 12}},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Frees the symbol on every way out of BarCodePng, its exceptions included.
struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// Whatever is not listed here counts as linear, so a 2D type added to kTypes must be added here
// too, or it gets the linear quiet zone and no ECI.
bool IsLinear(int symbology) {
  return symbology != BARCODE_QRCODE && symbology != BARCODE_PDF417 && symbology != BARCODE_DATAMATRIX &&
         symbology != BARCODE_AZTEC;
}

void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

namespace {

// The bar type's name without its case and its "bccode"/"bc"/"code" prefix.
std::string TypeName(std::string_view barType) {
  std::string name = Lower(barType);
  // The longest prefix comes first: with "bc" before it, "bccode128" would become "code128" and
  // match nothing. The size test keeps a name that is only a prefix from becoming empty.
  for (const char* prefix : {"bccode", "bc", "code"})
    if (name.rfind(prefix, 0) == 0 && name.size() > std::string_view(prefix).size()) {
      name.erase(0, std::string_view(prefix).size());
      break;
    }
  return name;
}

}  // namespace

// An empty result means that BarCodePng checks neither length nor digits.
std::vector<size_t> DigitLengthsOf(std::string_view barType) {
  const std::string name = TypeName(barType);
  for (const Fixed& f : kFixedLengths)
    if (name == f.name) return f.lengths;
  return {};
}

// No type at all means Code 128; an unknown one gives 0, which BarCodePng refuses.
int SymbologyOf(std::string_view barType) {
  if (barType.empty()) return BARCODE_CODE128;
  const std::string name = TypeName(barType);
  for (const Named& t : kTypes)
    if (name == t.name) return t.symbology;
  return 0;
}

std::string BarCodePng(std::string_view data, const BarCodeOptions& options) {
  if (options.symbology <= 0 || !ZBarcode_ValidID(options.symbology))
    throw QvException("The bar code's type is not known");
  if (data.empty()) throw QvException("The bar code has no text to encode");
  if (!options.digitLengths.empty()) {
    const auto& lengths = options.digitLengths;
    const bool digits = std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::find(lengths.begin(), lengths.end(), data.size()) == lengths.end()) {
      std::string sizes;
      for (size_t i = 0; i < lengths.size(); ++i)
        sizes += (i == 0 ? "" : i + 1 == lengths.size() ? " or " : ", ") + std::to_string(lengths[i]);
      throw QvException("The bar code's type takes " + sizes + " digits");
    }
  }
  // With lengths {12, 13}, 12 digits stay BARCODE_EANX and zint adds the check digit; 13 digits
  // become BARCODE_EANX_CHK.
  int symbology = options.symbology;
  // The longer form carries its check digit, which the code then verifies.
  if (!options.digitLengths.empty() && data.size() == options.digitLengths.back())
    symbology = symbology == BARCODE_EANX ? BARCODE_EANX_CHK : symbology == BARCODE_UPCA ? BARCODE_UPCA_CHK : symbology;
  std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
  if (!symbol) throw QvException("The bar code cannot be drawn: out of memory");
  symbol->symbology = symbology;
  // A scale of 3 gives 1.5; zero and negative scales count as 1 and give 0.5.
  symbol->scale = static_cast<float>(std::max(1, options.scale)) / 2.0f;  // libzint's scale 1 is 2 pixels
  symbol->show_hrt = options.showText && IsLinear(options.symbology) ? 1 : 0;
  symbol->input_mode = UNICODE_MODE;
  symbol->whitespace_width = IsLinear(options.symbology) ? 10 : 4;  // the quiet zone readers need
  symbol->whitespace_height = IsLinear(options.symbology) ? 0 : 4;
  // Texts beyond ASCII go into 2D codes as UTF-8 under its ECI, so readers
  // give back the same letters (libzint would choose Shift JIS for Kanji).
  if (!IsLinear(options.symbology) &&
      std::any_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    symbol->eci = 26;
  const int rc = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                            static_cast<int>(data.size()), 0);
  // Codes below ZINT_ERROR are warnings, and the symbol is still drawn. The message is copied out
  // of the symbol before unwinding frees it.
  if (rc >= ZINT_ERROR) throw QvException(std::string("The bar code cannot be drawn: ") + symbol->errtxt);
  const int w = symbol->bitmap_width, h = symbol->bitmap_height;
  if (!symbol->bitmap || w <= 0 || h <= 0) throw QvException("The bar code cannot be drawn: it came out empty");
  std::string png;
  // The bitmap is RGB, three bytes a pixel without row padding, so a row of 100 pixels takes 300
  // bytes.
  if (!stbi_write_png_to_func(AppendBytes, &png, w, h, 3, symbol->bitmap, w * 3))
    throw QvException("The bar code cannot be drawn: its picture cannot be written");
  return png;
}

}  // namespace qv::barcode
