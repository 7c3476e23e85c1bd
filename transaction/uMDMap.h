// TMDMap: the master-detail map poster of one call. A master-detail map keeps
// columns of a master table in step with the detail rows of a form: every
// row names its master row through key fields and adds to, subtracts from,
// raises, lowers or replaces columns of it when the transaction is saved,
// deleted, cancelled, approved or rejected.
//
// LoadDef reads the maps of a form (mdmap elements and map text). While the
// store writes, deletes or cancels a transaction, Submit, SubmitOnApprove
// and DeleteRow queue one update per master row; DoUpdate then locks, reads
// and writes each master row once (tree ancestors included) and empties the
// queue. The poster reads row values only through GetFieldData and
// GetRowCount, which the store points at itself before every call.
//
// Key values reach SQL as literals checked by type (a numeric key must read
// as a number, texts quoted for the engine, dates through the engine's date
// template); the key text stays the identity of a queued update.
// Failures raise QvException. Not safe for concurrent use: one call owns it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TDBManager;
class TGeneralFunctions;
class TStructDef;
class TXDS;

// One source value handed back through the GetFieldData event.
struct TFieldData {
  std::string Value;
  std::string OldValue;
  std::string datatype;  // type letter of the field
  std::string table;     // schema prefix and table of the field
  double id = 0;
  double oldid = 0;
};
using pFieldData = TFieldData*;

// A name that a map of a definition puts into SQL text as it stands.
struct TMapSqlName {
  std::string what;  // "master table", "master field", "master form"
  std::string name;
  bool table = false;  // a table name (a schema in front allowed), else one part
};

// (FieldName, RowNo, FieldData): fills FieldData with the value of a source field.
using TGetFieldData = std::function<void(const std::string&, int, pFieldData)>;
// (FrameNo): the highest row of the frame.
using TGetRowCount = std::function<int(int)>;

// One map definition. Entry i is target[i], source[i], decs[i] and
// TargetTypes[i]; a target's first character is its kind: "@" key, "+" Add,
// "-" Less, ">" Highest, "<" Lowest, "*" Replace.
struct TDef {
  std::string Transid;  // lower-case detail form id
  std::string Table;    // master table
  std::string ControlField;
  std::string TargetTypes;  // "n", "d" or "c" per entry
  std::string TreeTable, TreeLink;
  std::string CompanyName;  // schema prefix ("<schema>.") or ""
  std::vector<std::string> target, source, decs;
  int SourceFrame = 0;
  bool Append = false;
  bool Tree = false;
  bool InitOnDel = false;
  bool PostOnApprove = false;
  bool PostOnReject = false;
};
using pDef = TDef*;

// One queued update of one master row.
struct TData {
  std::string SQLString;  // key text "<table> where <conditions>"
  std::string table;
  std::string TargetTypes;
  std::vector<std::string> target, source, decs, value;
  // Per entry: the table of its source field as read when a row was queued,
  // so that a recomputation finds it when the rows are gone from the store.
  std::vector<std::string> detail;
  bool Append = false;
  bool NoChange = false;  // Replace entries are not written
  bool Positive = true;
  pDef def = nullptr;
};
using pData = TData*;

class TMDMap {
 public:
  // An empty poster: no definitions, nothing queued, NewTrans and SetInitOld on.
  TMDMap();
  ~TMDMap();
  TMDMap(const TMDMap&) = delete;
  TMDMap& operator=(const TMDMap&) = delete;

  // Adds the maps of pStruct (borrowed; its provider's manager serves every
  // later query): each mdmap element, then the structure's expression-set
  // text. A failing element is traced ("LoadDef - <message>") and adds
  // nothing; a failure in the expression-set text raises. When the schema
  // table (qvschema) cannot be read, every later DoUpdate raises that the
  // form's maps cannot run.
  void LoadDef(TStructDef* pStruct);
  // The names the mdmap elements of definition `root` would put into SQL
  // text: each element's master form, table and fields, each map text's
  // tables, tree link and target fields. Reads the XML alone; runs nothing.
  static std::vector<TMapSqlName> SqlNamesOf(pugi::xml_node root);
  // Queues the updates of every row of every map of form Transid (any case);
  // Delete queues the reversal of the rows' old values. Raises for a key
  // value that cannot be a literal of its column and for number errors.
  void Submit(const std::string& Transid, bool Delete);
  // As Submit, for the maps that post on approval or rejection only.
  void SubmitOnApprove(const std::string& transid, bool Delete);
  // Queues the reversal of one stored detail row that is being removed.
  void DeleteRow(const std::string& transid, int FrameNo, int RowNo);
  // Posts every queued update (tree ancestors first merged in) and empties
  // the queue. A failure raises and leaves the queue as it was; so does a
  // form whose maps could not be loaded for want of the schema table.
  void DoUpdate();
  // Frees the queued updates.
  void ClearDataList();
  // The loaded definitions (owned by the poster).
  const std::vector<std::unique_ptr<TDef>>& GetDefList() const { return defs; }
  // The queued updates in queue order (owned by the poster).
  const std::vector<std::unique_ptr<TData>>& GetDataList() const { return datalist; }
  // Traces queued update i, and every definition.
  void ShowDataList(int i);
  void ShowDefList();

  TGetFieldData GetFieldData;
  TGetRowCount GetRowCount;
  bool NewTrans = true;      // the store's copy; not consulted here
  std::string CompanyName;   // schema prefix of the element being loaded
  std::string WorkFlow;      // "approve", "reject" or ""
  bool SetInitOld = true;    // a posting on approval ignores old values
  bool HasWorkFlow = false;  // the form has an active workflow

 private:
  std::string Unrunnable;  // why the form's maps cannot run, or empty
  // Loading (uMDMap.cpp).
  std::string GetOperator(const std::string& word) const;
  int GetSourceFrame(pugi::xml_node element);
  pDef FindDef(const std::string& table, const std::string& transid, const std::string& ctrl,
               const std::string& key, const std::string& src);
  void LoadElementMap(pugi::xml_node element);
  void LoadMapText(const std::vector<std::string>& lines);
  void ParseMapLine(TDef& d, const std::string& line);
  static void SplitMapLine(const std::string& line, std::string& key, std::string& value);
  static void SetAutoIncDec(TDef& d, size_t i);
  void SetTargetTypes(TDef& d);
  std::string GetColumnType(const std::string& table, const std::string& column);
  std::string GetSchemaPrefix(const std::string& formId);

  // Queueing (uMDMap.cpp).
  void SubmitDef(TDef& d, bool Delete);
  void BuildLocateKeys(int r, std::string& newKey, std::string& oldKey);
  void QueueRow(const std::string& key, int r);
  pData FindData(const std::string& key) const;
  size_t FindOrAddEntry(TData& u, size_t i);
  void ApplyPositive(TData& u, int r);
  void ApplyNegative(TData& u, int r);
  void Apply(TData& u, int r, bool adding);
  void ReadField(const std::string& name, int r);

  // Posting (uMDMap_Post.cpp).
  void QueueTreeParents(TData& u);
  void LoadTreeParents(const TData& u, size_t keyEntry);
  std::string ReplaceKeyValue(const std::string& key, const std::string& column,
                              const std::string& literal) const;
  static void MarkGroupStatus(TData& g);
  void MergeTree(TData& g, const TData& u, bool adding);
  void PostMasterRow(TData& u);
  void WriteRowValues(TData& u, TXDS& reader, bool existing);
  void ApplyHighestLowest(TData& u, size_t i, TXDS& reader, bool highest);

  // Shared helpers (uMDMap.cpp).
  TDBManager& dbm() const;
  TGeneralFunctions& gf() const;
  const std::string& DbType() const;
  std::string DummyDate() const;
  void Trace(const std::string& text) const;
  TXDS& Dataset(std::unique_ptr<TXDS>& ds);

 public:
  // Value rules shared with the posting unit; public for it and its tests.
  // The value as an SQL literal of type letter `letter`; `field` names the
  // value in the failure of a number or date that does not read.
  std::string SqlLiteral(const std::string& value, const std::string& letter,
                         const std::string& field) const;
  // Above 0, 0 or below 0 as a is greater than, equal to or less than b.
  double CompareValues(const std::string& a, const std::string& b, const std::string& letter) const;
  // A number as fixed-point text with `decimals` decimals, 15 significant digits.
  static std::string FixedText(double value, int decimals);
  double Number(const std::string& text) const;

 private:
  pData data = nullptr;
  pData sdata = nullptr;
  pDef def = nullptr;
  std::vector<std::unique_ptr<TData>> datalist;
  std::vector<std::unique_ptr<TDef>> defs;
  std::unique_ptr<TFieldData> FieldData;
  bool positive = true;
  bool Treecall = false;
  bool ControlChanged = false, LinkChanged = false, InitOld = false;
  std::unique_ptr<TXDS> QUAL, QUA, w, QTree, QMaxMin, QUS;
  std::vector<std::string> Parents;
  std::string ParentId;
  TStructDef* sdef = nullptr;
  pugi::xml_node map;
  // Column types already read, by "<table>.<column>" in lower case.
  std::map<std::string, std::string> columnTypes_;
};

}  // namespace qv
