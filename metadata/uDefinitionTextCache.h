// The texts of compressed stored definitions, kept by their stored bytes so
// that a form read again and again is not inflated on every call. The row is
// still read on every call: a definition changed in the database has other
// bytes and is inflated afresh. Safe across threads.
#pragma once

#include <string>

namespace qv {

// The trimmed text of the compressed definition `stored`; raises as
// TCompress::DecompressStream for bytes that are not in the compressed form.
std::string DecompressedDefinition(const std::string& stored);

}  // namespace qv
