// TImport's writers of rows straight into plain tables, without a form: the
// mapped XML import and CSV to table. Names from the map file and the
// column map become SQL only once the database has shown them to be one of
// its tables and columns; every value is bound.
#include <filesystem>
#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "import/uImport.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// The error_code overload keeps this from throwing, so a missing path, a folder or a path that
// cannot be examined all give false.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// An element whose content is one piece of text.
bool IsTextElement(pugi::xml_node node) {
  // Exactly one child, text or CDATA, is required. An empty element or one with elements inside
  // gives false, so XMLDataIn submits no value for it.
  if (node.type() != pugi::node_element) return false;
  pugi::xml_node only = node.first_child();
  return only && !only.next_sibling() &&
         (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata);
}

// Gives a null handle when there is no element below; text and CDATA children are passed over.
// Callers test the handle as a bool.
pugi::xml_node FirstElementChild(pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return {};
}

pugi::xml_node NextElementSibling(pugi::xml_node node) {
  for (pugi::xml_node s = node.next_sibling(); s; s = s.next_sibling())
    if (s.type() == pugi::node_element) return s;
  return {};
}

std::string NodeXml(pugi::xml_node node) {
  std::ostringstream out;
  // Raw format adds no indentation or line breaks, so the record is shown as one compact piece of
  // text.
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// Parses the XML file into `doc`; "" when done, else what failed.
std::string LoadXml(pugi::xml_document& doc, const std::string& file) {
  std::string text;
  if (!ReadFileText(file, text)) return "cannot be read";
  // Loading replaces whatever the document held, so node handles taken from it earlier must not be
  // used afterwards.
  const pugi::xml_parse_result parsed = doc.load_string(text.c_str());
  return parsed ? std::string() : std::string(parsed.description());
}

}  // namespace

void TImport::ShowMsg(const std::string& text) const {
  if (showmsg) showmsg(text);
}

std::string TImport::AnnotatedCopy(const std::string& DataFile) const {
  const std::string& start = qvp->dbm->gf.StartPath;
  std::string copy = start + FileNameOfPath(DataFile);
  std::error_code ec;
  // The input file itself is never overwritten: its copy goes beside it.
  if (std::filesystem::equivalent(copy, DataFile, ec)) {
    // Reached when the input already lies in the start folder. Files are compared as the file
    // system knows them, not by spelling; own.xml there gives own_errors.xml. If no such file
    // exists yet, equivalent is false and the plain name stays.
    const std::filesystem::path p(copy);
    copy = (p.parent_path() / (p.stem().string() + "_errors" + p.extension().string())).string();
  }
  return copy;
}

// Must run before the table name is joined into SQL text, as CSVToTable does for its delete. The
// identifier test comes first, so a name such as "xorders;delete" is refused without a lookup.
void TImport::CheckTable(const std::string& table) {
  if (!IsPlainIdentifier(table) || !qvp->TableFound(TSqlName::Checked(table)))
    throw QvException(table + " is not a table of the database");
}

// Returns the one-letter type that Submit is given: "n" for numeric, "d" for date and time, "c"
// for everything else. Both names are joined into the query, hence the identifier test before it;
// a query that cannot be opened is reported as an unknown column.
std::string TImport::GetColumnType(const std::string& table, const std::string& column) {
  if (!IsPlainIdentifier(table) || !IsPlainIdentifier(column))
    throw QvException(table + "." + column + " is not a column of the database");
  std::unique_ptr<TXDS> q = qvp->dbm->GetXDS();
  q->SetBuffered(true);
  // No row is needed: the result describes the column all the same.
  q->SetSqlText("select " + column + " from " + table + " where 1=2");
  if (!qvp->dbm->TryUnderSavepoint([&] { q->open(); }))
    throw QvException(table + "." + column + " is not a column of the database");
  const qv::sql::FieldKind kind = q->Fields(0).DataType();
  q->close();
  if (kind == qv::sql::FieldKind::Numeric) return "n";
  if (kind == qv::sql::FieldKind::DateTime) return "d";
  return "c";
}

// ---- XML

bool TImport::XMLImport(const std::string& DataFile, const std::string& MapFile) {
  // The data file is not touched unless the map is read and complete. An incomplete map gives
  // false, but an unknown table or column leaves here as an exception from CheckXMaps.
  return ReadXMLMap(MapFile) && XMLDataIn(DataFile);
}

// Steps through the elements in document order: first child, else next sibling, else the next
// sibling of the nearest ancestor that has one. Parents always holds the ancestors of the node
// returned, which XPathOf relies on, so a walk must start with Parents empty and pass each
// returned node back in. A null node ends the walk, with Parents empty again.
pugi::xml_node TImport::NextXMLNode(pugi::xml_node node) {
  pugi::xml_node next = FirstElementChild(node);
  if (next) {
    Parents.push_back(node);
    return next;
  }
  next = NextElementSibling(node);
  while (!next && !Parents.empty()) {
    next = NextElementSibling(Parents.back());
    Parents.pop_back();
  }
  return next;
}

// Valid only for the node the walk currently stands on, since the ancestors come from Parents and
// not from the node. For a docno element inside order inside data it gives \data\order\docno.
std::string TImport::XPathOf(pugi::xml_node node) const {
  std::string path = "\\";
  for (pugi::xml_node p : Parents) path += std::string(p.name()) + "\\";
  return path + node.name();
}

bool TImport::ReadXMLMap(const std::string& MapFile) {
  NodeNames.Clear();
  ClearXMaps();
  Parents.clear();
  if (!IsFile(MapFile)) {
    ShowMsg("Map file named - " + MapFile + " not found");
    return false;
  }
  const std::string message = LoadXml(XMLMap, MapFile);
  if (!message.empty()) {
    LogError("ReadXMLMap", message);
    ShowMsg("Error while reading map from " + MapFile + " " + message);
    return false;
  }
  // Each step needs the Parents left by the one before, so the node is mapped before the walk
  // moves on.
  for (pugi::xml_node node = XMLMap.document_element(); node; node = NextXMLNode(node)) ReadXMapNode(node);
  return CheckXMaps();
}

bool TImport::ReadXMapNode(pugi::xml_node node) {
  Trace("Mapping");
  const std::string text = IsTextElement(node) ? std::string(node.child_value()) : std::string();
  // Elements without text of their own are only containers and get no entry. In a map, one order
  // element can thus hold "row xorders" while a second order element holds the column entries.
  if (!Trim(text).empty()) {
    TXMap entry;
    const std::string first = Trim(TGeneralFunctions::GetNthString(text, 1, ' '));
    const std::string second = Trim(TGeneralFunctions::GetNthString(text, 2, ' '));
    if (first == "row") {
      entry.nodetype = TXMLNodeType::ntRecord;
      entry.table = second;
    } else if (first == "column") {
      entry.nodetype = TXMLNodeType::ntField;
      // "column xorders.qty" splits into table xorders and column qty. "column xorders" leaves the
      // column empty, which CheckXMaps reports.
      entry.table = Trim(TGeneralFunctions::GetNthString(second, 1, '.'));
      entry.column = Trim(TGeneralFunctions::GetNthString(second, 2, '.'));
    }
    const std::string path = XPathOf(node);
    // NodeNames and XMaps grow together, so the same index means the same entry in both;
    // CheckXMaps and XMLDataIn depend on it. Text that starts with neither word is added too, with
    // its node type left at the default.
    NodeNames.Add(path);
    Trace(path + " table=" + entry.table + " column=" + entry.column);
    XMaps.push_back(std::move(entry));
  }
  Trace("Completed Mapping");
  Trace(" ");
  return true;
}

// Incomplete entries are all reported before false is returned, whereas a name unknown to the
// database throws at once. Field types are filled in here, ready for XMLDataIn.
bool TImport::CheckXMaps() {
  bool good = true;
  for (size_t i = 0; i < XMaps.size(); ++i) {
    TXMap& entry = XMaps[i];
    const std::string& path = NodeNames[i];
    if (entry.nodetype == TXMLNodeType::ntRecord) {
      if (entry.table.empty()) {
        ShowMsg("Table name not defined at " + path);
        good = false;
      } else {
        CheckTable(entry.table);
      }
    } else if (entry.nodetype == TXMLNodeType::ntField) {
      if (entry.column.empty()) {
        ShowMsg("Column name not defined at " + path);
        good = false;
      } else if (entry.table.empty()) {
        ShowMsg("Table not defined at " + path);
        good = false;
      } else {
        entry.fieldtype = GetColumnType(entry.table, entry.column);
      }
    }
  }
  return good;
}

bool TImport::XMLDataIn(const std::string& DataFile) {
  if (!IsFile(DataFile)) {
    ShowMsg("Data file named - " + DataFile + " not found");
    return false;
  }
  ShowMsg("Loading Data XML");
  // The document that held the map now takes the data. This is possible because ReadXMapNode
  // copied all it needed into NodeNames and XMaps as strings.
  const std::string failure = LoadXml(XMLMap, DataFile);
  if (!failure.empty()) {
    LogError("XMLDataIn", failure);
    ShowMsg(failure);
    return false;
  }
  Parents.clear();
  TDBManager& m = *qvp->dbm;
  const std::string& connection = m.gf.connectionname;
  std::unique_ptr<TXDS> q = m.GetXDS();
  bool result = true;
  auto entryAt = [&](const std::string& path) -> const TXMap* {
    const int i = NodeNames.IndexOf(path);
    return i < 0 ? nullptr : &XMaps[static_cast<size_t>(i)];
  };
  pugi::xml_node node = XMLMap.document_element();
  while (node) {
    const TXMap* record = entryAt(XPathOf(node));
    if (!record || record->nodetype != TXMLNodeType::ntRecord) {
      node = NextXMLNode(node);
      continue;
    }
    pugi::xml_node recordNode = node;
    const std::string recordPath = XPathOf(node);
    q->ClearEdit();
    q->Append(record->table);
    // Counted before the walk enters the record, this sets how many steps belong to it. The first
    // step goes into the record and pushes it onto Parents, so a record with three plain fields
    // takes three steps and ends on its last field.
    size_t children = 0;
    for (pugi::xml_node c = recordNode.first_child(); c; c = c.next_sibling())
      children += c.type() == pugi::node_element;
    for (size_t k = 0; k < children && node; ++k) {
      node = NextXMLNode(node);
      if (!node) break;
      const TXMap* field = entryAt(recordPath + "\\" + node.name());
      if (field && field->nodetype == TXMLNodeType::ntField && IsTextElement(node))
        q->Submit(field->column, node.child_value(), field->fieldtype);
    }
    try {
      // Each record has its own transaction, so a refused one does not undo those already
      // committed.
      m.StartTransaction(connection);
      q->Post();
      m.Commit(connection);
    } catch (const std::exception& x) {
      const std::string message = x.what();
      LogError("XMLDataIn", message);
      // StartTransaction itself may be what failed, so there may be nothing to roll back.
      if (m.InTransaction()) m.RollBack(connection);
      ShowMsg("Error while importing node ");
      ShowMsg(NodeXml(recordNode));
      ShowMsg(message);
      ShowMsg("");
      // Added only after the record has been shown, so the message carries the record as it was
      // read. The element ends up in the annotated copy.
      pugi::xml_node error = recordNode.append_child("error");
      error.text().set(message.c_str());
      // The walk goes on after the record, from its new last child.
      if (node == recordNode) Parents.push_back(recordNode);
      node = error;
      result = false;
    }
    if (node) node = NextXMLNode(node);
  }
  if (!result && !SaveXmlFileAtomically(XMLMap, AnnotatedCopy(DataFile)))
    LogError("XMLDataIn", "the annotated copy of " + DataFile + " cannot be written");
  // False means that at least one record failed; the others remain in the table.
  return result;
}

// ---- CSV to table

bool TImport::CSVToTable(const std::string& DataFile) {
  ShowMsg("Importing from " + DataFile + " into " + CSVTableName);
  if (!IsFile(DataFile)) {
    ShowMsg(DataFile + " not found");
    return false;
  }
  TDBManager& m = *qvp->dbm;
  TGeneralFunctions& g = m.gf;
  try {
    // Both checks come before the delete below, so a bad column map or table name cannot cost the
    // table its rows. Their exceptions become a message and false here, unlike in XMLImport.
    CheckColumnMap();
    CheckTable(CSVTableName);
  } catch (const std::exception& x) {
    ShowMsg(x.what());
    return false;
  }
  if (InitTable) {
    std::unique_ptr<TXDS> del = m.GetXDS();
    del->SetSqlText("delete from " + CSVTableName);
    del->execsql();
  }
  std::string text;
  if (!ReadFileText(DataFile, text)) {
    ShowMsg(DataFile + " cannot be read");
    return false;
  }
  FileType = texttype ? "excel" : "";
  std::unique_ptr<TXDS> q = m.GetXDS();
  // StartLine counts from 1 and the index from 0: "2" gives 1, so only the file's first line is
  // skipped. An empty StartLine imports from the top.
  const int start = StartLine.empty() ? 0 : g.strtointz(StartLine) - 1;
  // A copy is changed, so the formats set for this import do not alter the shared settings.
  TFormatSettings dates = g.ShortDateFormat;
  if (!DateFormat.empty()) dates.ShortDateFormat = DateFormat;
  if (!timeformat.empty()) dates.LongTimeFormat = timeformat;
  const std::string dbType = m.Connection ? m.Connection->DbType : std::string();
  bool result = true;
  // Quoted values unless the text type says plain; Qcsv is not asked here.
  for (const TCsvRecord& line : ReadCsvRecords(text, {seperator, FileType != "excel"})) {
    const size_t i = line.line - 1;  // the line's index in the file
    // Comes before the values are fetched, because ColumnOfLine is given only a column number and
    // not the line.
    TakeLine(line);
    ShowMsg("Importing line " + std::to_string(i + 1));
    if (line.Blank() || static_cast<int>(i) < start) continue;
    Trace(OneLine);
    try {
      if (!line.error.empty()) throw QvException("Line " + std::to_string(line.line) + " cannot be read: " + line.error);
      std::string types;
      q->ClearEdit();
      q->Append(CSVTableName);
      for (size_t p = 0; p < CSFList.Count(); ++p) {
        const std::string& entry = CSFList[p];
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;  // a blank entry
        // Only the part of the target before its first comma names the column.
        const std::string column = Trim(TGeneralFunctions::GetNthString(Trim(entry.substr(0, eq)), 1, ','));
        const std::string source = Trim(entry.substr(eq + 1));
        if (types.size() < p + 1) {
          // Pads the places of blank entries skipped above, so that types[p] belongs to entry p.
          // With entry 1 blank, "n" becomes "nc" before the type of entry 2 is added.
          types.resize(p, 'c');
          types += GetColumnType(CSVTableName, column);
        }
        const std::string type(1, types[p]);
        // The number follows a four-character prefix: "col_2" gives 2. A source of four characters
        // or fewer gives 0.
        const int n = source.size() > 4 ? g.strtointz(Trim(source.substr(4))) : 0;
        std::string value = ColumnOfLine(n);
        // An empty date is submitted as it is, and a row can then hold null there. Other text must
        // match the formats above or the whole line fails.
        if (type == "d" && !value.empty()) {
          TDateTime date = 0;
          if (!TryStrToDateTime(value, dates, &date)) throw QvException("'" + value + "' is not a valid date");
          value = TGeneralFunctions::ConvertToDBDateValue(dbType, date);
        }
        Trace(column + "=" + value);
        q->Submit(column, value, type);
      }
      // Opened only once every value has been converted and submitted, so an invalid date fails
      // the line before its transaction begins.
      m.StartTransaction(g.connectionname);
      q->Post();
      m.Commit(g.connectionname);
    } catch (const std::exception& x) {
      const std::string message = x.what();
      LogError("CSVToTable", message);
      if (m.InTransaction()) m.RollBack(g.connectionname);
      ShowMsg(message);
      // pktslist is matched to the file by line index and may be shorter or empty. A failure on
      // the fourth line marks entry 3.
      if (i < pktslist.Count()) pktslist[i] += " Error " + message;
      result = false;
    }
  }
  // The annotated packet is written only when there is one.
  if (!result && !pktslist.Empty() && !WriteFileAtomically(AnnotatedCopy(DataFile), pktslist.Text()))
    LogError("CSVToTable", "the annotated copy of " + DataFile + " cannot be written");
  return result;
}

}  // namespace qv
