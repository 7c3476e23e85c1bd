// Bar codes drawn with libzint as PNG pictures, which every output that takes
// a picture (PDF pages, printers, report exports) draws as it is. Symbologies
// are named as templates name them (BarCode.cpp holds the table). Free
// functions; safe across threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::barcode {

// The libzint symbology a template's bar type names ("bcCode128",
// "bcCodeEAN13", "bcCodeQR", ... without regard to case; the "bc" and
// "bcCode" prefixes may be left out); 0 for a name it does not know. An empty
// name is Code 128.
int SymbologyOf(std::string_view barType);

// The lengths of the digits-only texts a bar type of fixed length takes, with
// its check digit or without ("ean8": 7 or 8, "ean13": 12 or 13, ...); empty
// for a type whose symbology says what it takes.
std::vector<size_t> DigitLengthsOf(std::string_view barType);

struct BarCodeOptions {
  int symbology = 0;      // a libzint symbology (SymbologyOf)
  std::vector<size_t> digitLengths;  // DigitLengthsOf the bar type
  int scale = 2;          // pixels per module
  bool showText = true;   // the human-readable line under linear codes
};

// The PNG picture of `data` (UTF-8) in the bar code. Raises QvException,
// naming the reason, for data the symbology cannot encode (an EAN-13 of
// letters, an EAN-8 of three digits, an empty text) and for an unknown
// symbology.
std::string BarCodePng(std::string_view data, const BarCodeOptions& options);

}  // namespace qv::barcode
