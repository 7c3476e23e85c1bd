// Helpers the units of TCreateStructure share: running a designer query with
// bound text values, the 199-character cut of a builder's message and the
// check of element names taken from designer rows. Not part of the
// publishing object's contract.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TXDS;

// Closes ds, sets its text and binds `values` to its parameters in order,
// each as text ("c"), then opens it.
void OpenBound(TXDS& ds, const std::string& sql, const std::vector<std::string>& values);

// A builder keeps at most the first 199 characters of a failure's message,
// cut between UTF-8 characters.
std::string CutMessage(std::string_view message);

// The message, or for an empty one a text naming what failed, so that an
// empty failure is never taken for success.
std::string NamedFailure(std::string_view message, std::string_view component);


}  // namespace qv
