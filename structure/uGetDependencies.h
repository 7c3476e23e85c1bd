// TGetDependencies: the builder of a form's field and field-group dependency
// lists from its structure XML. The structure tools fill it; until then it
// computes nothing and leaves the document as it is, so a form keeps the
// dependency lists its stored definition already holds. One builder per use;
// the caller frees it; not copyable.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;

class TGetDependencies {
 public:
  // A builder for form transid over its structure document (both borrowed).
  TGetDependencies(TQvProvider* provider, std::string transid, pugi::xml_document* structure)
      : provider_(provider), transid_(std::move(transid)), structure_(structure) {}
  TGetDependencies(const TGetDependencies&) = delete;
  TGetDependencies& operator=(const TGetDependencies&) = delete;

  // Writes the dependency lists into the structure document. The structure
  // tools fill this; until then it changes nothing.
  void GetDependencies() {}

 private:
  TQvProvider* provider_;
  std::string transid_;
  pugi::xml_document* structure_;
};

}  // namespace qv
