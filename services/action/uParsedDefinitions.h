// The stored definitions of forms and reports as the action service parsed
// them, kept per process by their stored bytes. Every call still reads the
// row, so a definition changed by any road or host has other bytes and is
// parsed afresh; calls of the same bytes share one document, which nobody
// writes to (an action's run reads its nodes only). Safe across threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

namespace qv::parsed_definitions {

constexpr size_t kMaxKept = 64;

// The document of `stored`, a definition of kind `kind` ("tstructs" or
// "iviews"): the one kept for the same kind and bytes, or else what
// `parse` makes of them, kept from then on. Raises what `parse` raises.
std::shared_ptr<const pugi::xml_document> Of(
    const std::string& kind, const std::string& stored,
    const std::function<std::unique_ptr<pugi::xml_document>()>& parse);

}  // namespace qv::parsed_definitions
