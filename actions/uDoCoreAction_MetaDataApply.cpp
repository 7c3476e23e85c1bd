// TDoCoreAction: applying a metadata document. The target's two catalogues
// are read once; every comparison works on those snapshots, and each
// difference becomes one of the provider's schema primitives. Names and
// defaults reach the statements only after the whole document has passed
// the checks below, so a refused document changes nothing.
#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "actions/uDoCoreAction_MetaData.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uSecrets.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSchemaSql.h"
#include "metadata/uSqlName.h"

namespace qv {

namespace {

struct TTargetColumn {
  std::string table, column, type, size, precision, scale, defaultText;
  bool nullable = false;
};

struct TTargetKey {
  std::string name, type, table, columns;
};

// A default text: "null" (any case, trimmed) counts as none.
std::string DefaultOrNone(const std::string& text) { return LowerCase(Trim(text)) == "null" ? "" : text; }

bool IsWholeNumber(const std::string& text) {
  size_t i = text.starts_with('-') ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return false;
  for (; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The literal grammar of IsLiteralDefault over the lower-cased text, its
// quoted texts read as the engine reads them.
class TLiteralReader {
 public:
  TLiteralReader(std::string text, bool backslashEscapes)
      : s_(std::move(text)), backslashEscapes_(backslashEscapes) {}
  bool Whole() {
    if (!Expression()) return false;
    Blanks();
    return i_ == s_.size();
  }

 private:
  void Blanks() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool Take(std::string_view word) {
    if (s_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    return true;
  }
  bool Digits() {
    const size_t start = i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    return i_ > start;
  }
  bool Number() {
    if (!Digits()) return false;
    if (Take(".")) Digits();
    return true;
  }
  bool Quoted() {
    if (!Take("'")) return false;
    for (;;) {
      if (i_ >= s_.size()) return false;
      // MySQL and MariaDB take the character after a backslash as it is,
      // a quote too.
      if (backslashEscapes_ && s_[i_] == '\\') {
        i_ += 2;
        continue;
      }
      if (s_[i_++] != '\'') continue;
      if (i_ < s_.size() && s_[i_] == '\'') ++i_;
      else return true;
    }
  }
  bool Term() {
    Blanks();
    if (Take("(")) {
      if (!Expression()) return false;
      Blanks();
      return Take(")");
    }
    if (Take("-") || Take("+")) {
      Blanks();
      return Number() || Term();
    }
    if (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) return Number();
    if (Take("n'")) {
      --i_;
      return Quoted();
    }
    if (i_ < s_.size() && s_[i_] == '\'') return Quoted();
    for (const char* word : {"null", "now()", "sysdate", "getdate()", "current_timestamp", "current_date",
                             "localtimestamp", "systimestamp"}) {
      if (Take(word)) {
        const size_t back = i_;
        if (Take("(")) {
          Digits();
          if (!Take(")")) i_ = back;
        }
        return true;
      }
    }
    return false;
  }
  // Casts as the catalogues write them: "::character varying", "::numeric".
  bool Casts() {
    for (;;) {
      Blanks();
      if (!Take("::")) return true;
      const size_t start = i_;
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' ||
                                (s_[i_] == ' ' && i_ + 1 < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_ + 1])))))
        ++i_;
      if (i_ == start) return false;
    }
  }
  bool Expression() { return Term() && Casts(); }

  std::string s_;
  const bool backslashEscapes_;
  size_t i_ = 0;
};

}  // namespace

bool TDoCoreAction::IsLiteralDefault(const std::string& text, std::string_view dbType) {
  if (Trim(text).empty()) return true;
  return TLiteralReader(LowerCase(text), IsMySqlFamily(dbType)).Whole();
}

std::string TDoCoreAction::GetChildNodeNames(pugi::xml_node node) {
  std::string names;
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) names += (names.empty() ? "" : ",") + std::string(child.name());
  return names;
}

std::string TDoCoreAction::GetDefaultValue(const std::string& value) {
  return DefaultForEngine(dbm().Connection ? dbm().Connection->DbType : std::string(), value);
}

namespace {

// One run of UpdateMETAdata: the snapshots, the checks and the comparisons,
// in the order of the routines they are named after.
class TMetaDataApply {
 public:
  explicit TMetaDataApply(TDoCoreAction& engine)
      : engine_(engine),
        qvp_(*engine.qvp),
        gf_(engine.qvp->dbm->gf),
        dbType_(engine.qvp->dbm->Connection ? engine.qvp->dbm->Connection->DbType : ""),
        mysql_(CatalogueDbType(dbType_) == "mysql") {}

  // Refuses the document, naming table and column, unless every name,
  // number and default in it may reach a statement.
  void CheckDocument(pugi::xml_node root) {
    std::set<std::string> designer;
    for (const std::string& t : SplitAt(LowerCase(engine_.GetDWBTables()), ',')) designer.insert(Trim(t));
    const auto refuse = [](const std::string& where, const std::string& what) {
      throw QvException("MetaData refused: " + where + ": " + what);
    };
    const auto checkList = [&](const std::string& where, const char* attribute, const std::string& list) {
      for (const std::string& item : SplitAt(list, ','))
        if (!Trim(item).empty() && !IsMetaDataName(Trim(item)))
          refuse(where, std::string(attribute) + " '" + item + "' is not a plain name");
    };
    for (pugi::xml_node table : Elements(root)) {
      const std::string name = table.name();
      if (!IsMetaDataName(name) || !designer.contains(LowerCase(name)))
        refuse(name, "not a designer table");
      for (pugi::xml_node column : Elements(table)) {
        if (IsKeyList(column)) {
          for (pugi::xml_node key : Elements(column)) {
            const std::string where = name + " key " + key.name();
            if (!IsMetaDataName(key.name())) refuse(where, "not a plain name");
            const std::string keyTable = key.attribute("table").value();
            if (!designer.contains(LowerCase(keyTable))) refuse(where, "table '" + keyTable + "' is not a designer table");
            const std::string rtable = key.attribute("rtable").value();
            if (!rtable.empty() && !IsMetaDataName(rtable)) refuse(where, "rtable '" + rtable + "' is not a plain name");
            checkList(where, "columns", key.attribute("columns").value());
            checkList(where, "rcolumns", key.attribute("rcolumns").value());
          }
          continue;
        }
        const std::string where = name + "." + column.name();
        if (!IsMetaDataName(column.name())) refuse(where, "not a plain name");
        const std::string type = LowerCase(column.attribute("type").value());
        if (type != "n" && type != "c" && type != "t" && type != "d" && type != "i")
          refuse(where, "type '" + type + "' is not a column type");
        const auto whole = [&](const char* attribute) {
          const std::string value = column.attribute(attribute).value();
          if (!IsWholeNumber(value)) refuse(where, std::string(attribute) + " '" + value + "' is not a whole number");
          if (value.starts_with('-')) refuse(where, std::string(attribute) + " '" + value + "' is negative");
        };
        if (type == "n") {
          whole("precision");
          whole("scale");
        } else if (type == "c") {
          whole("size");
        }
        // Checked as the engine reads it, and as it reaches the statement.
        const std::string defaultText = column.attribute("default").value();
        if (!TDoCoreAction::IsLiteralDefault(defaultText, dbType_) ||
            !TDoCoreAction::IsLiteralDefault(engine_.GetDefaultValue(defaultText), dbType_))
          refuse(where, "default '" + defaultText + "' is not a literal");
      }
    }
  }

  void DoMetaDataComparison(pugi::xml_node root) {
    if (!root) throw QvException("No data available to process.");
    DoTableComparison(root);
  }

  // The changes the database refused, one per line of the answer, and the
  // database's text of each, for the operator.
  const std::vector<std::string>& Refused() const { return refused_; }
  const std::vector<std::string>& RefusedTexts() const { return refusedTexts_; }

 private:
  static bool IsKeyList(pugi::xml_node node) {
    return std::string_view(node.name()) == "constraints" && std::string_view(node.attribute("constraints").value()) == "t";
  }
  static std::vector<pugi::xml_node> Elements(pugi::xml_node node) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node child : node.children())
      if (child.type() == pugi::node_element) out.push_back(child);
    return out;
  }
  void Trace(const std::string& line) { gf_.DoDebug.MsgParts(line); }
  // Records the failure the provider left in ErrorStr for `change`.
  void Check(const std::string& change) {
    if (qvp_.ErrorStr.empty()) return;
    refused_.push_back(change);
    refusedTexts_.push_back(change + ": " + qvp_.ErrorStr);
  }

  // Width and decimals of a document column for the schema primitives.
  static void Measure(const std::string& type, pugi::xml_node column, int& width, int& dec) {
    const auto number = [](const char* text) {
      try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == std::string_view(text).size()) return value;
      } catch (const std::exception&) {
      }
      throw QvException(std::string("'") + text + "' is not a valid integer value");
    };
    if (type == "t" || type == "d" || type == "i") {
      width = 1;
      dec = 0;
    } else if (type == "n") {
      width = number(column.attribute("precision").value());
      dec = number(column.attribute("scale").value());
    } else {
      width = number(column.attribute("size").value());
      dec = 0;
    }
  }

  void ReadSnapshots(const std::string& tables) {
    std::unique_ptr<TXDS> columns = engine_.FetchTableInfo(tables);
    for (columns->first(); !columns->eof(); columns->next()) {
      const auto f = [&](const char* name) { return columns->fieldbyname(name).AsString(); };
      const std::string nullable = LowerCase(f("fldnullable"));
      columns_.push_back({f("fldtablename"), f("fldcolumnname"), f("flddatatype"), f("fldsize"), f("fldprecision"),
                          f("fldscale"), f("flddefault"), nullable == "yes" || nullable == "y"});
    }
    std::unique_ptr<TXDS> keys = engine_.FetchTableConstraints(tables);
    for (keys->first(); !keys->eof(); keys->next()) {
      const auto f = [&](const char* name) { return keys->fieldbyname(name).AsString(); };
      keys_.push_back({f("constraint_name"), f("constraint_type"), f("self_table"), f("self_columns")});
    }
  }

  bool CheckTableExists(const std::string& table) const {
    return std::any_of(columns_.begin(), columns_.end(),
                       [&](const TTargetColumn& c) { return SameText(c.table, table); });
  }

  void DoTableComparison(pugi::xml_node root) {
    Trace("DoTableComparison method starts");
    const std::string tables = TDoCoreAction::GetChildNodeNames(root);
    if (tables.empty()) return;
    try {
      ReadSnapshots(tables);
    } catch (const std::exception& e) {
      Trace(std::string("Error in DoTableComparison ") + e.what());
      throw;
    }
    RefuseReservedNewColumns(root);
    RefuseDroppingValues(root);
    RefuseChangingValues(root);
    for (pugi::xml_node table : Elements(root)) {
      pugi::xml_node keys;
      for (pugi::xml_node child : Elements(table))
        if (IsKeyList(child)) keys = child;
      const std::string name = table.name();
      if (CheckTableExists(name)) DoFieldcomparison(name, table);
      else CreateMissingTable(name, table);
      if (keys) DoConstraintsComparison(name, keys);
    }
    for (const TKey& key : references_) AddConstraints(key);
    Trace("DoTableComparison method ends.");
  }

  // Refuses the document before its first change when a column it adds is
  // named by a word the engine reserves. Columns the tables have already
  // stay as they are, so the catalogue's own document is accepted back.
  void RefuseReservedNewColumns(pugi::xml_node root) const {
    for (pugi::xml_node table : Elements(root)) {
      const std::string name = table.name();
      for (pugi::xml_node column : Elements(table)) {
        if (IsKeyList(column) || !IsSqlReservedWord(column.name(), dbType_)) continue;
        const bool existing = std::any_of(columns_.begin(), columns_.end(), [&](const TTargetColumn& c) {
          return SameText(c.table, name) && SameText(c.column, column.name());
        });
        if (!existing)
          throw QvException("MetaData refused: " + name + "." + column.name() + ": a word the database reserves");
      }
    }
  }

  // The columns of an existing table that the table's element leaves out:
  // FindandRemoveDeletedFields drops them (an element without columns drops
  // nothing).
  std::vector<std::string> ColumnsLeftOut(const std::string& table, pugi::xml_node element) const {
    std::set<std::string> listed;
    for (pugi::xml_node column : Elements(element))
      if (!IsKeyList(column)) listed.insert(LowerCase(column.name()));
    std::vector<std::string> out;
    if (listed.empty()) return out;
    for (const TTargetColumn& c : columns_)
      if (SameText(c.table, table) && !listed.contains(LowerCase(c.column))) out.push_back(c.column);
    return out;
  }

  // Refuses the document before its first change when it would drop a
  // column that holds a value in any row: a document that leaves a column
  // out must not take the column's data with it. Empty columns may go.
  void RefuseDroppingValues(pugi::xml_node root) {
    std::vector<std::string> holding;
    for (pugi::xml_node table : Elements(root)) {
      const std::string name = table.name();
      if (!CheckTableExists(name)) continue;
      const std::vector<std::string> leftOut = ColumnsLeftOut(name, table);
      if (leftOut.empty()) continue;
      std::string counts;
      for (const std::string& column : leftOut) {
        if (!IsMetaDataName(column)) throw QvException("MetaData refused: " + name + "." + column + ": not a plain name");
        counts += (counts.empty() ? "count(" : ", count(") + ColumnNameSql(dbType_, column) + ")";
      }
      // count(column) counts the rows where the column is not null.
      std::unique_ptr<TXDS> ds = qvp_.dbm->GetXDS();
      ds->SetSqlText("select " + counts + " from " + name);
      ds->open();
      for (size_t i = 0; i < leftOut.size(); ++i)
        if (ds->Fields(i).AsString() != "0") holding.push_back(name + "." + leftOut[i]);
    }
    if (holding.empty()) return;
    std::string message = "MetaData refused: the document leaves out columns that hold values:";
    for (const std::string& column : holding) message += " " + column + ",";
    message.pop_back();
    throw QvException(message);
  }

  // True when the document's column element gives the target column another
  // type letter, size, precision or scale.
  bool TypeDiffers(const TTargetColumn& target, pugi::xml_node column) const {
    const std::string type = LowerCase(column.attribute("type").value());
    if (LowerCase(engine_.GetDataTypeLetter(target.type)) != type) return true;
    if (type == "c") return column.attribute("size").value() != target.size;
    if (type == "n")
      return column.attribute("precision").value() != target.precision ||
             column.attribute("scale").value() != target.scale;
    return false;
  }

  // Refuses the document before its first change when it would change the
  // type, size or decimals of a column so that a stored value is not kept
  // exactly (EditingWouldChangeValues): the engines would cut, round or
  // convert it and answer success.
  void RefuseChangingValues(pugi::xml_node root) {
    std::vector<std::string> changing;
    for (pugi::xml_node table : Elements(root)) {
      const std::string name = table.name();
      for (pugi::xml_node column : Elements(table)) {
        if (IsKeyList(column)) continue;
        const auto target = std::find_if(columns_.begin(), columns_.end(), [&](const TTargetColumn& c) {
          return SameText(c.table, name) && SameText(c.column, column.name());
        });
        if (target == columns_.end() || !TypeDiffers(*target, column)) continue;
        const std::string type = LowerCase(column.attribute("type").value());
        int width = 0, dec = 0;
        Measure(type, column, width, dec);
        if (qvp_.EditingWouldChangeValues(name, LowerCase(column.name()), type, width, dec))
          changing.push_back(name + "." + LowerCase(column.name()));
      }
    }
    if (changing.empty()) return;
    std::string message =
        "MetaData refused: the document changes columns whose values the new type or size would not keep:";
    for (const std::string& column : changing) message += " " + column + ",";
    message.pop_back();
    throw QvException(message);
  }

  void CreateMissingTable(const std::string& table, pugi::xml_node element) {
    struct TRemembered {
      std::string column, type, defaultText;
      int width, dec;
      bool nullable;
    };
    std::string definitions;
    std::vector<TRemembered> notNull, defaults;
    for (pugi::xml_node column : Elements(element)) {
      if (IsKeyList(column)) continue;
      const std::string type = LowerCase(column.attribute("type").value());
      int width = 0, dec = 0;
      Measure(type, column, width, dec);
      const std::string name = column.name();
      if (type.empty() || width <= 0) continue;
      definitions += (definitions.empty() ? "" : ",") + qvp_.GetJoinStr(name, type, width, dec, false);
      const bool nullable = std::string_view(column.attribute("nullable").value()) == "t";
      const std::string defaultText = engine_.GetDefaultValue(column.attribute("default").value());
      if (!nullable) notNull.push_back({name, type, "", width, dec, false});
      if (!defaultText.empty()) defaults.push_back({name, type, defaultText, width, dec, nullable});
    }
    if (definitions.empty()) return;
    qvp_.CreateTable(table, definitions);
    Check(table);
    for (const TRemembered& c : notNull) {
      qvp_.AlterNOTNULLConstraint(table, c.column, c.type, c.width, c.dec, false, false);
      Check(table + "." + c.column);
    }
    for (const TRemembered& c : defaults) {
      qvp_.AlterDEFAULTConstraint(table, c.column, c.type, c.width, c.dec, false, c.nullable, c.defaultText);
      Check(table + "." + c.column);
    }
  }

  void DoFieldcomparison(const std::string& table, pugi::xml_node element) {
    Trace("DoFieldcomparison method starts");
    if (columns_.empty()) {
      Trace("DoFieldcomparison : No field record to process.");
      return;
    }
    size_t remaining = 0;  // the table's columns that stay or were added
    std::set<std::string> listed;
    for (pugi::xml_node column : Elements(element)) {
      if (IsKeyList(column)) continue;
      const std::string name = LowerCase(column.name());
      const std::string type = LowerCase(column.attribute("type").value());
      const bool nullable = std::string_view(column.attribute("nullable").value()) == "t";
      int width = 0, dec = 0;
      Measure(type, column, width, dec);
      const std::string defaultText = engine_.GetDefaultValue(column.attribute("default").value());
      const std::string where = table + "." + name;
      const auto target = std::find_if(columns_.begin(), columns_.end(), [&](const TTargetColumn& c) {
        return SameText(c.table, table) && SameText(c.column, name);
      });
      if (target == columns_.end()) {
        qvp_.CreateField(table, name, type, width, dec);
        if (qvp_.ErrorStr.empty()) ++remaining;
        Check(where);
        if (!nullable) {
          qvp_.AlterNOTNULLConstraint(table, name, type, width, dec, false, false);
          Check(where);
        }
        if (!defaultText.empty()) {
          qvp_.AlterDEFAULTConstraint(table, name, type, width, dec, false, nullable, defaultText);
          Check(where);
        }
      } else {
        ++remaining;
        const bool defaultDiffers = DefaultOrNone(target->defaultText) != DefaultOrNone(defaultText);
        bool nullDiffers = target->nullable != nullable;
        const bool differs = TypeDiffers(*target, column) || defaultDiffers || nullDiffers;
        if (differs) {
          // MySQL's column change resets the rule and the default it does not restate.
          bool defaultAgain = defaultDiffers;
          if (mysql_) {
            nullDiffers = nullDiffers || !nullable;
            defaultAgain = defaultAgain || !defaultText.empty();
          }
          qvp_.EditField(table, name, type, width, dec);
          Check(where);
          if (nullDiffers) {
            qvp_.AlterNOTNULLConstraint(table, name, type, width, dec, false, nullable);
            Check(where);
          }
          if (defaultAgain) {
            qvp_.AlterDEFAULTConstraint(table, name, type, width, dec, false, nullable, defaultText);
            Check(where);
          }
        }
      }
      listed.insert(name);
    }
    // A table whose every listed column is new and refused keeps the ones
    // the document leaves out: a table without columns is out of the
    // catalogue's sight, and no later document could mend it.
    if (remaining > 0) FindandRemoveDeletedFields(listed, table);
    else Trace("DoFieldcomparison : columns of " + table + " kept, none of the listed ones could be added");
    Trace("DoFieldcomparison method ends.");
  }

  void FindandRemoveDeletedFields(const std::set<std::string>& listed, const std::string& table) {
    Trace("FindandRemoveDeletedFields method starts");
    if (listed.empty() || table.empty()) return;
    for (const TTargetColumn& c : columns_) {
      if (!SameText(c.table, table) || listed.contains(LowerCase(c.column))) continue;
      qvp_.Deletefields(table, LowerCase(c.column));
      Check(table + "." + LowerCase(c.column));
    }
    Trace("FindandRemoveDeletedFields method ends.");
  }

  static bool ListHolds(const std::string& list, const std::string& name) {
    for (const std::string& item : SplitAt(list, ','))
      if (SameText(Trim(item), Trim(name))) return true;
    return false;
  }

  // Drops a key of the target. MySQL drops its primary key by that name and
  // a unique key as an index.
  void DropKey(const std::string& table, const std::string& name, const std::string& type) {
    if (mysql_ && (LowerCase(type) == "unique" || LowerCase(type) == "u")) {
      qvp_.ErrorStr.clear();
      try {
        qvp_.ExecSQL("Alter table " + table + " drop index " + name, "", "", false);
      } catch (const std::exception& e) {
        qvp_.ErrorStr = e.what();
      }
      return;
    }
    qvp_.DropConstraint(table, mysql_ ? name : LowerCase(name));
  }

  void DoConstraintsComparison(const std::string& table, pugi::xml_node keys) {
    Trace("DoConstraintsComparison method starts");
    const std::vector<pugi::xml_node> children = Elements(keys);
    std::set<std::string> dropped;
    for (const TTargetKey& row : keys_) {
      if (!SameText(row.table, table)) continue;
      bool found = false;
      if (mysql_) {
        for (auto child = children.rbegin(); child != children.rend() && !found; ++child)
          found = SameText(child->attribute("table").value(), row.table) &&
                  ListHolds(child->attribute("columns").value(), row.columns);
      } else {
        found = std::any_of(children.begin(), children.end(),
                            [&](pugi::xml_node c) { return SameText(c.name(), row.name); });
      }
      // A key over several columns has a row per column: it goes once.
      if (found || !dropped.insert(LowerCase(row.name)).second) continue;
      DropKey(row.table, row.name, row.type);
      Check(table + " key " + row.name);
    }
    for (pugi::xml_node key : children) {
      const std::string name = key.name();
      const std::string type = key.attribute("type").value();
      const std::string keyTable = key.attribute("table").value();
      const std::string columns = key.attribute("columns").value();
      if (!DoDiffConstraints(name, keyTable, columns, type)) continue;
      // A reference needs the referenced table's key, which a later table
      // of the document may only be getting: references go last.
      TKey add{name, type, keyTable, columns, key.attribute("rtable").value(), key.attribute("rcolumns").value()};
      if (type == "f") references_.push_back(add);
      else AddConstraints(add);
    }
    Trace("DoConstraintsComparison method ends.");
  }

  bool DoDiffConstraints(const std::string& name, const std::string& table, const std::string& columns,
                         const std::string& type) {
    std::string spelled = type;
    if (mysql_) spelled = type == "p" ? "primary key" : type == "f" ? "foreign key" : type == "u" ? "unique" : type;
    // Keys of this table only: MySQL names every primary key PRIMARY.
    std::set<std::string> targetColumns;
    bool any = false;
    for (const TTargetKey& row : keys_) {
      if (!SameText(row.table, table)) continue;
      if (!SameText(row.name, name) && !(mysql_ && SameText(row.type, spelled))) continue;
      any = true;
      std::string list = row.columns;
      if (list.size() >= 2 && list.front() == '{' && list.back() == '}') list = list.substr(1, list.size() - 2);
      for (const std::string& c : SplitAt(LowerCase(list), ',')) targetColumns.insert(Trim(c));
    }
    if (!any) return true;
    for (const std::string& item : SplitAt(LowerCase(columns), ',')) {
      if (Trim(item).empty()) break;
      if (!targetColumns.contains(Trim(item))) return true;
    }
    return false;
  }

  struct TKey {
    std::string name, type, table, columns, rtable, rcolumns;
  };

  void AddConstraints(const TKey& key) {
    Trace("AddConstraints method starts");
    const std::string &name = key.name, &type = key.type, &table = key.table, &columns = key.columns,
                      &rtable = key.rtable, &rcolumns = key.rcolumns;
    DropKey(table, name, type);
    // MySQL's primary key has no name of its own to give.
    const std::string named = mysql_ && SameText(name, "primary") ? " " : " " + name + " ";
    std::string definition;
    if (type == "p") definition = named + "PRIMARY KEY (" + columns + ") ";
    else if (type == "f") definition = named + "FOREIGN KEY (" + columns + ")  REFERENCES " + rtable + "(" + rcolumns + ")";
    else if (type == "u") definition = named + "UNIQUE (" + columns + ") ";
    if (!definition.empty()) {
      qvp_.AddConstraint(table, definition);
      Check(table + " key " + name);
    }
    Trace("AddConstraints method ends.");
  }

  TDoCoreAction& engine_;
  TQvProvider& qvp_;
  TGeneralFunctions& gf_;
  const std::string dbType_;
  const bool mysql_;
  std::vector<TTargetColumn> columns_;
  std::vector<TTargetKey> keys_;
  std::vector<std::string> refused_;
  std::vector<std::string> refusedTexts_;
  std::vector<TKey> references_;  // foreign keys to add after every table
};

}  // namespace

std::string TDoCoreAction::UpdateMETAdata(const std::string& sMETAdataXML) {
  return RunDefinitionOperation("UPDATEMetaData", [&] {
    Trace("UPDATEMetaData method starts");
    if (Trim(sMETAdataXML).empty()) throw QvException("MetaData XML is empty. There are no data to process.");
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_string(UnescapeFromJSON(sMETAdataXML).c_str());
    if (!parsed) throw QvException(std::string("Invalid XML : ") + parsed.description());
    TMetaDataApply run(*this);
    run.CheckDocument(doc.document_element());
    run.DoMetaDataComparison(doc.document_element());
    if (!run.Refused().empty()) {
      // The database's own texts are the operator's (the call's failure line).
      std::string message = "MetaData not updated completely; the database refused:", detail;
      for (const std::string& change : run.Refused()) message += " " + change + ",";
      message.pop_back();
      for (const std::string& text : run.RefusedTexts()) detail += (detail.empty() ? "" : "; ") + MaskSecrets(text);
      throw QvException(message, detail);
    }
    const std::string result = "MetaData updated successfully.";
    createmsgnode(result);
    Trace("UPDATEMetaData method ends.");
    return result;
  });
}

}  // namespace qv
