/*
 * Holds a form's definition: its structure document, the fields loaded from it and the look-ups
 * over both. A definition either receives its document or fetches it through the provider, after
 * the shared helpers and rule nodes are in place. Look-ups by name go through indexes that must be
 * told of each change to the field list; in quick-load mode a field that is not loaded yet is
 * found in the document and loaded when first asked for. Datasets are built from recipes, so that
 * the same dataset can be made again without repeating the work behind it.
 */
#include "structure/uStructDef.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/uCaseBlindHash.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlResult.h"

namespace qv {

// One set of links for the whole process, created at the first call and handed out by reference,
// so a change made through it is seen by every later caller.
TStructDefLinks& StructDefLinks() {
  static TStructDefLinks links;
  return links;
}

// Names that CaseInsensitiveEqual takes as equal must hash alike here; otherwise TFirstIndex,
// which compares hashes before names, would miss them.
size_t CaseInsensitiveHash::operator()(std::string_view s) const { return CaseBlindHash(s); }

TStructDef::TStructDef(TQvProvider* qvprovide, const std::string& pName,
                       const std::string& pCaption, const std::string& Purpose)
    : TStructDef(qvprovide, pName, pCaption, Purpose, nullptr) {}

// The values are value-initialized, so that the padding of their numbers and
// flags is zero in every build: a reset compares them as one block of bytes.
TStructDef::TStructDef(TQvProvider* qvprovide, const std::string& pName,
                       const std::string& pCaption, const std::string& Purpose, TXmlDocPtr x)
    : TStructDefValues() {
  // Must come first: Fetch reads the provider and purpose set here.
  InitStructDef(qvprovide, Purpose);
  if (x) {
    SetXML(std::move(x));
    QuickDataFlag = !std::string_view(
                         fXML->document_element().first_child().attribute("wsflds").value())
                         .empty();
  } else {
    Fetch(pName, pCaption);
  }
}

// Takes the document as it is: neither SetXML nor Fetch runs, so this constructor itself loads no
// fields.
TStructDef::TStructDef(TQvProvider* qvprovide, const std::string& pName, TXmlDocPtr x) : TStructDefValues() {
  InitStructDef(qvprovide, "");
  Transid = pName;
  fXML = std::move(x);
}

void TStructDef::InitStructDef(TQvProvider* provider, const std::string& purpose) {
  rPurpose = purpose;
  qvprovider = provider;
  // With a database manager its general functions are borrowed, and must outlive this definition;
  // without one the definition owns a set, so that gf() has something to answer below.
  if (provider && provider->dbm) gf_ = &provider->dbm->gf;
  if (!gf_) {
    ownGf_ = std::make_unique<TGeneralFunctions>();
    gf_ = ownGf_.get();
  }
  if (gf().QvRuleNode) LoadQvRuleNodes();
}

void TStructDef::LoadQvRuleNodes() {
  const pugi::xml_node rules = gf().QvRuleNode->document_element();
  auto copy = [&](const char* name) {
    const pugi::xml_node child = rules.child(name);
    // Copied into a document of this definition's own, so the nodes do not depend on the call's
    // rules staying in memory. A rule that is absent gives a null node.
    return child ? ruleCopies_.append_copy(child) : pugi::xml_node();
  };
  qvRule_Validate = copy("validate");
  qvRule_AllowEmpty = copy("allowempty");
  qvRule_AllowDuplicate = copy("allowduplicate");
  qvRule_ValidateOnSave = copy("validate_onsave");
}

// Without a provider, or when the provider answers no document, the definition is left without XML
// and nothing is raised. Only a document whose root is empty counts as an unknown form and throws.
void TStructDef::Fetch(const std::string& pName, const std::string& pCaption) {
  if (!qvprovider) return;
  std::unique_ptr<pugi::xml_document> doc =
      qvprovider->GetStructure("tstructs", pName, pCaption, rPurpose);
  if (!doc) return;
  if (!doc->document_element().first_child())
    throw QvException("Form " + pName + " is not in the definition store");
  SetXML(TXmlDocPtr(std::move(doc)));
}

TStructDef::~TStructDef() {
  // The call's rules (gf.QvRuleNode) stay: later definitions of the same call
  // must still apply them. Only this definition's copies go.
}

std::unique_ptr<TXDS> TStructDef::NewSqlDataset(const std::string& sql, TDatasetRecipe& recipe) {
  recipe = TDatasetRecipe{sql, nullptr};
  return DatasetFrom(recipe, qvprovider);
}

// The recipe's rows are shared and const, so each dataset gets its own copy to work on. A recipe
// without rows gives a dataset holding only the SQL text, not yet opened.
std::unique_ptr<TXDS> TStructDef::DatasetFrom(const TDatasetRecipe& recipe, TQvProvider* provider) {
  if (recipe.empty() || !provider || !provider->dbm) return nullptr;
  std::unique_ptr<TXDS> ds = provider->dbm->GetXDS();
  ds->SetBuffered(true);
  ds->SetSqlText(recipe.sql);
  if (recipe.rows) ds->SetData(std::make_unique<sql::Result>(*recipe.rows));
  return ds;
}

namespace {

// The list cache file: <lval><r>value</r>...</lval>. Answers false when the
// file does not read as one.
bool ReadListCache(const std::string& file, std::vector<std::string>& values) {
  std::string text;
  if (!ReadFileText(file, text)) return false;
  pugi::xml_document doc;
  // Without parse_ws_pcdata a value made only of blanks would read back as empty: <r>  </r> must
  // stay two spaces. `values` is cleared only once the root is found, so a failed read leaves it
  // untouched.
  if (!doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) return false;
  const pugi::xml_node root = doc.child("lval");
  if (!root) return false;
  values.clear();
  for (pugi::xml_node r : root.children("r")) values.emplace_back(r.text().get());
  return true;
}

bool WriteListCache(const std::string& file, const std::vector<std::string>& values) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("lval");
  for (const std::string& v : values) root.append_child("r").text().set(v.c_str());
  std::ostringstream text;
  doc.save(text, "", pugi::format_raw);
  // A failure to make the folder is not reported here; it shows when the write below fails.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  return WriteFileAtomically(file, text.str());
}

// The columns of the engines' empty-list queries (their server types), by
// engine, driver and query text: the same for every fixed list of the
// engine, so asked once per process instead of once per list and call.
std::mutex listColumnsLock;
std::map<std::string, std::vector<sql::Column>> listColumns;

}  // namespace

std::unique_ptr<TXDS> TStructDef::NewListDataset(const std::vector<std::string>& values,
                                                 const std::string& cacheFile, TDatasetRecipe& recipe) {
  if (!qvprovider) return nullptr;
  std::unique_ptr<TXDS> ds = qvprovider->dbm->GetXDS();
  ds->SetBuffered(true);
  ds->SetSqlText(gf().nullcds);
  std::vector<std::string> cached;
  // A readable cache file wins over `values`, which are then ignored; even an empty <lval/> counts
  // as a valid, empty list.
  const bool fromCache = !cacheFile.empty() && ReadListCache(cacheFile, cached);
  auto rows = std::make_unique<sql::Result>();
  if (fromCache) {
    rows->AddColumn({"lval"});
  } else {
    // The engine's own empty-list query gives the column its server type; its
    // one empty row is not kept.
    const TConnection* c = qvprovider->dbm->Connection;
    const std::string key = (c ? c->DbType + "\n" + c->Driver : std::string("\n")) + "\n" + gf().nullcds;
    std::vector<sql::Column> columns;
    {
      std::lock_guard<std::mutex> hold(listColumnsLock);
      auto it = listColumns.find(key);
      // Copied out so that the lock is not held while the engine is queried. Two threads may then
      // both ask for the same key; emplace keeps the first answer.
      if (it != listColumns.end()) columns = it->second;
    }
    if (columns.empty()) {
      ds->open();
      const sql::Result* shape = ds->Result();
      for (size_t i = 0; shape && i < shape->ColumnCount(); ++i) columns.push_back(shape->ColumnAt(i));
      std::lock_guard<std::mutex> hold(listColumnsLock);
      // An empty answer is not kept, so the next call asks again, and the map stops growing at 64
      // entries; later keys are simply queried each time.
      if (!columns.empty() && listColumns.size() < 64) listColumns.emplace(key, columns);
    }
    for (const sql::Column& column : columns) rows->AddColumn(column);
  }
  for (const std::string& v : fromCache ? cached : values) rows->AddRow({v}, {false});
  recipe = TDatasetRecipe{gf().nullcds, std::shared_ptr<const sql::Result>(std::move(rows))};
  ds = DatasetFrom(recipe, qvprovider);
  // A cache that cannot be written only costs the next reading its rebuild.
  if (!fromCache && !cacheFile.empty() && !WriteListCache(cacheFile, values))
    LogError("NewListDataset", "cannot write " + cacheFile);
  return ds;
}

// Skips the first two characters, so "dc3" passes "3" to strtointz. The start is capped at the
// name's length because substr throws beyond it: "d" passes an empty text.
int TStructDef::FrameNumber(std::string_view dcName) const {
  return gf().strtointz(dcName.substr(std::min<size_t>(2, dcName.size())));
}

void TStructDef::Trace(const std::string& text) const {
  if (gf().DoDebug.Msg) gf().DoDebug.Msg(text);
}

void TStructDef::LogError(const std::string& where, const std::string& message) const {
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uStructDef\\" + where + " - " + message);
}

// The field has to be in the list before the indexes are told, since they read the name from its
// last position. Telling them after each single append spares a rebuild.
void TStructDef::AppendField(std::unique_ptr<TFld> f) {
  flds.push_back(std::move(f));
  nameIndex_.Appended(flds);
  dispIndex_.Appended(flds);
}

// Puts `position` into FldCreaedOrder at the same place as the field, keeping the two lists in
// step. Fields from `at` onwards move up by one, so the positions held in both indexes are void.
void TStructDef::InsertField(size_t at, std::unique_ptr<TFld> f, int position) {
  flds.insert(flds.begin() + static_cast<std::ptrdiff_t>(at), std::move(f));
  FldCreaedOrder.insert(FldCreaedOrder.begin() + static_cast<std::ptrdiff_t>(at), position);
  nameIndex_.Invalidate();
  dispIndex_.Invalidate();
}

void TStructDef::IndexRoot() {
  rootByName_.clear();
  rootByLowerName_.clear();
  rootPos_.clear();
  int pos = 0;
  if (fXML) {
    for (pugi::xml_node c : fXML->document_element().children()) {
      if (c.type() != pugi::node_element) continue;
      // try_emplace keeps the first of equal names: for children B, b the lower-case look-up of
      // "b" answers B, while the exact one answers b. Positions count elements only, so comments
      // and text between them leave no gaps.
      rootByName_.try_emplace(c.name(), c);
      rootByLowerName_.try_emplace(LowerCase(c.name()), c);
      rootPos_.emplace(c.internal_object(), pos++);
    }
  }
  // Set even when there is no document. From here on the look-ups trust the maps, so whoever
  // replaces the document or its root children must clear this flag.
  rootIndexed_ = true;
  ++rootIndexChanges_;
}

pugi::xml_node TStructDef::RootChild(std::string_view name, bool anyCase) {
  if (!rootIndexed_) IndexRoot();
  if (anyCase) {
    auto it = rootByLowerName_.find(LowerCase(name));
    return it == rootByLowerName_.end() ? pugi::xml_node() : it->second;
  }
  auto it = rootByName_.find(std::string(name));
  return it == rootByName_.end() ? pugi::xml_node() : it->second;
}

// Counts from 0; a node that is not an element directly under the root gives -1.
int TStructDef::RootPosition(pugi::xml_node child) {
  if (!rootIndexed_) IndexRoot();
  auto it = rootPos_.find(child.internal_object());
  return it == rootPos_.end() ? -1 : it->second;
}

pFld TStructDef::GetField(std::string_view fieldname) {
  const int at = nameIndex_.Find(flds, fieldname);
  if (at >= 0) return flds[at].get();
  // Only a quick load may still have unloaded fields. The document is tried with the name as
  // given, then in lower case, then in any case, so "Amount" prefers <Amount>, then <amount>, and
  // only then <AMOUNT>. The frame named by the node's dcno is fetched before the field itself.
  if (!quickload || !fXML) return nullptr;
  pugi::xml_node node = RootChild(fieldname);
  if (!node) node = RootChild(LowerCase(fieldname));
  if (!node) node = RootChild(fieldname, true);
  if (!node) return nullptr;
  GetFrameForWebLoad(node.attribute("dcno").value());
  return xload_selected_field(node);
}

// Unlike GetField this never loads: a field still waiting in the document answers -1.
int TStructDef::GetFieldIndex(std::string_view fieldname) {
  return nameIndex_.Find(flds, fieldname);
}

pFld TStructDef::SearchDisplayName(std::string_view s) {
  const int at = dispIndex_.Find(flds, s);
  return at >= 0 ? flds[at].get() : nullptr;
}

// Orders by frame, then table, then order number, so a frame's fields of one table stand together:
// in one frame, table "a" with order 9 comes before table "b" with order 1. Table names compare
// with regard to case.
int TStructDef::CompareForLoad(const TFld* a, const TFld* b) {
  if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo ? -1 : 1;
  if (const int c = a->Tablename.compare(b->Tablename); c != 0) return c < 0 ? -1 : 1;
  if (a->orderno != b->orderno) return a->orderno < b->orderno ? -1 : 1;
  return 0;
}

// Leaves the table out: the same two fields now sort the other way, order 1 before order 9. Equal
// fields give 0, so only a stable sort keeps their sequence.
int TStructDef::CompareFieldOrder(const TFld* a, const TFld* b) {
  if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo ? -1 : 1;
  if (a->orderno != b->orderno) return a->orderno < b->orderno ? -1 : 1;
  return 0;
}

int CompareDepOrder(const TFld* a, const TFld* b) {
  if (a->DepOrdNo < b->DepOrdNo) return -1;
  if (a->DepOrdNo > b->DepOrdNo) return 1;
  return 0;
}

}  // namespace qv
