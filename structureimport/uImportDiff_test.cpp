// The structure import driver on every test engine: a stored form compared
// with a new structure (testdata/definitions/import/ord.xml and edited
// copies), with handlers that record each schema-change event and its
// arguments; the diff record's details; the publishing of the definition
// into tstructs and the definition tables as one unit; the checks on names
// that become DDL; the two services' variants.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/uQvException.h"
#include "database/uDbDialect.h"
#include "structureimport/uImportDiff.h"
#include "metadata/uProviderTestFixture.h"
#include "metadata/uXmlText.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "testsupport/TestData.h"

namespace qv::testing {
namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;

// The blank separates items and does not end the text, so the expected strings in the tests have
// none at their end.
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

// Each test gets the tables of the forms, a stored second form and the means to run a driver whose
// handlers write down what they were asked and change no table. The expected event strings
// therefore show the driver's decisions, not their effect on the database.
class ImportDiffTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // A skip in the base SetUp returns here like any other call, so without this test the
    // statements below would run on an engine that is not available.
    if (IsSkipped()) return;
    project->Load("../workflow/workflow");
    // The service most tests run under. Those that need the form service's behaviour set the other
    // name themselves.
    dbm->gf.CallService = "NexoAction";
    // The form tables as a published form has them.
    for (const char* table : {"ordhdr", "orditems", "ordnote", "cpyhdr", "cpylines"})
      Exec(std::string("create table ") + table + " (" + table + "id numeric(16))");
    // The source table that the order form refers to; its name is also the one made invalid in the
    // test of names.
    Exec("create table custmast (custmastid numeric(16), cust varchar(40), total numeric(14, 2))");
    Exec("drop table if exists qvschema");
    Exec("create table qvschema (transid varchar(30), schemaname varchar(30))");
    Store("cpy", Fixture("cpy.xml"));
  }

  // A file that cannot be read marks the test as failed but does not stop it, so the caller goes
  // on with an empty text.
  static std::string Fixture(const std::string& file) {
    const std::string text = TestDataText("/definitions/import/" + file);
    if (text.empty()) ADD_FAILURE() << "cannot read " << file;
    return text;
  }
  // The order form with each `from` replaced by its `to` (first occurrence).
  static std::string Ord(const Edits& edits = {}) {
    // The edits run in their order, each on the result of the one before. Ord({{"<a4>12</a4>",
    // "<a4>10</a4>"}}) narrows amt from 12 to 10, because amt is the first field with that width.
    // A text that is not found fails the test, so an edit that no longer fits the fixture cannot
    // pass as "no difference".
    std::string text = Fixture("ord.xml");
    for (const auto& [from, to] : edits) {
      const size_t at = text.find(from);
      if (at == std::string::npos) ADD_FAILURE() << "no " << from;
      else text.replace(at, from.size(), to);
    }
    return text;
  }
  // Puts the form straight into tstructs, without the driver. No event is recorded and the
  // definition tables such as qvpflds get no rows, which the tests that expect a count of 0 there
  // rely on.
  void Store(const std::string& name, const std::string& form) {
    provider->SetStructure("tstructs", name, name, *ParseXmlText(form), false);
  }

  // A driver whose eighteen events record their calls in `events`.
  std::unique_ptr<TImportDiff> Driver() {
    auto d = std::make_unique<TImportDiff>(provider.get(), true);
    // Makes the handler for an event about one field. It records kind, field, schema and form, so
    // "CreateField(docno||ord)" is field docno of form ord without a schema.
    auto field = [this](const char* kind) {
      return [this, kind](TFld* f, const std::string& schema, const std::string& transid, TStringList* script) {
        // Compares addresses: the script list handed to the handler must be that of the diff
        // record in work, not a copy or the list of another form.
        EXPECT_EQ(script, &CurrentScript());
        events.push_back(std::string(kind) + "(" + f->FieldName + "|" + schema + "|" + transid + ")");
        // Only the handler for the basic properties can be made to refuse, by a text in
        // basicAnswer; the others answer with the empty text that stands for success. Wrapping the
        // literal in a string compares the characters and not the pointers.
        return kind == std::string("Basic") ? basicAnswer : std::string();
      };
    };
    // The same for an event about a frame, with the primary table as an additional part:
    // "CreateDC(ordlines||ordhdr|ord)".
    auto frame = [this](const char* kind) {
      return [this, kind](TFrm* f, const std::string& schema, const std::string& primary, const std::string& transid,
                          TStringList*) {
        events.push_back(std::string(kind) + "(" + f->TableName + "|" + schema + "|" + primary + "|" + transid + ")");
        return std::string();
      };
    };
    // The same for the attachment, history and workflow tables. The flag tells creation from
    // removal, so "Attach(false||ord)" is the removal.
    auto side = [this](const char* kind) {
      return [this, kind](bool create, const std::string& schema, const std::string& transid, TStringList*) {
        events.push_back(std::string(kind) + "(" + (create ? "true" : "false") + "|" + schema + "|" + transid + ")");
        return true;
      };
    };
    // Wrapped once more so that a test can step in through onCreateField before the event is
    // recorded. The member is looked up at each call, so it may be set after the driver was made.
    d->OnCreateField = [this, f = field("CreateField")](TFld* fd, const std::string& s, const std::string& t,
                                                         TStringList* l) {
      if (onCreateField) onCreateField(*fd);
      return f(fd, s, t, l);
    };
    d->OnDeleteField = field("DeleteField");
    d->OnSourceKeyChange = field("SourceKey");
    d->OnFieldBasicPropertiesChange = field("Basic");
    d->OnSaveValueChange = field("SaveValue");
    d->OnTableNameChange = field("TableName");
    d->OnFieldNameChange = [this](TFld*, TFld*) {
      events.push_back("FieldName");
      return std::string();
    };
    d->OnSchemaNameChange = [this](TStructDef* n, TStructDef* o, TStringList*) {
      events.push_back("Schema(" + n->SchemaName + "|" + o->SchemaName + ")");
      return std::string();
    };
    d->OnCreateTStruct = [this](TStructDef* s, TStringList*) {
      events.push_back("CreateTStruct(" + s->Transid + ")");
      return std::string();
    };
    d->OnCreateDC = frame("CreateDC");
    d->OnDeleteDC = frame("DeleteDC");
    d->OnAsGridChange = frame("AsGrid");
    // Records new and old values in pairs, which would show the two sides if they were exchanged.
    d->OnModeOfEntryChange = [this](TFld* n, TFld* o, const std::string& ns, const std::string& os,
                                    const std::string& nt, const std::string& ot, TStringList*) {
      events.push_back("Mode(" + n->ModeofEntry + "|" + o->ModeofEntry + "|" + ns + "|" + os + "|" + nt + "|" + ot +
                       ")");
      return std::string();
    };
    d->OnDeleteDetailRelations = [this](const std::string& t, TStringList*) {
      events.push_back("DetailRelations(" + t + ")");
      return true;
    };
    d->OnCreateorDeleteAttachTable = side("Attach");
    d->OnCreateorDeleteHistoryTable = side("History");
    d->OnCreateorDeleteWorkflowTable = side("Workflow");
    d->OnCreateSeqInfo = [this](const std::string& t, const std::string& prefix, pugi::xml_document* doc) {
      EXPECT_NE(doc, nullptr);
      events.push_back("SeqInfo(" + t + "|" + prefix + ")");
    };
    d->WriteLog = [this](const std::string& line) { log.push_back(line); };
    // Remembers the newest driver for CurrentScript. The pointer does not own it, so the test has
    // to keep the returned driver alive while handlers run.
    current = d.get();
    return d;
  }
  // Gives the list the handlers expect to receive. With no diff record yet it returns an unrelated
  // static list, and the address comparison in the handler then fails the test.
  TStringList& CurrentScript() {
    static TStringList none;
    const auto& list = current->GetStructDiffList();
    // The record is in the list once the form's loading is done; before
    // that the events see the record being made, which is the last one then.
    return list.empty() ? none : *list.back()->LogSQLScript;
  }

  // Imports `text` as the new structure of ord; the failure's message, or "".
  std::string Import(TImportDiff& d, const std::string& text, const std::string& transid = "ord") {
    try {
      d.ImportStructXMLandCreateTransactionTables(transid, std::shared_ptr<pugi::xml_document>(ParseXmlText(text)));
      return "";
    } catch (const QvException& e) {
      return e.what();
    }
  }
  // Lists created, deleted and modified items in this order, each followed by a blank, for example
  // "~amt.DataType=n>c ". Properties that stayed the same are left out, so an identical form gives
  // an empty text.
  static std::string Details(const TStructDiff& diff) {
    std::string out;
    for (const auto& c : diff.CreatedDetailList) out += "+" + c.SType + ":" + c.SName + " ";
    for (const auto& c : diff.DeletedDetailList) out += "-" + c.SType + ":" + c.SName + " ";
    for (const auto& c : diff.ModifiedDetailList)
      out += "~" + c.SName + "." + c.SProperty + "=" + c.OldValue + ">" + c.NewValue + " ";
    return out;
  }
  // Reads the caption from the first element below the root, which holds the form's header.
  std::string StoredCaption(const std::string& name) {
    TXmlDoc doc = provider->GetStructure("tstructs", name, "", "");
    return doc->document_element().first_child().child("a2").text().get();
  }

  // Grows over all drivers of a test. A test that imports more than once clears it before the run
  // it wants to look at.
  std::vector<std::string> events;
  std::vector<std::string> log;
  // The refusal of the basic properties handler; left empty, it accepts each change.
  std::string basicAnswer;
  std::function<void(TFld&)> onCreateField;
  TImportDiff* current = nullptr;
};

// The calls for the fields of the unchanged stored form: every saved field
// asks for its column.
const char kSavedFields[] =
    "CreateField(docno||ord) CreateField(cust||ord) CreateField(amt||ord) CreateField(item||ord) "
    "CreateField(qty||ord) CreateField(note||ord)";

// Compares one stored form with many edited copies and checks which events come, in which order
// and with which arguments, as well as the details recorded. The form has seven fields, but remark
// is not saved and so is missing from the calls for the unchanged form.
TEST_P(ImportDiffTest, EventsAndDetailsOfAStoredFormInTheirOrder) {
  const std::string schema = project->schema;
  // The edits are applied to the new structure, while the stored one is the plain order form.
  // Events and details are the whole expected text, so an event too many fails a case just as a
  // missing one does.
  struct Case {
    std::string name;
    Edits edits;
    std::string events, details;
  };
  // In the texts, "+" is an item created, "-" one deleted and "~" a property changed from old to
  // new. When table orditems becomes ordlines, the frame events come first, then item and qty are
  // each deleted and created, and the details name the table once for the frame and once for each
  // of the two fields.
  const Case cases[] = {
      {"identical", {}, std::string(kSavedFields) + " SeqInfo(ord|)", ""},
      {"a field renamed in place is deleted and created",
       {{"<amt cat=\"field\">\n    <a1>amt</a1>", "<amount cat=\"field\">\n    <a1>amount</a1>"}, {"</amt>", "</amount>"}},
       "CreateField(docno||ord) CreateField(cust||ord) DeleteField(amt||ord) CreateField(amount||ord) "
       "CreateField(item||ord) CreateField(qty||ord) CreateField(note||ord) SeqInfo(ord|)",
       // The map whose field is gone no longer loads.
       "+InputField:amount -InputField:amt -MDMap:mdmap1 "},
      {"a field put in front and the last one gone: only the stored names that are missing go",
       {{"<docno cat=\"field\">", "<x cat=\"field\"><a1>x</a1><a2>X</a2><a3>Character</a3><a4>5</a4><a5>0</a5>"
                                  "<a6>accept</a6><a7/><a12>True</a12></x><docno cat=\"field\">"},
        {"<note cat=\"field\">\n    <a1>note</a1><a2>Note</a2><a3>Character</a3><a4>60</a4><a5>0</a5>\n"
         "    <a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </note>",
         ""}},
       "CreateField(docno||ord) CreateField(cust||ord) CreateField(amt||ord) CreateField(item||ord) "
       "CreateField(qty||ord) DeleteField(note||ord) SeqInfo(ord|)",
       "-InputField:note ~dc3.ReadOnly=False>True ~docno.OrderNo=1>2 ~cust.OrderNo=2>3 ~amt.OrderNo=3>4 "
       "~remark.OrderNo=4>5 "},
      {"a field added at the end is created",
       {{"</note>", "</note><memo cat=\"field\"><a1>memo</a1><a2>Memo</a2><a3>Character</a3><a4>9</a4><a5>0</a5>"
                    "<a6>accept</a6><a7/><a12>True</a12></memo>"}},
       std::string(kSavedFields) + " CreateField(memo||ord) SeqInfo(ord|)", "+InputField:memo "},
      {"a changed type ends the type, width and decimals group",
       {{"<a3>Numeric</a3><a4>12</a4>", "<a3>Character</a3><a4>12</a4>"}},
       "CreateField(docno||ord) CreateField(cust||ord) Basic(amt||ord) CreateField(amt||ord) "
       "CreateField(item||ord) CreateField(qty||ord) CreateField(note||ord) SeqInfo(ord|)",
       "~amt.DataType=n>c "},
      {"a source key's width changes no column",
       {{"<a4>40</a4><a5>0</a5>\n    <a6>select</a6>", "<a4>50</a4><a5>0</a5>\n    <a6>select</a6>"}},
       std::string(kSavedFields) + " SeqInfo(ord|)", "~cust.Width=40>50 "},
      {"a field moved to another frame leaves its old table",
       {{"<amt cat=\"field\">\n    <a1>amt</a1><a2>Amount</a2><a3>Numeric</a3><a4>12</a4><a5>2</a5>\n"
         "    <a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </amt>",
         ""},
        {"</qty>", "</qty><amt cat=\"field\"><a1>amt</a1><a2>Amount</a2><a3>Numeric</a3><a4>12</a4><a5>2</a5>"
                   "<a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15></amt>"}},
       "CreateField(docno||ord) CreateField(cust||ord) DeleteField(amt||ord) CreateField(amt||ord) "
       "CreateField(item||ord) CreateField(qty||ord) CreateField(note||ord) SeqInfo(ord|)",
       "~amt.Tablename=ordhdr>orditems ~amt.FrameNo=1>2 ~amt.AsGrid=False>True ~remark.OrderNo=4>3 "
       "~mdmap1.SourceFrame=1>2 "},
      {"saving, mode of entry and source key each have their event",
       {{"<a12>False</a12>", "<a12>True</a12>"},
        {"<a4>12</a4><a5>2</a5>\n    <a6>accept</a6>", "<a4>12</a4><a5>2</a5>\n    <a6>calculate</a6>"},
        {"<a17>True</a17>", "<a17>False</a17>"}},
       // A field that starts saving gets a table: its stored form is let go first.
       "CreateField(docno||ord) CreateField(cust||ord) SourceKey(cust||ord) CreateField(amt||ord) "
       "Mode(calculate|accept|||ord|ord) DeleteField(remark||ord) SaveValue(remark||ord) CreateField(item||ord) "
       "CreateField(qty||ord) "
       "CreateField(note||ord) SeqInfo(ord|)",
       "~cust.SourceKey=True>False ~cust.SourceTable=custmast> ~amt.ModeofEntry=accept>calculate "
       "~remark.Tablename=>ordhdr ~remark.SaveValue=False>True "},
      {"a frame added gets its table before the fields",
       {{"</note>", "</note><dc4 cat=\"dc\"><a1>dc4</a1><a2>More</a2><a3>4</a3><a5>ordmore</a5><a6>True</a6></dc4>"
                    "<more cat=\"field\"><a1>more</a1><a2>More</a2><a3>Character</a3><a4>9</a4><a5>0</a5>"
                    "<a6>accept</a6><a7/><a12>True</a12></more>"}},
       "CreateDC(ordmore||ordhdr|ord) " + std::string(kSavedFields) + " CreateField(more||ord) SeqInfo(ord|)",
       "+DC:dc4 +InputField:more "},
      {"a frame gone keeps its table; its field goes",
       {{"<dc3 cat=\"dc\">\n    <a1>dc3</a1><a2>Notes</a2><a3>3</a3><a5>ordnote</a5><a6>True</a6>\n  </dc3>", ""},
        {"<note cat=\"field\">\n    <a1>note</a1><a2>Note</a2><a3>Character</a3><a4>60</a4><a5>0</a5>\n"
         "    <a6>accept</a6><a7/><a9>True</a9><a12>True</a12><a15>True</a15>\n  </note>",
         ""}},
       "CreateField(docno||ord) CreateField(cust||ord) CreateField(amt||ord) CreateField(item||ord) "
       "CreateField(qty||ord) DeleteField(note||ord) SeqInfo(ord|)",
       "-DC:dc3 -InputField:note "},
      {"a frame's table renamed: the new table, then the old one dropped; its fields move",
       {{"<a5>orditems</a5>", "<a5>ordlines</a5>"}},
       "CreateDC(ordlines||ordhdr|ord) DeleteDC(orditems||ordhdr|ord) CreateField(docno||ord) "
       "CreateField(cust||ord) CreateField(amt||ord) DeleteField(item||ord) CreateField(item||ord) "
       "DeleteField(qty||ord) CreateField(qty||ord) CreateField(note||ord) SeqInfo(ord|)",
       "~dc2.TableName=orditems>ordlines ~item.Tablename=orditems>ordlines ~qty.Tablename=orditems>ordlines "},
      {"a frame no longer a grid",
       {{"<a5>ordnote</a5><a6>True</a6>", "<a5>ordnote</a5><a6>False</a6>"}},
       "AsGrid(ordnote||ordhdr|ord) " + std::string(kSavedFields) + " SeqInfo(ord|)",
       "~dc3.AsGrid=True>False ~note.AsGrid=True>False "},
      {"history and workflow on, attachments off",
       {{"<a18>True</a18>", "<a18>False</a18><a25>True</a25><a6 track=\"t\" ausers=\"t\"/>"}},
       "History(true||ord) Attach(false||ord) Workflow(true||ord) " + std::string(kSavedFields) + " SeqInfo(ord|)",
       "~ord.Track=False>True ~ord.Attach=True>False ~ord.WorkFlow=False>True "},
      // The scratch schema holds the tables, so the form reaches them through it.
      {"a schema given: the new names carry it, the old ones not",
       {{"<a18>True</a18>", "<a18>True</a18><a24>" + schema + "</a24>"}, {"<a5>orditems</a5>", "<a5>ordlines</a5>"}},
       "Schema(" + schema + "|) CreateDC(ordlines|" + schema + "|ordhdr|ord) DeleteDC(orditems||ordhdr|ord) "
       "CreateField(docno|" + schema + "|ord) CreateField(cust|" + schema + "|ord) CreateField(amt|" + schema +
           "|ord) DeleteField(item||ord) CreateField(item|" + schema + "|ord) DeleteField(qty||ord) "
           "CreateField(qty|" + schema + "|ord) CreateField(note|" + schema + "|ord) SeqInfo(ord|" + schema + ".)",
       "~ord.SchemaName=>" + schema + " ~dc2.TableName=orditems>ordlines ~item.Tablename=orditems>ordlines "
       "~qty.Tablename=orditems>ordlines "},
      {"fill grids and maps change details only",
       {{"cap=\"Code\"", "cap=\"Item code\""}, {"<a5>amt</a5><a6>cust</a6>", "<a5>qty</a5><a6>cust</a6>"},
        {"<n type=\"field\" trow=\"1\">qty</n>", ""}},
       std::string(kSavedFields) + " SeqInfo(ord|)",
       "~fillgrid1.Caps=code=Code\nqty=Qty\n>code=Item code\nqty=Qty\n "
       "~mdmap1.Source=cust\namt\n>cust\nqty\n ~mdmap1.SourceFrame=1>2 "
       "~genmap1.Node=<a8><code type=\"field\" trow=\"1\">item</code><n type=\"field\" trow=\"1\">qty</n></a8>>"
       "<a8><code type=\"field\" trow=\"1\">item</code></a8> "},
      {"a map gone and blanks around a caption",
       {{"<a2>Orders</a2>", "<a2> Orders </a2>"},
        {"<md1 cat=\"mdmap\">\n    <a2>Totals</a2><a3>cst</a3><a4>total</a4><a5>amt</a5><a6>cust</a6><a7>cust</a7>"
         "<a8>custmast</a8><a9>Add</a9><a14>2</a14><a16>False</a16>\n  </md1>",
         ""}},
       std::string(kSavedFields) + " SeqInfo(ord|)", "-MDMap:mdmap1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored again for each case because the import publishes the edited form. Otherwise the
    // second case would be compared with the first one's edits.
    Store("ord", Ord());
    events.clear();
    // A new driver starts with an empty list of diff records, which is why exactly one is expected
    // below.
    auto d = Driver();
    ASSERT_EQ(Import(*d, Ord(c.edits)), "");
    EXPECT_EQ(Joined(events), c.events);
    // An assertion that ends the test, because the next line takes the first record without
    // looking.
    ASSERT_EQ(d->GetStructDiffList().size(), 1u);
    const TStructDiff& diff = *d->GetStructDiffList()[0];
    EXPECT_EQ(diff.Transid, "ord");
    EXPECT_EQ(diff.SType, "TStruct");
    EXPECT_EQ(diff.ErrorMsg, "");
    EXPECT_EQ(Details(diff), c.details);
    EXPECT_EQ(d->ErrorMessage, "");
  }
}

// Checks which properties are compared for each kind of item, and in which order they are
// reported. One import gives all the rows: the caption differs in blanks, the type of amt really
// changes and the rest is equal.
TEST_P(ImportDiffTest, PropertyRowsFollowTheirTables) {
  Store("ord", Ord({{"<a2>Orders</a2>", "<a2> Orders </a2>"}}));
  auto d = Driver();
  ASSERT_EQ(Import(*d, Ord({{"<a3>Numeric</a3><a4>12</a4>", "<a3>Date</a3><a4>12</a4>"}})), "");
  const TStructDiff& diff = *d->GetStructDiffList()[0];
  // Collects the labels of one item, the unchanged ones first and the changed ones after them with
  // a star. A changed property therefore moves to the end of the text, whatever its place in the
  // comparison.
  auto labels = [&diff](const std::string& name) {
    std::string out;
    for (const auto& u : diff.UnModifiedDetailList)
      if (u.SName == name) out += u.SProperty + ",";
    for (const auto& m : diff.ModifiedDetailList)
      if (m.SName == name) out += "*" + m.SProperty + ",";
    return out;
  };
  // The expected text has no star, so the caption counts as unchanged although the stored one has
  // blanks around it.
  EXPECT_EQ(labels("ord"),
            "Caption,Savecontrol,Deletecontrol,SchemaName,DocDateField,TreeParents,TreeTables,Track,Attach,"
            "WorkFlow,TrackAllFields,");
  EXPECT_EQ(labels("dc1"), "FrameNo,Parent,PageNo,PopParent,PopIndex,TableName,Caption,AsGrid,Popup,AllowChange,"
                           "ReadOnly,AllowEmpty,ActRowDeps,");
  // The changed type stands in for the width and decimals rows.
  const std::string amt = labels("amt");
  // The commas on both sides are part of the search: they keep "SGWidth," from being taken for the
  // width row.
  EXPECT_EQ(amt.find(",Width,"), std::string::npos) << amt;
  EXPECT_NE(amt.find("*DataType,"), std::string::npos) << amt;
  EXPECT_EQ(labels("qty"),
            "Tablename,DataType,Width,Dec,DBDec,SaveValue,Caption,FrameNo,Empty,NoDuplicate,AsGrid,CValExp,OrderNo,"
            "Hidden,ReadOnly,SetCarry,ApplyComma,OnlyPositive,DispName,DisplayTotal,ClientValidation,Mask,Pattern,"
            "Hint,PWChar,ModeofEntry,SourceKey,CExp,SGWidth,SgHeight,CField,SourceField,SourceTransid,SourceTable,"
            "SearchCol,FromList,LinkField,SQL,SearchSQL,DetTransid,DetCondition,DepFrames,PopIndex,Suggestive,"
            "AutoSelect,MultiLine,AllowChange,HasParams,Refresh,DispField,ListVals,DetMap,");
  // Looks at the first 30 characters, which end within the fourth label, and so checks the order
  // at the start of the list without fixing the rest.
  EXPECT_EQ(labels("fillgrid1").substr(0, 30), "Name,SQLText,ColWidths,Groupfi");
  EXPECT_EQ(labels("mdmap1"), "Transid,Table,ControlField,TargetTypes,TreeTable,TreeLink,CompanyName,Target,Source,"
                              "Decs,SourceFrame,Append,Tree,InitOnDel,PostOnApprove,PostOnReject,");
  EXPECT_EQ(labels("genmap1"), "SourceFrame,MapName,SourceTransId,TargetTransId,ControlFieldName,CompanyFieldName,"
                               "MaxRowList,SubTypeField,Posted,PostOnApprove,PostOnReject,UpdatePosted,Node,Expr,"
                               "SourceMapName,");
  // A text that differs only in blanks is unchanged and keeps the stored value.
  for (const auto& u : diff.UnModifiedDetailList) {
    // The loop would also pass if there were no such row, but the labels of "ord" compared above
    // have already shown that it exists.
    if (u.SName == "ord" && u.SProperty == "Caption") {
      EXPECT_EQ(u.SValue, " Orders ");
    }
  }
}

// A form without a stored version is created as a whole: one event and one detail row stand for
// it, and there is no event for its single fields. The second import then takes the way of a
// stored form.
TEST_P(ImportDiffTest, ANewFormIsCreatedStoredAndMirrored) {
  auto d = Driver();
  ASSERT_EQ(Import(*d, Ord()), "");
  EXPECT_EQ(Joined(events), "CreateTStruct(ord) SeqInfo(ord|)");
  const TStructDiff& diff = *d->GetStructDiffList()[0];
  EXPECT_EQ(Details(diff), "+TStruct:ord ");
  EXPECT_TRUE(diff.UnModifiedDetailList.empty());
  EXPECT_EQ(StoredCaption("ord"), "Orders");
  // One row for each of the seven fields, including remark, which is not saved in a column but is
  // still part of the definition. The three frames and the one map are mirrored in the same
  // manner.
  EXPECT_EQ(Scalar("select count(*) from qvpflds where tstruct = 'ord'"), "7");
  EXPECT_EQ(Scalar("select count(*) from qvpdc where tstruct = 'ord'"), "3");
  EXPECT_EQ(Scalar("select count(*) from qvpmdmaps where tstruct = 'ord'"), "1");
  // Published again: the definition rows are rewritten, not added.
  events.clear();
  auto again = Driver();
  ASSERT_EQ(Import(*again, Ord({{"<a2>Orders</a2>", "<a2>Sales orders</a2>"}})), "");
  EXPECT_EQ(StoredCaption("ord"), "Sales orders");
  // Still 7: rows added without removing the old ones would make it 14.
  EXPECT_EQ(Scalar("select count(*) from qvpflds where tstruct = 'ord'"), "7");
  EXPECT_EQ(Details(*again->GetStructDiffList()[0]), "~ord.Caption=Orders>Sales orders ");
}

// Covers a stored definition that does not load, a new one that does not and a new form without a
// stored version. With both services this makes six runs, and each has to fail before the first
// event and leave the tables as they were.
TEST_P(ImportDiffTest, DefinitionsThatCannotBeLoadedFailTheCallInBothServices) {
  struct Case {
    std::string name, stored, fresh, error;
  };
  const Case cases[] = {
      {"a stored definition with a width that is no number", Ord({{"<a4>12</a4>", "<a4>wide</a4>"}}), Ord(),
       "wide"},
      {"a new definition that cannot be built at all", Ord(),
       Ord({{"<dc1 cat=\"dc\">", "<early cat=\"field\"><a1>early</a1></early><dc1 cat=\"dc\">"}}),
       "Field early comes before the first DC"},
      {"a new form that cannot be built at all", "",
       Ord({{"<dc1 cat=\"dc\">", "<early cat=\"field\"><a1>early</a1></early><dc1 cat=\"dc\">"}}),
       "Field early comes before the first DC"},
  };
  for (const char* service : {"NexoAction", "NexoTStruct"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(service) + ": " + c.name);
      dbm->gf.CallService = service;
      // Clears the form left by the previous run, so that the case with an empty stored text
      // really starts without one.
      Exec("delete from tstructs where name = 'ord'");
      if (!c.stored.empty()) Store("ord", c.stored);
      events.clear();
      // Needed because the last line of the log is checked below; an earlier run's line could
      // otherwise be mistaken for this one's.
      log.clear();
      auto d = Driver();
      const std::string error = Import(*d, c.fresh);
      // Searches for a part of the message, as the rest may differ between cases. The member
      // ErrorMessage, in contrast, must equal the text thrown.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(d->ErrorMessage, error);
      EXPECT_EQ(Joined(events), "");
      EXPECT_EQ(Scalar("select count(*) from tstructs where name = 'ord'"), c.stored.empty() ? "0" : "1");
      // Zero even where a form is stored, since Store does not fill this table; a row here would
      // come from the failed import.
      EXPECT_EQ(Scalar("select count(*) from qvpflds where tstruct = 'ord'"), "0");
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), "Error in ImportStructXMLandCreateTransactionTables " + error);
    }
  }
}

// Puts a text that is no plain SQL name into each place from which it could reach a schema change
// and expects the import to refuse it before any event. The edits in a case name the text to be
// spoilt; the lambda `bad` supplies what replaces it.
TEST_P(ImportDiffTest, NamesThatBecomeDdlMustBePlainSqlNames) {
  struct Case {
    std::string name, storedEdit, freshEdit, transid, error;
  };
  const Case cases[] = {
      {"field", "", "<a1>amt</a1>", "ord", "the field \"amt x\""},
      {"frame table", "", "<a5>orditems</a5>", "ord", "the table \"orditems;drop table tstructs\""},
      {"schema", "", "<a18>True</a18>", "ord", "the schema \"crm.x\""},
      {"source table", "", "table=\"custmast\"", "ord", "the source table \"custmast'--\""},
      {"stored field", "<a1>amt</a1>", "", "ord", "the field \"amt x\""},
      {"form id of the call", "", "", "ord x", "The form id \"ord x\""},
  };
  // Maps the original text to its spoilt form. An empty text means no edit, and what matches none
  // of the comparisons is taken to be the source table, so a new kind of case needs its own line
  // before the last return.
  auto bad = [](const std::string& edit) -> Edits {
    if (edit.empty()) return {};
    if (edit == "<a1>amt</a1>") return {{edit, "<a1>amt x</a1>"}};
    if (edit == "<a5>orditems</a5>") return {{edit, "<a5>orditems;drop table tstructs</a5>"}};
    if (edit == "<a18>True</a18>") return {{edit, "<a18>True</a18><a24>crm.x</a24>"}};
    return {{edit, "table=\"custmast'--\""}};
  };
  for (const bool stored : {true, false}) {
    for (const Case& c : cases) {
      // A spoilt stored form has no meaning when none is stored. This leaves six runs with a
      // stored form and five without.
      if (!stored && !c.storedEdit.empty()) continue;
      SCOPED_TRACE(c.name + (stored ? " (stored form)" : " (new form)"));
      Exec("delete from tstructs where name = 'ord'");
      if (stored) Store("ord", Ord(bad(c.storedEdit)));
      events.clear();
      auto d = Driver();
      const std::string error = Import(*d, Ord(bad(c.freshEdit)), c.transid);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(Joined(events), "");
      // Counts the whole table and not one form's rows, because a refused import might have
      // written under another id.
      EXPECT_EQ(Scalar("select count(*) from qvpflds"), "0");
      if (stored) {
        EXPECT_EQ(StoredCaption("ord"), "Orders");
      }
    }
  }
}

// Breaks the bookkeeping at two different points and checks that everything written for the form
// before the break is undone: definition, field rows, labels and relations.
TEST_P(ImportDiffTest, TheBookkeepingOfOneFormIsAllOrNothing) {
  Exec("drop table if exists qvrelations");
  Exec("create table qvrelations (mstruct varchar(5), dstruct varchar(5), mfield varchar(50), "
       "dfield varchar(50), skey varchar(1), rtype varchar(2))");
  // Gives remark an expression that reads amt. This adds the relation "amt|remark|ex" to those of
  // the maps, so there is one more kind of row that a failed import could lose.
  const Edits withExpression = {{"<a6>accept</a6><a7/><a9>True</a9><a12>False</a12>",
                                 "<a6>accept</a6><a7/><a9>True</a9><a12>False</a12><a13>amt * 2</a13>"}};
  const std::string memo =
      "</note><memo cat=\"field\"><a1>memo</a1><a2>M</a2><a3>Character</a3><a4>9</a4><a5>0</a5>"
      "<a6>accept</a6><a7/><a12>True</a12></memo>";
  struct Case {
    std::string name, breakIt;
    Edits edits;
  };
  const Case cases[] = {
      {"a definition-table writer fails", "alter table qvpdc rename column caption to caption_gone",
       {{"<a2>Orders</a2>", "<a2>Sales orders</a2>"}, {"</note>", memo}}},
      {"the dependency store finds an SQL text it cannot read", "",
       {{"<a2>Orders</a2>", "<a2>Sales orders</a2>"}, {"</note>", memo},
        {"select name, custmastid from custmast", "select name from custmast where name = {amt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from tstructs where name = 'ord'");
    // A complete first import fills the tables whose content must outlast the failure. Store alone
    // would leave them empty, and the checks would prove nothing.
    auto first = Driver();
    ASSERT_EQ(Import(*first, Ord(withExpression)), "");
    const std::string relations = Rows("select mfield, dfield, rtype from qvrelations order by mfield");
    EXPECT_EQ(relations, "amt|remark|ex;item|code|gm;name|cust|md;qty|n|gm;");
    Exec("delete from qvpformlbls");
    // One label row as a witness: if the failed import removed it without restoring it, the count
    // below would be 0.
    Exec("insert into qvpformlbls (transid, lblname) values ('ord', 'lbl1')");
    // Done after the first import, which needs the column under its right name.
    if (!c.breakIt.empty()) Exec(c.breakIt);
    events.clear();
    auto d = Driver();
    // Starts from the expression of the first import, so that the case's own edits are the only
    // differences.
    Edits edits = withExpression;
    edits.insert(edits.end(), c.edits.begin(), c.edits.end());
    EXPECT_FALSE(Import(*d, Ord(edits)).empty());
    EXPECT_EQ(StoredCaption("ord"), "Orders");
    EXPECT_EQ(Scalar("select count(*) from qvpflds where tstruct = 'ord'"), "7");
    // The new field must have left no row, although the event recorded for it shows that the
    // comparison had already reached it.
    EXPECT_EQ(Scalar("select count(*) from qvpflds where fname = 'memo'"), "0");
    EXPECT_EQ(Scalar("select count(*) from qvpformlbls where transid = 'ord'"), "1");
    EXPECT_EQ(Rows("select mfield, dfield, rtype from qvrelations order by mfield"), relations);
    // The schema changes made while comparing are the handlers' and stay.
    EXPECT_NE(Joined(events).find("CreateField(memo||ord)"), std::string::npos);
    // Puts the column back, as the next case begins with an import that must succeed.
    if (!c.breakIt.empty()) Exec("alter table qvpdc rename column caption_gone to caption");
  }
}

// The call's id and the id in the form's header differ here. The same call is made under both
// services, with opposite results: one goes by the header, the other refuses.
TEST_P(ImportDiffTest, TheFormServiceKeepsHeaderIdAndLabelsAndElsewhereAnotherIdIsRefused) {
  dbm->gf.CallService = "NexoTStruct";
  auto first = Driver();
  ASSERT_EQ(Import(*first, Ord()), "");
  Exec("insert into qvpformlbls (transid, lblname) values ('ord', 'lbl1')");
  events.clear();
  auto d = Driver();
  // The call's id differs from the header's: the form service goes by the header.
  ASSERT_EQ(Import(*d, Ord(), "ordx"), "");
  EXPECT_EQ(Joined(events), std::string(kSavedFields) + " SeqInfo(ord|)");
  EXPECT_EQ(Scalar("select count(*) from qvpflds where tstruct = 'ord'"), "7");
  // The label row inserted after the first import is still there, so publishing under this service
  // leaves the labels alone.
  EXPECT_EQ(Scalar("select count(*) from qvpformlbls where transid = 'ord'"), "1");

  // Elsewhere the rows would go under the call's id, the definition under
  // the header's: the import is refused before its first change.
  dbm->gf.CallService = "NexoAction";
  events.clear();
  auto action = Driver();
  // The whole message is compared, as it has to name both ids in the right order. The checks that
  // follow show that neither id had rows added or removed.
  EXPECT_EQ(Import(*action, Ord(), "ordx"), "The form definition is that of form ord, not of form ordx");
  EXPECT_EQ(Joined(events), "");
  EXPECT_EQ(Scalar("select count(*) from qvpflds where tstruct = 'ordx'"), "0");
  EXPECT_EQ(Scalar("select count(*) from qvpformlbls where transid = 'ord'"), "1");
}

// Uses a definition that is the same on both sides, so each event beyond those of the saved fields
// comes from the operation's name and not from a difference.
TEST_P(ImportDiffTest, TheDefinitionWritingOperationRepairsAndStops) {
  Store("ord", Ord());
  // The missing table is what the operation must notice: ordnote is asked for again although its
  // frame did not change.
  Exec("drop table ordnote");
  auto d = Driver();
  d->servicename = "WriteTStructDef";
  ASSERT_EQ(Import(*d, Ord()), "");
  EXPECT_EQ(Joined(events), "CreateDC(ordnote||ordhdr|ord) " + std::string(kSavedFields) +
                                " CreateTStruct(ord) SeqInfo(ord|)");

  // A handler's failure stops the field comparison after the field in hand.
  events.clear();
  // The handler itself reports success; the failure is visible only in the provider's ErrorStr.
  // The driver therefore has to look there after a field event.
  onCreateField = [this](TFld& f) {
    if (f.FieldName == "amt") provider->ErrorStr = "Not able to add amt";
  };
  auto stopping = Driver();
  stopping->servicename = "WriteTStructDef";
  // The handler's text is the operator's: the message names the form.
  try {
    // Called directly and not through Import, because the message and the detail are checked
    // separately and Import returns a single text.
    stopping->ImportStructXMLandCreateTransactionTables("ord",
                                                        std::shared_ptr<pugi::xml_document>(ParseXmlText(Ord())));
    ADD_FAILURE() << "the import went on";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "The tables of form ord could not be changed as its definition asks");
    EXPECT_EQ(e.Detail(), "Not able to add amt");
  }
  // The table is asked for again because the handlers only record, so it is still missing. The
  // call for amt is there and the one for item is not, which shows where the comparison stopped.
  EXPECT_EQ(Joined(events), "CreateDC(ordnote||ordhdr|ord) CreateField(docno||ord) CreateField(cust||ord) "
                            "CreateField(amt||ord)");

  // The form service has neither.
  dbm->gf.CallService = "NexoTStruct";
  events.clear();
  // onCreateField is still set and reports the same failure at amt, yet all fields are gone
  // through; ordnote, still missing, is not asked for either.
  auto form = Driver();
  form->servicename = "WriteTStructDef";
  EXPECT_EQ(Import(*form, Ord()), "");
  EXPECT_EQ(Joined(events), std::string(kSavedFields) + " CreateTStruct(ord) SeqInfo(ord|)");
}

// A change its handler refuses (the column holds values the new type or
// width would not keep) fails the import on every road, and the stored
// definition stays as it was.
TEST_P(ImportDiffTest, AChangeTheTablesRefuseFailsEveryRoadAndKeepsTheStoredForm) {
  // Returned by the handler for the basic properties, which the narrower amt triggers on each
  // road.
  basicAnswer = "Column[amt] to be modified must be empty";
  const std::string narrowed = Ord({{"<a4>12</a4>", "<a4>10</a4>"}});
  // One way of reaching the same comparison: the service and the operation decide the behaviour,
  // and filePath chooses the method that is called.
  struct Road {
    const char* name;
    const char* service;      // the calling service
    const char* servicename;  // the calling operation
    bool filePath;
  } const roads[] = {
      {"the definition writer", "NexoAction", "WriteTStructDef", false},
      {"the form service's publication", "NexoTStruct", "", false},
      {"a form file", "NexoAction", "CreateStruct", true},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    Store("ord", Ord());
    dbm->gf.CallService = road.service;
    auto d = Driver();
    d->servicename = road.servicename;
    std::string refused;
    if (road.filePath) {
      // This method does not throw for a refused change but leaves the text in ErrorMessage, so
      // the result is taken from there.
      d->ImportStructure("ord", std::shared_ptr<pugi::xml_document>(ParseXmlText(narrowed)), "trn");
      refused = d->ErrorMessage;
    } else {
      refused = Import(*d, narrowed);
    }
    EXPECT_EQ(refused, "Column[amt] to be modified must be empty");
    TXmlDoc stored = provider->GetStructure("tstructs", "ord", "", "");
    // The width in the stored definition must still be 12 and not the 10 that was asked for, or
    // definition and column would no longer agree.
    EXPECT_EQ(std::string(stored->document_element().child("amt").child("a4").text().get()), "12");
    // The log is not cleared between the roads, so each pass also looks at the lines of the roads
    // before it.
    for (const std::string& line : log)
      EXPECT_EQ(line.find("imported with above mentioned errors"), std::string::npos) << line;
  }
}

// Checks when the two stamps in the root element are converted. Stamps are rewritten if the form
// names another engine; with this engine's name, or none, they stay as they are.
TEST_P(ImportDiffTest, StampsOfAnotherEngineAreRewritten) {
  Store("ord", Ord());
  struct Case {
    std::string root, createdon, importedon;
  };
  // The "x" is no date at all, so it shows that the stamp was passed through without an attempt to
  // read it. The converted stamps are read with the month first.
  const Case cases[] = {
      // An MS SQL stamp keeps its date only, in this engine's format, with its time.
      {"<root dbtype=\"MS SQL\" createdon=\"05/17/2023 10:11:12\" importedon=\"01/02/2024\">",
       "2023-05-17 00:00:00", "2024-01-02 00:00:00"},
      {std::string("<root dbtype=\"") + project->dbType + "\" createdon=\"05/17/2023 10:11:12\" importedon=\"x\">",
       "05/17/2023 10:11:12", "x"},
      {"<root createdon=\"05/17/2023\" importedon=\"x\">", "05/17/2023", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    auto d = Driver();
    // The edit replaces the root's opening tag as a whole, so each case brings exactly the
    // attributes it lists.
    ASSERT_EQ(Import(*d, Ord({{"<root primaryfield=\"docno\">", c.root}})), "");
    TXmlDoc stored = provider->GetStructure("tstructs", "ord", "", "");
    EXPECT_EQ(std::string(stored->document_element().attribute("createdon").value()), c.createdon);
    EXPECT_EQ(std::string(stored->document_element().attribute("importedon").value()), c.importedon);
  }
}

// Takes away an event that a new form would not even raise, as the test of a new form shows. The
// import must refuse all the same, which proves that the handlers are checked up front and not at
// their first use.
TEST_P(ImportDiffTest, AnEventLeftUnassignedFailsBeforeAnything) {
  auto d = Driver();
  d->OnAsGridChange = nullptr;
  EXPECT_EQ(Import(*d, Ord()), "The schema-change event OnAsGridChange is not assigned");
  EXPECT_EQ(Scalar("select count(*) from tstructs where name = 'ord'"), "0");
  // The file path answers through ErrorMessage, before anything too.
  d->ImportStructure("ord", std::shared_ptr<pugi::xml_document>(ParseXmlText(Ord())), "trn");
  // The same driver is used again, and the answer is found in ErrorMessage because this way does
  // not throw.
  EXPECT_EQ(d->ErrorMessage, "The schema-change event OnAsGridChange is not assigned");
  EXPECT_EQ(Scalar("select count(*) from tstructs where name = 'ord'"), "0");
}

// The tests above take the engine as a parameter and need this line to be run at all; a further
// test class would need one of its own.
QV_ON_EVERY_ENGINE(ImportDiffTest);

}  // namespace
}  // namespace qv::testing
