// TDoCoreAction: the "field access" task, which tells the client how to show
// the current form: read-only state, frames, fields and buttons; and the
// caption and focus entries of "set caption", "set focus" and setcaption.
#include "actions/uDoCoreAction.h"

#include "actions/uDoCoreAction_Internal.h"
#include "base/uQvException.h"
#include "expression/uDunmereEval.h"
#include "foundation/uNumberText.h"
#include "base/uStrUtils.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace {

// Calls each(n, v) for the element children of `list` whose trimmed,
// lower-cased `v` is not empty.
template <class Each>
void ForEachAction(pugi::xml_node list, Each each) {
  for (pugi::xml_node item : list.children()) {
    if (item.type() != pugi::node_element) continue;
    const std::string v = LowerCase(Trim(item.attribute("v").value()));
    if (!v.empty()) each(std::string(item.attribute("n").value()), v);
  }
}

}  // namespace

void TDoCoreAction::FieldAccess(pugi::xml_node node) {
  if (const pugi::xml_node readOnly = node.child("readonlytrans"))
    AddFormControl({{"readonlytrans", NodeText(readOnly) == "True" ? "yes" : "no"}});

  if (const pugi::xml_node frames = node.child("dcvalues")) {
    ForEachAction(frames, [this](const std::string& n, const std::string& v) {
      AddFormControl({{"dc", n}, {"dcact", v}});
      const std::string quoted = ",'" + n + "'";
      if (v == "show") {
        VisibleDCs += quoted;
        checkFillGrid += quoted;
      } else if ((v == "hide" || v == "disable") && !VisibleDCs.empty() &&
                 VisibleDCs.find(n) != std::string::npos) {
        checkFillGrid += quoted;
      }
    });
    if (!checkFillGrid.empty() && checkFillGrid.front() == ',') checkFillGrid.erase(0, 1);
    Trace("checkFillGrid :", checkFillGrid);
    Trace("Visible dcs   :", VisibleDCs);
  }

  // Field states need the form's store; an action of a report has none.
  const pugi::xml_node fields = node.child("fieldvalues");
  if (fields && StoreData && StoreData->structdef) {
    TStructDef& form = *StoreData->structdef;
    ForEachAction(fields, [&](const std::string& n, const std::string& v) {
      const pFld field = form.GetField(n);
      if (!field) return;
      if (!field->AsGrid) {
        AddFormControl({{"fldname", n + "000F0"}, {"fldact", v}});
        return;
      }
      // One object per row of the grid: the text around the row number is
      // the same for every row, so it is escaped once.
      std::string head = "{\"fldname\":\"";
      AppendJsonEscaped(head, n);
      std::string tail = "F" + std::to_string(field->FrameNo) + "\",\"fldact\":\"";
      AppendJsonEscaped(tail, v);
      tail += "\"},";
      const int rows = std::max(1, StoreData->GetRowCount(field->FrameNo));
      formControlNode.reserve(formControlNode.size() + rows * (head.size() + tail.size() + 3));
      for (int row = 1; row <= rows; ++row) {
        formControlNode += head;
        if (row < 100) formControlNode += row < 10 ? "00" : "0";
        formControlNode += std::to_string(row);
        formControlNode += tail;
      }
    });
  }

  if (const pugi::xml_node buttons = node.child("btnvalues")) {
    ForEachAction(buttons, [this](const std::string& n, const std::string& v) {
      AddFormControl({{"btnname", n}, {"btnact", v}});
    });
  }
}


void TDoCoreAction::SetCaption(pugi::xml_node node) {
  std::vector<pugi::xml_node> items;
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) items.push_back(child);
  for (size_t b = 0; b < items.size(); b += 3) {
    Trace("Row No :", std::to_string(items.size() - b));
    if (b + 2 >= items.size())
      throw QvException("The caption of " + NodeText(items[b]) + " needs a field, a caption and a row");
    const std::string field = NodeText(items[b]);
    std::string caption = NodeText(items[b + 1]);
    if (!caption.empty() && caption[0] == ':') caption = GetParamValue(caption);
    std::string row = NodeText(items[b + 2]);
    const bool parameter = !row.empty() && row[0] == ':';
    if (parameter) row = GetParamValue(row);
    // The row is checked, not used: the client sets the caption of the field.
    int number = 0;
    if ((parameter || !row.empty()) && !TryTextToInt(row, number)) throw QvException(NotAnIntegerMessage(row));
    if (caption == "''") caption.clear();
    Trace("Field Name :", field);
    Trace("Field Caption :", caption);
    AddFormControl({{"fldname", field}, {"setcaption", caption}});
  }
}

void TDoCoreAction::DoSetCaption(const std::string& FldName, const std::string& FldCaption) {
  Trace("Setting Caption for : ", FldName);
  if (!StoreData || !StoreData->structdef || !StoreData->structdef->GetField(FldName)) return;
  std::string caption = FldCaption;
  const std::string trimmed = Trim(FldCaption);
  if (!trimmed.empty() && trimmed[0] == ':' && CoreParser) caption = CoreParser->GetVarValue(trimmed.substr(1));
  Trace("New Caption : ", caption);
  AddFormControl({{"fldname", FldName}, {"setcaption", caption}});
}

void TDoCoreAction::SetFocus(pugi::xml_node node) {
  AddFormControl({{"fldname", NodeText(FirstElement(node))}, {"fldact", "setfocus"}});
}

}  // namespace qv
