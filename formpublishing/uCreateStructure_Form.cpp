// TCreateStructure: the form node from vw_tstructs with the root's flags,
// and the config node of search columns and refresh entries.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "foundation/uClientText.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlTypes.h"

namespace qv {

namespace {

// The comma-separated items of `items` as l1, l2, ... up to the first empty one.
void AppendList(pugi::xml_node list, const std::string& items) {
  // The loop has no other end than an empty item, so it relies on GetNthString giving an empty
  // text past the last one. "ann,bob" becomes l1 = ann and l2 = bob, "ann,,bob" keeps ann alone,
  // and an empty text adds no element.
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(items, i, ',');
    if (item.empty()) break;
    SetText(list.append_child(("l" + std::to_string(i)).c_str()), item);
  }
}

}  // namespace

// Turns one view row into the form node under the root and fills members on the way: FCaption,
// layout, createlview, IsACoreTrans, sIncludePage, menupos and menulist. enode must already be the
// document's root, because the form becomes its child and the run-time and workflow flags become
// its attributes.
void TCreateStructure::AddFormNode() {
  Wrapped("", "TStruct(" + FName + ")", [&] {
    TXDS& ds = *DXDS;
    OpenBound(ds, "select * from vw_tstructs where " + gf().SQLLower + "(transid)=:ntransid",
              {LowerCase(FName)});
    // Thrown before a node is added, so an unknown form leaves the document as it was.
    if (ds.isempty()) throw QvException("TStruct(" + FName + ") details not found.");
    // The form's name becomes an XML tag on the next line, hence the check first.
    CheckElementName("Form", FName);
    pugi::xml_node form = enode.append_child(FName.c_str());
    CopyTemplateChildren("form", form);
    form.append_attribute("cat") = "tstruct";
    SetChild(form, "a1", FName);
    FCaption = Column(ds, "caption");
    SetChild(form, "a2", FCaption);
    SetChild(form, "a4", Column(ds, "savecontrol"));
    SetChild(form, "a5", Column(ds, "deletecontrol"));
    // This handle is null when the template gives the form no a6; the tracking branch below then
    // adds the node itself.
    pugi::xml_node a6 = form.child("a6");
    layout = Column(ds, "layouttype");
    if (layout.empty()) layout = "default";

    // Anything but "true", an empty column included, switches tracking off and writes the text
    // False. With tracking on, a6 carries attributes and lists instead.
    if (LowerCase(Column(ds, "trackchanges")) != "true") {
      SetChild(form, "a6", "False");
    } else {
      if (!a6) a6 = form.append_child("a6");
      a6.append_attribute("tchng") = "y";
      a6.append_attribute("track") = "t";
      // "all users" needs just a flag. Any other value, an empty one too, takes the named users
      // and lists them below a21 as l1, l2 and so on; the tracked fields follow the same pattern
      // with a22.
      if (LowerCase(Column(ds, "trackchangesmadeby")) == "all users")
        a6.append_attribute("ausers") = "t";
      else
        AppendList(a6.append_child("a21"), Column(ds, "selectuserlist"));
      if (LowerCase(Column(ds, "trackchangesfield")) == "all fields")
        a6.append_attribute("aflds") = "t";
      else
        AppendList(a6.append_child("a22"), Column(ds, "selectfieldlist"));
    }

    SetChild(form, "a18", TrueFalse(Column(ds, "attachment")));
    const std::string listview = TrueFalse(Column(ds, "listview"));
    SetChild(form, "a20", listview);
    createlview = listview == std::string("True");
    const std::string workflow = TrueFalse(Column(ds, "workflow"));
    SetChild(form, "a25", workflow);
    enode.append_attribute("wflow") = workflow == std::string("True") ? "T" : "F";
    // The form service's older form node has no run-time flags and no save settings.
    if (!FormService()) {
      enode.append_attribute("runtimemod") = TF(Column(ds, "runtimemod"));
      enode.append_attribute("runtimetstruct") = TF(Column(ds, "runtimetstruct"));
      enode.append_attribute("cachedsave") = TF(Column(ds, "cachedsave"));
      pugi::xml_node a31 = form.append_child("a31");
      a31.append_attribute("savemode") = OptionalColumn(ds, "savemode").c_str();
      SetText(a31.append_child("apiqueuename"), OptionalColumn(ds, "apiqueuename"));
      SetText(a31.append_child("savequeuename"), OptionalColumn(ds, "savequeuename"));
    }

    SetChild(form, "a24", Column(ds, "schema"));
    const std::string purpose = Trim(Column(ds, "purpose"));
    pugi::xml_node a59 = form.child("a59");
    if (!a59) a59 = form.append_child("a59");
    // The purpose goes into an l element of its own when there is one, while a blank purpose
    // leaves a59 with empty text and adds no l.
    if (purpose.empty())
      SetText(a59, "");
    else
      SetText(a59.append_child("l"), purpose);

    // This column is compared with "yes", not with "true" as the tracking columns are.
    IsACoreTrans = LowerCase(Column(ds, "isacoretrans")) == "yes";
    sIncludePage = Column(ds, "includepage");
    menupos = LowerCase(Column(ds, "menuposition"));
    menulist = LowerCase(Column(ds, "menulist"));
    ds.close();
    // Runs after the close, when the row's values have already been copied into the members and
    // the dataset is no longer needed.
    if (!bSkipPageRelatedProcess) SetPageFolder();
  });
}

// Adds the config node even when both queries find nothing. Each list found adds a CONFIGNAME
// followed by its CVALUE as plain siblings, so the pairing rests on their order, and nothing may
// be inserted between the two.
void TCreateStructure::AddConfigNode() {
  Trace("QvpConfig Node append started...");
  Wrapped("Error while loading QvpConfig details ", "The config node", [&] {
    try {
      const std::string id = LowerCase(FName);
      pugi::xml_node config = enode.append_child(("qvpconfigs_" + FName).c_str());
      config.append_attribute("cat") = "config";
      const std::string& L = gf().SQLLower;

      const std::string search = "select name from vw_field_informations where " + L +
                                 "(transid)= :transid and hideinsearch = 'F' order by name asc";
      Trace(search);
      OpenBound(*MXDS, search, {id});
      if (!MXDS->isempty()) {
        std::string names;
        // Each name brings its own leading comma, and substr(1) drops the first: rows city and
        // name give ",city,name" and then "city,name". The isempty test above guarantees at least
        // one comma, without which substr(1) would throw on an empty text.
        for (MXDS->first(); !MXDS->eof(); MXDS->next()) names += "," + Column(*MXDS, "name");
        config.append_child("CONFIGNAME").text().set("searchcols");
        SetText(config.append_child("CVALUE"), names.substr(1));
      }

      const std::string refresh = "Select mastertstruct,masterfield,name,savenormalized from vw_field_informations "
                                  "where " + L + "(transid) = :transid  and " + L +
                                  "(modeofentry) in ('select from sql','select from form') and "
                                  "(mastertstruct <> '' or mastertstruct is not null) order by fldordno";
      Trace(refresh);
      OpenBound(*MXDS, refresh, {id});
      // The form service's clients take an entry for every such field, a
      // blank master form included.
      const bool everyRow = FormService();
      std::string entries;
      for (MXDS->first(); !MXDS->eof(); MXDS->next()) {
        const std::string master = Column(*MXDS, "mastertstruct");
        // The query's "is not null" lets through a master form of mere blanks, so it is this test
        // that leaves such rows out.
        if (!everyRow && Trim(master).empty()) continue;
        const std::string norm = LowerCase(Column(*MXDS, "savenormalized"));
        // One entry reads master^masterfield-name,flag with "~" between entries. Master inv,
        // master field invno, field billno and savenormalized "True" give "inv^invno-billno,yes";
        // a flag that is neither true nor false is passed on in lower case.
        entries += "~" + master + "^" + Column(*MXDS, "masterfield") + "-" + Column(*MXDS, "name") + "," +
                   (norm == "true" ? "yes" : norm == "false" ? "no" : norm);
      }
      MXDS->close();
      if (!entries.empty()) {
        config.append_child("CONFIGNAME").text().set("refreshselect");
        SetText(config.append_child("CVALUE"), entries.substr(1));
      }
    } catch (const qv::sql::SqlError& e) {
      // The database's own text is the operator's; the publication is told
      // that the node's query failed.
      LogRefusedByDatabase("QvpConfig details of " + FName, e.what(), e.Detail());
      // Converted inside the Wrapped body, so what leaves it is a QvException with a general
      // message, and the database's text travels separately as the detail.
      throw QvException("AddConfigNode failed on the database", e.Detail());
    }
  });
}

}  // namespace qv
