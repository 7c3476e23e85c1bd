// TProvideLink: loading the generation maps and posting them on save: each
// target built, mapped, validated and stored, then its child maps.
#include "transactionengine/uProvideLink.h"

#include <exception>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "base/uXmlRead.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uFormVarSpots.h"
#include "expression/uVarTypeLetter.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "structure/uStructDef.h"
#include "transactionengine/uEventActions.h"
#include "transactionengine/uFillStruct.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreText.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {


// The a1 of the root's first element (the form id), or of its second (the first frame).
std::string RootCode(pugi::xml_node root, int position) {
  // Text and comment nodes directly under the root are skipped and do not count, so position 2 is
  // the second element even with line breaks between them. Too few elements gives an empty string.
  int at = 0;
  for (pugi::xml_node n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    if (++at == position) return ChildText(n, "a1");
  }
  return "";
}

// List items are trimmed before comparison but the name is not. An empty list matches no non-empty
// name.
bool ListedIn(const std::string& list, const std::string& name) {
  for (const std::string& item : SplitAt(list, ','))
    if (SameText(Trim(item), name)) return true;
  return false;
}

}  // namespace

TStoreDataRec::TStoreDataRec() = default;

TStoreDataRec::~TStoreDataRec() {
  // The validator borrows the store and the definition; the store the definition.
  Validate.reset();
  StoreData.reset();
  Struct.reset();
}

// ---- Context

TQvProvider* TProvideLink::provider() const { return structdef ? structdef->qvprovider : nullptr; }

// Throws rather than returning a null connection, so callers can use the reference straight away.
// gf() goes through here and throws in the same case.
TDBManager& TProvideLink::dbm() const {
  if (!provider() || !provider()->dbm) throw QvException("The generation maps have no database connection");
  return *provider()->dbm;
}

TGeneralFunctions& TProvideLink::gf() const { return dbm().gf; }

// The provider and connection are tested first because gf() would throw without them; a trace must
// not turn into a failure of its own.
void TProvideLink::Trace(const std::string& text) const {
  if (provider() && provider()->dbm && gf().DoDebug.Active()) gf().DoDebug.Msg(text);
}

// Works on the current record: StoreDataRec must be set, by SelectMap or WalkChildMaps, before
// this or Register is called.
TDunmereEVAL& TProvideLink::TargetParser() const { return *StoreDataRec->Validate->Parser; }

void TProvideLink::Register(const std::string& name, char type, const std::string& value) {
  TargetParser().RegisterVar(name, type, value);
}

// ---- Loading

TProvideLink::TProvideLink(TStructDef* pstruct) : structdef(pstruct) {
  // Without a definition or its XML the list stays empty, and posting then has no maps to go
  // through.
  if (!structdef || !structdef->XML()) return;
  const pugi::xml_node root = structdef->XML()->document_element();
  LoadGenMap(root);
  fTransId = RootCode(root, 1);
  Trace("Loading genmaps");
  // The list grows while it is walked: the targets' maps load breadth first.
  for (size_t i = 0; i < StoreDataList.size(); ++i) {
    // SourceMapName and SourceIndex tell LoadMapDef which record the next maps hang from. They
    // must be set before LoadGenMap runs, since it copies them into the new records.
    SourceMapName = StoreDataList[i]->MapName;
    SourceIndex = static_cast<int>(i);
    // The definition is owned through a pointer in its record, so this reference stays good while
    // LoadGenMap appends to the list.
    const TStructDef& target = *StoreDataList[i]->Struct;
    if (target.XML()) LoadGenMap(target.XML()->document_element());
  }
  SourceMapName.clear();
  SourceIndex = -1;
}

// Both queries are created on first use in MarkPosted, so either can still be null here.
TProvideLink::~TProvideLink() {
  for (auto* q : {&PostedQ, &QCheck})
    if (*q) (*q)->close();
}

// Walks from the map being loaded up to the root form. Example: form A maps to B (record 0) and B
// to C (record 1). While C's maps load, SourceIndex is 1, so targets C, B and A are refused. Two
// separate branches may still reach the same form. The root's own maps are not checked, as
// SourceIndex is -1 then.
bool TProvideLink::LeadsBack(const std::string& targetForm) const {
  if (SourceIndex < 0) return false;
  if (SameText(targetForm, structdef->Transid)) return true;
  for (int i = SourceIndex; i >= 0; i = StoreDataList[i]->SourceIndex)
    if (SameText(targetForm, StoreDataList[i]->TargetTransId)) return true;
  return false;
}

void TProvideLink::LoadGenMap(pugi::xml_node root) {
  const std::string formName = RootCode(root, 1);
  for (pugi::xml_node child : root.children()) {
    // The try sits inside the loop, so a map that cannot be loaded is traced and left out while
    // its siblings still load.
    try {
      if (std::string_view(child.attribute("cat").value()) != "genmap") continue;
      const std::string name = ChildText(child, "a1");
      // Exclusion is tested before selection, so a map named in both lists is left out. A null
      // SelectedList means no selection at all. Both filters also apply to the maps of the
      // targets.
      if (!ExcludeMapIds.empty() && ListedIn(ExcludeMapIds, name)) continue;
      if (SelectedList && SelectedList->IndexOf(name) < 0) continue;
      // The match is exact, including the capital T; a17 and a18 below are compared without regard
      // to case.
      if (ChildText(child, "a6") != std::string("True")) continue;
      // A chain that leads back to a form already in it would load without end.
      if (LeadsBack(Trim(ChildText(child, "a3")))) {
        Trace("LoadGenMap Map " + name + " leads back to form " + ChildText(child, "a3") +
              " and is not loaded again");
        continue;
      }
      LoadMapDef(formName, child);
    } catch (const std::exception& e) {
      Trace(std::string("LoadGenMap ") + e.what());
    }
  }
}

// Builds the record in a local owner and appends it as the last step. A throw on the way drops the
// partial record, and LoadGenMap carries on with the next map.
void TProvideLink::LoadMapDef(const std::string& formName, pugi::xml_node node) {
  auto R = std::make_unique<TStoreDataRec>();
  R->Struct = std::make_unique<TStructDef>(provider(), ChildText(node, "a3"), "", "");
  // A target form without a definition is skipped without an error, and its own maps are not
  // reached either.
  if (!R->Struct->XML()) return;
  TStructDef& target = *R->Struct;
  R->node = node.child("a8");
  Trace("Post on approve = " + ChildText(node, "a17"));
  R->PostOnApprove = LowerCase(ChildText(node, "a17")) == "true";
  R->PostOnReject = LowerCase(ChildText(node, "a18")) == "true";
  R->MapName = ChildText(node, "a1");

  R->StoreData = std::make_unique<TStoreData>(&target, target.Transid);
  TStoreData& store = *R->StoreData;
  store.ControlField = target.savecontrol;
  store.SetPrimaryTableName(target.PrimaryTable);
  store.UserName = gf().username;
  store.Setsiteno(gf().SiteNo);
  store.SetCompanyName(target.SchemaName);

  R->TargetTransId = target.Transid;
  R->SourceTransId = formName;
  R->SourceMapName = SourceMapName;
  R->SourceIndex = SourceIndex;
  // The size before the append is the position this record will take, so MapIndex can be compared
  // with the SourceIndex of later records.
  R->MapIndex = static_cast<int>(StoreDataList.size());

  // The form whose data the map reads: the root form while its own maps load, otherwise the target
  // of the record at SourceIndex.
  TStructDef* source = SameText(formName, structdef->Transid) || SourceIndex < 0
                           ? structdef
                           : StoreDataList[SourceIndex]->Struct.get();
  // A map that names no source frame takes the first frame of the source form, which RootCode
  // finds as the second element.
  std::string frameName = ChildText(node, "a4");
  if (frameName.empty() && source->XML()) frameName = RootCode(source->XML()->document_element(), 2);
  const std::string noFrame = "Source DC not specified in genmap definition " + R->MapName;
  if (frameName.empty()) throw QvException(noFrame);
  const pfrm frame = source->GetFrame(frameName);
  if (!frame) throw QvException(noFrame);
  // Kept zero-based. Frame 1 becomes 0 and is posted once per transaction; frame 3 becomes 2 and
  // is posted once per row. The posting loops add the 1 back before asking the store for rows.
  R->SourceFrame = frame->FrameNo - 1;
  R->SourcePopIndex = frame->PopIndex;
  // A frame with no popup entry, or with an index outside popgrids, gets -1 instead of a parent
  // frame.
  R->PopParentFrameNo =
      frame->PopIndex < 0 || static_cast<size_t>(frame->PopIndex) >= source->popgrids.size()
          ? -1
          : source->popgrids[frame->PopIndex]->ParentFrameNo;

  R->ControlFieldName = ChildText(node, "a5");
  R->CompanyFieldName = ChildText(node, "a7");
  // One counter per target frame, held as text; EndSave sets them back to "0".
  for (int i = 0; i < target.framecount; ++i) R->MaxRowList.Add("0");
  R->Posted = false;

  R->Validate = std::make_unique<TValidate>(provider());
  TValidate& v = *R->Validate;
  v.sdef = &target;
  v.FromMap = true;
  v.SetStoreData(&store);
  // The callbacks capture the validator's address, not the local R, which is moved from at the
  // end. The record owns both the store and the validator, so the address holds as long as the
  // record does.
  TValidate* validator = &v;
  store.RefreshAutoGen = [validator](TXDS* ds, const std::string& f, const std::string& n) {
    return validator->RefreshAutoGen(ds, f, n);
  };
  store.RefreshRowTotals = [validator] { validator->RefreshRowTotals(); };
  v.SubTypeField = R->SubTypeField;

  TDunmereEVAL& parser = *v.Parser;
  const TFormatSettings& fs = gf().ShortDateFormat;
  // These variables have to exist before the field expressions are compiled below, because Prepare
  // may meet their names.
  parser.RegisterVar("ApprovalNo", 'n', std::to_string(store.ApprovalNo));
  parser.RegisterVar("UserName", 'c', gf().username);
  parser.RegisterVar("UserCategory", 'c', gf().usercategory);
  parser.RegisterVar("UserDepartment", 'c', gf().userdepartment);
  parser.RegisterVar("finyrst", 'd', DateToText(gf().finyrst, fs));
  parser.RegisterVar("finyred", 'd', DateToText(gf().finyred, fs));
  parser.RegisterVar("afinyrst", 'd', DateToText(gf().afinyrst, fs));
  parser.RegisterVar("afinyred", 'd', DateToText(gf().afinyred, fs));
  parser.RegisterVar(RecordIdVar(), 'n', "0");
  parser.RegisterVar("dbrep", 'c', gf().dbrep);
  parser.RegisterVar("crrep", 'c', gf().crrep);
  parser.OnInitGrid = [this](int frameNo) { InitGrid(frameNo); };
  R->UpdatePosted = ' ';

  // The target's expressions are compiled once, with its fields known as variables.
  for (const auto& f : target.flds) {
    // Fields with neither expression are not registered as variables at this point.
    if (f->cexp.empty() && f->cvalexp.empty()) continue;
    // A name the parser already knows keeps its variable, so a field does not reset one of those
    // registered above.
    if (parser.VarIndex(f->FieldName) < 0)
      parser.RegisterVar(f->FieldName, VarTypeLetter(f->DataType), f->DataType == "n" ? "0" : "");
    if (!f->cexp.empty()) f->Exprn = parser.Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = parser.Prepare(f->cvalexp);
  }

  if (pugi::xml_node script = node.child("a9")) {
    for (pugi::xml_node line : script.children())
      if (line.type() == pugi::node_element) R->Expr.Add(line.child_value());
    // EvalMapExprSet finds a section by its marker line. A script of plain lines gets
    // {onpostgenmap} put in front, so it runs as that section; a script that already starts with
    // it is left as it is.
    if (R->Expr.Empty() || R->Expr[0] != "{onpostgenmap}") R->Expr.Insert(0, "{onpostgenmap}");
  }
  StoreDataList.push_back(std::move(R));
}

// ---- Posting

void TProvideLink::EndSave() {
  // PostMaps calls this on entry as well as at the end, so a run starts from cleared stores even
  // when the previous one stopped early.
  for (const auto& R : StoreDataList) {
    R->Posted = false;
    R->StoreData->EndSave();
    R->StoreData->ClearFieldList();
    for (const auto& f : R->Struct->flds)
      if (f->Refresh && f->QSelect) f->QSelect->close();
    for (size_t i = 0; i < R->MaxRowList.Count(); ++i) R->MaxRowList[i] = "0";
  }
}

bool TProvideLink::SaveLinkTrans(double ParentTableId) { return PostMaps(ParentTableId, false); }

bool TProvideLink::SaveLinkTransForRepost(double ParentTableId) {
  return PostMaps(ParentTableId, true);
}

bool TProvideLink::SelectMap(size_t i, bool repost) {
  // The current record and store are switched before the tests, so they change even when the
  // result is false.
  StoreDataRec = StoreDataList[i].get();
  StoreData = StoreDataRec->StoreData.get();
  // A record with a source map name hangs from another target. SaveChildMaps posts it after that
  // target, so the top-level loop passes over it.
  if (!StoreDataRec->SourceMapName.empty()) return false;
  // On a repost, an empty GenMapsForRepost means no restriction; otherwise the map name must be in
  // it.
  return !repost || GenMapsForRepost.Empty() || GenMapsForRepost.IndexOf(StoreDataRec->MapName) >= 0;
}

bool TProvideLink::PostMaps(double ParentTableId, bool repost) {
  if (!ParentStoreData) throw QvException("The generation maps have no source transaction");
  Trace(">>Executing genmaps");
  EndSave();
  gf().FillAllFields = true;
  const size_t count = StoreDataList.size();
  for (size_t i = 0; i < count; ++i) {
    if (!SelectMap(i, repost)) continue;
    pStoreDataRec R = StoreDataRec;
    // Any value below 1 takes the single-post branch, so a map drawn on a grid frame is also
    // posted once when working on a query.
    if (WorkOnQuery) R->SourceFrame = -2;
    ParentPrimaryId = ParentStoreData->LastSavedRecordId;
    // One target for the whole source transaction, identified by the record id last saved, or by
    // the caller's id when working on a query.
    if (R->SourceFrame < 1) {
      Trace(">>Posting from " + R->SourceTransId + " to " + R->TargetTransId);
      ParentDocId = WorkOnQuery ? ParentTableId : ParentStoreData->LastSavedRecordId;
      StoreData->MapParentRecordId = 0;
      if (!PostRow(R, 1, !repost || PostChildGenMaps)) return false;
      continue;
    }
    // Back to the one-based frame number the store expects: SourceFrame 2 reads frame 3.
    const int F = R->SourceFrame + 1;
    if (!DeleteRemovedRows()) return false;
    const int rows = ParentStoreData->GetRowCount(F);
    for (int row = 1; row <= rows; ++row) {
      Trace(">>Posting from " + R->SourceTransId + " to " + R->TargetTransId + " from row " +
            std::to_string(row));
      // Each row carries its own source record id, which is what SaveTrans later uses to find the
      // target generated from that row.
      ParentDocId = GetSourceRecordId(*ParentStoreData, F, row);
      StoreData->MapParentRecordId = GetSourceParentRecordId(*ParentStoreData, F, row);
      if (!PostRow(R, row, !repost || PostChildGenMaps)) return false;
    }
  }
  EndSave();
  gf().FillAllFields = false;
  return true;
}

bool TProvideLink::PostRow(pStoreDataRec R, int row, bool postChildren) {
  // A false from CheckAndSaveTrans means nothing was posted for this row, for instance because the
  // control field is off. That is a normal outcome, so posting goes on with the next row.
  if (!CheckAndSaveTrans(row) || !postChildren) return true;
  // A removal posts no child targets: a target that is gone (or never
  // existed) is no source. Its own children go with it.
  if (removed_) {
    if (R->StoreData->Deleted) return DeleteChildMaps(row);
    return true;
  }
  SaveChildMaps(row);
  return true;
}

void TProvideLink::SetCompany(const std::string& value) {
  // The value becomes a schema prefix of every table name of the target.
  const std::string name = Trim(value);
  // An empty name passes and leaves the tables without a prefix. The dot is refused separately
  // because a name such as "a.b" would bring in a second qualifier.
  if (!name.empty() && (!IsSqlTableName(name) || name.find('.') != std::string::npos))
    throw QvException("Invalid company name \"" + value + "\" for " + StoreDataRec->TargetTransId);
  StoreData->SetCompanyName(name);
}

bool TProvideLink::CheckAndSaveTrans(int row) {
  // Reset on entry, because PostRow and SaveChildMaps read the flag after the call to tell a
  // removal from a save.
  removed_ = false;
  pStoreDataRec R = StoreDataRec;
  if (!R->CompanyFieldName.empty()) {
    FieldValue = GetSourceValue(R->CompanyFieldName, row);
    // A blank value on a later row falls back to row 1, which is where a field of a single-row
    // frame has its value.
    if (FieldValue.empty()) FieldValue = GetSourceValue(R->CompanyFieldName, 1);
    // Local copies keep the old and new names stable through the deletions below.
    const std::string company = FieldValue, old = OldFieldValue;
    if (!old.empty() && company != old) {
      // The store must point at the old company while the old target is deleted, and at the new
      // one afterwards. With old "north" and new "south", the delete runs under north, then the
      // save runs under south.
      SetCompany(old);
      Trace("Company name changed from " + old + " to " + company);
      Trace("Deleting transaction from old company " + old);
      if (!DeleteTrans()) return false;
      // Its child targets go with it; the new target posts its own.
      if (StoreData->Deleted && !DeleteChildMaps(row)) return false;
    }
    SetCompany(company);
  }
  Trace("StoreDataRec.ControlFieldName : " + R->ControlFieldName);
  if (!R->ControlFieldName.empty()) {
    FieldValue = GetSourceValue(R->ControlFieldName, row);
    Trace("FieldValue : " + FieldValue);
    if (FieldValue.empty()) FieldValue = GetSourceValue(R->ControlFieldName, 1);
    // Anything but "t" in either case means no posting. If the old value was not "t" there is
    // nothing to undo and the result is false; if it was, the target generated earlier is deleted.
    if (LowerCase(FieldValue) != "t") {
      if (LowerCase(OldFieldValue) != "t") return false;
      Trace("Deleting transaction as controlField value is changed from " + OldFieldValue + " to " +
            FieldValue);
      // Set before the delete, so the caller sees a removal whatever DeleteTrans returns.
      removed_ = true;
      return DeleteTrans();
    }
  }
  return SaveTrans(row);
}

void TProvideLink::CheckInTransaction(const std::string& checking, const std::string& lost,
                                      const std::string& suffix) {
  // The test is left out for mysql. On other databases the caller must already have a transaction
  // open.
  if (dbm().Connection && dbm().Connection->DbType == "mysql") return;
  Trace(checking);
  if (dbm().InTransaction()) return;
  Trace(lost + " InTransaction - False." + suffix);
  Trace(lost + " Database connection lost. Please resave the transaction." + suffix);
  // The flag is raised before the throw, so code that handles the exception can tell a lost
  // connection from a data error.
  gf().Db_Conn_Lost = true;
  throw QvException("Error in posting data. Please resave the transaction.");
}

// Returns false in one case, when the workflow state does not call for a new target. Other
// failures leave as exceptions.
bool TProvideLink::SaveTrans(int row) {
  pStoreDataRec R = StoreDataRec;
  try {
    ParentRowNo = row;
    MapName = R->MapName;
    // The event list is shared by all targets, so it is reloaded for this one before any
    // RunEventAction call.
    LoadEventList();
    // Must come before the load below: a non-empty FieldList is later taken as proof that an
    // earlier target was found.
    StoreData->ClearFieldList();
    StoreData->NoAutoGenStr.clear();
    CheckInTransaction("uProvideLink\\SaveTrans\\ checking InTransaction .(1)",
                       "uProvideLink\\SaveTrans\\", "(1)");
    if (Modify) {
      StoreData->ChildTrans = true;
      // The earlier target is looked up by map name and source record id, the same pair
      // StoreChildTrans is given when storing.
      StoreData->LoadChildTrans(MapName, ParentDocId);
      MarkPosted();
      Register("ChildDoc", 'c', StoreData->ChildDoc);
      Register("recordid", 'n', IdText(StoreData->LastSavedRecordId));
    } else {
      Register("ChildDoc", 'c', "F");
      Register("recordid", 'n', "0");
    }
    // A target generated earlier is loaded; it is updated whatever the workflow says.
    const bool loaded = !StoreData->FieldList.empty();
    if (R->PostOnApprove)
      Trace("Post on approve is true. Workflow status = " + WorkFlow + " fieldlist count=" +
            std::to_string(StoreData->FieldList.size()));
    if (!loaded) {
      // With only approve set, a workflow of "reject" or an empty one stops here. With both set,
      // either state passes; with neither set, no condition applies and the target is posted.
      const bool approve = R->PostOnApprove, reject = R->PostOnReject;
      if ((approve && !reject && WorkFlow != "approve") ||
          (reject && !approve && WorkFlow != "reject") ||
          (approve && reject && WorkFlow != "approve" && WorkFlow != "reject"))
        return false;
    }
    Trace(">>Mapping");
    MapFields();
    // Scripts can read onsave to tell the phases apart: "s" through the map script and validation,
    // "f" from there until the end of the save.
    Register("onsave", 'c', "s");
    // EvalMapExprSet reads its sections from the definition, so the map's script is put there
    // before the first evaluation. The same lines serve the aftersave section further down.
    R->Struct->ExprSetList = R->Expr;
    TargetParser().OnFill = [this](const std::string& x) { OnFill(x); };
    EvalMapExprSet("onpostgenmap");
    RunEventAction("On post genmap");
    StoreData->PublicSourceId = ParentDocId;
    // Validation comes after the map script and the event, so it also covers values they have set.
    // A failure throws before this target is stored.
    if (!R->Validate->FillAndValidate(true)) throw QvException(R->Validate->ErrorStr);
    Register("onsave", 'c', "f");
    // Tested a second time because mapping, scripts and validation have run since the first test,
    // and the connection may have dropped meanwhile.
    CheckInTransaction("uProvideLink\\SaveTrans\\ checking InTransaction.(2)",
                       "uProvideLink\\SaveTrans\\", "(2)");
    RunEventAction("Before save transaction");
    StoreData->StoreChildTrans(MapName, ParentDocId, ParentPrimaryId);
    // Runs between storing and the aftersave scripts, so those see the variables of the stored
    // record.
    R->Validate->RegisterAfterSave();
    R->Posted = true;
    EvalMapExprSet("aftersave");
    RunEventAction("After save transaction");
    gf().TransCheckCount += 1;
    provider()->InsertIntoTransCheck();
    Trace("TransCheckCount inc in SaveTrans");
    if (ProcessDataExch) ProcessDataExch(R->Struct.get(), StoreData, &TargetParser());
    Notify(Modify ? "e" : "n");
    return true;
  } catch (const QvException&) {
    // Passed on unchanged; other standard exceptions are turned into QvException below with their
    // message kept, so callers can handle one type.
    throw;
  } catch (const std::exception& e) {
    throw QvException(e.what());
  }
}

void TProvideLink::Notify(const std::string& mode) {
  if (ProcessFormNotifications)
    ProcessFormNotifications(mode, StoreDataRec->Struct.get(), StoreData, &TargetParser(),
                             StoreData->LastSavedRecordId);
}

// Visits the records below the current one, with StoreDataRec and StoreData pointing at each in
// turn, then restores both. Example: records 0 and 2 are top level, 1 hangs from 0 and 3 from 1.
// Starting at 0 the chain grows to 0, 1, 3, and 2 is passed over. A callback may take its own
// index out of the chain, which cuts off everything below it.
bool TProvideLink::WalkChildMaps(TStringList& chain,
                                 const std::function<bool(pStoreDataRec, TStoreData&)>& each) {
  const pStoreDataRec saved = StoreDataRec;
  chain.Clear();
  chain.Add(std::to_string(saved->MapIndex));
  bool ok = true;
  // Child maps follow their source maps in the list: one walk reaches every depth.
  for (const auto& owned : StoreDataList) {
    pStoreDataRec C = owned.get();
    if (C->SourceIndex < 0 || chain.IndexOf(std::to_string(C->SourceIndex)) < 0) continue;
    chain.Add(std::to_string(C->MapIndex));
    StoreDataRec = C;
    StoreData = C->StoreData.get();
    // The callback also gets the store of the source record, since a child reads its rows and ids
    // from there and not from ParentStoreData.
    if (!each(C, *StoreDataList[C->SourceIndex]->StoreData)) {
      ok = false;
      break;
    }
  }
  StoreDataRec = saved;
  StoreData = saved->StoreData.get();
  return ok;
}

bool TProvideLink::SaveChildMaps(int row) {
  return WalkChildMaps(mlist, [&](pStoreDataRec C, TStoreData& S) {
    if (C->SourceFrame < 1) {
      // The source target has just been stored, so its last saved id is the parent document of
      // this child.
      ParentDocId = S.LastSavedRecordId;
      const bool done = CheckAndSaveTrans(row);
      if (!done || removed_) {
        // Its own child maps are not posted from a target that was not stored.
        mlist.Delete(static_cast<size_t>(mlist.IndexOf(std::to_string(C->MapIndex))));
        if (done && removed_ && StoreData->Deleted) DeleteChildMaps(row);
      }
      return true;
    }
    const int F = C->SourceFrame + 1;
    // A false here ends the walk, so the remaining child maps are not posted.
    if (!DeleteRemovedRows()) return false;
    const int rows = S.GetRowCount(F);
    for (int i = 1; i <= rows; ++i) {
      Trace(">>Posting from " + C->SourceTransId + " to " + C->TargetTransId + " from row " +
            std::to_string(i));
      ParentDocId = GetSourceRecordId(S, F, i);
      StoreData->MapParentRecordId = GetSourceParentRecordId(S, F, i);
      CheckAndSaveTrans(i);
    }
    return true;
  });
}

// ---- Event actions, scripts and the target parser's handlers

void TProvideLink::LoadEventList() {
  // Cleared before the XML test, so a target without a definition does not run the actions of the
  // one before it.
  EventList.clear();
  ActNode = ScriptNode = pugi::xml_node();
  const TStructDef& target = *StoreDataRec->Struct;
  if (!target.XML()) return;
  ReadEventActions(target.XML()->document_element(), EventList, ActNode, ScriptNode);
}

void TProvideLink::RunEventAction(const std::string& event, const std::string& element) {
  const TEventRec* rec = FindEventAction(EventList, event, element);
  if (!rec) return;
  pugi::xml_node action = ActNode.child(rec->Action.c_str());
  // The action node is looked for first and the script node is the fallback. A missing event or an
  // action without lines is not an error.
  if (!action) action = ScriptNode.child(rec->Action.c_str());
  TStringList lines;
  if (!EventScriptLines(action, lines)) return;
  TDunmereEVAL& parser = TargetParser();
  if (BeforeEventProc) BeforeEventProc(StoreDataRec->Validate.get());
  parser.OnSQLPost = SqlPost;
  // The parser holds a pointer to a local list, so it is cleared on both ways out. AfterEventProc
  // also runs on both, which keeps it paired with BeforeEventProc.
  parser.ExprSet = &lines;
  try {
    parser.EvalExprSet(0);
  } catch (...) {
    parser.ExprSet = nullptr;
    if (AfterEventProc) AfterEventProc();
    throw;
  }
  parser.ExprSet = nullptr;
  if (AfterEventProc) AfterEventProc();
}

void TProvideLink::EvalMapExprSet(const std::string& name) {
  TStringList& sets = StoreDataRec->Struct->ExprSetList;
  if (sets.Empty()) return;
  const std::string marker = "{" + LowerCase(Trim(name)) + "}";
  for (size_t i = 0; i < sets.Count(); ++i) {
    if (LowerCase(Trim(sets[i])) != marker) continue;
    TDunmereEVAL& parser = TargetParser();
    parser.ExprSet = &sets;
    Trace("Evaluating - " + sets[i]);
    // Evaluation starts on the line after the marker: a marker at index 0 starts at 1. Only the
    // first matching marker is used.
    parser.EvalExprSet(static_cast<int>(i + 1));
    return;
  }
}

void TProvideLink::OnFill(const std::string& xmlstring) {
  try {
    // The flag is true for a new target and false when an existing one is being modified.
    RunFillFragment(StoreDataRec->Struct->qvprovider, StoreDataRec->Validate.get(), StoreData,
                    !Modify, xmlstring);
  } catch (const std::exception& e) {
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uProvideLink\\OnFill - " + e.what());
    throw QvException(e.what());
  }
}

void TProvideLink::InitGrid(int FrameNo) {
  const TStructDef& target = *StoreDataRec->Struct;
  if (FrameNo < 1 || FrameNo > target.framecount) return;
  // gridstring has one character per frame, and frames are counted from 1. With "FT" a request for
  // frame 2 clears its rows, while frame 1 is left alone.
  if (static_cast<size_t>(FrameNo) > target.gridstring.size() ||
      std::toupper(static_cast<unsigned char>(target.gridstring[FrameNo - 1])) != 'T')
    return;
  // From the last row down, so a deletion does not shift the numbers of the rows still to be
  // deleted.
  for (int r = StoreData->GetRowCount(FrameNo); r >= 1; --r) StoreData->DeleteRow(FrameNo, r);
}

void TProvideLink::MarkPosted() {
  // LoadMapDef sets the flag to a space, so no mark is written unless it has since been changed to
  // 't'.
  if (StoreDataRec->UpdatePosted != 't') return;
  // The table is named after the source form: "inv" gives INVPOSTED. The name goes into the SQL
  // unquoted, hence the check on the next line.
  const std::string table = UpperCase(Trim(StoreDataRec->SourceTransId)) + "POSTED";
  if (!IsSqlTableName(table)) throw QvException("Invalid posted-mark table \"" + table + "\"");
  // Both queries are made once and reused by later calls; the destructor closes them.
  if (!QCheck) QCheck = dbm().GetXDS();
  if (!PostedQ) PostedQ = dbm().GetXDS();
  QCheck->close();
  QCheck->SetBuffered(true);
  QCheck->SetSqlText("select * from " + table + " where mapname=" +
                     QuotedSqlText(dbm().Connection->DbType, MapName) +
                     " and recordid=" + IdText(ParentDocId));
  QCheck->open();
  // The row is added only when none exists for this map and source record, so saving again does
  // not add a second mark.
  if (QCheck->isempty()) {
    PostedQ->SetBuffered(true);
    PostedQ->Append(table);
    PostedQ->Submit("mapname", MapName, "c");
    PostedQ->Submit("recordid", IdText(ParentDocId), "n");
    PostedQ->Post();
  }
  QCheck->close();
}

}  // namespace qv
