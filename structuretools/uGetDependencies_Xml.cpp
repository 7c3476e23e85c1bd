// The structure XML side of the dependency graph: the form-load
// classification of each field, the per-field dependents and parents, the
// frames' parameter lists, the form-level wsflds and nonsaveflds attributes
// and, for the mobile path, the JSON rows of StructJson.
#include <string>
#include <vector>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uJsonEscape.h"
#include "metadata/uQvProvider.h"
#include "structuretools/uDepLists.h"
#include "structuretools/uGetDependencies.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

using deplists::AddIfAbsent;
using deplists::Has;
using deplists::Join;
using deplists::Split;

namespace {

std::string DropLead(const std::string& s) { return !s.empty() && s[0] == ',' ? s.substr(1) : s; }

std::string Tilde2Comma(std::string s) {
  for (char& c : s)
    if (c == '~') c = ',';
  return s;
}

const char* TF(bool b) { return b ? "T" : "F"; }

// One JSON row: "{"name":"value",...},"; values escaped so the text parses.
class Row {
 public:
  Row& Add(const char* name, std::string_view value) {
    text_ += text_.empty() ? "{\"" : ",\"";
    text_ += name;
    text_ += "\":\"";
    AppendJsonEscaped(text_, value);
    text_ += '"';
    return *this;
  }
  std::string Done() const { return text_ + "},"; }

 private:
  std::string text_;
};

}  // namespace

void TGetDependencies::Classify(const TFld& f) {
  const bool action = ActionService();
  const std::string& name = f.FieldName;
  const bool img = f.DataType == "i";
  const bool hasExpr = !IsBlank(f.cexp);
  const bool ds = f.QSelect != nullptr;
  const std::string item = "dc" + std::to_string(f.FrameNo) + "`" + name;
  auto collect = [&](bool sqlParams) {
    if (action) return;
    if (sqlParams && ds) gf().GetUsedGlobalVarsInSqlParams(f.QSelect->GetParamNames());
    if (hasExpr) gf().GetUsedGlobalVarsInExpr(f.cexp);
  };
  const bool ctype = !f.ComponentType.empty();
  if (img) {
    webserviceflds += "," + item;
    if (hasExpr && !action) formloadflds += "," + name;
  } else if (f.ModeofEntry == "accept" && ds && (!action || f.Autoselect)) {
    callformload = true;
    formloadflds += "," + name;
    if (f.HasParams) {
      webserviceflds += "," + item;
      collect(true);
    }
  } else if (f.ModeofEntry == "select" && !f.FromList && (f.Autoselect || ctype)) {
    formloadflds += "," + name;
    callformload = true;
    if (ds && (f.HasParams || (f.Autoselect && hasExpr))) {
      webserviceflds += "," + item;
      collect(true);
    }
  } else if (f.ModeofEntry == "autogenerate") {
  } else if (f.ModeofEntry == "fill") {
    const pFld from = IsBlank(f.LinkField) ? nullptr : sdef->GetField(Trim(f.LinkField));
    if (from && from->Autoselect) formloadflds += "," + name;
  } else if (hasExpr) {
    formloadflds += "," + name;
    collect(false);
  }
  if (img || !f.SaveValue) nonsaveflds += "," + name;
  const std::vector<std::string> loadItems = Split(formloadflds);
  for (const std::string& p : Split(sdef->GetParents(name))) {
    const std::string parent = Trim(p);
    if (parent.empty()) continue;
    bool listed = false;
    for (const std::string& x : loadItems) listed = listed || x == parent;
    for (const std::string& x : Split(fldswithoutexp)) listed = listed || x == parent;
    if (!listed) fldswithoutexp += "," + parent;
  }
}

void TGetDependencies::Annotate() {
  pugi::xml_node root = xml->document_element();
  size_t next = 0;
  for (pugi::xml_node el : root.children()) {
    if (std::string_view(el.attribute("cat").value()) != "field" || next >= FldsList.size()) continue;
    const TFldDep& dep = *FldsList[next];
    const int pos = sdef->GetFieldIndex(el.name());
    const std::string text = DependentsText(pos < 0 ? next : static_cast<size_t>(pos), dep, el.name());
    ++next;
    pugi::xml_node a58 = el.child("a58");
    if (!a58) a58 = el.append_child("a58");
    while (a58.first_child()) a58.remove_child(a58.first_child());
    a58.text().set(text.c_str());
    pugi::xml_node a66 = el.child("a66");
    if (!a66) a66 = el.append_child("a66");
    a66.text().set(Join(dep.PList).c_str());
  }

  std::vector<std::string> fl;
  for (size_t i = 0; i < sdef->flds.size(); ++i) ParentText(i, root, fl);

  if (pugi::xml_node actions = root.child("actions")) {
    for (pugi::xml_node a : actions.children()) {
      const std::string_view apply = a.attribute("apply").value();
      if (apply == "On Form Load" || apply == "On Data Load") {
        callformload = true;
        break;
      }
    }
  }
  const std::string wsflds = std::string(callformload ? "true" : "false") + "~" + DropLead(formloadflds) +
                             fldswithoutexp + "~" + DropLead(formloadfgs) + "~" + DropLead(webserviceflds);
  pugi::xml_node first = root.first_child();
  while (first && first.type() != pugi::node_element) first = first.next_sibling();
  if (first) {
    auto set = [&first](const char* name, const std::string& value) {
      pugi::xml_attribute a = first.attribute(name);
      if (!a) a = first.append_attribute(name);
      a.set_value(value.c_str());
    };
    set("wsflds", wsflds);
    if (!nonsaveflds.empty()) set("nonsaveflds", DropLead(nonsaveflds));
  }
  if (gf().MobileWSFlag) StructJson += Row().Add("wsflds", wsflds).Done();
}

void TGetDependencies::ParentText(size_t pos, pugi::xml_node root, std::vector<std::string>& fl) {
  const TFld& f = *sdef->flds[pos];
  const size_t fi = static_cast<size_t>(f.FrameNo - 1);
  const TFrm* frm = f.FrameNo >= 1 && fi < sdef->frames.size() ? sdef->frames[fi].get() : nullptr;
  const bool firstOfFrame = pos == 0 || sdef->flds[pos - 1]->FrameNo != f.FrameNo;
  if (gf().MobileWSFlag && firstOfFrame && frm) FrameRow(*frm);

  pugi::xml_node el = root.child(f.FieldName.c_str());
  std::string d = DependencyListText(el.child("a58"));
  if (const pugi::xml_attribute plist = el.child("a58").attribute("plist")) {
    for (const std::string& x : Split(plist.value())) d = "s" + x + "," + d;
  }
  std::string a = f.FieldName;
  if (pugi::xml_node a66 = el.child("a66")) {
    const std::string p = a66.text().get();
    std::string g;
    if (frm && frm->AsGrid) {
      if ((f.QSelect && f.HasParams) || !IsBlank(f.cexp)) {
        g = Tilde2Comma(p);
        for (const std::string& x : Split(g)) AddIfAbsent(fl, x);
      } else {
        g = ",";
      }
    }
    if (!p.empty()) a += "," + p;
    std::vector<std::string> known = Split(a);
    std::vector<std::string> extra;
    for (const std::string& item : Split(d)) {
      const std::string n = item.substr(1);
      std::string t;
      const pugi::xml_node other = n.empty() ? pugi::xml_node() : root.child(n.c_str());
      if (other && other.child("a66")) {
        t = n + "," + other.child("a66").text().get();
      } else if (n.size() > 2 && n.compare(0, 2, "dc") == 0 && std::isdigit(static_cast<unsigned char>(n[2]))) {
        const int frame = std::atoi(n.c_str() + 2);
        bool found = false;
        for (const auto& fg : sdef->fgs) {
          if (fg->TargetFrame != frame) continue;
          t = fg->ParamNames;
          found = true;
          break;
        }
        if (!found) continue;
      } else {
        continue;
      }
      for (const std::string& z : Split(Tilde2Comma(t))) {
        if (Has(known, z)) continue;
        known.push_back(z);
        extra.push_back(z);
        if (!g.empty()) AddIfAbsent(fl, z);
      }
    }
    if (!extra.empty()) a += "~" + Join(extra);
    a66.text().set(a.c_str());
  }

  const bool lastOfFrame = pos + 1 == sdef->flds.size() || sdef->flds[pos + 1]->FrameNo != f.FrameNo;
  if (lastOfFrame) {
    for (const auto& fg : sdef->fgs) {
      if (fg->TargetFrame != f.FrameNo) continue;
      if (fg->q && fg->HasParams) {
        for (const std::string& x : Split(fg->ParamNames)) AddIfAbsent(fl, x);
      } else {
        for (size_t m = 0; m < fg->Map.Count(); ++m) {
          const std::string source = fg->Map.ValueFromIndex(m);
          if (!source.empty()) AddIfAbsent(fl, source);
        }
      }
    }
    const std::string dc = "dc" + std::to_string(f.FrameNo);
    if (pugi::xml_node frameEl = root.child(dc.c_str()); frameEl && !fl.empty()) {
      pugi::xml_attribute at = frameEl.attribute("plist");
      if (!at) at = frameEl.append_attribute("plist");
      at.set_value(Join(fl).c_str());
    }
    fl.clear();
  }
  if (gf().MobileWSFlag) FieldRow(pos, f, d, a, el);
}

void TGetDependencies::FrameRow(const TFrm& frm) {
  StructJson += Row()
                    .Add("dcname", "dc" + std::to_string(frm.FrameNo))
                    .Add("dc_caption", frm.caption)
                    .Add("allowchange", TF(frm.AllowChange))
                    .Add("allowempty", TF(frm.AllowEmpty))
                    .Add("asgrid", TF(frm.AsGrid))
                    .Add("addrow", TF(frm.AllowAddRow))
                    .Add("deleterow", TF(frm.AllowDeleteRow))
                    .Done();
}

void TGetDependencies::FieldRow(size_t pos, const TFld& f, const std::string& depflds,
                                const std::string& parentflds, pugi::xml_node el) {
  Row r;
  r.Add("sno", std::to_string(pos + 1))
      .Add("dcname", "dc" + std::to_string(f.FrameNo))
      .Add("fld_name", f.FieldName)
      .Add("fld_caption", f.Caption)
      .Add("fld_type", f.DataType);
  const std::string dataType = !f.ComponentType.empty() ? f.ComponentType
                               : f.ModeofEntry == "select" ? std::string("s")
                                                           : f.DataType;
  r.Add("data_type", dataType).Add("fld_decimal", std::to_string(f.Dec));
  if (f.FromList) {
    std::vector<std::string> values;
    for (pugi::xml_node v : el.child("a7").child("a25").children()) values.emplace_back(v.text().get());
    if (!values.empty()) r.Add("fld_value", Join(values));
  }
  r.Add("hidden", TF(f.hidden)).Add("readonly", TF(f.readonly));
  if (f.SQL && !IsBlank(f.SQL->Text())) r.Add("fldsql", Trim(f.SQL->Text()));
  r.Add("srcfld", Trim(f.SourceField))
      .Add("expression", Trim(f.cexp))
      .Add("data_width", std::to_string(f.Width))
      .Add("allowchange", TF(f.AllowChange))
      .Add("allowempty", TF(f.Empty))
      .Add("password_char", f.pwchar ? std::string(1, f.pwchar) : std::string())
      .Add("setcarry", TF(f.SetCarry))
      .Add("modeofentry", f.ModeofEntry)
      .Add("depflds", depflds)
      .Add("parentflds", parentflds);
  StructJson += r.Done();
}

}  // namespace qv
