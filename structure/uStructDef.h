// TStructDef: the in-memory definition of one form ("tstruct"): its frames
// (DCs), fields, fill grids and pop-up grids, read from the form's structure
// XML. Either built whole (SetXML) or, for the web client, on demand frame by
// frame and field by field (CreateSelectedFlds, then GetField builds what is
// asked for). Lookups by name ignore case and go through hash indexes. One
// definition belongs to one call and is used by one thread; not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uStringList.h"
#include "structure/uNameIndex.h"
#include "structure/uStructLinks.h"
#include "structure/uStructRecords.h"

namespace qv {

class TGeneralFunctions;
class TQvProvider;

using TXmlDocPtr = std::shared_ptr<pugi::xml_document>;

// The numbers and flags of a form definition, trivially copyable, so that a
// reset build compares them as one block of bytes (TStructDef::CopyModelOf).
// Widest first: the block has no padding between members.
struct TStructDefScalars {
  double timezone_diff = 0;
  int32_t fcount = 0;
  int32_t framecount = 0;
  int32_t ActiveRow = 0;
  int32_t FailCount = 0;
  int32_t NormalFrames = 0;
  int32_t ActiveFrame = 1;
  int32_t ActiveField = 0;
  int32_t LastFieldNo = 0;
  bool track = false;
  bool TrackAllFields = false;
  bool HasDetStruct = false;
  bool attach = false;
  bool ListView = false;
  bool WorkFlow = false;
  bool Traceability = false;
  bool sdraft = false;
  bool HasViewImgFlds = false;
  bool HasImage = false;
  bool HasImgPath = false;
  bool track_chng = false;
  bool HasWorkFlow = false;
  bool HasAutoGenFields = false;
  bool quickload = false;
  bool GetDependants = true;
  bool GetPList = false;
  bool QuickDataFlag = false;
  bool HasPickListFlds = false;
  bool FldLoadedDuringStructLoad = true;
  bool isPegAttached = false;
  bool IsAmendmentEnabled = false;
  bool operator==(const TStructDefScalars&) const = default;
};

// The texts and lists of a form definition.
struct TStructDefTexts {
  TStringList ExprSetList;  // nothing fills it
  TStringList TrackFieldsList;
  TStringList ParentList;     // field (or dc<n>) = the fields it depends on
  TStringList PopParentList;  // f<n> = the fields frame n depends on
  TStringList ImgFldList;
  std::string framenames;
  std::string gridstring;
  std::string NoChange;
  std::string DocDateField;
  std::string PrimaryTable;
  std::string Caption;
  std::string Transid;
  std::string treetables;
  std::string treeparents;
  std::string tree;
  std::string primaryfield;
  std::string savecontrol;
  std::string delcontrol;
  std::string tables;  // ",table,schema.table"
  std::string PrimaryFields;
  std::string SchemaName;
  std::string MastFrameNos;
  std::string stype;
  std::string NoEmptyImgFlds;
  TStringList oldfields;
  TStringList TableList;
  std::string DynamicLabels;
  std::string SearchCond;
  std::string visibleDCs;
  std::string FgAutoShowMapFlds = ",";
  bool operator==(const TStructDefTexts&) const = default;
};

// The plain values of a form definition, apart from its records: copied
// whole when a kept definition is copied for a call.
struct TStructDefValues : TStructDefScalars, TStructDefTexts {
  bool operator==(const TStructDefValues&) const = default;
};

// Whether `a` holds `b`'s values, as a reset build asks of its definition:
// the numbers and flags compared as one block of bytes (equal bytes are
// equal values; bytes that differ for an equal value, a negative zero or
// padding a copy left, answer "not the same", which costs a copy, not a
// wrong answer), the texts and lists member by member (uStructDef_Clone.cpp).
bool SameValues(const TStructDefValues& a, const TStructDefValues& b);

class TStructDef : public TStructDefValues {
 public:
  // The form `pName` fetched from the definition store ("tstructs") through
  // the provider. Raises QvException when the store has no such form (the
  // answer holds no header node); without a provider the definition stays
  // empty.
  TStructDef(TQvProvider* qvprovide, const std::string& pName, const std::string& pCaption,
             const std::string& Purpose);
  // The definition read from `x`, or fetched as above when `x` is null. A
  // reading error (a number property that is not a number) raises.
  TStructDef(TQvProvider* qvprovide, const std::string& pName, const std::string& pCaption,
             const std::string& Purpose, TXmlDocPtr x);
  // An empty definition over `x` for on-demand building (CreateSelectedFlds).
  TStructDef(TQvProvider* qvprovide, const std::string& pName, TXmlDocPtr x);
  ~TStructDef();
  TStructDef(const TStructDef&) = delete;
  TStructDef& operator=(const TStructDef&) = delete;

  // A copy of this definition for a call of `provider` (uStructDef_Clone.cpp):
  // the same values and records over the same document; the drop-down and
  // fill-grid datasets made anew on the provider's manager (a fixed list
  // keeps its rows, a query is not opened); the rules' nodes and whether the
  // user tracks changes read from the provider's call; no Parser (the owner
  // sets it). The document is shared with this one: neither may write to it,
  // so only a whole build (not an on-demand one) is copied.
  std::unique_ptr<TStructDef> Clone(TQvProvider* provider) const;
  // Puts this whole build, which a call has done with, back to the values
  // and records of `kept` (the build it was copied from, or its own kept
  // copy): whatever the call changed is overwritten, its datasets freed,
  // and no provider, manager or Parser of that call stays. Only BindToCall
  // may follow. Raises only when memory runs out.
  void ResetTo(const TStructDef& kept);
  // Makes a reset build (or a copy) the one of `provider`'s call: its
  // drop-down and fill-grid datasets made anew on that call's manager, and
  // whether the call's user tracks changes read, as Clone does.
  void BindToCall(TQvProvider* provider);

  // ---- Building
  // The document the model was read from (shared with whoever gave it).
  const TXmlDocPtr& XML() const { return fXML; }
  // Keeps `x` and reads it whole on top of what the model holds. Raises on a
  // number property that is not a number, or when the root has no header.
  void SetXML(TXmlDocPtr x);

  // ---- Lookups (never raise for an unknown name)
  // The field of that name, any case; the first in list order wins. In
  // on-demand mode a field not built yet is built from the XML first. Null
  // when absent.
  pFld GetField(std::string_view fieldname);
  // The index in flds of the field of that name, any case; -1 when absent.
  // Never builds.
  int GetFieldIndex(std::string_view fieldname);
  // The first field whose DispName equals `s`, any case; null when none.
  pFld SearchDisplayName(std::string_view s);

  // ---- Frames
  // The frame of "dc<n>"; null when none. Raises when <n> is not a number.
  pfrm GetFrame(std::string_view framename) const;
  // The FrameNo of the named field (may build it on demand); -1 when none.
  int GetFrameNo(std::string_view fldname);
  // Index of the first / last field of the frame in flds; -1 when none.
  int GetFirstFieldIndex(int Frameno) const;
  int GetLastFieldIndex(int Frameno) const;
  // The first field of the frame neither hidden nor read-only; "" when none.
  std::string GetFirstEnabledFldName(int Frameno) const;
  // LastFieldNo := index of the last field neither hidden, read-only nor image.
  void SetLastEnabledFieldNo();
  // Each frame from the second on starts after the fields of those before it.
  void MakeProperStartIndex();

  // ---- Dependencies
  // The fields `fldname` depends on (its ParentList value); "" when none.
  std::string GetParents(std::string_view fldname);
  // The fields frame `frmno` depends on (PopParentList "f<n>"); "" when none.
  std::string GetPopParents(int frmno) const;
  // Appends `lblName` to DynamicLabels unless listed.
  void AddToDynamicLabel(const std::string& lblName);

  // ---- On-demand building for the web client
  // Builds what action `act` needs ("fload", "dep", "dcload", "dcxlload";
  // any other builds the frames and each DC's first field) from the header
  // `sname`, then turns on on-demand mode. Raises on conversion errors.
  void CreateSelectedFlds(const std::string& act, const std::string& sname,
                          const std::string& fldlist, const std::string& visibleDCs,
                          const std::string& fglist, const std::string& fillgriddc);
  // Builds whole DCs ('dc2','dc4') with the fill grid fglist pairs with each.
  void CreateSelectedFillGridDCOnDemand(std::string fgdc, std::string fglist);
  // Makes the frame built for DC number `fno` current; no change when none.
  void GetFrameForWebLoad(std::string_view fno);
  // Builds the fill grid `fgname` and its map fields; null on any failure.
  pfg CreateFgsInActions(const std::string& fgname);
  // Builds the field of element `x` (or makes an already built one current)
  // and answers it; null when nothing was built.
  pFld xload_selected_field(pugi::xml_node x);

  // ---- Sort orders for flds (negative, zero, positive)
  static int CompareForLoad(const TFld* a, const TFld* b);
  static int CompareFieldOrder(const TFld* a, const TFld* b);

  // ---- The model (with the values of TStructDefValues)
  std::vector<std::unique_ptr<TFld>> flds;
  std::vector<std::unique_ptr<TFrm>> frames;
  std::vector<std::unique_ptr<TFg>> fgs;
  std::vector<std::unique_ptr<TPopgrid>> popgrids;
  pFld fld = nullptr;  // the field built last
  TQvProvider* qvprovider = nullptr;  // borrowed
  TEVAL* Parser = nullptr;  // borrowed; the owner sets it after construction

 private:
  struct FieldNames {
    static size_t Size(const std::vector<std::unique_ptr<TFld>>& l) { return l.size(); }
    static std::string_view Key(const std::vector<std::unique_ptr<TFld>>& l, size_t i) {
      return l[i]->FieldName;
    }
  };
  struct DisplayNames {
    static size_t Size(const std::vector<std::unique_ptr<TFld>>& l) { return l.size(); }
    static std::string_view Key(const std::vector<std::unique_ptr<TFld>>& l, size_t i) {
      return l[i]->DispName;
    }
  };
  struct LineNames {
    static size_t Size(const TStringList& l) { return l.Count(); }
    static std::string Key(const TStringList& l, size_t i) { return l.Names(i); }
  };
  // Which reader builds a field: the full build or the on-demand build.
  enum class FieldReader { Full, OnDemand };

  // uStructDef_Clone.cpp: what Clone and ResetTo take of `kept`.
  void CopyModelOf(const TStructDef& kept);

  // uStructDef.cpp
  void InitStructDef(TQvProvider* provider, const std::string& purpose);
  void LoadQvRuleNodes();
  void Fetch(const std::string& pName, const std::string& pCaption);
  TGeneralFunctions& gf() const { return *gf_; }
  // The number after the first two characters of "dc<n>"; 0 when blank.
  // Raises QvException when it is not a number.
  int FrameNumber(std::string_view dcName) const;
  void Trace(const std::string& text) const;
  void LogError(const std::string& where, const std::string& message) const;
  void AppendField(std::unique_ptr<TFld> f);
  void InsertField(size_t at, std::unique_ptr<TFld> f, int position);
  // A new buffered dataset of the provider's manager running `sql`, and what
  // it was made from into `recipe`; null without a provider.
  std::unique_ptr<TXDS> NewSqlDataset(const std::string& sql, TDatasetRecipe& recipe);
  // The buffered one-column "lval" dataset (the shape of gf.nullcds) holding
  // one row per value: loaded from `cacheFile` when that file reads, else
  // built and saved there; no file when `cacheFile` is empty. What it was
  // made from goes into `recipe`. Null without a provider.
  std::unique_ptr<TXDS> NewListDataset(const std::vector<std::string>& values, const std::string& cacheFile,
                                       TDatasetRecipe& recipe);
  // A new buffered dataset of `provider`'s manager made from `recipe`; null
  // for an empty recipe or without a provider.
  static std::unique_ptr<TXDS> DatasetFrom(const TDatasetRecipe& recipe, TQvProvider* provider);
  // The root's child named `name` exactly (or, with anyCase, any case); empty when none.
  pugi::xml_node RootChild(std::string_view name, bool anyCase = false);
  int RootPosition(pugi::xml_node child);
  void RootChanged() {
    rootIndexed_ = false;
    ++rootIndexChanges_;
  }
  void IndexRoot();

  // uStructDef_Read.cpp
  void xloadtstruct(pugi::xml_node n);
  // track, TrackAllFields and TrackFieldsList from the header `n` for the
  // call's user.
  void ReadTracking(pugi::xml_node n);
  void xloaddc(pugi::xml_node n);
  void xloadfield(pugi::xml_node n);
  std::unique_ptr<TFld> ReadField(pugi::xml_node n, pfrm frame, FieldReader reader);
  void ReadFieldSource(TFld& f, pugi::xml_node a7, FieldReader reader);
  void ReadFieldControl(TFld& f, pugi::xml_node n, FieldReader reader);

  // uStructDef_Fields.cpp
  static void ConvertModeOfEntry(TFld& f);
  void ReadDetailStructure(TFld& f, pugi::xml_node n);
  void ReadDynamicFilter(TFld& f);
  void ReadPickField(TFld& f);

 public:
  // The column list of each "{dynamicfilter <columns>~<captions>}" (or
  // dynamicfilterword) placeholder of sql, in order, into fields (one
  // without "~" adds none); the first list's captions, an item's own text
  // where its caption is missing, into captions.
  static void DynamicFilterLists(std::string sql, TStringList& fields, TStringList& captions);

 private:
  void ReadDisplayHyperlink(TFld& f);
  void SetQvRulesProps(TFld& f);
  int PrepareRule(pugi::xml_node rules, const TFld& f, std::string& text);

  // uStructDef_FillGrid.cpp
  void xloadfillgrid(pugi::xml_node n);
  bool SqlHasParams(const std::string& sql) const;

  // uStructDef_Frames.cpp
  void BuildTableList();
  int ReadPopGrid(pugi::xml_node dc);
  // Gives f its role in pop grid k when the pop grid names it (a parent
  // field, the display field, the button field).
  void LinkPopGridField(int k, TFld& f);
  void CollectOldFields();

  // uStructDef_Deps.cpp
  void ReadFieldDependencies(TFld& f, pugi::xml_node n);
  // The entries of one field's deps, for membership tests while it grows.
  using DepSet = std::unordered_set<std::string, CaseInsensitiveHash, CaseInsensitiveEqual>;
  static void AddDep(TFld& f, const std::string& entry, DepSet& seen);
  void AddFieldDependents(TFld& f, const std::string& list, int level, DepSet& seen);
  static void AddFillGridDependents(TFld& f, const std::string& list, DepSet& seen);
  static void AddLabelDependents(TFld& f, const std::string& list, DepSet& seen);
  void AddDCDependents(TFld& f, const std::string& list, int level, DepSet& seen);
  void AddPopParents(const std::string& frameList, const std::string& name);
  void AddParentLine(const std::string& name, const std::string& parent);
  void CheckDependents();

  // uStructDef_WebLoad.cpp
  void CreateAllFrames();
  void CreateFrameForWebLoad(pugi::xml_node dc);
  void CreateListedFields(const std::string& fldlist, const std::string& visible,
                          const std::string& fglist);
  std::string CreateFillGridDCFamily(const std::string& fldlist, const std::string& visible,
                                     const std::string& dcName, const std::string& fglist);
  std::string CreateFillGridDCs(const std::string& fldlist, const std::string& visible,
                                const std::string& dcName, const std::string& fglist);
  void CreateSelectedDCFlds(const std::string& dcNo, const std::string& fldlist);
  void CreateFillGridMapFields();
  pFld BuildFieldOnDemand(pugi::xml_node x, pfrm frame, const std::string& name);

  pfg fg = nullptr;
  pfrm frm = nullptr;
  pPopgrid popgrid = nullptr;
  int32_t fieldno = 1;
  int32_t priorfrmno = 0;
  TXmlDocPtr fXML;
  std::string rPurpose;
  std::string oldfieldslist;
  // On-demand bookkeeping: DC numbers of the frames built (parallel to
  // frames) and the XML position of each field built (parallel to flds).
  TStringList CreatedDcs;
  std::vector<int> FldCreaedOrder;
  bool ForDep = false;
  pugi::xml_document ruleCopies_;  // holds the four rule nodes below
  pugi::xml_node qvRule_Validate;
  pugi::xml_node qvRule_AllowEmpty;
  pugi::xml_node qvRule_AllowDuplicate;
  pugi::xml_node qvRule_ValidateOnSave;

  TGeneralFunctions* gf_ = nullptr;
  std::unique_ptr<TGeneralFunctions> ownGf_;  // only without a provider
  TFirstIndex<std::vector<std::unique_ptr<TFld>>, FieldNames> nameIndex_;
  TFirstIndex<std::vector<std::unique_ptr<TFld>>, DisplayNames> dispIndex_;
  TFirstIndex<TStringList, LineNames> parentIndex_;
  // Names of the fields being built on demand: a dependency that leads back
  // to one of them is not built again (cycles would recurse without end).
  std::unordered_set<std::string, CaseInsensitiveHash, CaseInsensitiveEqual> building_;
  // The root's children by exact and by lower-cased name (first one wins),
  // and each child's position; rebuilt when the root changes.
  std::unordered_map<std::string, pugi::xml_node> rootByName_;
  std::unordered_map<std::string, pugi::xml_node> rootByLowerName_;
  std::unordered_map<const void*, int> rootPos_;
  bool rootIndexed_ = false;
  size_t rootIndexChanges_ = 0;
  // This definition's own number, the number of the kept build its indexes
  // were last copied from, and their changes counted then: a reset to the
  // same kept build copies them only when they changed since.
  uint64_t serial_ = NextSerial();
  uint64_t indexedFrom_ = 0;
  size_t indexChangesAtCopy_ = 0;
  static uint64_t NextSerial();
  size_t IndexChanges() const {
    return nameIndex_.Changes() + dispIndex_.Changes() + parentIndex_.Changes() + rootIndexChanges_;
  }
};

// Ascending DepOrdNo: -1, 0 or 1.
int CompareDepOrder(const TFld* a, const TFld* b);

}  // namespace qv
