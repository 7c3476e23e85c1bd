// Field dependencies (a58), parents (a66) and dynamic labels.
#include <string>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

namespace {

// The text form is a single text node; an empty element counts as the element form.
bool IsTextForm(pugi::xml_node n) {
  const pugi::xml_node c = n.first_child();
  return (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) && !c.next_sibling();
}

std::string Item(const std::string& list, int i) { return TGeneralFunctions::GetNthString(list, i); }

// Adds one item of a text-form list (kind letter, name) to the field's
// Dependents and DependentTypes; with forDep a name is listed once, and an
// "s" item of a name listed as "e" turns that entry into "s" and counts as
// "g" (answered kind).
char AddDependent(TFld& f, const std::string& item, bool forDep) {
  char kind = item[0];
  if (!forDep) {
    f.DependentTypes += kind;
    f.Dependents->Add(item.substr(1, 100));
    return kind;
  }
  const std::string name = Trim(item.substr(1, 100));
  const int at = f.Dependents->IndexOf(name);
  if (at < 0) {
    f.DependentTypes += kind;
    f.Dependents->Add(name);
  } else if (f.DependentTypes[at] == 'e' && kind == 's') {
    f.DependentTypes[at] = 's';
    kind = 'g';
  }
  return kind;
}

}  // namespace

void TStructDef::ReadFieldDependencies(TFld& f, pugi::xml_node n) {
  const pugi::xml_node a58 = n.child("a58");
  if (GetDependants && a58) {
    if (IsTextForm(a58)) {
      const std::string text = NodeText(a58);
      f.deps = std::make_unique<TStringList>();
      f.Dependents = std::make_unique<TStringList>();
      DepSet seen;
      std::string frameList;
      for (int b = 1;; ++b) {
        const std::string item = Item(text, b);
        if (item.empty()) break;
        const char kind = AddDependent(f, item, ForDep);
        const std::string rest = Trim(std::string_view(item).substr(1));
        if (kind == 'd')
          frameList += "," + (ForDep ? Trim(item.substr(1, 100)) : Trim(item.substr(1, 3)));
        else if (kind != 'g')
          AddFieldDependents(f, rest, b, seen);
      }
      if (!frameList.empty()) {
        f.DepFrames = frameList.substr(1);
        AddPopParents(f.DepFrames, f.FieldName);
      }
    } else {
      if (const pugi::xml_node sf = a58.child("sf")) {
        f.DepFrames = NodeText(sf);
        AddPopParents(f.DepFrames, f.FieldName);
      }
      // The field's own lists, as the text form lists them: what the
      // recomputation, the fill map and the drop-down's fill names read.
      const std::string listed = DependencyListText(a58);
      for (int b = 1; !listed.empty(); ++b) {
        const std::string item = Item(listed, b);
        if (item.empty()) break;
        if (!f.Dependents) f.Dependents = std::make_unique<TStringList>();
        AddDependent(f, item, ForDep);
      }
      static const char* const kLists[] = {"e", "s", "f", "ag", "fg", "dc", "lbl"};
      bool any = false;
      for (const char* code : kLists) any = any || a58.child(code);
      if (!any) return;
      if (!f.deps) f.deps = std::make_unique<TStringList>();
      f.deps->Insert(0, f.FieldName);
      DepSet seen(f.deps->Items().begin(), f.deps->Items().end());
      // The list grows while it is walked; names already listed are not added
      // again, so cycles end once no new name turns up.
      for (size_t i = 0; i < f.deps->Count(); ++i) {
        const pugi::xml_node element = RootChild((*f.deps)[i]);
        const pugi::xml_node deps = element.child("a58");
        if (!deps) continue;
        const int level = static_cast<int>(i);
        for (const char* code : {"e", "s", "f", "ag"})
          if (const pugi::xml_node c = deps.child(code))
            AddFieldDependents(f, NodeText(c), level, seen);
        if (const pugi::xml_node c = deps.child("fg"))
          AddFillGridDependents(f, NodeText(c), seen);
        if (const pugi::xml_node c = deps.child("dc"))
          AddDCDependents(f, NodeText(c), level, seen);
        if (const pugi::xml_node c = deps.child("lbl"))
          AddLabelDependents(f, Trim(NodeText(c)), seen);
      }
      f.deps->Delete(0);
    }
  }
  if (gf().IsService) {
    const std::string text = NodeText(n.child("a66"));
    const std::string part = text.substr(0, text.find('~'));
    const size_t comma = part.find(',');
    if (comma != std::string::npos && comma + 1 < part.size()) {
      ParentList.Add(f.FieldName + "=" + part.substr(comma + 1));
      parentIndex_.Appended(ParentList);
    }
  }
}

void TStructDef::AddDep(TFld& f, const std::string& entry, DepSet& seen) {
  if (seen.insert(entry).second) f.deps->Add(entry);
}

void TStructDef::AddFieldDependents(TFld& f, const std::string& list, int level, DepSet& seen) {
  for (int i = 1;; ++i) {
    std::string name = Item(list, i);
    if (name.empty()) break;
    if (name[0] == '#') name.erase(0, 1);
    AddDep(f, name, seen);
    if (level == 0) AddParentLine(name, f.FieldName);
    GetField(name);  // builds the dependent in on-demand mode
  }
}

void TStructDef::AddFillGridDependents(TFld& f, const std::string& list, DepSet& seen) {
  for (int i = 1;; ++i) {
    const std::string item = Item(list, i);
    if (item.empty()) break;
    AddDep(f, "#" + Trim(item), seen);
  }
}

void TStructDef::AddLabelDependents(TFld& f, const std::string& list, DepSet& seen) {
  for (int i = 1;; ++i) {
    const std::string item = Item(list, i);
    if (item.empty()) break;
    AddDep(f, "~" + Trim(item), seen);
  }
}

void TStructDef::AddDCDependents(TFld& f, const std::string& list, int level, DepSet& seen) {
  for (int i = 1;; ++i) {
    const std::string item = Item(list, i);
    if (item.empty()) break;
    AddDep(f, "$" + item, seen);
    if (level == 0) AddParentLine("dc" + item, f.FieldName);
  }
}

void TStructDef::AddParentLine(const std::string& name, const std::string& parent) {
  const int at = parentIndex_.Find(ParentList, name);
  if (at < 0) {
    ParentList.Add(name + "=" + parent);
    parentIndex_.Appended(ParentList);
  } else {
    ParentList[static_cast<size_t>(at)] += "," + parent;
  }
}

void TStructDef::AddPopParents(const std::string& frameList, const std::string& name) {
  for (int i = 1;; ++i) {
    const std::string no = Trim(Item(frameList, i));
    if (no.empty()) break;
    const std::string key = "f" + no;
    const int at = PopParentList.IndexOfName(key);
    if (at < 0)
      PopParentList.Add(key + "=" + name);
    else
      PopParentList[static_cast<size_t>(at)] += "," + name;
  }
}

void TStructDef::CheckDependents() {
  for (size_t i = 0; i < flds.size(); ++i) {
    const TFld& parent = *flds[i];
    if (!parent.Dependents) continue;
    for (size_t j = 0; j < parent.Dependents->Count(); ++j) {
      const std::string name = (*parent.Dependents)[j];
      const pFld d = GetField(name);
      if (!d) {
        Trace("Field " + name + " dependent of " + parent.FieldName + " is not found");
        continue;
      }
      const int frameAt = d->FrameNo - 1;
      const bool popupFrame = frameAt >= 0 && frameAt < static_cast<int>(frames.size()) &&
                              frames[static_cast<size_t>(frameAt)]->Popup;
      if ((parent.AsGrid && parent.FrameNo == d->FrameNo) || popupFrame) d->HasGridParents = true;
    }
  }
}

std::string TStructDef::GetParents(std::string_view fldname) {
  const int at = parentIndex_.Find(ParentList, fldname);
  return at < 0 ? std::string() : ParentList.ValueFromIndex(static_cast<size_t>(at));
}

std::string TStructDef::GetPopParents(int frmno) const {
  return PopParentList.Values("f" + std::to_string(frmno));
}

void TStructDef::AddToDynamicLabel(const std::string& lblName) {
  if (("," + DynamicLabels + ",").find("," + lblName + ",") != std::string::npos) return;
  DynamicLabels += (DynamicLabels.empty() ? "" : ",") + lblName;
}

}  // namespace qv
