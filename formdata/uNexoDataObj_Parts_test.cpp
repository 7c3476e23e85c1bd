// The form data layer's rules one by one: the access conditions as
// expressions and SQL, client values into the store and the expression
// engine, changed rows and the dependency list, on every engine.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formdata/uFormDataTestFixture.h"
#include "transactionengine/uValidate.h"
#include "workflow/uWorkflowRuntime.h"

namespace qv::testing {
namespace {

// The parameter of each test is the name of a database engine, which some expected SQL depends on.
class FormDataPartsTest : public FormDataTest {
 protected:
  // A data object with the order form built for `request`.
  std::unique_ptr<TNexoDataObj> Built(pugi::xml_document& request, const std::string& xml) {
    // The data object works on the caller's document, not on a copy, so request has to outlive it.
    Parse(request, xml);
    auto d = DataObj(request);
    d->CreateAndSetDbCall("fdord", "", nullptr);
    return d;
  }
};

// Each condition is converted twice. The expression gives {T} where the condition holds, while the
// SQL is wrapped in not(...) and so keeps the rows it does not hit.
TEST_P(FormDataPartsTest, ConditionsBecomeExpressionsAndSqlFilters) {
  pugi::xml_document request;
  auto d = Built(request, "<root/>");
  using A = TNexoDataObjTestAccess;
  // The date literal is the one text that differs by engine. The string is a local of its own
  // because the table below keeps a pointer into it.
  const std::string docdateSql = GetParam() == "postgre"
                                     ? "not($$docdate$$ <= to_date('31/03/2024','dd/mm/yyyy'))"
                                     : "not($$docdate$$ <= str_to_date('31/03/2024','%d/%m/%Y'))";
  // Field, type letter, operator and the two bounds, then both expected texts. "ge" 10000 is
  // spelled as a greater-than or an equal in the expression but stays >= in SQL. O'Neil stands
  // plain between braces and has its quote doubled in SQL. An operator that does not fit, as
  // "like" here, gives two empty texts.
  struct Case {
    const char *f, *t, *op, *lo, *hi, *expression, *sql;
  } cases[] = {
      {"name", "c", "gt", "M", "", "iif (name > {M} , {T} , {F})", "not($$name$$ > 'M')"},
      {"docdate", "d", "le", "31/03/2024", "",
       "iif ((docdate < ctod({31/03/2024})) | (docdate = ctod({31/03/2024})), {T} , {F})",
       docdateSql.c_str()},
      {"region", "c", "eq", ":branch", "", "iif (region = branch , {T} , {F})",
       "not($$region$$ = ':branch')"},
      {"remarks", "c", "isempty", "", "", "isemptyvalue (remarks , {c})",
       "not($$remarks$$ is null or trim($$remarks$$) = '')"},
      {"amount", "n", "isempty", "", "", "isemptyvalue (amount , {n})", "not($$amount$$ is null or $$amount$$ = 0)"},
      {"amount", "n", "ge", "10000", "", "iif ((amount > 10000) | (amount = 10000), {T} , {F})",
       "not($$amount$$ >= 10000)"},
      // The language has no unary minus: a negative bound is a difference.
      {"amount", "n", "gt", "-1", "", "iif (amount > (0 - 1) , {T} , {F})", "not($$amount$$ > -1)"},
      {"amount", "n", "btw", "-2.5", "-1", "iif (((amount > (0 - 2.5)) | (amount = (0 - 2.5))) & "
       "((amount < (0 - 1)) | (amount = (0 - 1))), {T} , {F})", "not($$amount$$ between -2.5 and -1)"},
      {"qty", "n", "in", "1,2,3", "", "iif ((qty = 1) | (qty = 2) | (qty = 3), {T} , {F})",
       "not($$qty$$ in (1,2,3))"},
      {"city", "c", "notin", "Pune,O'Neil", "",
       "iif ((city # {Pune}) & (city # {O'Neil}), {T} , {F})",
       "not($$city$$ not in ('Pune','O''Neil'))"},
      {"amount", "n", "btw", "100", "200",
       "iif (((amount > 100) | (amount = 100)) & ((amount < 200) | (amount = 200)), {T} , {F})",
       "not($$amount$$ between 100 and 200)"},
      {"code", "c", "btw", "A", "C",
       "iif (((code > {A}) | (code = {A})) & ((code < {C}) | (code = {C})), {T} , {F})",
       "not($$code$$ between 'A' and 'C')"},
      {"amount", "n", "like", "1", "", "", ""},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since all of them share the two checks below.
    SCOPED_TRACE(std::string(c.op) + " " + c.f);
    EXPECT_EQ(A::ConvertToExprg(*d, c.f, c.t, c.op, c.lo, c.hi), c.expression);
    EXPECT_EQ(A::ConvertToCondStr(*d, c.f, c.t, c.op, c.lo, c.hi), c.sql);
  }
}

// The letter on the values the engine holds: the strictest letter of the
// conditions that hold, "d" when none does.
TEST_P(FormDataPartsTest, TheStrictestLetterOfTheConditionsThatHoldWins) {
  // Amount and status are sent by the client, and the conditions belong to the role. The rows rank
  // the letters n, v, e, d from strict to free: 20000 with Open meets both an "e" and a "v"
  // condition and answers "v". Both ends of a "btw" count, so 100 and 200 give "v" and 201 gives
  // "d".
  struct Case {
    const char *amount, *status, *conditions, *letter;
  } cases[] = {
      {"500", "Open", "<c f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">10000</c>", "d"},
      {"500", "Open", "<c f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c>", "v"},
      {"-5", "Open", "<c f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">-1</c>", "d"},
      {"20000", "Closed",
       "<c f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">10000</c><c f=\"status\" d=\"c\" op=\"eq\" a=\"n\">Closed</c>",
       "n"},
      {"20000", "Open",
       "<c f=\"status\" d=\"c\" op=\"eq\" a=\"e\">Open</c><c f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">10000</c>",
       "v"},
      {"200", "Open", "<c f=\"amount\" d=\"n\" op=\"btw\" a=\"v\">100,200</c>", "v"},
      {"100", "Open", "<c f=\"amount\" d=\"n\" op=\"btw\" a=\"v\">100,200</c>", "v"},
      {"201", "Open", "<c f=\"amount\" d=\"n\" op=\"btw\" a=\"v\">100,200</c>", "d"},
      {"5", "Open", "<c f=\"amount\" d=\"n\" op=\"in\" a=\"e\">4,5.00</c>", "e"},
      {"5", "Open", "<c f=\"status\" d=\"c\" op=\"notin\" a=\"e\">Closed,Void</c>", "e"},
      {"5", "Open", "<c f=\"status\" d=\"c\" op=\"eq\" a=\"x\">Open</c>", "d"},
      // A condition that cannot be applied (no such field, an unknown
      // operator) hides: it never lifts a letter.
      {"5", "Open", "<c f=\"nosuch\" d=\"c\" op=\"eq\" a=\"n\">Open</c>", "n"},
      {"5", "Open", "<c f=\"status\" d=\"c\" op=\"like\" a=\"v\">Open</c>", "n"},
      {"5", "Open", "<c f=\"nosuch\" d=\"c\" op=\"eq\" a=\"d\">Open</c>", "d"},
      // A name that is no field is the session's variable: the request's
      // globalvars name no value of a letter.
      {"5", "Open", "<c f=\"status\" d=\"c\" op=\"eq\" a=\"v\">:wanted</c>", "d"},
      {"5", "admin", "<c f=\"status\" d=\"c\" op=\"eq\" a=\"v\">:username</c>", "v"},
      {"5", "Open", "<c f=\"status\" d=\"c\" op=\"eq\" a=\"v\">:status</c>", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditions + std::string(" amount ") + c.amount);
    Grant("clerk", c.conditions);
    pugi::xml_document request;
    // The request claims wanted and username as Open. Neither may decide a letter: ":wanted"
    // answers "d", and ":username" matches the status admin, not the claimed Open.
    auto d = Built(request, std::string("<root><globalvars><wanted>Open</wanted><username>Open</username></globalvars><data>"
                                        "<amount>") + c.amount + "</amount><status>" + c.status +
                                "</status></data></root>");
    // The conditions are judged on the values in the engine, so the client's values go in before
    // the access check.
    d->SubmitClientValuesToSD();
    EXPECT_EQ(d->CheckForAccess("fdord"), c.letter);
    // The letter is also kept on the object, and has to agree with the one returned.
    EXPECT_EQ(d->TransControlLetter(), c.letter);
  }
}

// One request covers row numbers, old values, ids and the active row. The two qvp_recid2 markers
// give the item rows their record ids.
TEST_P(FormDataPartsTest, ClientValuesReachTheStoreAndTheActiveRowTheEngine) {
  pugi::xml_document request;
  // Frame 2 with active row 1 is the row whose values the expression engine gets. The first item
  // says rowno 0 and is still stored as row 1.
  auto d = Built(request,
                 "<root frameno=\"2\" activerow=\"1\"><data><qvp_recid1>125</qvp_recid1>"
                 "<docno>X</docno><amount ov=\"\">7</amount><status>Open</status>"
                 "<remarks ov=\"a&lt;br&gt;&lt;br&gt;b&lt;br&gt;c\">new</remarks>"
                 "<customer multiselect=\"true\" separator=\";\" id=\"2\">Beta</customer>"
                 "<qvp_recid2>126</qvp_recid2><item rowno=\"0\">bolt</item><qty>2</qty>"
                 "<qvp_recid2>127</qvp_recid2><item rowno=\"2\">nut</item><qty rowno=\"2\">4</qty>"
                 "</data></root>");
  d->SubmitClientValuesToSD();
  TDbCall& e = *d->DbCall;
  TStoreData& s = *e.StoreData;
  EXPECT_EQ(e.Parser->GetVarValue("recordid"), "125");
  EXPECT_EQ(s.LastSavedRecordId, 125);
  // The count is asserted first because the entries are read by index afterwards.
  ASSERT_EQ(s.RecordIdList.Count(), 3u);
  // An entry holds frame, row, record id and table in columns of fixed width, so the blanks are
  // part of what is compared.
  EXPECT_EQ(s.RecordIdList[0], "1  1    125            fdhdr");
  EXPECT_EQ(s.RecordIdList[1], "2  1    126            fditems");
  EXPECT_EQ(s.RecordIdList[2], "2  2    127            fditems");
  // Row 1 is the active row of frame 2; row 2 is stored, not registered.
  EXPECT_EQ(s.GetFieldValue("item", 1), "bolt");
  EXPECT_EQ(s.GetFieldValue("item", 2), "nut");
  EXPECT_EQ(e.Parser->GetVarValue("item"), "bolt");
  // An existing record: no ov keeps the value as the old one, an empty ov stays empty.
  EXPECT_EQ(s.GetFieldRec("docno", 1)->OldValue, "X");
  // Amount is a number, so its empty ov reads back as 0.
  EXPECT_EQ(s.GetFieldRec("amount", 1)->OldValue, "0");
  // Each "<br>" of an old value stands for one character, CR and LF in turn: the first two make
  // the CR LF after a, and the third leaves a lone CR after b.
  EXPECT_EQ(s.GetFieldRec("remarks", 1)->OldValue, "a\r\nb\rc");
  // The node has an id but no oldid, and the record exists, so the id sent also serves as the old
  // one.
  EXPECT_EQ(s.GetFieldRec("customer", 1)->OldIdValue, 2);
  const pFld customer = e.Struct->GetField("customer");
  EXPECT_TRUE(customer->cl_multiselect);
  EXPECT_EQ(customer->Separator, ";");
  // The rows sent for frame 2 mark it as having data.
  EXPECT_TRUE(e.Struct->frames[1]->HasDataRows);
  // Sorted by frame, row and field order.
  EXPECT_EQ(s.FieldList.front()->FieldName, "docno");
  EXPECT_EQ(s.FieldList.back()->FieldName, "qty");
}

// A frame's marker holds for its values however many other frames' markers
// the request carries before, between or after, and a later one replaces it.
TEST_P(FormDataPartsTest, EachFramesMarkerHoldsAmongManyFrames) {
  // Twelve other frames, 3 to 8 in the first text and 9 to 14 in the second, each with a marker of
  // record id 0.
  std::string firstOthers, lastOthers;
  for (int frame = 3; frame <= 14; ++frame)
    (frame <= 8 ? firstOthers : lastOthers) +=
        "<qvp_recid" + std::to_string(frame) + ">0</qvp_recid" + std::to_string(frame) + ">";
  const std::string others = firstOthers + lastOthers;
  const std::string header = "<qvp_recid1>125</qvp_recid1><docno>X</docno>";
  const std::string row1 = "<qvp_recid2>126</qvp_recid2><item rowno=\"1\">bolt</item>";
  const std::string row2 = "<qvp_recid2>127</qvp_recid2><item rowno=\"2\">nut</item>";
  // The other markers stand before everything, between the two rows, and split around them. In the
  // last order the markers of all twelve frames also come a second time at the end.
  for (const std::string& data : {others + header + row1 + row2, header + row1 + others + row2,
                                  header + firstOthers + row1 + lastOthers + row2 + others}) {
    SCOPED_TRACE(data);
    pugi::xml_document request;
    auto d = Built(request, "<root><data>" + data + "</data></root>");
    d->SubmitClientValuesToSD();
    const TStoreData& s = *d->DbCall->StoreData;
    // Markers with id 0 and no values leave no entry, so the header and the two item rows are the
    // whole list.
    ASSERT_EQ(s.RecordIdList.Count(), 3u);
    EXPECT_EQ(s.RecordIdList[0], "1  1    125            fdhdr");
    EXPECT_EQ(s.RecordIdList[1], "2  1    126            fditems");
    EXPECT_EQ(s.RecordIdList[2], "2  2    127            fditems");
  }
}

// A client's "<br>" is a line end in the value and, of an existing record,
// CR and LF each in the old value; any other text, with or without a "<",
// is stored as sent.
TEST_P(FormDataPartsTest, AClientsBreaksAloneBecomeLineEnds) {
  // Three breaks show the difference: the value gets three CR LF pairs, the old value CR, LF, CR.
  // Upper case "<BR>" and an unclosed "<br" are plain text.
  const struct {
    const char* sent;  // escaped as the request carries it
    const char* value;
    const char* oldValue;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"", "", ""},
      {"a&lt;b", "a<b", "a<b"},
      {"&lt;BR&gt;x&lt;br", "<BR>x<br", "<BR>x<br"},
      {"a&lt;br&gt;b", "a\r\nb", "a\rb"},
      {"&lt;br&gt;&lt;br&gt;&lt;br&gt;", "\r\n\r\n\r\n", "\r\n\r"},
      {"&lt;&lt;br&gt;&gt;", "<\r\n>", "<\r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    pugi::xml_document request;
    // Remarks carries the text as its value and status carries it as its ov, so one request tests
    // both ways. The record id 125 makes the record an existing one, which lets remarks take its
    // value as the old one.
    auto d = Built(request, std::string("<root><data><qvp_recid1>125</qvp_recid1><docno>X</docno><remarks>") +
                                c.sent + "</remarks><status ov=\"" + c.sent + "\">Open</status></data></root>");
    d->SubmitClientValuesToSD();
    TStoreData& s = *d->DbCall->StoreData;
    EXPECT_EQ(s.GetFieldValue("remarks", 1), c.value);
    EXPECT_EQ(s.GetFieldRec("remarks", 1)->OldValue, c.value);  // no ov: the value as sent
    EXPECT_EQ(s.GetFieldRec("status", 1)->OldValue, c.oldValue);
  }
}

// A value's attributes are read by their exact names, in any order and among
// others; of two of one name the first counts.
TEST_P(FormDataPartsTest, AValuesAttributesCountByNameWhereverTheyStand) {
  // The node as sent, the field and row it must land in, and the ids and old value it must leave.
  const struct {
    const char* node;
    const char* field;
    int row;
    double id, oldId;
    const char* oldValue;
  } cases[] = {
      {"<customer oldid=\"3\" zz=\"x\" id=\"2\">Beta</customer>", "customer", 1, 2, 3, ""},
      {"<customer ID=\"9\" id=\"2\" OLDID=\"8\">Beta</customer>", "customer", 1, 2, 0, ""},
      {"<customer id=\"2\" id=\"5\" oldid=\"4\" oldid=\"6\">Beta</customer>", "customer", 1, 2, 4, ""},
      // Rows are numbered as sent: the rows before make the number count.
      {"<item>r1</item><item ov=\"was\" rowno=\" 2 \">nut</item>", "item", 2, 0, 0, "was"},
      {"<item>r1</item><item rowno=\"2\">r2</item><item rowno=\"3\" rowno=\"2\" ov=\"a\" ov=\"b\">nut</item>",
       "item", 3, 0, 0, "a"},
      {"<item ov=\"\" rowno=\"\">bolt</item>", "item", 1, 0, 0, ""},
      {"<item>r1</item><item rowno=\"2\">r2</item><item x=\"1\" Ov=\"no\" rowno=\"3\">bolt</item>", "item", 3, 0,
       0, ""},
      // Names that begin as the wanted ones are others.
      {"<customer idx=\"7\" i=\"6\" oldidx=\"5\" o=\"1\" id=\"2\">Beta</customer>", "customer", 1, 2, 0, ""},
      {"<item>r1</item><item rowno=\"2\">r2</item><item rownox=\"9\" ovx=\"no\" rowno=\"3\" r=\"1\">bolt</item>",
       "item", 3, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    pugi::xml_document request;
    // No record marker is sent, so nothing stands in for a missing attribute: the old id stays 0
    // and the old value empty.
    auto d = Built(request, std::string("<root><data>") + c.node + "</data></root>");
    d->SubmitClientValuesToSD();
    const PFieldRec r = d->DbCall->StoreData->GetFieldRec(c.field, c.row);
    // Stops the case when the row was not stored, before the record is read through a null
    // pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->IdValue, c.id);
    EXPECT_EQ(r->OldIdValue, c.oldId);
    EXPECT_EQ(r->OldValue, c.oldValue);
  }
  pugi::xml_document request;
  // The same attributes as in the earlier customer test, but with the separator ahead of the mark
  // that makes it count.
  auto d = Built(request, "<root><data><customer separator=\";\" x=\"y\" multiselect=\"true\">Beta</customer></data></root>");
  d->SubmitClientValuesToSD();
  const pFld customer = d->DbCall->Struct->GetField("customer");
  EXPECT_TRUE(customer->cl_multiselect);
  EXPECT_EQ(customer->Separator, ";");
  // Only "true" makes a multi-select; its empty separator is a comma.
  const struct {
    // An empty expected separator means that the field keeps the one it had.
    const char* attributes;
    bool multiselect;
    const char* separator;
  } marks[] = {{"multiselect=\"true\" separator=\"\"", true, ","},
               {"separatorx=\";\" multiselect=\"true\"", true, ","},
               {"multiselect=\"TRUE\" separator=\";\"", false, ""},
               {"multiselectx=\"true\" separator=\";\"", false, ""}};
  for (const auto& m : marks) {
    SCOPED_TRACE(m.attributes);
    pugi::xml_document marked;
    auto dm = Built(marked, std::string("<root><data><customer ") + m.attributes + ">Beta</customer></data></root>");
    const pFld field = dm->DbCall->Struct->GetField("customer");
    // Read before the submit, since the definition may bring its own separator.
    const std::string before = field->Separator;
    dm->SubmitClientValuesToSD();
    EXPECT_EQ(field->cl_multiselect, m.multiselect);
    EXPECT_EQ(field->Separator, *m.separator ? std::string(m.separator) : before);
  }
}

// Values are found directly under the root, under FieldList and in a row of varlist. A varlist
// without a row, a frame number that is no number and a row of 1.5 raise. Empty pdc and prow are
// accepted.
TEST_P(FormDataPartsTest, TheValueListIsFoundAndBadNumbersFail) {
  struct Case {
    const char* xml;
    const char* docno;  // nullptr: the submit raises
  } cases[] = {
      {"<root><docno>root</docno></root>", "root"},
      {"<root><FieldList><docno>list</docno></FieldList></root>", "list"},
      {"<root><varlist><row><docno>row</docno></row></varlist></root>", "row"},
      {"<root><varlist/></root>", nullptr},
      {"<root frameno=\"x\"><docno>a</docno></root>", nullptr},
      {"<root><data><item rowno=\"1.5\">a</item></data></root>", nullptr},
      {"<root pdc=\"\" prow=\"\"><data><docno>p</docno></data></root>", "p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    pugi::xml_document request;
    auto d = Built(request, c.xml);
    // The raising cases end here, since after a failed submit there is no value to compare.
    if (!c.docno) {
      EXPECT_THROW(d->SubmitClientValuesToSD(), std::exception);
      continue;
    }
    d->SubmitClientValuesToSD();
    EXPECT_EQ(d->DbCall->StoreData->GetFieldValue("docno", 1), c.docno);
  }
}

// With depCall set, an empty node is not stored at all, so docno has no index, while status is
// stored as usual.
TEST_P(FormDataPartsTest, TheQuickPathSkipsEmptyNodesWhenComputingDependents) {
  pugi::xml_document request;
  auto d = Built(request,
                 "<root><data><qvp_recid1></qvp_recid1><docno></docno><status>Open</status>"
                 "<uservars><x>1</x></uservars></data></root>");
  // The flag is read during the submit, so it has to be set before it.
  d->depCall = true;
  d->SubmitClientValuesToSD_New();
  TStoreData& s = *d->DbCall->StoreData;
  EXPECT_EQ(s.GetFieldIndex("docno", 1), -1);
  EXPECT_EQ(s.GetFieldValue("status", 1), "Open");
  // The quick path leaves a comma as separator even on a field that sent none.
  EXPECT_EQ(d->DbCall->Struct->GetField("status")->Separator, ",");
  // The uservars node is a container and must not become a variable of its own.
  EXPECT_EQ(d->DbCall->Parser->VarIndex("uservars"), -1);
}

// chgrowdcs and chgrownos are read side by side: entry 0 of one belongs to entry 0 of the other.
TEST_P(FormDataPartsTest, ChangedRowsAndDependentsAreListed) {
  pugi::xml_document request;
  auto d = Built(request, "<root><changedrows><dc2>1,3</dc2></changedrows></root>");
  d->CreateChangedRowsList();
  TValidate& v = *d->DbCall->Validate;
  // The arguments are frame and row. Row 5 joins the entry that the request opened for dc2, while
  // frame 4 has none yet and gets a new pair.
  TNexoDataObjTestAccess::UpdateChangedWebRows(*d, 2, 5);
  TNexoDataObjTestAccess::UpdateChangedWebRows(*d, 4, 2);
  EXPECT_EQ(v.chgrowdcs.Text(), "dc2\ndc4\n");
  // The rows are quoted and each is followed by a comma: "1,3" from the request and the added 5
  // make "'1','3','5',".
  EXPECT_EQ(v.chgrownos.Text(), "'1','3','5',\n'2'\n");
  d->CreateChangedRowsList();  // the node was taken out: nothing more
  EXPECT_EQ(v.chgrowdcs.Count(), 2u);

  pugi::xml_node country = d->DbCall->Struct->XML()->document_element().append_child("country");
  // The leading letter tells the kinds apart: "fcity" and "fstate" are the fields city and state,
  // and "d2" is listed with its parent as "country$d2".
  country.append_child("a58").text().set("fcity,fstate,d2");
  TStringList deps;
  // State is in the list beforehand, to show that a dependent already named is not added again.
  deps.Add("state");
  d->GetDepentendFldList("country", deps);
  EXPECT_EQ(deps.Text(), "state\ncity\ncountry$d2\n");
}

// Follows the nodes from the first field to the joined data part, with a dynamic caption, a fill
// grid and one row that the client already has.
TEST_P(FormDataPartsTest, DataNodesFollowTheirFrameAndFieldRules) {
  pugi::xml_document request;
  auto d = Built(request,
                 "<root><data><qvp_recid1>0</qvp_recid1><remarks>a\r\nb\"\\c</remarks>"
                 "<qvp_recid2>0</qvp_recid2><item>r1</item><qvp_recid2>0</qvp_recid2><item rowno=\"2\">r2</item>"
                 "<qvp_recid2>0</qvp_recid2><item rowno=\"3\">r3</item></data></root>");
  d->SubmitClientValuesToSD();
  TDbCall& e = *d->DbCall;
  d->CreateActionObj("fdord", "tstructs");
  // One existing row: row 1 gets no id node, and rows 2 and 3 are sent as 1 and 2.
  d->existing_gridrows = 1;
  // Frame number and name of the fill grid. With activerow at 0 and a record count of 7, DC2
  // reports 7 rows although the store holds three.
  d->act_fgname = "2,fillitems";
  d->activerow = 0;
  d->fg_record_count = 7;
  d->ChangeDCCap = true;
  // The placeholder stands twice, once between quotes, to cover the repeat and the "^^dq" marking
  // together.
  e.Struct->frames[0]->caption = "Order of {docno} \"{docno}\"";
  e.Parser->RegisterVar("docno", 'c', "A-7");
  // Frame 1 has no nodes yet, so this call also writes its DC node and record id. The -1 leaves
  // the row count to the store.
  d->FieldToJSON(e.Struct->GetField("remarks"), e.StoreData->GetFieldRec("remarks", 1), -1);
  for (int row = 2; row <= 3; ++row)
    d->FieldToJSON(e.Struct->GetField("item"), e.StoreData->GetFieldRec("item", row), -1);
  // The CR LF of a field value becomes one "<br>" and the backslash stays as it is. A value of the
  // must-load path has two "<br>" for the same line end.
  EXPECT_EQ(e.Struct->frames[0]->jsonstr,
            "{\"n\":\"DC1\",\"c\":\"Order of A-7 ^^dqA-7^^dq\",\"v\":\"1\",\"t\":\"dc\"},"
            "{\"n\":\"qvp_recid1\",\"v\":\"0\",\"r\":\"0\",\"t\":\"s\"},"
            "{\"n\":\"remarks\",\"v\":\"a<br>b^^dq\\c\",\"r\":\"0\",\"t\":\"s\"},");
  // The DC node and both record ids come once, ahead of the two items, although each item was
  // written by a call of its own.
  EXPECT_EQ(e.Struct->frames[1]->jsonstr,
            "{\"n\":\"DC2\",\"v\":\"7\",\"t\":\"dc\",\"hasdatarows\":\"yes\",\"fg\":\"fillitems\"},"
            "{\"n\":\"qvp_recid2\",\"v\":\"0\",\"r\":\"1\",\"t\":\"s\"},"
            "{\"n\":\"qvp_recid2\",\"v\":\"0\",\"r\":\"2\",\"t\":\"s\"},"
            "{\"n\":\"item\",\"v\":\"r2\",\"r\":\"1\",\"t\":\"s\"},"
            "{\"n\":\"item\",\"v\":\"r3\",\"r\":\"2\",\"t\":\"s\"},");
  EXPECT_EQ(d->act_fgname, "fillitems");  // the frame number is consumed: sent once
  // Both buffers are filled by now; this call only joins them, so it comes after the last field.
  d->EndDataJSON();
  EXPECT_EQ(d->act->fldnode, d->jsonstr);
  EXPECT_EQ(d->jsonstr.substr(0, 16), "{\"data\":[{\"n\":\"D");
  // The ending shows that the comma behind the last node was taken off before the list was closed.
  EXPECT_EQ(d->jsonstr.substr(d->jsonstr.size() - 3), "}]}");
}

TEST_P(FormDataPartsTest, WithoutNodesThereIsNoDataPart) {
  pugi::xml_document request;
  auto d = Built(request, "<root/>");
  d->CreateActionObj("fdord", "tstructs");
  // No frame has a node or a dynamic caption, so the joined size is 0 and the action keeps its
  // bare opening.
  d->EndDataJSON();
  EXPECT_EQ(d->jsonstr, "");
  EXPECT_EQ(d->act->fldnode, TDoCoreAction::kDataOpening);
  d->act->createmsgnode("Hello");
  // GetJSON leaves the data part out entirely when it holds nothing but the opening; the message
  // alone makes the answer.
  EXPECT_EQ(d->GetJSON(), "{\"message\":[{\"msg\":\"Hello\"}]}");

  // A mobile answer without a data part is still one object, or nothing.
  dbm->gf.MobileWSFlag = true;
  // The engine gets a node of this document, so it is declared outside the loop and outlives both
  // passes.
  pugi::xml_document approval;
  approval.load_string("<a btn=\"a\"/>");
  // The first pass has memory variables, a message and a workflow node; the second has nothing to
  // send.
  for (const bool withParts : {true, false}) {
    auto m = Built(request, "<root/>");
    m->CreateActionObj("fdord", "tstructs");
    if (withParts) {
      m->DbCall->Parser->MemVarList = {"cnt=5"};
      m->DbCall->Parser->MemTypeStr = "n";
      m->act->createmsgnode("Hi");
      m->DbCall->ApprovalNode = approval.document_element();
      m->DbCall->WorkFlow->wfXML.load_string("<wf maxlevel=\"2\"/>");
      m->DbCall->WorkFlow->Ftransid = "fdord";
      m->DbCall->WorkFlow->Wrecordid = "1";
    }
    m->EndDataJSON();
    const std::string answer = m->GetJSON();
    // Nothing to send means an empty text, not an empty object.
    if (!withParts) {
      EXPECT_EQ(answer, "");
      continue;
    }
    // Only the start is compared, to fix the order of the parts: memory variables, message,
    // workflow.
    EXPECT_EQ(answer.substr(0, 75),
              "{\"memvar\":[{\"n\":\"cnt\",\"v\":\"5\",\"t\":\"n\"}],\"message\":[{\"msg\":\"Hi\"}],\"wfnode\":[");
    // A parser checks the rest, such as the commas between the parts and the closing brackets.
    EXPECT_TRUE(nlohmann::json::accept(answer)) << answer;
  }
}

// A deleted row's files: only those the stored row names, in the folder it
// names, are deleted, whatever the request says, and only when the save that
// deletes the row commits.
TEST_P(FormDataPartsTest, ADeletedRowTakesOnlyTheFilesItsStoredRowNamesWhenTheSaveCommits) {
  PublishForm("fddoc", "fddoc.xml");
  const std::filesystem::path folder = startPath / "scans";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(folder / name) << name;
  std::ofstream(startPath / "outside.txt") << "x";
  // The stored folder ends with a slash. The requests that match it add a "*" behind, and the one
  // that does not match names the parent folder.
  const std::string held = folder.string() + "/";
  Exec("insert into FDDOC (FDDOCID, TITLE) values (10, 'doc')");
  // Called again before the last case, because the committed save in between has deleted the row.
  const auto storeRow = [&] {
    Exec("insert into FDDOCROWS (FDDOCROWSID, FDDOCID, FDDOCROWSROW, QVPFILE_SCAN, QVPFILEPATH_SCAN) "
         "values (11, 10, 1, 'a.txt,b.txt', '" + held + "')");
  };
  // Lists the remaining files as one text, so a single comparison covers those that must stay as
  // well as those that must go.
  const auto kept = [&] {
    std::string names;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      if (std::filesystem::exists(folder / name)) names += name;
    return names + (std::filesystem::exists(startPath / "outside.txt") ? "+outside" : "");
  };
  // Saves record 10 with a new row in place of row 11; answers the files
  // left before the end of the transaction.
  const auto deleteRow = [&](const std::string& files, const std::string& path, bool commit) {
    pugi::xml_document request;
    // The new row has record id 0 and takes the place of row 11, which is named under delrows
    // together with the files and folder the client claims.
    Parse(request, "<root transid=\"fddoc\"><data><qvp_recid1>10</qvp_recid1><title>doc</title>"
                   "<qvp_recid2>0</qvp_recid2><qvpfile_scan rowno=\"1\">new.txt</qvpfile_scan></data>"
                   "<delrows><dc2><qvp_recid2>11</qvp_recid2><qvpfile_scan>" + files +
                       "</qvpfile_scan><qvpfilepath_scan>" + path +
                       "</qvpfilepath_scan></dc2></delrows></root>");
    auto d = DataObj(request);
    d->CreateAndSetDbCall("fddoc", "", nullptr);
    d->CreateActionObj("fddoc", "tstructs");
    // Has to run before the submit. It takes the delrows node out of the request, as the next
    // check shows.
    d->RemoveDeletedWebRowsFromStoreDate();
    EXPECT_FALSE(request.document_element().child("delrows"));
    d->SubmitClientValuesToSD();
    TDbCall& e = *d->DbCall;
    EXPECT_EQ(e.ValidateData(), "");
    dbm->StartTransaction("proj");
    e.SaveData();
    // Read between the save and the end of the transaction: deleting a file cannot be rolled back,
    // so all of them must still be there.
    const std::string beforeEnd = kept();
    if (commit) dbm->Commit("proj");
    else dbm->RollBack("proj");
    return beforeEnd;
  };
  const std::string rows = "select count(*) from FDDOCROWS where FDDOCROWSID = 11";
  // The stored row names a.txt and b.txt. Here c.txt is not among them, outside.txt lies elsewhere
  // and b.txt is reached by a path instead of its name, so a.txt is the one file that may go.
  const std::string request = "c.txt,../outside.txt,../scans/b.txt,a.txt";
  storeRow();
  EXPECT_EQ(deleteRow(request, held + "*", false), "a.txtb.txtc.txt+outside");
  EXPECT_EQ(kept(), "a.txtb.txtc.txt+outside");  // rolled back: the row still names a.txt
  EXPECT_EQ(Scalar(rows), "1");
  // The folder differs from the stored one: the row is deleted, but no file is.
  EXPECT_EQ(deleteRow("a.txt", startPath.string() + "/", true), "a.txtb.txtc.txt+outside");
  EXPECT_EQ(kept(), "a.txtb.txtc.txt+outside");  // not the stored row's folder
  EXPECT_EQ(Scalar(rows), "0");
  storeRow();
  // The request that was rolled back above, now committed: a.txt goes and the other three files
  // stay.
  EXPECT_EQ(deleteRow(request, held + "*", true), "a.txtb.txtc.txt+outside");
  EXPECT_EQ(kept(), "b.txtc.txt+outside");
  EXPECT_EQ(Scalar(rows), "0");
}

// Runs the ways of building the engine on one object, each replacing the engine of the call
// before.
TEST_P(FormDataPartsTest, TheBuildersTakeTheDocumentTheTextOrTheStoredDefinition) {
  pugi::xml_document request;
  Parse(request, "<root/>");
  auto d = DataObj(request);
  d->CreateActionObj("fdord", "tstructs");  // before any engine: nothing to hand over
  EXPECT_EQ(d->act->MainValidate, nullptr);
  EXPECT_EQ(d->act->StoreData, nullptr);
  auto doc = std::make_shared<pugi::xml_document>();
  doc->load_string(FormDataFixture("fdord.xml").c_str());
  // Set before the build, because building hands it on to the validation and to the global flags,
  // both checked below.
  d->FastDataFlag = true;
  d->CreateAndSetDbCall("fdord", "<not xml", doc);  // the document wins over the text
  EXPECT_EQ(d->DbCall->transid(), "fdord");
  EXPECT_TRUE(d->DbCall->Validate->FastDataFlag);
  EXPECT_TRUE(dbm->gf.FastDataFlag);
  // The same text without a document has to be parsed, and raises. The object is then left with an
  // engine that has no form, as the empty transid shows.
  EXPECT_THROW(d->CreateAndSetDbCall("fdord", "<not xml", nullptr), QvException);
  EXPECT_EQ(d->DbCall->transid(), "");
  d->CreateAndSetDbCall("fdord", FormDataFixture("fdord.xml"), nullptr);
  EXPECT_EQ(d->DbCall->Struct->frames.size(), 2u);
  // With neither text nor document, the definition comes from the stored one.
  d->CreateAndSetDbCallForAPI("fdord", "", nullptr);
  EXPECT_GE(d->DbCall->Struct->GetFieldIndex("amount"), 0);
  // The stored definition comes with its dependency annotations.
  ASSERT_TRUE(d->DbCall->sxml);
  const pugi::xml_node top = d->DbCall->sxml->document_element();
  EXPECT_TRUE(top.first_child().attribute("wsflds")) << top.first_child().name();
  // Finding "amount" at position 0 means that the text starts with it; what follows is left open.
  EXPECT_EQ(std::string(top.child("amount").child("a66").text().get()).rfind("amount", 0), 0u);
  // The message itself is part of the contract, so it is caught and compared instead of using
  // EXPECT_THROW.
  try {
    d->CreateAndSetDbCallForAPI("nosuch", "", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const QvException& x) {
    EXPECT_STREQ(x.what(), "TStructure [nosuch] not available...");
  }
  // This overload takes a list of fields, and the check below finds one of them in the structure.
  d->CreateAndSetDbCall("q", "fdord", "docno,amount", "", "", "", nullptr);
  EXPECT_EQ(d->DbCall->transid(), "fdord");
  EXPECT_NE(d->DbCall->Struct->GetField("amount"), nullptr);  // built on demand
}

// The two conditions with letter "n" become filters joined by "and"; the one with "v" hides no row
// and is left out.
TEST_P(FormDataPartsTest, TheHiddenRowsFilterTakesColumnsAndVariablesAsData) {
  pugi::xml_document request;
  auto d = Built(request, "<root/>");
  // The quote in the name shows how a variable enters the SQL: as a literal with the quote
  // doubled. It is set before the filter is built.
  dbm->gf.username = "N'orth";  // a variable of the engine the filter builds
  pugi::xml_document access;
  access.load_string(
      "<root><t1><root><tc>"
      "<c f=\"status\" d=\"c\" op=\"eq\" a=\"n\">:username</c>"
      "<c f=\"customer\" d=\"c\" op=\"ne\" a=\"n\">:docno</c>"
      "<c f=\"amount\" d=\"n\" op=\"gt\" a=\"v\">5</c>"
      "</tc></root></t1></root>");
  // ":docno" names a field of the form and becomes a column, not a value. Customer is compared in
  // its source table, so it appears as a column of fdcust.
  EXPECT_EQ(TNexoDataObjTestAccess::SqlFilter(*d, access),
            "not(fdhdr.status = 'N''orth') and not(fdcust.customer != fdhdr.docno)");
}

// The process engine's variant replaces a value; the key-value variant takes
// the row's record id from the store.
TEST_P(FormDataPartsTest, TheVariantsStoreByReplacingAndTakeTheStoredRecordIds) {
  pugi::xml_document request;
  auto d = Built(request,
                 "<root><data><qvp_recid1>40</qvp_recid1><docno>one</docno><docno>two</docno>"
                 "</data></root>");
  // The request sends docno twice without a row, so the second one meets a stored value and
  // replaces it.
  d->SubmitClientValuesToSDForPEG();
  TStoreData& s = *d->DbCall->StoreData;
  EXPECT_EQ(s.GetFieldValue("docno", 1), "two");
  // The first record of the name is also the one of row 1, so the replaced record kept no twin
  // ahead of it.
  EXPECT_EQ(s.GetFieldFirstIndex("docno"), s.GetFieldIndex("docno", 1));
  size_t docnos = 0;
  // Each comparison adds 0 or 1, which counts the records named docno.
  for (const auto& rec : s.FieldList) docnos += rec->FieldName == "docno";
  EXPECT_EQ(docnos, 1u);

  pugi::xml_document keyed;
  auto k = Built(keyed, "<root><data><qvp_recid1>99</qvp_recid1><docno>x</docno></data></root>");
  // Clears the store's id, so that the 99 in the request is the only id that could be taken by
  // mistake.
  k->DbCall->StoreData->SetRecid(0);
  k->SubmitClientValuesToSD_ForKeyValueSave();
  EXPECT_EQ(k->DbCall->StoreData->RecordIdList.Count(), 0u);  // the store held no id for the row
  EXPECT_EQ(k->DbCall->StoreData->GetFieldValue("docno", 1), "x");
}

// The reverse of the usual order: the action object exists first, and building the engine has to
// link itself to it.
TEST_P(FormDataPartsTest, TheActionServiceBuildsTheActionEngineFirst) {
  pugi::xml_document request;
  Parse(request, "<root/>");
  auto d = DataObj(request);
  d->CreateActionObj("fdord", "tstructs");
  d->CreateAndSetDbCall("fdord", "", nullptr);
  EXPECT_EQ(d->DbCall->act, d->act.get());
  d->act->MainValidate = d->DbCall->Validate;  // as the action service does
  // With an empty root the save has nothing to work on, and the exception shows that the call
  // reached the engine.
  d->act->root = pugi::xml_node();
  EXPECT_THROW(d->act->SaveFromAction(), QvException);  // wired here: an empty order does not save
}

// The history query of the engines that cannot run here, by its text.
TEST(FormDataHistorySql, EachEngineReadsTheStoredTimesItsOwnWay) {
  // The engine type and a piece of the query that only its own date conversion produces. The mysql
  // piece spans the branch between two stored formats.
  struct Case {
    const char *dbType, *conversion;
  } cases[] = {
      {"oracle", "TO_DATE(w.app_datetime,'dd-mm-yyyy hh24:mi:ss') = (select max(TO_DATE(x.app_datetime"},
      {"ms sql", "CONVERT(datetime, w.app_datetime, 101) = (select max(CONVERT(datetime, x.app_datetime, 101))"},
      {"mysql", "STR_TO_DATE(w.app_datetime,'%Y-%m-%d %H:%i:%s') else STR_TO_DATE(w.app_datetime,'%d-%m-%Y "
                "%H:%i:%s') end) = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbType);
    const std::string sql = TNexoDataObjTestAccess::HistorySql(c.dbType);
    EXPECT_NE(sql.find(c.conversion), std::string::npos) << sql;
    // Form and record id stay named parameters in every dialect, in the outer query as well as in
    // the workflow table's part.
    EXPECT_NE(sql.find("q.sname = :transid and q.recordid = :recid"), std::string::npos);
    EXPECT_NE(sql.find("from fdordworkflow w where w.recordid = :recid"), std::string::npos);
  }
  // A type that the builder does not know gives an empty text and no error.
  EXPECT_EQ(TNexoDataObjTestAccess::HistorySql("access"), "");
}

// Runs the parameterized tests once for each engine. HistorySql above is a plain test and runs
// once.
QV_ON_EVERY_ENGINE(FormDataPartsTest);

}  // namespace
}  // namespace qv::testing
