// The parts of a field element both field readers share: modes of entry,
// detail-form links, pick-list columns, display-detail hyperlinks and the
// request's rules overlay.
#include <exception>
#include <string>

#include "base/uStrUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "structure/uStructDef.h"
#include "structure/uStructXml.h"

namespace qv {

namespace {

bool ListsItem(const std::string& list, const std::string& item) {
  return ("," + list + ",").find("," + item + ",") != std::string::npos;
}

bool StartsWithT(const std::string& value) {
  return !value.empty() && (value[0] == 't' || value[0] == 'T');
}

}  // namespace

void TStructDef::ConvertModeOfEntry(TFld& f) {
  std::string& mode = f.ModeofEntry;
  if (mode == "to be entered")
    mode = "accept";
  else if (mode == "to be calculated")
    mode = "calculate";
  else if (mode == "from list")
    mode = "select";
  else if (f.SourceKey)
    mode = "select";
  else if (mode.rfind("from ", 0) == 0)
    mode = "fill";
}

void TStructDef::ReadDetailStructure(TFld& f, pugi::xml_node n) {
  const pugi::xml_node a60 = n.child("a60");
  const pugi::xml_node a61 = a60.child("a61");
  if (!a61) return;
  f.DetTransid = Trim(NodeText(a61));
  const std::string frameNo = std::to_string(f.FrameNo);
  if (!ListsItem(MastFrameNos, frameNo)) MastFrameNos += "," + frameNo;
  if (const pugi::xml_node a62 = a60.child("a62")) {
    if (a62.attribute("cond")) f.DetCondition = AttrText(a62, "cond");
    for (pugi::xml_node c : a62.children()) {
      if (c.type() != pugi::node_element) continue;
      if (!f.detmap) f.detmap = std::make_unique<TStringList>();
      f.detmap->Add(std::string(c.name()) + "=" + Trim(AttrText(c, "tfld")));
    }
  }
  if (!f.DetTransid.empty()) HasDetStruct = true;
}

void TStructDef::ReadDynamicFilter(TFld& f) {
  const std::string s = f.SQL ? f.SQL->Text() : std::string();
  f.txtSelection = LowerCase(s).find("dynamicfilter") != std::string::npos;
  if (!f.txtSelection) return;
  f.WordSearch = ContainsText(s, "dynamicfilterword");
  f.pickfields = std::make_unique<TStringList>();
  f.pickcaptions = std::make_unique<TStringList>();
  DynamicFilterLists(s, *f.pickfields, *f.pickcaptions);
}

void TStructDef::DynamicFilterLists(std::string s, TStringList& fields, TStringList& captions) {
  size_t a = LowerCase(s).find("dynamicfilter");
  std::string fieldList;
  std::string captionList;
  bool first = true;
  while (a != std::string::npos) {
    const size_t start = a == 0 ? 0 : a - 1;  // the brace before the keyword
    const size_t close = s.find('}', a);
    const size_t end = close == std::string::npos ? s.size() : close;
    const std::string marker = Trim(s.substr(start, end - start));
    const size_t drop = ContainsText(marker, "dynamicfilterword") ? 18 : 14;
    const std::string rest = marker.size() > drop ? marker.substr(drop) : std::string();
    const size_t tilde = rest.find('~');
    if (tilde != std::string::npos) {
      const std::string items = Trim(rest.substr(0, tilde));
      fields.Add(items);
      if (first) {
        fieldList = items;
        captionList = Trim(rest.substr(tilde + 1));
      }
    }
    first = false;
    if (close == std::string::npos) break;
    s.erase(0, close + 1);
    a = LowerCase(s).find("dynamicfilter");
  }
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(fieldList, i);
    if (item.empty()) break;
    const std::string caption = TGeneralFunctions::GetNthString(captionList, i);
    captions.Add(caption.empty() ? item : caption);
  }
}

void TStructDef::ReadPickField(TFld& f) {
  f.pickfields = std::make_unique<TStringList>();
  f.pickcaptions = std::make_unique<TStringList>();
  std::string t = LowerCase(f.SQL ? f.SQL->Text() : std::string());
  // Line breaks count as blanks, so that a column followed by a new line is one word.
  for (char& c : t)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  t = TGeneralFunctions::FindAndReplace(Trim(t), "  ", " ");
  t.erase(0, 7);
  const std::string item = Trim(TGeneralFunctions::GetNthString(t, 1));
  std::string word = TGeneralFunctions::GetNthString(item, 1, ' ');
  if (TGeneralFunctions::IsKeyword(word)) word = TGeneralFunctions::GetNthString(item, 2, ' ');
  size_t cut = word.find(" as ");
  if (cut == std::string::npos) cut = word.find(' ');
  if (cut != std::string::npos) word.erase(cut);
  f.pickfields->Add(word);
}

void TStructDef::ReadDisplayHyperlink(TFld& f) {
  const std::string text = f.displaydetail->Text();
  const std::string lower = LowerCase(text);
  const size_t open = lower.find("<h>");
  if (open == std::string::npos) return;
  const size_t close = lower.find("</h>", open + 3);
  std::string block =
      close == std::string::npos ? std::string() : text.substr(open + 3, close - open - 3);
  block = TGeneralFunctions::FindAndReplace(block, "#$D#$A", "");

  std::string typeLetter, name, params;
  bool popup = true, refresh = false, load = false;
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(block, i);
    if (item.empty()) break;
    const size_t eq = item.find('=');
    const std::string key = LowerCase(Trim(item.substr(0, eq)));
    const std::string value = eq == std::string::npos ? std::string() : Trim(item.substr(eq + 1));
    if (key == "type")
      typeLetter = LowerCase(value.substr(0, 1));
    else if (key == "name")
      name = value;
    else if (key == "param")
      params = value;
    else if (key == "popup")
      popup = StartsWithT(value);
    else if (key == "refresh")
      refresh = StartsWithT(value);
    else if (key == "load")
      load = StartsWithT(value);
  }

  pugi::xml_node root = fXML->document_element();
  pugi::xml_node links = root.child("hyperlinks");
  if (!links) {
    links = root.append_child("hyperlinks");
    links.append_attribute("cat") = "hyperlinks";
    RootChanged();
  }
  const std::string nodeName = "dhl__" + f.FieldName;
  if (pugi::xml_node old = links.child(nodeName.c_str())) links.remove_child(old);
  pugi::xml_node link = links.append_child(nodeName.c_str());
  link.append_attribute("sname") = (typeLetter + name).c_str();
  link.append_attribute("source") = f.FieldName.c_str();
  link.append_attribute("pop") = popup ? "True" : "False";
  link.append_attribute("refresh") = refresh ? "True" : "False";
  link.append_attribute("load") = load ? "True" : "False";
  for (int i = 1;; ++i) {
    const std::string pair = TGeneralFunctions::GetNthString(params, i, '~');
    if (pair.empty()) break;
    const size_t eq = pair.find('=');
    pugi::xml_node p = link.append_child(("p" + std::to_string(i)).c_str());
    p.append_attribute("n") = Trim(pair.substr(0, eq)).c_str();
    p.append_attribute("v") =
        (eq == std::string::npos ? std::string() : Trim(pair.substr(eq + 1))).c_str();
  }
}

// The request's rules may tighten the structure's checks but never lift
// them: "T" in allowempty or allowduplicate changes nothing.
void TStructDef::SetQvRulesProps(TFld& f) {
  f.qvRule_ValExprn = -1;
  f.qvRule_ValOnSave_ValExprn = -1;
  if (!qvRule_Validate && !qvRule_AllowEmpty && !qvRule_AllowDuplicate && !qvRule_ValidateOnSave)
    return;
  const char* name = f.FieldName.c_str();
  f.qvRule_ValExprn = PrepareRule(qvRule_Validate, f, f.QvRule_cvalexp);
  if (const pugi::xml_node rule = qvRule_AllowEmpty.child(name)) {
    if (std::string_view(rule.text().get()) == "F") f.Empty = false;
  }
  if (qvRule_AllowDuplicate) {
    if (const pugi::xml_node rule = qvRule_AllowDuplicate.child(name)) {
      if (std::string_view(rule.text().get()) == "F") f.NoDuplicate = true;
    }
    if (f.NoDuplicate && !ListsItem(PrimaryFields, f.FieldName)) PrimaryFields += "," + f.FieldName;
  }
  f.qvRule_ValOnSave_ValExprn = PrepareRule(qvRule_ValidateOnSave, f, f.QvRule_ValOnSave_cvalexp);
}

// Keeps the rule text for the field and answers its prepared handle (-1
// when there is no rule, no engine, or the rule fails to read or prepare).
int TStructDef::PrepareRule(pugi::xml_node rules, const TFld& f, std::string& text) {
  const pugi::xml_node rule = rules.child(f.FieldName.c_str());
  if (!rule) return -1;
  try {
    text = NodeText(rule);
    const auto& links = StructDefLinks();
    if (Parser && links.Prepare && !text.empty()) return links.Prepare(*Parser, text);
  } catch (const std::exception& e) {
    LogError("SetQvRulesProps", e.what());
  }
  return -1;
}

}  // namespace qv
