// TProvideLink: the generation-map poster of one form in one call. A
// generation map ("genmap") of a form says that saving a record creates or
// updates a record of another form (the target), one per saved record or one
// per row of a grid frame, with values mapped from the source. Every target is
// a full form transaction with its own definition, store and validator: it is
// mapped, filled, validated and stored as a record entered by hand would be,
// with the map's script and the target's event actions around the save, and
// the target's own maps (child maps) are posted from it, to any depth.
// Deleting or cancelling the source removes its targets again, in reverse.
//
// Create loads the active maps of the form and, breadth first, those of their
// targets; a chain of child maps that leads back to a form already in it is
// not loaded again. The owner wires the events and switches, then calls
// SaveLinkTrans inside the save's database transaction (DeleteLinkTrans on a
// delete or cancel). Failures raise QvException with the target's message;
// the owner rolls the transaction back. One poster per form engine, used by
// one thread; not copyable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uSharedTypes.h"
#include "foundation/uStringList.h"
#include "structure/uStructRecords.h"

namespace qv {

class TDBManager;
class TDunmereEVAL;
class TGeneralFunctions;
class TQvProvider;
class TStoreData;
class TStructDef;
class TValidate;
class TXDS;

// One loaded map with its target transaction.
struct TStoreDataRec {
  TStoreDataRec();
  ~TStoreDataRec();
  std::unique_ptr<TStoreData> StoreData;  // the target's store
  int SourceFrame = 0;                     // source frame number - 1; -2 in query mode
  std::string MapName;
  std::string SourceTransId;  // the form whose definition holds the map
  std::string TargetTransId;
  std::string ControlFieldName;
  std::string CompanyFieldName;
  TStringList MaxRowList;  // per target frame: the highest row mapped this posting
  std::string SubTypeField;
  bool Posted = false;
  bool PostOnApprove = false;
  bool PostOnReject = false;
  std::unique_ptr<TValidate> Validate;  // the target's validator
  char UpdatePosted = ' ';              // "t" writes the posted marks
  std::unique_ptr<TStructDef> Struct;   // the target's definition
  pugi::xml_node node;                  // the map's mapping elements (a8)
  TStringList Expr;                     // the map's script lines
  std::string SourceMapName;            // for a child map, the map feeding it
  int SourcePopIndex = -1;
  int PopParentFrameNo = -1;
  int SourceIndex = -1;  // for a child map, the index of the map feeding it
  int MapIndex = 0;
};
using pStoreDataRec = TStoreDataRec*;

using TOnCallLinkAction = std::function<void(const std::string& aname, pugi::xml_node anode)>;
using TOnSqlPost = std::function<std::string(const std::string& SQLText, const std::string& Target,
                                             const std::string& GroupField,
                                             const std::string& PrimaryField,
                                             const std::string& SQLName)>;
using TBeforeEventProc = std::function<void(TValidate* RecValidate)>;
using TAfterEventProc = std::function<void()>;
using TProcessDataExch =
    std::function<void(TStructDef* pStruct, TStoreData* pStoreData, TDunmereEVAL* pParser)>;
using TProcessFormNotifications =
    std::function<void(const std::string& pDataMode, TStructDef* pStruct, TStoreData* pStoreData,
                       TDunmereEVAL* pParser, double pLastSavedId)>;

class TProvideLink {
 public:
  // Loads every active map of pstruct (borrowed, the form being saved) and,
  // breadth first, the maps of their targets. A map that cannot be loaded is
  // traced ("LoadGenMap <message>") and left out.
  explicit TProvideLink(TStructDef* pstruct);
  virtual ~TProvideLink();
  TProvideLink(const TProvideLink&) = delete;
  TProvideLink& operator=(const TProvideLink&) = delete;

  // Posts every top-level map and its child maps for the saved source record
  // ParentTableId. False only when removing the targets of deleted source
  // rows reports failure; errors raise.
  bool SaveLinkTrans(double ParentTableId);
  // Removes (deletes, or cancels with CancelTrans) the targets of every
  // top-level map of source record ParentTableId and their child maps, and
  // counts one transaction check per map. False when a removal reports failure.
  bool DeleteLinkTrans(double ParentTableId);
  // SaveLinkTrans and DeleteLinkTrans restricted to the maps named in
  // GenMapsForRepost (all when it is empty); child maps only with
  // PostChildGenMaps; the repost removal counts no transaction check.
  bool SaveLinkTransForRepost(double ParentTableId);
  bool DeleteLinkTransForRepost(double ParentTableId);
  // Resets every target for the next posting.
  void EndSave();

  std::vector<std::unique_ptr<TStoreDataRec>> StoreDataList;  // top-level maps first
  bool Modify = false;                   // the source existed before this save
  TStoreData* ParentStoreData = nullptr;  // the source's store (borrowed)
  bool CancelTrans = false;              // a removed target is cancelled
  std::string CancelRemarks;
  bool WorkOnQuery = false;          // source values from ProviderQuery's row
  TXDS* ProviderQuery = nullptr;     // borrowed
  std::unique_ptr<TStringList> SelectedList;  // when set, only these maps load
  std::string ShowSubForm;    // ",<forms>,": sub-form rows the mapping leaves in place
  std::string ExcludeMapIds;  // maps named here are not loaded
  std::string WorkFlow;       // "approve", "reject" or ""
  TStringList GenMapsForRepost;
  bool PostChildGenMaps = true;

  TOnCallLinkAction CallLinkAction;  // declared, never raised
  TOnSqlPost SqlPost;
  TBeforeEventProc BeforeEventProc;
  TAfterEventProc AfterEventProc;
  TProcessDataExch ProcessDataExch;
  TProcessFormNotifications ProcessFormNotifications;

 protected:
  pStoreDataRec StoreDataRec = nullptr;  // the map being posted
  TStoreData* StoreData = nullptr;       // its store

 private:
  // Loading and saving (uProvideLink.cpp).
  void LoadGenMap(pugi::xml_node root);
  void LoadMapDef(const std::string& formName, pugi::xml_node node);
  bool LeadsBack(const std::string& targetForm) const;
  bool PostMaps(double ParentTableId, bool repost);
  // Makes map i the current one; false when it has a source map or a repost
  // leaves it out.
  bool SelectMap(size_t i, bool repost);
  // Posts one source record or row of top-level map R, then (postChildren)
  // its child maps.
  bool PostRow(pStoreDataRec R, int row, bool postChildren);
  bool CheckAndSaveTrans(int row);
  bool SaveTrans(int row);
  bool SaveChildMaps(int row);
  // Walks the child maps below the current map, to any depth, with `each`
  // on each (its source store given); chain collects the map indexes. The
  // current map is restored afterwards. False when `each` answers false.
  bool WalkChildMaps(TStringList& chain,
                     const std::function<bool(pStoreDataRec, TStoreData&)>& each);
  // Fails the posting ("Error in posting data. ...", Db_Conn_Lost set) when
  // the connection has lost its transaction; not checked on "mysql".
  void CheckInTransaction(const std::string& checking, const std::string& lost,
                          const std::string& suffix);
  void SetCompany(const std::string& value);
  void LoadEventList();
  void RunEventAction(const std::string& event, const std::string& element = "");
  void EvalMapExprSet(const std::string& name);
  void OnFill(const std::string& xmlstring);
  void InitGrid(int FrameNo);
  void MarkPosted();
  void Register(const std::string& name, char type, const std::string& value);
  // ProcessFormNotifications for the current target, when set.
  void Notify(const std::string& mode);
  TDunmereEVAL& TargetParser() const;

  // Field mapping (uProvideLink_Map.cpp).
  void MapFields();
  void MapFixedRow();
  void MapRows();
  void MapGroupedRows();
  void GetMapValue(const std::string& targetField, int row);
  void AdjustValue(bool numericIdRule);
  void WriteValue(int row);
  std::string GetSourceValue(const std::string& name, int row);
  bool SourceValueExists(const std::string& name, int row);
  int GetSourceFrameNo();
  bool RowSelected(int row);
  int FindPopParentRow(TStoreData& store, int row, int popIndex);
  void GetPopKeyValues(TStoreData& store, int popFrame, int row, const std::string& keyFields,
                       TStringList& list);
  double GetSourceRecordId(TStoreData& store, int frame, int row);
  double GetSourceParentRecordId(TStoreData& store, int frame, int row);
  void TrimTargetRows(int frame, int keep, int rowCount);
  bool AutoGenQueued(const std::string& transid, const std::string& field) const;
  void QueueDependentRefresh(const std::string& field);
  TStoreData* SourceStore() const;
  TStructDef* SourceStruct() const;
  int AddedIndex(const std::string& field);
  std::string MapAttr(const char* name) const;

  // Removing targets (uProvideLink_Delete.cpp).
  bool RemoveMaps(double ParentTableId, bool repost);
  bool DeleteTrans();
  bool DeleteChildMaps(int row);
  bool DeleteRemovedRows();

  TDBManager& dbm() const;
  TGeneralFunctions& gf() const;
  TQvProvider* provider() const;
  void Trace(const std::string& text) const;

  std::string fTransId;
  std::string FieldValue, OldFieldValue;
  double IdValue = 0, OldIdValue = 0;
  std::string ParentTransid, ParentFldName;
  std::string MapName;
  std::unique_ptr<TXDS> PostedQ, QCheck;
  int ParentRowNo = 0;
  TStringList FieldValueList, GroupFieldValues, IdValueList, FieldsAdded, RowsAdded, InvalidRows;
  double ParentDocId = 0;
  double ParentPrimaryId = 0;
  pFld fld = nullptr;
  TStructDef* structdef = nullptr;  // the poster's own form (borrowed)
  pugi::xml_node map;
  bool rowexists = false;
  bool removed_ = false;  // the last CheckAndSaveTrans removed its target instead
  std::string SourceMapName;
  int SourceIndex = -1;
  TStringList mlist, dmlist;
  std::vector<TEventRec> EventList;
  pugi::xml_node ActNode, ScriptNode;
};

}  // namespace qv
