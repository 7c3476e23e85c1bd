// TDbCall: building, wiring and freeing the objects of a form, and the small
// life-cycle operations.
#include "transactionengine/uDbCall.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <utility>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "metadata/uSqlName.h"
#include "transactionengine/uAfterSaveRules.h"
#include "transactionengine/uDbCallHooks.h"
#include "transactionengine/uFormNotifications.h"
#include "transactionengine/uKeptForms.h"
#include "transaction/uMDMap.h"
#include "transactionengine/uProvideLink.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uTreeObj.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv {

// Defined in this unit because Fields holds unique_ptrs to TFieldRec, which the header only
// declares: destroying them needs the complete type.
TDetailEntry::TDetailEntry() = default;
TDetailEntry::~TDetailEntry() = default;

namespace {

// A stored definition the creator still uses, for a build that changes it.
std::shared_ptr<pugi::xml_document> CopyOfStored(const pugi::xml_document& stored) {
  // reset(stored) clones the whole tree, so a build that edits the copy leaves the creator's
  // document as it was.
  auto copy = std::make_shared<pugi::xml_document>();
  copy->reset(stored);
  return copy;
}

// The text of a document as the comparison of definitions sees it.
std::string Canonical(const pugi::xml_document& doc) {
  // pugixml hands its output over in pieces of its own choosing, so each write must append to what
  // came before.
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
      text.append(static_cast<const char*>(data), size);
    }
  } out;
  // Raw format adds no indentation or line breaks and the declaration is left out, so neither can
  // make two definitions differ. The order of attributes and the text of nodes still count.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(out.text);
}

// Tables whose catalogue facts a form's definition read brings at most.
constexpr size_t kMaxFormTables = 64;

// A stored definition holds more than an empty root.
bool HasDefinition(const pugi::xml_document& doc) {
  // An empty document has no root element, and a root with attributes but no child nodes counts as
  // empty too: <a b="1"/> gives false, <a><c/></a> gives true.
  const pugi::xml_node root = doc.document_element();
  return root && root.first_child();
}

}  // namespace

// Defaulted here for the same reason as TDetailEntry: the owned members are unique_ptrs to classes
// that the header only declares.
TDbCall::TDbCall() = default;

// Freeing writes trace lines through the borrowed Dbm, so the manager must outlive the engine.
TDbCall::~TDbCall() {
  FreeObjects();
  if (Traced()) Trace("Freeing DbCall Completed");
}

// Notes the exceptions already in flight as well as the count, so that the destructor can tell a
// failure of its own scope from one that was under way before.
TDbCall::TransCheckGuard::TransCheckGuard(TGeneralFunctions& g)
    : g_(g), before_(g.TransCheckCount), exceptions_(std::uncaught_exceptions()) {}

TDbCall::TransCheckGuard::~TransCheckGuard() {
  // Made while one exception is unwinding, exceptions_ is 1: a normal exit compares 1 > 1 and
  // leaves the new count, a throw inside the scope compares 2 > 1 and puts before_ back. With no
  // exception around, the same test runs as 0 > 0 and 1 > 0.
  if (std::uncaught_exceptions() > exceptions_) g_.TransCheckCount = before_;
}

// Raises instead of returning null, so callers use the reference unchecked. Trace, Traced and
// LogError test Dbm themselves and stay silent without a manager.
TGeneralFunctions& TDbCall::gf() const {
  if (!Dbm) throw QvException("The transaction engine has no database manager");
  return Dbm->gf;
}

void TDbCall::Trace(std::string_view text) const {
  if (Dbm) Dbm->gf.DoDebug.Line(text);
}

bool TDbCall::Traced() const { return Dbm && Dbm->gf.DoDebug.Writes(); }

void TDbCall::LogError(const std::string& routine, const std::string& message) const {
  if (!Dbm) return;
  Dbm->gf.DoDebug.Log(Dbm->gf.Qvp_logstr + "\\uDbcall\\" + routine + " - " + message);
}

std::string TDbCall::Elapsed() const {
  // The steady clock ignores changes of the system time, and the cast cuts off fractions: 1.9 ms
  // is written as "1".
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - starttime)
                            .count());
}

void TDbCall::TraceElapsed(std::string_view what) const {
  if (!Traced()) return;
  std::string line(what);
  line += Elapsed();
  Trace(line);
}

// ---- Building

void TDbCall::SetTransid(const std::string& Value) {
  // Setting the current id again does not rebuild or refresh anything. The comparison is exact, so
  // the same id in another letter case does build anew.
  if (Value.empty() || Value == fTransid) return;
  // The previous form's objects stay alive until the new ones exist, so that
  // an action engine holding them can be pointed at the new ones. A fresh
  // engine (every call's first form) has none to keep.
  std::unique_ptr<TDbCall> previous;
  if (Struct || StructOrigin || StoreData || Parser || MainValidate || MDMap || ProvideLink || TreeObj || WorkFlow ||
      FormNotify || WorkQuery) {
    // The temporary engine serves only as an owner: when it goes out of scope, its destructor
    // frees the old objects in FreeObjects' order and hands a kept build back. It gets Dbm so that
    // this can be traced.
    previous = std::make_unique<TDbCall>();
    previous->Dbm = Dbm;
    // Swapping with the empty engine leaves null here and moves only ownership: the old objects
    // keep their addresses, so the pointers they hold to each other, and those the action engine
    // holds to them, stay valid during the build.
    std::swap(previous->Struct, Struct);
    std::swap(previous->StructOrigin, StructOrigin);
    std::swap(previous->StoreData, StoreData);
    std::swap(previous->Parser, Parser);
    std::swap(previous->MainValidate, MainValidate);
    std::swap(previous->MDMap, MDMap);
    std::swap(previous->ProvideLink, ProvideLink);
    std::swap(previous->TreeObj, TreeObj);
    std::swap(previous->WorkFlow, WorkFlow);
    std::swap(previous->FormNotify, FormNotify);
    std::swap(previous->WorkQuery, WorkQuery);
  }
  // Borrowed, so it is not handed over but cleared: it would otherwise point at the previous
  // form's validator while the new one is built.
  Validate = nullptr;
  ++generation_;
  fTransid = Value;
  // Used on both ways out, and on each while `previous` is still alive, since the hook is given
  // the old addresses to recognise. Without a previous form there is nothing to repoint.
  const auto rebind = [&] {
    if (previous)
      RebindActionEngine(previous->Struct.get(), previous->StoreData.get(), previous->MainValidate.get(),
                         previous->Parser.get());
  };
  try {
    CreateObjects();
  } catch (...) {
    // A half-built form is no form: the next id builds afresh.
    FreeObjects();
    // Clearing the id also lets the caller try the same id again; the early return at the top
    // would otherwise take the failed form for a built one.
    fTransid.clear();
    // FreeObjects has left the current pointers null, so the action engine is pointed at null and
    // not at objects that are freed when this function ends.
    rebind();
    throw;
  }
  rebind();
}

void TDbCall::RebindActionEngine(TStructDef* oldStruct, TStoreData* oldStore,
                                 TValidate* oldValidate, TDunmereEVAL* oldParser) {
  // Works only for a call with an action engine and a previous structure. The hook itself is
  // optional: the action engine sits above this library, and without a registered Rebind nothing
  // happens.
  if (!act || !oldStruct) return;
  const TDbCallHooks& hooks = DbCallHooks();
  if (!hooks.Rebind) return;
  hooks.Rebind(*act, {oldStruct, oldStore, oldValidate, oldParser},
               {Struct.get(), StoreData.get(), MainValidate.get(), Parser.get()});
}

std::shared_ptr<pugi::xml_document> TDbCall::ServerStructure() {
  // The creator's own definition skips both the setting and the comparison with the stored one.
  if (BuildGivenDefinition) return sxml;
  std::shared_ptr<pugi::xml_document> stored;
  if (StoredDefinition && SameText(StoredDefinitionOf, fTransid)) stored = CopyOfStored(*StoredDefinition);
  // Dropped even when it named another form, because it is meant for the next build only and must
  // not reach a later one.
  StoredDefinition.reset();
  return ServerStructureOf(*qvprovider, gf().AllowClientDefinitions, fTransid, sxml,
                           [this](const std::string& line) { Trace(line); }, std::move(stored));
}

std::shared_ptr<pugi::xml_document> TDbCall::ServerStructureOf(
    TQvProvider& provider, bool allowClient, const std::string& transid,
    const std::shared_ptr<pugi::xml_document>& client, const std::function<void(const std::string&)>& trace,
    std::shared_ptr<pugi::xml_document> readAlready) {
  // Decided before the stored definition is fetched, so an allowed client document costs no read.
  // An empty client document falls through to the stored one.
  if (client && HasDefinition(*client) && allowClient) {
    trace("The client's structure is used: the server allows client definitions");
    return client;
  }
  std::shared_ptr<pugi::xml_document> stored =
      readAlready ? std::move(readAlready) : provider.GetStructure("tstructs", transid, "", "");
  // Without a stored definition a client's document that is not allowed cannot bring a form into
  // being: the result is null, not the client's text.
  if (!stored || !HasDefinition(*stored)) return nullptr;
  if (client && Canonical(*client) == Canonical(*stored)) {
    trace("The client's structure is the stored definition");
    return client;
  }
  if (client) trace("The client's structure differs from the stored definition; the stored one is used");
  return stored;
}

// Runs first in both builds, because the store and the validator are given this parser. The
// handlers capture `this`, so the parser must not be used after its engine is gone.
void TDbCall::CreateParser() {
  Parser = std::make_unique<TDunmereEVAL>(qvprovider);
  Parser->WorkOnStoreData = true;
  Parser->RegisterVar(RecordIdVar(), 'n', "0");
  // A function-local static is made once and shared by every engine of the process, so it must
  // hold nothing that belongs to one call.
  static const TVarSpot kUserName("username");
  Parser->RegisterVar(kUserName, 'c', gf().username);
  Parser->OnInitGrid = [this](int f) { InitGrid(f); };
  Parser->OnDoFillGrid = [this](const std::string& n) { DoFillgrid(n); };
  Parser->OnCopyTrans = [this](double id) { CopyTrans(id); };
  Parser->OnNewTrans = [this] { NewTrans(); };
  Parser->OnRefreshFrame = [this](int f) { RefreshFrame(f); };
  // The form's own scripts (at save, cancel or delete) post through the engine.
  Parser->OnSQLPost = [this](const std::string& s, const std::string& t, const std::string& g,
                             const std::string& p, const std::string& n) { return SQLPost(s, t, g, p, n); };
}

// Needs Struct and Parser in place: the store keeps working with both through plain pointers, and
// the parser is told of the store in the last step.
void TDbCall::CreateStore() {
  TStructDef& sd = *Struct;
  StoreData = std::make_unique<TStoreData>(&sd, fTransid);
  TStoreData& s = *StoreData;
  s.TrackChanges = sd.track;
  s.TrackFieldsList = sd.TrackFieldsList;
  s.ControlField = sd.savecontrol;
  s.DeleteControl = sd.delcontrol;
  s.OptionName = OptionName;
  // The user who acts is the session's, whatever a variable of that name holds.
  s.UserName = gf().username;
  s.SetPrimaryTableName(sd.PrimaryTable);
  s.SetCompanyName(sd.SchemaName);
  s.ImgPath = gf().StartPath;
  s.Parser = Parser.get();  // the process engine evaluates its rules in it
  static const TVarSpot kApprovalNo("approvalno");
  Parser->RegisterVar(kApprovalNo, s.ApprovalNo);
  s.Setsiteno(gf().SiteNo);
  Parser->SetStoreData(&s);
}

// Ties three objects together: the parser and the store reach the validator through the raw
// pointer pv, which is good only while MainValidate owns that object. Replacing the validator
// therefore means setting all these events again.
void TDbCall::CreateValidator() {
  MainValidate = std::make_unique<TValidate>(qvprovider, Parser.get());
  TValidate& v = *MainValidate;
  TValidate* pv = &v;
  Parser->OnSetSequnce = [pv](const std::string& t, const std::string& f, const std::string& p) {
    pv->ChangeSequence(t, f, p);
  };
  Parser->OnFireSQL = [pv](const std::string& n, const std::string& s) { pv->OnFireSql(n, s); };
  Parser->OnSQLGet = [pv](const std::string& n, const std::string& f, std::string& r) {
    pv->SQLGETValue(n, f, r);
  };
  Parser->OnFindRecord = [pv](const std::string& n, const std::string& f, const std::string& v,
                              std::string& r) { pv->OnFindRecord(n, f, v, r); };
  v.sdef = Struct.get();
  v.SetStoreData(StoreData.get());
  StoreData->RefreshAutoGen = [pv](TXDS* ds, const std::string& f, const std::string& n) {
    return pv->RefreshAutoGen(ds, f, n);
  };
  StoreData->RefreshRowTotals = [pv] { pv->RefreshRowTotals(); };
  v.ExecuteFillGrid = [this](int f) { ExecuteFillGrid(f); };
  WireParser();
  // Set last, so that other code sees the current validator only once it is wired. UseLinkValidate
  // and RestoreMainValidate are the pair meant to move it later.
  Validate = MainValidate.get();
}

// The parser events that the validator's parser (the same object) receives.
void TDbCall::WireParser() {
  TDunmereEVAL& p = *Parser;
  p.OnGetSubTotal = [this](const std::string& f, int r) { return GetSubTotal(f, r); };
  p.OnGetSubDelimitedStr = [this](const std::string& f, const std::string& d,
                                  const std::string& q, int r) {
    return GetSubDelimitedStr(f, d, q, r);
  };
  p.OnGetSubValue = [this](const std::string& f, int row, int parent) {
    return GetSubValue(f, row, parent);
  };
  p.OnGetSubRow = [this](const std::string& f, const std::string& v, int parent) {
    return GetSubRow(f, v, parent);
  };
  // This and the handlers for OnDoFillGrid and OnNewTrans repeat what CreateParser set; a change
  // to one of them belongs in both places, as the later assignment wins.
  p.OnInitGrid = [this](int f) { InitGrid(f); };
  p.OnDoFillGrid = [this](const std::string& n) { DoFillgrid(n); };
  p.OnRefreshField = [this](const std::string& f, int r) { return RefreshField(f, r); };
  p.OnNewTrans = [this] { NewTrans(); };
}

// Turns the fields' expression texts into indexes of this parser, so it must follow CreateParser
// and the reading of Struct. The quick path does not call it.
void TDbCall::PrepareExpressions() {
  TDunmereEVAL& p = *Parser;
  for (const auto& owned : Struct->flds) {
    TFld& f = *owned;
    const char type = VarTypeLetter(f.DataType);
    // Numeric fields are registered with or without an expression, starting from "0". Other types
    // are registered here only if they have one, starting from empty text, so a numeric field with
    // an expression is not registered twice.
    if (f.DataType == "n") p.RegisterVar(f.FieldName, 'n', "0");
    if (!f.cexp.empty()) {
      if (f.DataType != "n") p.RegisterVar(f.FieldName, type, "");
      f.Exprn = p.Prepare(f.cexp);
    }
    if (!f.cvalexp.empty()) f.ValExprn = p.Prepare(f.cvalexp);
    // -1 marks a rule expression that has no index yet.
    if (!f.QvRule_cvalexp.empty() && f.qvRule_ValExprn == -1)
      f.qvRule_ValExprn = p.Prepare(f.QvRule_cvalexp);
    if (!f.QvRule_ValOnSave_cvalexp.empty() && f.qvRule_ValOnSave_ValExprn == -1)
      f.qvRule_ValOnSave_ValExprn = p.Prepare(f.QvRule_ValOnSave_cvalexp);
  }
}

// The runtime is made even for a form without a workflow, which is why CreateMapObjects can read
// WorkFlow->Active without a null test.
void TDbCall::CreateWorkflow() {
  WorkFlow = std::make_unique<TWorkflowRuntime>(qvprovider);
  WorkFlow->WorkFlowAction = [this] { RunWorkFlowActions(); };
  WorkFlow->Parser = Parser.get();
  WorkFlow->PrimaryTable = Struct->PrimaryTable;
  // Must come before Active is copied to the store in the next step, since the form id is what the
  // runtime can judge its state by.
  if (Struct->HasWorkFlow) WorkFlow->SetTransid(fTransid);
  StoreData->HasWorkFlow = WorkFlow->Active;
  WorkFlow->Schema = StoreData->CompanyName();
}

void TDbCall::ReadFolders() {
  static const TVarSpot kImagePath("qvpimagepath"), kAttachmentPath("qvpattachmentpath");
  QvpImgPath = Parser->SpotValue(kImagePath);
  QvpAttPath = Parser->SpotValue(kAttachmentPath);
  StoreData->QvpImagePath = QvpImgPath;
}

// With the schema "ERP", the primary table "Invoice" and the form "inv" the list begins
// "erp.invoice" and holds "erp.invattach"; the after-save rule tables are added without the schema
// prefix.
std::vector<std::string> TDbCall::FormTablesOf(const TStructDef& sd) const {
  const std::string prefix = sd.SchemaName.empty() ? "" : sd.SchemaName + ".";
  std::vector<std::string> tables;
  const auto add = [&](const std::string& name) {
    const std::string lower = LowerCase(name);
    // Names that do not pass as SQL names are left out silently, and the search runs on the
    // lower-cased name, so "Items" and "ITEMS" give one entry.
    if (!TSqlName::Of(lower) || std::find(tables.begin(), tables.end(), lower) != tables.end()) return;
    tables.push_back(lower);
  };
  if (!sd.PrimaryTable.empty()) add(prefix + sd.PrimaryTable);
  for (const auto& frame : sd.frames)
    if (!frame->TableName.empty()) add(prefix + frame->TableName);
  add(prefix + fTransid + "attach");
  for (const char* table : kAfterSaveRuleTables) add(table);
  return tables;
}

void TDbCall::NoteFormTables() {
  if (!Struct || !Dbm->Connection || !Dbm->Connection->IsPostgres()) return;
  // A kept build's tables were listed when it was kept.
  std::vector<std::string> listed;
  if (!StructOrigin) listed = FormTablesOf(*Struct);
  // `listed` is declared outside the choice so that the reference has something lasting to bind to
  // in either case.
  const std::vector<std::string>& tables = StructOrigin ? kept_forms::Tables(*StructOrigin) : listed;
  // A build of part of the form (the quick path) adds to the list, so that
  // the full and the partial builds of one form do not take turns.
  const std::string project = Dbm->ProjectKey();
  const std::shared_ptr<const TSchemaFacts::TFormTables> noted = TSchemaFacts::FormTables(project, fTransid);
  // Copied only when something is added: a warm call finds them all there.
  std::vector<std::string> known;
  // With a noted list, `known` gathers only the additions; without one, `had` is `known` itself
  // and grows with it. Either way a table is added once.
  const std::vector<std::string>& had = noted ? noted->tables : known;
  bool added = false;
  for (const std::string& table : tables) {
    if (std::find(had.begin(), had.end(), table) != had.end()) continue;
    if (std::find(known.begin(), known.end(), table) != known.end()) continue;
    known.push_back(table);
    added = true;
  }
  if (!added) return;
  // Earlier tables go in front, so the list only ever grows at its end.
  if (noted) known.insert(known.begin(), noted->tables.begin(), noted->tables.end());
  // Past the limit nothing is noted and the earlier list stays: 60 noted tables and 5 new ones
  // make 65, so the 60 remain.
  if (known.size() <= kMaxFormTables) TSchemaFacts::NoteFormTables(project, fTransid, std::move(known));
}

std::string TDbCall::KeptFormKeyOf(const std::string& transid, const TGeneralFunctions& g, const TConnection* c) {
  const std::string* const parts[] = {&g.dbase, &g.nullcds, &g.StartPath, &g.AppName};
  // Written into one text made long enough at once: every call makes it.
  size_t size = transid.size() + 16;
  for (const std::string* part : parts) size += part->size() + 1;
  if (c) size += c->DbType.size() + c->Driver.size() + 2;
  std::string key;
  key.reserve(size);
  key.append(transid);
  // Lowered before anything else is appended, so only the form id ignores letter case; paths and
  // names keep theirs.
  LowerInPlace(key);
  // The line break before each part keeps neighbours apart: "ab" and "c" must not give the same
  // key as "a" and "bc".
  for (const std::string* part : parts) key.append(1, '\n').append(*part);
  char number[16];
  // to_chars writes no terminating zero, so the length is taken from the end pointer it returns.
  char* const end = std::to_chars(number, number + sizeof number, g.qvdecimal).ptr;
  key.append(1, '\n').append(number, static_cast<size_t>(end - number));
  // Both flags have fixed places: 2 decimals in a service without fast data give "2s-", with fast
  // data and no service "2-f".
  key.append(1, g.IsService ? 's' : '-').append(1, g.FastDataFlag ? 'f' : '-');
  if (c) key.append(1, '\n').append(c->DbType).append(1, '\n').append(c->Driver);
  key += '\n';
  // The rule text goes in whole, so any change in the rules leads to another kept build. It comes
  // last because it may itself contain line breaks.
  if (g.QvRuleNode) key += Canonical(*g.QvRuleNode);
  return key;
}

std::string TDbCall::KeptFormKey() const { return KeptFormKeyOf(fTransid, gf(), Dbm->Connection); }

std::unique_ptr<TStructDef> TDbCall::WholeStructure() {
  std::shared_ptr<const pugi::xml_document> readAlready;
  // Taken out of the member before anything can fail, so the document serves one build only.
  if (StoredDefinition && SameText(StoredDefinitionOf, fTransid)) readAlready = std::move(StoredDefinition);
  StoredDefinition.reset();
  const std::string* storedBytes = readAlready ? qvprovider->StoredFormBytes(fTransid) : nullptr;
  // A client's or a given document belongs to the call, as does a stored
  // one read before whose bytes are not known: built, not kept.
  if (BuildGivenDefinition || (sxml && HasDefinition(*sxml)) || (readAlready && !storedBytes)) {
    // StructOrigin stays null on this branch, which marks the build as the call's own when
    // FreeObjects passes it on.
    std::shared_ptr<pugi::xml_document> doc =
        BuildGivenDefinition ? sxml
                             : ServerStructureOf(*qvprovider, gf().AllowClientDefinitions, fTransid, sxml,
                                                 [this](const std::string& line) { Trace(line); },
                                                 readAlready ? CopyOfStored(*readAlready) : nullptr);
    if (!doc) return std::make_unique<TStructDef>(qvprovider, fTransid, "", "");  // raises: no such form
    return std::make_unique<TStructDef>(qvprovider, fTransid, "", "", std::move(doc));
  }
  // The bytes are used where the read left them: a definition is not copied per call.
  std::string readNow;
  // Read here only when the provider has no bytes from an earlier read; readNow keeps them alive
  // for the rest of the function.
  if (!storedBytes) {
    readNow = qvprovider->ReadStoredDefinition("tstructs", fTransid, "");
    storedBytes = &readNow;
  }
  const std::string& stored = *storedBytes;
  const std::string project = Dbm->ProjectKey();
  const std::string key = KeptFormKey();
  // The stored bytes are part of the match, so after a change of the definition an older build is
  // not taken for it.
  if (kept_forms::TKeptBuild kept = kept_forms::Take(project, key, stored, qvprovider); kept.form) {
    Trace("The form's kept build is used");
    StructOrigin = std::move(kept.origin);
    // The explicit move is needed because a member of a local object is not moved by a plain
    // return.
    return std::move(kept.form);
  }
  // Parses the bytes already at hand, so the kept build is filed under exactly the text it was
  // built from.
  std::shared_ptr<pugi::xml_document> doc =
      readAlready ? CopyOfStored(*readAlready) : qvprovider->ParseStoredDefinition("tstructs", stored);
  if (!doc || !HasDefinition(*doc)) return std::make_unique<TStructDef>(qvprovider, fTransid, "", "");
  auto built = std::make_unique<TStructDef>(qvprovider, fTransid, "", "", std::move(doc));
  // The kept one is a copy without the call's datasets; from here on the
  // document is shared and nobody writes to it.
  StructOrigin = kept_forms::Keep(project, key, stored, std::shared_ptr<const TStructDef>(built->Clone(nullptr)),
                                  FormTablesOf(*built));
  return built;
}

void TDbCall::CreateObjects() {
  // Checked before anything is made, because every later step uses one of the two.
  if (!qvprovider || !Dbm) throw QvException("The transaction engine has no provider");
  CreateParser();
  Struct = WholeStructure();
  NoteFormTables();
  CreateStore();
  Parser->OnFillOnLoad = [this](const std::string& sql) { FillOnLoad(sql); };
  CreateValidator();
  PrepareExpressions();
  // The posting objects are left to CreateMapObjects, so a call that only loads or looks up does
  // not pay for them.
  MDMap.reset();
  ProvideLink.reset();
  FrameNames = Struct->framenames;
  TableNames = Struct->tables;
  LoadEventActions();
  // A tree named "acc" is written to the tables "acctree" and "acctreelink"; without a name
  // TreeObj stays null.
  if (!Struct->tree.empty()) {
    TreeObj = std::make_unique<TTreeObj>();
    TreeObj->TreeTable = Struct->tree + "tree";
    TreeObj->TreeLink = Struct->tree + "treelink";
    TreeObj->qvp = qvprovider;
    TreeObj->DBM = qvprovider->dbm;
  }
  CreateWorkflow();
  ReadFolders();
}

void TDbCall::CreateObjects(const std::string& actName, const std::string& transid,
                            const std::string& fldlist, const std::string& visibleDCs,
                            const std::string& fglist, const std::string& fillgriddc) {
  // Tested before FreeObjects, so an engine that lacks either keeps the form it has.
  if (!qvprovider || !Dbm) throw QvException("The transaction engine has no provider");
  FreeObjects();
  ++generation_;
  fTransid = transid;
  CreateParser();
  // A build of selected fields depends on this call's arguments, so it goes through
  // ServerStructure and is neither taken from nor added to the kept builds.
  std::shared_ptr<pugi::xml_document> doc = ServerStructure();
  if (!doc) throw QvException("The form " + transid + " has no stored definition");
  Struct = std::make_unique<TStructDef>(qvprovider, transid, std::move(doc));
  // Given before CreateSelectedFlds, so that the parser is already at hand while the selected
  // fields are built.
  Struct->Parser = Parser.get();
  Struct->CreateSelectedFlds(actName, transid, fldlist, visibleDCs, fglist, fillgriddc);
  NoteFormTables();
  CreateStore();
  StoreData->Parser = Parser.get();
  Parser->OnFillOnLoad = [this](const std::string& sql) { FillOnLoad(sql); };
  CreateValidator();
  FrameNames = Struct->framenames;
  TableNames = Struct->tables;
  LoadEventActions();
  CreateWorkflow();
  ReadFolders();
}

void TDbCall::CreateMapObjects() {
  // MDMap also serves as the mark that the posting objects exist, so later calls return at once.
  if (MDMap) return;
  if (!Struct || !StoreData) throw QvException("The form is not built");
  MDMap = std::make_unique<TMDMap>();
  MDMap->LoadDef(Struct.get());
  StoreData->MDMap = MDMap.get();
  MDMap->WorkFlow.clear();
  MDMap->SetInitOld = true;
  MDMap->HasWorkFlow = WorkFlow->Active;

  ProvideLink = std::make_unique<TProvideLink>(Struct.get());
  TProvideLink& link = *ProvideLink;
  link.ParentStoreData = StoreData.get();
  // The link gets a list of its own, copied from the creator's; a null GenMapIds leaves
  // SelectedList as the link made it.
  if (GenMapIds) link.SelectedList = std::make_unique<TStringList>(*GenMapIds);
  link.ExcludeMapIds = ExcludeMapIds;
  link.SqlPost = [this](const std::string& s, const std::string& t, const std::string& g,
                        const std::string& p, const std::string& n) {
    return SQLPost(s, t, g, p, n);
  };
  // The two event hooks belong together: the first makes a target's validator the current one
  // while its script runs, the second brings the form's own back.
  link.BeforeEventProc = [this](TValidate* v) { UseLinkValidate(v); };
  link.AfterEventProc = [this] { RestoreMainValidate(); };
  link.ProcessDataExch = [this](TStructDef* sd, TStoreData* st, TDunmereEVAL* p) {
    ProcessDataExch(sd, st, p);
  };
  link.ProcessFormNotifications = [this](const std::string& m, TStructDef* sd, TStoreData* st,
                                         TDunmereEVAL* p, double id) {
    ProcessFormNotifications(m, sd, st, p, id);
  };
  static const TVarSpot kShowSubForm("showsubform");
  // Commas at both ends let a name be found whole: "SubA,SubB" becomes ",suba,subb,", in which
  // ",sub," does not occur. An empty variable gives ",,".
  link.ShowSubForm = "," + LowerCase(Parser->SpotValue(kShowSubForm)) + ",";
  if (!WorkFlow->Active) link.WorkFlow = "approve";

  // One master-detail poster queues the updates of the form and every target.
  for (size_t i = 0; i < link.StoreDataList.size(); ++i) {
    TStoreDataRec& rec = *link.StoreDataList[i];
    TMDMap* shared = nullptr;
    // For targets A, B, A the third record finds the first one's poster, so A's definition is
    // loaded once. Loading it again for each record would repeat its maps in the shared poster.
    for (size_t j = 0; j < i && !shared; ++j)
      if (link.StoreDataList[j]->TargetTransId == rec.TargetTransId)
        shared = link.StoreDataList[j]->StoreData->MDMap;
    if (!shared) {
      MDMap->LoadDef(rec.Struct.get());
      shared = MDMap.get();
    }
    rec.StoreData->MDMap = shared;
  }
}

// Also runs on an engine that is empty or half built: resetting a null pointer and clearing an
// empty list do nothing.
void TDbCall::FreeObjects() {
  // Asked once: freeing changes nothing of where the lines go.
  const bool traced = Traced();
  const auto step = [&](std::string_view line) {
    if (traced) Trace(line);
  };
  FormNotify.reset();
  step("Freeing Store data");
  StoreData.reset();
  step("Freeing DD Map");
  MDMap.reset();
  step("Freeing Provide Link");
  ProvideLink.reset();
  step("Freeing Validate");
  // Cleared before its object goes, since it normally points at MainValidate and would be left
  // dangling.
  Validate = nullptr;
  MainValidate.reset();
  step("Freeing Parser");
  Parser.reset();
  step("Freeing Maxrows");
  maxrows.Clear();
  step("Freeing Fnames");
  fnames.Clear();
  step("Freeing NewMaxRows");
  NewMaxRows.Clear();
  step("Freeing workquery");
  WorkQuery.reset();
  step("Freeing Struct");
  // A kept form's build goes back once nothing of this call can reach it.
  std::unique_ptr<TStructDef> done = std::move(Struct);
  std::shared_ptr<kept_forms::TKeptForm> doneOrigin = std::move(StructOrigin);
  step("Freeing EventList");
  EventList.clear();
  // pugixml nodes are plain handles into a document they do not own, so they are emptied before
  // the structure is let go.
  ActNode = ScriptNode = pugi::xml_node();
  step("Freeing Tree Obj");
  TreeObj.reset();
  step("Freeing Workflow Obj");
  WorkFlow.reset();
  step("Done - Workflow Obj");
  SecRecList.Clear();
  DetailData.clear();
  ParentList.Clear();
  ActualRows.Clear();
  // Both go as one pair, moved out of the members beforehand, so the engine holds no pointer to a
  // build that another call may take next.
  kept_forms::GiveBack(std::move(doneOrigin), std::move(done));
}

// ---- Small life-cycle operations

void TDbCall::Clear() {
  // Only record data goes; the structure, the parser and the wiring stay, so the same form can
  // take another record without a rebuild.
  if (StoreData) {
    StoreData->ClearFieldList();
    StoreData->NoAutoGenStr.clear();
  }
  if (MDMap) MDMap->ClearDataList();
  maxrows.Clear();
  NewMaxRows.Clear();
  fnames.Clear();
}

void TDbCall::NewTrans() {
  if (!StoreData) return;
  Parser->RegisterVar(RecordIdVar(), 'n', "0");
  // During a generation-map script the current validator may have a parser of its own; both must
  // see record id 0, or one would still take the record for a stored one.
  if (Validate && Validate->Parser && Validate->Parser != Parser.get())
    Validate->Parser->RegisterVar(RecordIdVar(), 'n', "0");
  StoreData->ClearFieldList();
  StoreData->RecordIdList.Clear();
  StoreData->ins_del_rows.Clear();
  // This flag lives in the manager's shared functions, not in the engine, so it is seen by
  // everything that works with the same manager.
  gf().NewTrans = true;
}

void TDbCall::DoEvalExprSet(const std::string& CompName, const std::string& EventName) {
  if (!Struct || Struct->ExprSetList.Empty()) return;
  std::string component = LowerCase(Trim(CompName));
  const std::string event = LowerCase(Trim(EventName));
  // For a scroll event the component is a frame number, which is exchanged for the name at that
  // place in FrameNames before the header is built.
  if (event == "onscroll" && !component.empty())
    component = TGeneralFunctions::GetNthString(FrameNames, gf().strtointz(component));
  // " OnExit " with "Qty" gives "{onexit qty}", and without a component "{onexit}", with no space
  // before the brace.
  const std::string header =
      "{" + event + (component.empty() ? std::string() : " " + component) + "}";
  const int at = Struct->ExprSetList.IndexOf(header);
  if (at < 0) return;
  Trace(">>Executing " + header);
  // The parser's own set is remembered and put back on both ways out, so a failing expression does
  // not leave it reading the form's list.
  TStringList* before = Parser->ExprSet;
  Parser->ExprSet = &Struct->ExprSetList;
  try {
    // Starts at the line after the header: a header found at index 4 runs from index 5.
    Parser->EvalExprSet(at + 1);
  } catch (...) {
    Parser->ExprSet = before;
    throw;
  }
  Parser->ExprSet = before;
}

}  // namespace qv
