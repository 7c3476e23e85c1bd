// TCreateStructure: the form's default list view, removed and built again
// from the structure XML just imported.
#include <memory>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "formpublishing/uCreateStructure.h"
#include "definitions/uListView.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "structure/uStructDef.h"
#include "structuretools/uFrameSQL.h"

namespace qv {

namespace {

// A missing child reads as an empty text and not as a null, so the comparisons below need no
// existence check: a field without an a12 child does not equal "False" and stays in the list.
std::string Child(pugi::xml_node node, const char* code) { return node.child(code).text().get(); }

bool IsField(pugi::xml_node node) { return std::string_view(node.attribute("cat").value()) == "field"; }

}  // namespace

// Answers an empty text when there is no shared view, no root element or no source attribute; the
// chained child calls are harmless on a missing node.
std::string TCreateStructure::GetLviewHyperlinkField(const std::string& name) {
  Trace("GetLviewHyperlinkField starts");
  std::string answer;
  // The shared view: a user's own view of the same name must not decide.
  TXmlDoc doc = Qvp->GetStructure("lviews", name, "", "", "all");
  if (doc && doc->document_element()) {
    pugi::xml_attribute source = doc->document_element().child("hyperlinks").child("selfhyp").attribute("source");
    if (source) answer = source.value();
  }
  Trace("GetLviewHyperlinkField end.");
  return answer;
}

void TCreateStructure::DeleteListView(const std::string& name) {
  try {
    // The link must be read before Remove, which takes away the row that holds it; CreateListView
    // then tries to keep it. With createlview off, only the removal runs.
    if (createlview) sLvwHlinkField = GetLviewHyperlinkField(name);
    TListView view;
    view.Qvp = Qvp;
    view.name = name;
    view.Remove();
  } catch (...) {
    throw QvException("Error in DeleteListView for tstruct(" + name + ") - " + CurrentFailureText(),
                      CurrentFailureDetail());
  }
}

void TCreateStructure::CreateListView() {
  // Declared outside the try so that the failure message can name it. It is set before the
  // viewfilter test, so a failure after the loop names the last candidate field, even one that got
  // no column.
  std::string lastField;
  try {
    TGeneralFunctions& g = gf();
    g.listvieworderby = "modifiedon ";
    const std::string order = g.LocalProps ? Child(g.LocalProps, "orderby") : "";
    if (!order.empty()) g.listvieworderby = order;

    TStringList fields;
    // The model gets one copy of the form and the view's orgNode points into a second one, so
    // changes to either leave fxml as it was imported.
    auto copy = std::make_shared<pugi::xml_document>();
    copy->append_copy(fxml->document_element());
    TStructDef model(Qvp, FName, FCaption, "", copy);

    pugi::xml_document viewDoc;
    viewDoc.load_string("<root></root>");
    pugi::xml_document form;
    pugi::xml_node root = form.append_copy(fxml->document_element());
    TListView view;
    view.Qvp = Qvp;
    view.name = FName;
    view.uname = "all";
    view.caption = FCaption;
    view.xml = &viewDoc;
    pugi::xml_node viewRoot = viewDoc.document_element();
    viewRoot.append_attribute("attach") = model.attach ? "t" : "f";
    viewRoot.append_attribute("track") = model.track ? "t" : "f";
    viewRoot.append_attribute("pform") = std::string_view(root.attribute("pform").value()) == "yes" ? "t" : "f";
    view.orgNode = root;
    view.Init();

    const std::string table = Child(root.child("dc1"), "a5");
    view.ptable = table;
    view.ViewDefaultProperties(table);

    std::string link;
    if (!sLvwHlinkField.empty()) {
      TFld* kept = model.GetField(sLvwHlinkField);
      if (kept && !kept->hidden && !kept->SourceKey && kept->FrameNo == 1) link = sLvwHlinkField;
    }
    if (link.empty()) {
      for (pugi::xml_node node : root.children()) {
        // Children come in document order, so stopping at dc2 limits the search to the first
        // frame's fields.
        if (std::string_view(node.name()) == "dc2") break;
        if (IsField(node) && Child(node, "a6") == "AutoGenerate" && Child(node, "a8") == "False") {
          link = Child(node, "a1");
          break;
        }
      }
    }

    std::string firstVisible;
    for (pugi::xml_node node : root.children()) {
      if (std::string_view(node.name()) == "dc2") break;
      if (!IsField(node) || Child(node, "a12") == "False" || Child(node, "a3") == "Image") continue;
      lastField = Child(node, "a1");
      // The comparison ignores case, so a field written "ViewFilter" is left out as well.
      if (LowerCase(lastField) == "viewfilter") continue;
      fields.Add(lastField);
      view.ViewDefaultColProperties(lastField, Child(node, "a2"), Child(node, "a3"), Child(node, "a4"),
                                    Child(node, "a5"), table, Child(node, "a52"), Child(node, "a8"),
                                    node.attribute("customdecimal").as_string("F"),
                                    node.child("a31").attribute("ctype").value(),
                                    node.attribute("encrypted").as_string("F"), node.child("a48"));
      if (firstVisible.empty() && Child(node, "a8") == "False") firstVisible = lastField;
    }
    view.source = !link.empty() ? link : firstVisible;

    TFrameSQL frame(&model, &fields, "", "");
    frame.Qvp = Qvp;
    // A table that never had a workflow has no workflow columns to list.
    frame.AskWorkflowColumns();
    frame.EmptyAppDesc = true;
    frame.block = view.block;
    frame.ForListView = true;
    frame.task = "listview";
    // The fields list and the flags above must be complete before the SQL is framed, because the
    // frame was given only the address of the list. The same SQL then feeds the view's properties
    // and its column reset.
    const std::string sql = frame.FrameListSQL();
    view.ViewDefaultSqlProperties(sql);
    view.flist = &fields;
    view.ColumnsReset(sql);
    view.RecordidCol();
    view.Save();
  } catch (...) {
    throw QvException("Error in CreateListView for tstruct(" + FName + ") at field-" + lastField + ":" +
                          CurrentFailureText(),
                      CurrentFailureDetail());
  }
}

}  // namespace qv
