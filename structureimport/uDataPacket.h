// TDataPacket: a table's rows as the platform's client-dataset component
// saves them to a file (".tab" data files and their ".fld" width files of a
// definition import). Only the XML form of the packet is read: its field list
// (name and type) and its rows as text. One object holds one loaded file;
// not safe for concurrent use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/SqlTypes.h"

namespace qv {

class TDataPacket {
 public:
  struct TField {
    std::string name;  // as the packet writes it
    // The kind of the packet's field type; none for a type the system has
    // no letter for.
    std::optional<qv::sql::FieldKind> kind;
  };

  // Reads the packet file `path`. Raises QvException naming the file when
  // it cannot be read, when it is a binary packet ("<file> is a binary
  // data packet; only the XML form can be read") or when it is no packet.
  static TDataPacket LoadFromFile(const std::string& path);
  // The same from the file's text (`source` names it in messages).
  static TDataPacket Parse(std::string_view text, const std::string& source);

  const std::vector<TField>& Fields() const { return fields_; }
  size_t RecordCount() const { return rows_.size(); }
  // The value of field `field` in row `row` as text: dates as "dd/mm/yyyy",
  // date-times as "dd/mm/yyyy hh:nn:ss", booleans "True"/"False", others as
  // written; empty when the row leaves it out.
  const std::string& Value(size_t row, size_t field) const { return rows_.at(row).at(field); }
  // The field's position (name compared without regard to case), or none.
  std::optional<size_t> FieldIndex(std::string_view name) const;

 private:
  std::vector<TField> fields_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace qv
