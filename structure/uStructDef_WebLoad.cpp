// On-demand building for the web client: only the frames, fields and fill
// grids a request names; further fields are built when first looked up.
#include <algorithm>
#include <exception>
#include <functional>
#include <string>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

namespace {

// The loops in this file count from 1 and take the first empty result as the end of the list.
std::string Item(const std::string& list, int i) { return TGeneralFunctions::GetNthString(list, i); }

// A plain substring test that knows nothing of list items: a delimiter counts only when the caller
// puts it into `part`, as in "dc2,".
bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One fglist entry: DC name, backquote, fill grid name.
struct FillGridEntry {
  std::string dc;
  std::string grid;
};

// "dc2`fgitems" gives dc "dc2" and grid "fgitems"; an entry without a backquote is all DC name and
// leaves the grid empty.
FillGridEntry SplitEntry(const std::string& entry) {
  const size_t tick = entry.find('`');
  if (tick == std::string::npos) return {entry, ""};
  return {entry.substr(0, tick), entry.substr(tick + 1)};
}

// Erases one name from a set when the build of that field ends, also by an exception.
class BuildingGuard {
 public:
  // The set is held by reference and must outlive the guard, while the name is copied, so the
  // caller's string may change in the meantime.
  template <class Set>
  BuildingGuard(Set& set, const std::string& name) : erase_([&set, name] { set.erase(name); }) {
    set.insert(name);
  }
  ~BuildingGuard() { erase_(); }
  // A copy would erase the name a second time, possibly while the field is still being built.
  BuildingGuard(const BuildingGuard&) = delete;
  BuildingGuard& operator=(const BuildingGuard&) = delete;

 private:
  // Holding the erase step as a function keeps the set's type out of the class, so only the
  // constructor is a template.
  std::function<void()> erase_;
};

}  // namespace

// `act` picks how much is built: "fload" and "dep" add the listed fields, "dcload" one DC or the
// visible ones with their fill grids, "dcxlload" one DC without a grid. With another value only
// the frames and their first fields come. All branches make the frames first, because a field that
// carries a DC number is refused until that DC has its frame.
void TStructDef::CreateSelectedFlds(const std::string& act, const std::string& sname,
                                    const std::string& fldlist, const std::string& visible,
                                    const std::string& fglist, const std::string& fillgriddc) {
  GetDependants = false;
  pugi::xml_node header = RootChild(sname);
  // When no element bears the requested name, the first child of the document element serves as
  // header.
  if (!header && fXML) header = fXML->document_element().first_child();
  xloadtstruct(header);
  if (act == "fload" || act == "dep") {
    if (act == "fload")
      GetPList = true;
    else
      GetDependants = true;
    // With ForDep on, CreateSelectedDCFlds stops after the DC's own fields; the listed ones are
    // left to CreateListedFields, which builds them DC by DC.
    ForDep = true;
    CreateAllFrames();
    CreateListedFields(fldlist, visible, fglist);
  } else if (act == "dcload") {
    GetDependants = true;
    CreateAllFrames();
    // With a DC named, `visible` is passed empty, so only the entry of that DC can match in
    // fglist.
    if (!fillgriddc.empty())
      CreateFillGridDCs(fldlist, "", fillgriddc, fglist);
    else if (!fglist.empty())
      CreateFillGridDCs(fldlist, visible, "", fglist);
  } else if (act == "dcxlload") {
    GetDependants = true;
    Trace("DC XL Load");
    CreateAllFrames();
    // Here `fillgriddc` is the bare number, such as "2", whereas "dcload" takes the full name
    // "dc2" and strips it later.
    GetFrameForWebLoad(fillgriddc);
    CreateSelectedDCFlds(fillgriddc, fldlist);
    Trace("DC XL Load over");
  } else {
    CreateAllFrames();
  }
  GetDependants = false;
  quickload = true;
}

// DCs are looked up as dc1, dc2 and so on, and the first number without an element ends the walk.
void TStructDef::CreateAllFrames() {
  for (int n = 1;; ++n) {
    const pugi::xml_node dc = RootChild("dc" + std::to_string(n));
    if (!dc) break;
    CreateFrameForWebLoad(dc);
    // The search runs on past the next DC. If a DC has no fields, the field found belongs to a
    // later one; xload_selected_field refuses it because that frame is not made yet, and it is
    // built when its own DC's turn comes.
    for (pugi::xml_node c = dc.next_sibling(); c; c = c.next_sibling()) {
      if (std::string_view(c.attribute("cat").value()) == "field") {
        xload_selected_field(c);
        break;
      }
    }
  }
}

// Can be repeated for the same DC: a number already in CreatedDcs only makes its frame current
// again.
void TStructDef::CreateFrameForWebLoad(pugi::xml_node dc) {
  if (!dc) return;
  const std::string no = CodeText(dc, "a3");
  // CreatedDcs and frames run in parallel: the position of a number in one is the index of its
  // frame in the other. That is why the number is added only after xloaddc has returned.
  const int at = CreatedDcs.IndexOf(no);
  if (at >= 0) {
    frm = frames[static_cast<size_t>(at)].get();
    return;
  }
  xloaddc(dc);
  CreatedDcs.Add(no);
}

// An unknown number leaves the current frame as it was.
void TStructDef::GetFrameForWebLoad(std::string_view fno) {
  const int at = CreatedDcs.IndexOf(fno);
  if (at >= 0 && static_cast<size_t>(at) < frames.size()) frm = frames[static_cast<size_t>(at)].get();
}

// Before a listed field is built, each DC up to the field's own is dealt with in number order.
// `next` is kept across the fields, so no DC number is handled twice: after a field of dc3, one of
// dc2 starts no further DC work.
void TStructDef::CreateListedFields(const std::string& fldlist, const std::string& visible,
                                    const std::string& fglist) {
  std::string done;
  int next = 1;
  bool paired = false;
  for (int k = 1;; ++k) {
    const std::string name = Item(fldlist, k);
    if (name.empty()) break;
    const pugi::xml_node x = RootChild(name);
    if (!x) continue;
    const std::string d = AttrText(x, "dcno");
    if (!Holds(done, "dc" + d + ",")) {
      for (const int last = gf().strtointz(d); next <= last; ++next) {
        const std::string dcName = "dc" + std::to_string(next);
        // A DC that is both visible and in fglist gets all its fields and its grid at this point;
        // another one just gets its frame.
        if (!visible.empty() && !fglist.empty() && Holds(visible, dcName) &&
            Holds(fglist, dcName)) {
          const std::string processed = CreateFillGridDCFamily(fldlist, "", dcName, fglist);
          paired = true;
          if (!processed.empty()) done += processed + ",";
        } else {
          CreateFrameForWebLoad(RootChild(dcName));
          done += dcName + ",";
        }
      }
    }
    // `fld` is the field that the steps before this one left current, or null if the last attempt
    // built none.
    if (GetPList && fld) {
      const std::string parents = GetParents(fld->FieldName);
      for (int p = 1;; ++p) {
        const std::string parent = Item(parents, p);
        if (parent.empty()) break;
        GetField(parent);
      }
    }
    // Building a parent can leave `frm` on the parent's DC, so the frame is chosen again for this
    // field.
    GetFrameForWebLoad(d);
    xload_selected_field(x);
  }
  // If no DC was paired with its grid on the way, the grids of the visible DCs are still due.
  if (!paired) CreateFillGridDCFamily(fldlist, visible, "", fglist);
}

// Walks fglist: the entry of `dcName` gets its DC's fields and its fill grid
// and ends the walk; entries of visible DCs get the same and the walk goes on.
std::string TStructDef::CreateFillGridDCFamily(const std::string& fldlist,
                                               const std::string& visible,
                                               const std::string& dcName,
                                               const std::string& fglist) {
  std::string result;
  for (int k = 1;; ++k) {
    const std::string entry = Item(fglist, k);
    if (entry.empty()) break;
    const FillGridEntry e = SplitEntry(entry);
    const bool named = !dcName.empty() && e.dc == dcName;
    // The names in `visible` stand in single quotes, so 'dc1' does not match 'dc12', and an empty
    // `visible` matches nothing.
    if (!named && !Holds(visible, "'" + e.dc + "'")) continue;
    // Drops the leading "dc"; the min keeps substr from throwing when the name is shorter than two
    // characters.
    const std::string no = e.dc.substr(std::min<size_t>(2, e.dc.size()));
    GetFrameForWebLoad(no);
    CreateSelectedDCFlds(no, fldlist);
    // For the named DC, an entry that repeats the DC name as its grid, such as "dc2`dc2", asks for
    // the fields without a grid.
    if (!named || e.grid != e.dc) {
      if (const pugi::xml_node g = RootChild(e.grid)) {
        xloadfillgrid(g);
        CreateFillGridMapFields();
      }
    }
    if (named) {
      result += "," + e.dc + ",";
      break;
    }
    result += "," + e.dc + ",,";
  }
  return result;
}

std::string TStructDef::CreateFillGridDCs(const std::string& fldlist, const std::string& visible,
                                          const std::string& dcName, const std::string& fglist) {
  std::string result = CreateFillGridDCFamily(fldlist, visible, dcName, fglist);
  // No entry of fglist matched: the DC's own fields and the listed ones are built without a grid,
  // provided that fields were listed at all.
  if (result.empty() && !fldlist.empty()) {
    const std::string no = dcName.substr(std::min<size_t>(2, dcName.size()));
    GetFrameForWebLoad(no);
    CreateSelectedDCFlds(no, fldlist);
  }
  return result;
}

void TStructDef::CreateSelectedDCFlds(const std::string& dcNo, const std::string& fldlist) {
  Trace("CreateSelectedDCFlds DC : dc" + dcNo);
  if (const pugi::xml_node dc = RootChild("dc" + dcNo)) {
    for (pugi::xml_node c = dc.next_sibling(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      // The fields of a DC follow it as siblings, so the first element with another dcno, or with
      // none, ends the run.
      if (AttrText(c, "dcno") != dcNo) break;
      xload_selected_field(c);
    }
  }
  if (ForDep) return;
  for (int k = 1;; ++k) {
    const std::string name = Item(fldlist, k);
    if (name.empty()) break;
    if (const pugi::xml_node x = RootChild(name)) {
      GetFrameForWebLoad(AttrText(x, "dcno"));
      xload_selected_field(x);
    }
  }
}

// A mapped field that is already built is only looked up, yet its name is still added to
// FgAutoShowMapFlds.
void TStructDef::CreateFillGridMapFields() {
  if (!fg) return;
  for (size_t i = 0; i < fg->Map.Count(); ++i) {
    const std::string name = fg->Map.Names(i);
    xload_selected_field(RootChild(name));
    FgAutoShowMapFlds += name + ",";
  }
}

void TStructDef::CreateSelectedFillGridDCOnDemand(std::string fgdc, std::string fglist) {
  fgdc += ",";
  fglist += ",";
  // `p` is not set back for the next DC, so fglist is walked once and the DCs must come in its
  // order. For "'dc2','dc1'" and "dc1`fa,dc2`fb", dc2 matches entry 2, and the search for dc1 then
  // starts there and finds nothing.
  int p = 1;
  for (int k = 1;; ++k) {
    const std::string item = Item(fgdc, k);
    if (item.empty()) break;
    for (;; ++p) {
      const std::string entry = Item(fglist, p);
      if (entry.empty()) break;
      const FillGridEntry e = SplitEntry(entry);
      if ("'" + e.dc + "'" != item) continue;
      const std::string no = e.dc.substr(std::min<size_t>(2, e.dc.size()));
      GetFrameForWebLoad(no);
      CreateSelectedDCFlds(no, "");
      if (const pugi::xml_node g = RootChild(e.grid)) {
        xloadfillgrid(g);
        CreateFillGridMapFields();
      }
      break;
    }
  }
}

// Builds the grid and the fields it maps, but not the rest of the DC. An unknown name and a
// standard exception during the build both end in null.
pfg TStructDef::CreateFgsInActions(const std::string& fgname) {
  try {
    const pugi::xml_node g = RootChild(fgname);
    if (!g) return nullptr;
    xloadfillgrid(g);
    CreateFillGridMapFields();
    return fg;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The result is also left in `fld`, which is null whenever nothing was found or built.
pFld TStructDef::xload_selected_field(pugi::xml_node x) {
  fld = nullptr;
  if (!FldLoadedDuringStructLoad || !x || std::string_view(x.attribute("cat").value()) != "field")
    return nullptr;
  const std::string name = CodeText(x, "a1");
  // A field built earlier is returned as it is, so callers may ask for the same name repeatedly.
  if (const int at = nameIndex_.Find(flds, name); at >= 0) {
    fld = flds[static_cast<size_t>(at)].get();
    return fld;
  }
  // A dependency that leads back to a field being built is left for later.
  if (building_.count(name)) return nullptr;
  // The field goes to the frame of its DC; without that frame it would land
  // in whichever frame is current, so nothing is built.
  pfrm frame = frm;
  if (x.attribute("dcno")) {
    const int at = CreatedDcs.IndexOf(AttrText(x, "dcno"));
    frame = at >= 0 && static_cast<size_t>(at) < frames.size() ? frames[static_cast<size_t>(at)].get()
                                                               : nullptr;
  }
  if (!frame) return nullptr;
  return BuildFieldOnDemand(x, frame, name);
}

pFld TStructDef::BuildFieldOnDemand(pugi::xml_node x, pfrm frame, const std::string& name) {
  // Reading the field can build other fields on the way. The guard covers just this step, and the
  // positions in flds are worked out after it.
  std::unique_ptr<TFld> f;
  {
    BuildingGuard guard(building_, name);
    f = ReadField(x, frame, FieldReader::OnDemand);
  }
  // Fields built during the read may have moved `frm`, so it is set back to this field's frame.
  frm = frame;
  const auto& links = StructDefLinks();
  if (Parser) {
    // The name is registered before the expressions are prepared, as an expression may use its own
    // field, such as "qty > 0" on qty.
    if (links.RegisterVar) links.RegisterVar(*Parser, f->FieldName, f->DataType.substr(0, 1), "");
    if (links.Prepare) {
      if (!f->cexp.empty()) f->Exprn = links.Prepare(*Parser, f->cexp);
      if (!f->cvalexp.empty()) f->ValExprn = links.Prepare(*Parser, f->cvalexp);
    }
  }
  if (!f->readonly && !f->hidden) LastFieldNo = static_cast<int32_t>(flds.size());
  // -1 marks a frame without fields; the value set here is provisional until MakeProperStartIndex
  // runs.
  if (frame->StartIndex == -1) frame->StartIndex = fcount;
  priorfrmno = frame->FrameNo;
  // flds stays in document order: right after the element before this one
  // when that was built, else before the first field built from further on.
  if (FldCreaedOrder.size() != flds.size()) FldCreaedOrder.resize(flds.size(), -1);
  const int position = f->orderno;
  // If both searches fail, the field goes to the end. For example, with
  // "docno,item,batch,batchqty" built, qty comes directly after item in the document and gets
  // index 2.
  size_t at = flds.size();
  bool placed = false;
  for (size_t j = 0; j < FldCreaedOrder.size() && !placed; ++j) {
    if (FldCreaedOrder[j] == position - 1) {
      at = j + 1;
      placed = true;
    }
  }
  for (size_t j = 0; j < FldCreaedOrder.size() && !placed; ++j) {
    if (FldCreaedOrder[j] >= position) {
      at = j;
      placed = true;
    }
  }
  // The plain pointer is taken before the move, which leaves `f` null.
  fld = f.get();
  InsertField(at, std::move(f), position);
  ++frame->FieldCount;
  ++fcount;
  // A field inserted before later frames' fields moves their start; counting
  // the new field in keeps every frame's range right.
  MakeProperStartIndex();
  // A pop grid read before its fields were built learns of them now.
  for (size_t k = 0; k < popgrids.size(); ++k) LinkPopGridField(static_cast<int>(k), *fld);
  return fld;
}

}  // namespace qv
