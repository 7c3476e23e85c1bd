// TEVAL: built-ins that hand their work to the hosting object through its
// events. An unset event yields an empty result.
#include "expression/uParse_Packs.h"

namespace qv {

namespace {

// Raises a function-type event with the call's arguments at positions N...;
// its answer is the result.
template <auto Event, int... N>
void Answer(TEVAL& ev, TParamArray& p, std::string& r) {
  if (const auto& handler = ev.*Event) r = handler(Arg(p, N)...);
}

// Raises a procedure-type event; the result stays empty.
template <auto Event, int... N>
void Notice(TEVAL& ev, TParamArray& p, std::string&) {
  if (const auto& handler = ev.*Event) handler(Arg(p, N)...);
}

void BuiltinDeleteTStructDef(TEVAL& ev, TParamArray& p, std::string& r) {
  if (ev.OnDeleteTStructDef) r = ev.OnDeleteTStructDef(Arg(p, 1), false, std::string());
}

void BuiltinDeleteIviewDef(TEVAL& ev, TParamArray& p, std::string& r) {
  if (ev.OnDeleteIviewDef) r = ev.OnDeleteIviewDef(Arg(p, 1), false);
}

constexpr TEVAL::Builtin kPack[] = {
    {"sqlpost", Answer<&TEVAL::OnSQLPost, 1, 2, 3, 4, 5>},
    {"postfromiview", Answer<&TEVAL::OnPostFromIview, 1, 2, 3, 4>},
    {"downloadattachment", Notice<&TEVAL::OnDownLoadAttachment, 1, 2, 3, 4>},
    {"createtstruct", Answer<&TEVAL::OnCreateTStruct, 1>},
    {"deletestructure", Answer<&TEVAL::OnDeleteTStructure, 1>},
    {"deletestructurewithdc", Answer<&TEVAL::OnDeleteStructureWithDC, 1>},
    {"opentstruct", Answer<&TEVAL::OnOpenTstruct, 1, 2, 3, 4>},
    {"openiview", Answer<&TEVAL::OnOpenIview, 1, 2, 3, 4>},
    {"save", Answer<&TEVAL::OnSave, 1>},
    {"pdf", Answer<&TEVAL::OnPdf, 1, 2, 3, 4, 5, 6, 7>},
    {"showmessage", Answer<&TEVAL::OnShowMessage, 1, 2>},
    {"printform", Answer<&TEVAL::OnPrintForm, 1, 2>},
    {"previewform", Answer<&TEVAL::OnPreviewForm, 1, 2, 3, 4>},
    {"canceltransaction", Answer<&TEVAL::OnCancelTransaction, 1, 2, 3>},
    {"deletetransaction", Answer<&TEVAL::OnDeleteTransaction, 1, 2>},
    {"loadtransaction", Answer<&TEVAL::OnLoadTransaction, 1, 2, 3, 4, 5>},
    {"viewattachment", Answer<&TEVAL::OnViewAttachment, 1>},
    {"importintogrid", Answer<&TEVAL::OnImportIntoGrid, 1, 2, 3, 4>},
    {"csvimporting", Answer<&TEVAL::OnCSVImporting, 1, 2, 3, 4, 5, 6>},
    {"post", Answer<&TEVAL::OnPost, 1, 2, 3>},
    {"copyfilefromtabletofolder", Notice<&TEVAL::OnCopyFileFromTableToFolder, 1, 2>},
    {"readtstructdef", Answer<&TEVAL::OnReadTStructDef, 1>},
    {"writetstructdef", Answer<&TEVAL::OnWriteTStructDef, 1, 2>},
    {"deletetstructdef", BuiltinDeleteTStructDef},
    {"readiviewdef", Answer<&TEVAL::OnReadIviewDef, 1>},
    {"deleteiviewdef", BuiltinDeleteIviewDef},
    {"readqvglodef", Answer<&TEVAL::OnReadQvGloDef>},
    {"dosaveasstructure", Answer<&TEVAL::OnDoSaveAsStructure, 1, 2, 3, 4>},
    {"notify", Answer<&TEVAL::OnNotify, 1, 2, 3, 4>},
};

}  // namespace

TEvalPack EventBuiltins() { return kPack; }

}  // namespace qv
