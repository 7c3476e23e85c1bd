// TNexoDataObj: values and fills set by actions and scripts on the record
// being edited — the values go into the store and the expression engine as
// if the user had typed them, their dependents are recomputed, and a fill
// definition copies rows into a grid. Nothing here touches the database's
// records or the reply buffers.
#include <exception>
#include <memory>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uCommaText.h"
#include "foundation/uNumberText.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transactionengine/uFillStruct.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

// Writes values that actions and scripts set into the record being edited, then recomputes what
// depends on them. The action and script entry points both reduce their input to name, value and
// row, pass each value to one routine that stores it and registers it with the expression engine,
// and gather the names of dependents. One refresh runs after the last value, so expressions see
// all the new values together. The row and the last frame carry over from entry to entry. A fill
// works differently: a temporary filler runs on the same store and validator.
int TNexoDataObj::WholeNumber(const std::string& text) { return TextToInt(text); }

// The row is checked before anything is stored, and the store is written before the variables:
// RegisterActiveRowVars gets only frame and row, so the new value must already be held. Names
// gather in dependents over many calls, while lastFrame changes only for a field the form knows.
void TNexoDataObj::SetOneValue(const std::string& name, const std::string& value, int row,
                               bool collectDependents, TStringList& dependents, int& lastFrame) {
  TDbCall& e = *DbCall;
  Trace("Field Name :" + name);
  Trace("Field value :" + value);
  // A row number may come from the request: the rows follow the rows held.
  e.StoreData->CheckRowToSet(name, row);
  e.StoreData->SubmitValue(name, row, value, "", 0, 0, 0);
  TFld* f = e.Struct->GetField(name);
  if (!f) return;  // stored, but a name the form does not know has no variable or dependents
  lastFrame = f->FrameNo;
  if (f->FrameNo < 2 || row < 2) Parser().RegisterOutsideVar(name, VarTypeLetter(f->DataType), value);
  else RegisterActiveRowVars(f->FrameNo, row);
  if (collectDependents) GetDepentendFldList(name, dependents);
}

void TNexoDataObj::RefreshSetValueDependents(const TStringList& dependents, int lastFrame,
                                             const std::string& snapshot, bool listFields) {
  Trace("Refreshing values in depend field");
  TDbCall& e = *DbCall;
  TValidate& v = *e.Validate;
  for (const std::string& name : dependents.Items()) {
    TFld* f = e.Struct->GetField(name);
    if (!f) continue;
    if (listFields && snapshot.find("," + name + ",") == std::string::npos)
      FormLoadFldList += (FormLoadFldList.empty() ? "" : ",") + name;
    if (!f->txtSelection) {
      if (!f->AsGrid) {
        v.RefreshField(f, 1, false);
        continue;
      }
      const int rows = e.StoreData->GetRowCount(f->FrameNo);
      if (rows <= 0) continue;
      if (f->FrameNo == lastFrame) {
        v.RefreshField(f, 1, false);
        continue;
      }
      for (int r = 1; r <= rows; ++r) {
        v.RegRow(f->FrameNo, r);
        // Read after RegRow has registered this row and before RefreshField computes the new
        // value. In any other order the comparison would use another row's value or the new one,
        // and the wrong rows would be marked as changed.
        const std::string before = v.Parser->GetVarValue(name);
        if (v.RefreshField(f, r, false) != before) UpdateChangedWebRows(f->FrameNo, r);
      }
    } else if (f->Exprn >= 0) {
      TDunmereEVAL& p = Parser();
      p.EvalPrepared(f->Exprn);
      e.StoreData->SubmitValue(name, 1, p.Value, "", 0, 0, 0);
      p.RegisterOutsideVar(name, VarTypeLetter(f->DataType), p.Value);
    }
  }
}

void TNexoDataObj::SetValueInAction(pugi::xml_node n) {
  Trace("Set Value Function In Action");
  if (!DbCall) throw QvException("The form data object has no form");
  const std::string snapshot = "," + FormLoadFldList + ",";
  TStringList dependents;
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) children.push_back(c);
  // Kept across entries: an entry with an empty row text uses the row of the entry before it, or 0
  // when no row has been given yet.
  int row = 0;
  int lastFrame = 0;
  for (size_t i = 0; i < children.size(); i += 3) {
    Trace("Row No :" + std::to_string(children.size() - i));
    // Children are read in threes by position, whatever their tags. With four children the first
    // entry is already set when the second, starting at index 3, fails here.
    if (i + 2 >= children.size()) throw QvException("Set value task has an incomplete field entry");
    const std::string name = children[i].text().get();
    std::string value = children[i + 1].text().get();
    const std::string rowText = children[i + 2].text().get();
    if (!value.empty() && value[0] == ':') value = act->GetParamValue(value.substr(1));
    if (!rowText.empty() && rowText[0] == ':') row = WholeNumber(act->GetParamValue(rowText));
    else if (!rowText.empty()) row = WholeNumber(rowText);
    SetOneValue(name, value, row, !FormLoadingAct, dependents, lastFrame);
    if (snapshot.find("," + name + ",") == std::string::npos)
      FormLoadFldList += (FormLoadFldList.empty() ? "" : ",") + name;
  }
  RefreshSetValueDependents(dependents, lastFrame, snapshot, true);
}

std::string TNexoDataObj::SetValueForScript(const std::string& FieldValues) {
  Trace("Set Value Function In Script");
  if (!DbCall) throw QvException("The form data object has no form");
  // "|" and blanks both separate the items; a quoted part stays one item.
  const std::vector<std::string> items =
      DelimitedItems(FieldValues, {.Delimiter = '|', .DelimiterLikeBlank = true, .JoinAfterQuote = true});
  TStringList dependents;
  int row = 0;
  int lastFrame = 0;
  // Items are set from last to first, so an item without a row takes the row of the item to its
  // right, and of two items for the same field and row the left one wins.
  for (size_t k = items.size(); k-- > 0;) {
    Trace("Row No :" + std::to_string(k));
    const std::vector<std::string> parts = SplitAt(items[k], '=');
    const std::string name = parts.empty() ? std::string() : parts[0];
    std::string value = parts.size() > 1 ? parts[1] : std::string();
    const std::string rowText = parts.size() > 2 ? parts[2] : std::string();
    if (!value.empty() && value[0] == ':') value = act->GetParamValue(value.substr(1));
    if (!rowText.empty() && rowText[0] == ':') row = WholeNumber(act->GetParamValue(rowText));
    else if (!rowText.empty()) row = WholeNumber(rowText);
    SetOneValue(name, value, row, true, dependents, lastFrame);
  }
  RefreshSetValueDependents(dependents, lastFrame, "", false);
  return {};
}

void TNexoDataObj::DoFillInAction(pugi::xml_node n) {
  Trace("Do Fillvalues InAction");
  const pugi::xml_node definition = n.first_child();
  if (!definition || !DbCall) return;
  std::string text;
  for (pugi::xml_node line = definition.first_child(); line; line = line.next_sibling()) {
    if (!text.empty()) text += "\n";
    text += line.text().get();
  }
  pugi::xml_document doc;
  if (!doc.load_string(text.c_str())) throw QvException("Invalid fill definition");
  TDbCall& e = *DbCall;
  auto fill = std::make_unique<TFillStruct>();
  Trace("Fill Object created");
  fill->qvp = QvProvider;
  // The filler works through the validator, so both must compute with the form's own parser and
  // its registered variables.
  if (e.Validate->Parser != e.Parser.get()) e.Validate->BorrowParser(e.Parser.get());
  fill->validate = e.Validate;
  fill->StoreData = e.StoreData.get();
  fill->NewTrans = e.StoreData->LastSavedRecordId == 0;
  fill->ActionNode = doc.document_element();
  Trace("Calling fill function in Fill Object");
  fill->Fill();
  // The names are taken while the filler still exists; it is destroyed when this method returns.
  DataFilledDcs = fill->DCNames();
}

}  // namespace qv
