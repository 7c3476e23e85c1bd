// TDunmereEVAL: the built-ins that hand a request to the hosting object
// through an event. Each tests its event first and converts the arguments
// the event needs only then, so that without a handler a malformed argument
// fails nothing; without a handler the built-in answers its default.
#include <pugixml.hpp>

#include "base/uQvException.h"
#include "expression/uDunmereEval_Packs.h"

namespace qv {

namespace {

using Ev = TDunmereEVAL;

// A date argument of getledgerdetails; an empty one stands for day 0.
TDateTime LedgerDate(Ev& ev, const std::string& text) {
  // The day comes first in this text, as 30 can't be a month, and it goes through the same
  // conversion as a date given by the script.
  return ev.TextToDateValue(text.empty() ? std::string("30/12/1899") : text);
}

// The handler receives `r` as its last argument and is expected to fill it, instead of returning
// the answer as the cell and field events do.
void BGetLedgerDetails(Ev& ev, TParamArray& p, std::string& r) {
  if (!ev.OnGetLedgerDetails) return;
  // An empty id becomes 0 here without reaching the number conversion.
  const double id = Arg(p, 7).empty() ? 0 : NumArg(ev, p, 7);
  ev.OnGetLedgerDetails(Arg(p, 1), LedgerDate(ev, Arg(p, 2)), Arg(p, 3), LedgerDate(ev, Arg(p, 4)), Arg(p, 5),
                        Arg(p, 6), id, Arg(p, 8), r);
}

// `r` is assigned inside the test, so without a handler it keeps the value the caller gave it;
// that value is the default answer.
void BGetRCell(Ev& ev, TParamArray& p, std::string& r) {
  if (ev.OnGetRCell) r = ev.OnGetRCell(Arg(p, 1), IntArg(ev, p, 2));
}
// The unnamed last parameter marks a built-in that gives no answer: the event runs and the
// caller's result stays as it was.
void BHideColumn(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnHidecolumn) ev.OnHidecolumn(Arg(p, 1));
}
void BActivateTotal(Ev& ev, TParamArray& p, std::string&) {
  if (ev.onActivateTotal) ev.onActivateTotal(Arg(p, 1), Arg(p, 2));
}
void BGetCell(Ev& ev, TParamArray& p, std::string& r) {
  if (ev.OnGetCell) r = ev.OnGetCell(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}
void BFill(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnFill) ev.OnFill(Arg(p, 1));
}
void BBulkPrinting(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnBulkPrinting) ev.OnBulkPrinting(Arg(p, 1));
}
// IntArg stands inside the guarded call, so the argument is converted only when a handler is there
// to take it. Moving it above the test would make a malformed number fail even without a handler.
void BInitGrid(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnInitGrid) ev.OnInitGrid(IntArg(ev, p, 1));
}
void BDoFillGrid(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnDoFillGrid) ev.OnDoFillGrid(Arg(p, 1));
}
void BRefreshFrame(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnRefreshFrame) ev.OnRefreshFrame(IntArg(ev, p, 1));
}
void BCreatePkt(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnCreatePkt) ev.OnCreatePkt(Arg(p, 1), Arg(p, 2));
}
void BLoadAndSave(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnLoadAndSave) ev.OnLoadAndSave(Arg(p, 1), Arg(p, 2));
}
// Takes no arguments; the text the handler returns becomes the answer of the expression.
void BSaveTrans(Ev& ev, TParamArray&, std::string& r) {
  if (ev.OnSaveTrans) r = ev.OnSaveTrans();
}
void BValidateTrans(Ev& ev, TParamArray&, std::string& r) {
  if (ev.OnValidateTrans) r = ev.OnValidateTrans();
}
// The second argument chooses between two events. With it empty, argument 1 is the number:
// copytrans(1001) calls OnCopyTrans(1001). With it given, argument 1 is passed as text and
// argument 2 is the number: copytrans("a", 1001, "b") calls OnCopyTransAndSave("a", 1001, "b").
void BCopyTrans(Ev& ev, TParamArray& p, std::string&) {
  if (Arg(p, 2).empty()) {
    if (ev.OnCopyTrans) ev.OnCopyTrans(NumArg(ev, p, 1));
  } else if (ev.OnCopyTransAndSave) {
    // If this handler is not set, a call with a second argument does nothing; it does not fall
    // back to OnCopyTrans.
    ev.OnCopyTransAndSave(Arg(p, 1), NumArg(ev, p, 2), Arg(p, 3));
  }
}
// Arguments 2 and 4 are both converted to numbers, so with a handler present both have to be
// readable.
void BDupTrans(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnDupTrans) ev.OnDupTrans(Arg(p, 1), NumArg(ev, p, 2), Arg(p, 3), NumArg(ev, p, 4));
}
void BSetValidValue(Ev& ev, TParamArray& p, std::string& r) {
  if (ev.OnSetValidValue) r = ev.OnSetValidValue(Arg(p, 1), IntArg(ev, p, 2));
}
void BSetCaption(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSetCaption) ev.OnSetCaption(Arg(p, 1), Arg(p, 2));
}
void BNewTrans(Ev& ev, TParamArray&, std::string&) {
  if (ev.OnNewTrans) ev.OnNewTrans();
}
void BRefreshField(Ev& ev, TParamArray& p, std::string& r) {
  if (ev.OnRefreshField) r = ev.OnRefreshField(Arg(p, 1), IntArg(ev, p, 2));
}
void BSetTabStop(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSetTabStop) ev.OnSetTabStop(Arg(p, 1));
}
void BSetFont(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSetFont) ev.OnSetFont(Arg(p, 1), Arg(p, 2), Arg(p, 3), Arg(p, 4));
}
void BSetFieldStatus(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSetFieldStatus) ev.OnSetFieldStatus(Arg(p, 1));
}
void BSetFocus(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSetFocus) ev.OnSetFocus(Arg(p, 1), IntArg(ev, p, 2));
}
void BSetBtnStatus(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSetBtnStatus) ev.OnSetBtnStatus(Arg(p, 1));
}
void BSetDcStatus(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSetDcStatus) ev.OnSetDcStatus(Arg(p, 1));
}
void BSendMail(Ev& ev, TParamArray& p, std::string&) {
  // Leaves before parsing, so that without a handler even broken XML raises nothing.
  if (!ev.OnSendMail) return;
  // The document owns the nodes, and the handler gets just a handle into it. A handler that needs
  // the mail after it returns must copy the content, since `doc` is destroyed with this function.
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(Arg(p, 1).c_str());
  // An empty argument ends here as well, because pugixml reports a text without a document element
  // as a parse failure.
  if (!parsed) throw QvException(std::string("Invalid mail XML: ") + parsed.description());
  ev.OnSendMail(doc.document_element());
}
void BFillOnLoad(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnFillOnLoad) ev.OnFillOnLoad(Arg(p, 1));
}
// C++ leaves the order in which the three conversions run open, so when several arguments are
// malformed, which one is reported is not fixed.
void BDupRow(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnDupRow) ev.OnDupRow(IntArg(ev, p, 1), IntArg(ev, p, 2), IntArg(ev, p, 3));
}
void BSelectNext(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSelectNext) ev.OnSelectNext(Arg(p, 1), IntArg(ev, p, 2));
}
void BSelectFirst(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSelectFirst) ev.OnSelectFirst(Arg(p, 1), IntArg(ev, p, 2));
}
// This event and the next carry no "On" in their names, yet they are optional handlers and are
// tested like the others.
void BPostRowDataFromIview(Ev& ev, TParamArray& p, std::string&) {
  if (ev.PostRowDataFromIview) ev.PostRowDataFromIview(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}
void BReSendWorkFlowMail(Ev& ev, TParamArray& p, std::string&) {
  if (ev.ReSendWorkFlowMail) ev.ReSendWorkFlowMail(Arg(p, 1), NumArg(ev, p, 2), IntArg(ev, p, 3));
}

// The report-definition events answer empty on success, else the failure.
void RaiseAnswer(const std::string& answer) {
  // Turns an answer such as "Name in use" into an exception with that text, so a failed definition
  // stops the script instead of passing unnoticed.
  if (!answer.empty()) throw QvException(answer);
}
// With no handler there is no answer to judge, so the call passes silently and raises nothing.
void BCreateIview(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnCreateIview) RaiseAnswer(ev.OnCreateIview(Arg(p, 1), Arg(p, 2), Arg(p, 3), Arg(p, 4)));
}
void BSaveIview(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnSaveIview) RaiseAnswer(ev.OnSaveIview(Arg(p, 1), Arg(p, 2)));
}
void BDeleteIview(Ev& ev, TParamArray& p, std::string&) {
  if (ev.OnDeleteIview) RaiseAnswer(ev.OnDeleteIview(Arg(p, 1)));
}

// Pairs each script name, written in lower case, with its function. A new built-in needs a row
// here as well as its function, or the pack does not offer it.
constexpr Ev::Builtin kPack[] = {
    {"getledgerdetails", BGetLedgerDetails}, {"getrcell", BGetRCell},
    {"hidecolumn", BHideColumn},             {"activatetotal", BActivateTotal},
    {"getcell", BGetCell},                   {"fill", BFill},
    {"bulkprinting", BBulkPrinting},         {"initgrid", BInitGrid},
    {"dofillgrid", BDoFillGrid},             {"refreshframe", BRefreshFrame},
    {"createpkt", BCreatePkt},               {"loadandsave", BLoadAndSave},
    {"savetrans", BSaveTrans},               {"validatetrans", BValidateTrans},
    {"copytrans", BCopyTrans},               {"duptrans", BDupTrans},
    {"setvalidvalue", BSetValidValue},       {"setcaption", BSetCaption},
    {"newtrans", BNewTrans},                 {"refreshfield", BRefreshField},
    {"settabstop", BSetTabStop},             {"setfont", BSetFont},
    {"setfieldstatus", BSetFieldStatus},     {"setfocus", BSetFocus},
    {"setbtnstatus", BSetBtnStatus},         {"setdcstatus", BSetDcStatus},
    {"sendmail", BSendMail},                 {"fillonload", BFillOnLoad},
    {"duprow", BDupRow},                     {"selectnext", BSelectNext},
    {"selectfirst", BSelectFirst},           {"postrowdatafromiview", BPostRowDataFromIview},
    {"resendworkflowmail", BReSendWorkFlowMail}, {"createiview", BCreateIview},
    {"saveiview", BSaveIview},               {"deleteiview", BDeleteIview},
};

}  // namespace

TFormPack FormEventBuiltins() { return kPack; }

}  // namespace qv
