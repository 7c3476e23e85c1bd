// Copying a whole-built form definition for another call, and resetting one
// a call has done with so that the next call can use it again.
#include <atomic>
#include <memory>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uSameMembers.h"
#include "structure/uStructDef.h"

namespace qv {

namespace {

// The index in `list` of `item`; -1 when it is not there.
template <class T>
int IndexOf(const std::vector<std::unique_ptr<T>>& list, const T* item) {
  for (size_t i = 0; item && i < list.size(); ++i)
    if (list[i].get() == item) return static_cast<int>(i);
  return -1;
}

template <class T>
T* At(const std::vector<std::unique_ptr<T>>& list, int index) {
  return index >= 0 ? list[static_cast<size_t>(index)].get() : nullptr;
}

// `to` given `from`'s values where they differ: comparing costs far less
// than copying, and a call changes few of a definition's records.
template <class T>
void Restore(T& to, const T& from) {
  if (!(to == from)) to = from;
}

// A field's record given `from`'s values where they differ.
void RestoreField(TFldDef& to, const TFldDef& from) {
  if (!SameValues(to, from)) to = from;
}

using D = TStructDefTexts;
using DefinitionTexts = same_members::TMembers<
    &D::ExprSetList, &D::TrackFieldsList, &D::ParentList, &D::PopParentList, &D::ImgFldList, &D::framenames,
    &D::gridstring, &D::NoChange, &D::DocDateField, &D::PrimaryTable, &D::Caption, &D::Transid, &D::treetables,
    &D::treeparents, &D::tree, &D::primaryfield, &D::savecontrol, &D::delcontrol, &D::tables, &D::PrimaryFields,
    &D::SchemaName, &D::MastFrameNos, &D::stype, &D::NoEmptyImgFlds, &D::oldfields, &D::TableList, &D::DynamicLabels,
    &D::SearchCond, &D::visibleDCs, &D::FgAutoShowMapFlds>;
static_assert(DefinitionTexts::kSize == sizeof(TStructDefTexts),
              "a member of TStructDefTexts is missing from DefinitionTexts");
static_assert(sizeof(TStructDefValues) == sizeof(TStructDefScalars) + sizeof(TStructDefTexts));

// The definition's own values given `from`'s where they differ.
void RestoreDefinition(TStructDefValues& to, const TStructDefValues& from) {
  if (!SameValues(to, from)) to = from;
}

// `to` made as long as `from`, each record given `from`'s by `assign`;
// records already held are assigned in place, keeping what they allocated.
template <class T, class Assign>
void AssignRecords(std::vector<std::unique_ptr<T>>& to, const std::vector<std::unique_ptr<T>>& from,
                   Assign assign) {
  to.resize(from.size());
  for (size_t i = 0; i < from.size(); ++i) {
    if (!to[i]) to[i] = std::make_unique<T>();
    assign(*to[i], *from[i]);
  }
}

std::atomic<uint64_t> serials{0};

}  // namespace

bool SameValues(const TStructDefValues& a, const TStructDefValues& b) {
  return same_members::SameBytes<TStructDefScalars>(a, b) && DefinitionTexts::Same<TStructDefTexts>(a, b);
}

std::unique_ptr<TStructDef> TStructDef::Clone(TQvProvider* provider) const {
  auto copy = std::make_unique<TStructDef>(provider, Transid, fXML);
  copy->CopyModelOf(*this);
  copy->BindToCall(provider);
  return copy;
}

uint64_t TStructDef::NextSerial() { return serials.fetch_add(1, std::memory_order_relaxed) + 1; }

void TStructDef::CopyModelOf(const TStructDef& kept) {
  RestoreDefinition(*this, kept);
  // What every call writes (the store's value index, the handles of the
  // call's own expression engine, a frame's rows and answer) is put back
  // without comparing, so that the records the call changed nothing else
  // of compare equal.
  AssignRecords(flds, kept.flds, [](TFld& to, const TFld& from) {
    to.DataRows = from.DataRows;
    to.Exprn = from.Exprn;
    to.ValExprn = from.ValExprn;
    to.qvRule_ValExprn = from.qvRule_ValExprn;
    to.qvRule_ValOnSave_ValExprn = from.qvRule_ValOnSave_ValExprn;
    RestoreField(to, from);
    // The call's datasets go with the values they hold; BindToCall makes new ones.
    to.QSelect.reset();
  });
  AssignRecords(frames, kept.frames, [](TFrm& to, const TFrm& from) {
    to.HasDataRows = from.HasDataRows;
    to.Rowcount = from.Rowcount;
    to.jsonstr = from.jsonstr;
    Restore(to, from);
  });
  AssignRecords(fgs, kept.fgs, [](TFg& to, const TFg& from) {
    Restore<TFgDef>(to, from);
    to.q.reset();
  });
  AssignRecords(popgrids, kept.popgrids, [](TPopgrid& to, const TPopgrid& from) { Restore(to, from); });
  fld = At(flds, IndexOf(kept.flds, kept.fld));
  fg = At(fgs, IndexOf(kept.fgs, kept.fg));
  frm = At(frames, IndexOf(kept.frames, kept.frm));
  popgrid = At(popgrids, IndexOf(kept.popgrids, kept.popgrid));

  fieldno = kept.fieldno;
  priorfrmno = kept.priorfrmno;
  rPurpose = kept.rPurpose;
  oldfieldslist = kept.oldfieldslist;
  CreatedDcs = kept.CreatedDcs;
  FldCreaedOrder = kept.FldCreaedOrder;
  ForDep = kept.ForDep;
  building_.clear();
  // Indexes by name and position, and the root's nodes in the shared
  // document: unchanged since they were copied from this same kept build,
  // they still hold its.
  if (indexedFrom_ != kept.serial_ || IndexChanges() != indexChangesAtCopy_) {
    nameIndex_ = kept.nameIndex_;
    dispIndex_ = kept.dispIndex_;
    parentIndex_ = kept.parentIndex_;
    rootByName_ = kept.rootByName_;
    rootByLowerName_ = kept.rootByLowerName_;
    rootPos_ = kept.rootPos_;
    rootIndexed_ = kept.rootIndexed_;
    rootIndexChanges_ = kept.rootIndexChanges_;
  }
  indexedFrom_ = kept.serial_;
  indexChangesAtCopy_ = IndexChanges();
}

void TStructDef::ResetTo(const TStructDef& kept) {
  CopyModelOf(kept);
  // The kept build's document, as a copy of it has, whatever this one held.
  fXML = kept.fXML;
  // Nothing of the call that used it stays reachable.
  Parser = nullptr;
  qvprovider = nullptr;
  gf_ = ownGf_.get();
}

void TStructDef::BindToCall(TQvProvider* provider) {
  qvprovider = provider;
  if (provider && provider->dbm) gf_ = &provider->dbm->gf;
  if (!gf_) {
    ownGf_ = std::make_unique<TGeneralFunctions>();
    gf_ = ownGf_.get();
  }
  for (const auto& f : flds) f->QSelect = DatasetFrom(f->QSelectRecipe, provider);
  for (const auto& g : fgs) g->q = DatasetFrom(g->qRecipe, provider);
  // What depends on the call rather than on the definition.
  TrackAllFields = false;
  TrackFieldsList.Clear();
  const pugi::xml_node root = fXML ? fXML->document_element() : pugi::xml_node();
  if (root.first_child().type() == pugi::node_element) ReadTracking(root.first_child());
}

}  // namespace qv
