// Copying a whole-built form definition for another call.
#include <memory>

#include "database/uXDS.h"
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

}  // namespace

std::unique_ptr<TStructDef> TStructDef::Clone(TQvProvider* provider) const {
  auto copy = std::make_unique<TStructDef>(provider, Transid, fXML);
  TStructDef& c = *copy;
  static_cast<TStructDefValues&>(c) = *this;

  c.flds.reserve(flds.size());
  for (const auto& f : flds) {
    auto field = std::make_unique<TFld>();
    static_cast<TFldDef&>(*field) = *f;
    field->QSelect = DatasetFrom(f->QSelectRecipe, provider);
    c.flds.push_back(std::move(field));
  }
  c.frames.reserve(frames.size());
  for (const auto& f : frames) c.frames.push_back(std::make_unique<TFrm>(*f));
  c.fgs.reserve(fgs.size());
  for (const auto& g : fgs) {
    auto grid = std::make_unique<TFg>();
    static_cast<TFgDef&>(*grid) = *g;
    grid->q = DatasetFrom(g->qRecipe, provider);
    c.fgs.push_back(std::move(grid));
  }
  c.popgrids.reserve(popgrids.size());
  for (const auto& p : popgrids) c.popgrids.push_back(std::make_unique<TPopgrid>(*p));
  c.fld = At(c.flds, IndexOf(flds, fld));
  c.fg = At(c.fgs, IndexOf(fgs, fg));
  c.frm = At(c.frames, IndexOf(frames, frm));
  c.popgrid = At(c.popgrids, IndexOf(popgrids, popgrid));

  c.fieldno = fieldno;
  c.priorfrmno = priorfrmno;
  c.rPurpose = rPurpose;
  c.oldfieldslist = oldfieldslist;
  c.CreatedDcs = CreatedDcs;
  c.FldCreaedOrder = FldCreaedOrder;
  c.ForDep = ForDep;
  // Indexes by name and position, and the root's nodes in the shared document.
  c.nameIndex_ = nameIndex_;
  c.dispIndex_ = dispIndex_;
  c.parentIndex_ = parentIndex_;
  c.rootByName_ = rootByName_;
  c.rootByLowerName_ = rootByLowerName_;
  c.rootPos_ = rootPos_;
  c.rootIndexed_ = rootIndexed_;

  // What depends on the call rather than on the definition.
  c.TrackAllFields = false;
  c.TrackFieldsList.Clear();
  const pugi::xml_node root = fXML ? fXML->document_element() : pugi::xml_node();
  if (root.first_child().type() == pugi::node_element) c.ReadTracking(root.first_child());
  return copy;
}

}  // namespace qv
