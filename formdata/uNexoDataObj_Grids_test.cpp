// Grids, pop-grids and dependents in the form data JSON, and the quick
// path's writers, on the invoice form (vform: items with a pop-grid of line
// taxes at the "taxbtn" field, batches, header totals) and the pictures
// form's grid, on every engine.
#include <gtest/gtest.h>

#include "formdata/uFormDataTestFixture.h"
#include "transaction/uValidate.h"

namespace qv::testing {
namespace {

class FormDataGridsTest : public FormDataTest {
 protected:
  void SetUp() override {
    FormDataTest::SetUp();
    if (IsSkipped()) return;
    AddTables("validate/vform");
    // The pop-grid's rows carry the auto-fill mark of the rows its fill made.
    std::string text = FormDataFixture("../validate/vform.xml");
    text.insert(text.rfind("</root>"),
                "<sub4_autofill cat=\"field\"><a1>sub4_autofill</a1><a2>Auto</a2><a3>Character</a3>"
                "<a4>1</a4><a5>0</a5><a6>accept</a6><a7/><a9>True</a9><a12>False</a12><a15>True</a15>"
                "</sub4_autofill>");
    pugi::xml_document doc;
    doc.load_string(text.c_str());
    provider->SetStructure("tstructs", "vform", "vform", doc, false);
    PublishForm("fdimg", "fdimg.xml");
  }
  std::unique_ptr<TNexoDataObj> Form(const std::string& form) {
    Parse(request, "<root/>");
    auto d = DataObj(request);
    d->CreateAndSetDbCall(form, "", nullptr);
    return d;
  }
  static void Put(TNexoDataObj& d, const std::string& field, int row, const std::string& value) {
    d.DbCall->StoreData->SubmitValue(field, row, value, "", 0, 0, 0);
  }
  // Items A100, B7, A100, C1, D2 at rates 10 to 50.
  static void PutItems(TNexoDataObj& d, int rows = 5) {
    const char* items[] = {"A100", "B7", "A100", "C1", "D2", "E3"};
    for (int r = 1; r <= rows; ++r) {
      Put(d, "item", r, items[r - 1]);
      Put(d, "qty", r, std::to_string(r));
      Put(d, "rate", r, std::to_string(r * 10));
    }
  }
  static std::string Buffer(TNexoDataObj& d, int frame) {
    return d.DbCall->Struct->frames[static_cast<size_t>(frame - 1)]->jsonstr;
  }
  static void Clear(TNexoDataObj& d) {
    for (auto& f : d.DbCall->Struct->frames) f->jsonstr.clear();
  }
  // The nodes of one row of the items grid (item, qty, rate).
  static std::string ItemRow(int row, const std::string& item, int r) {
    const std::string n = std::to_string(row), rr = std::to_string(r);
    return R"({"n":"item","v":")" + item + R"(","r":")" + rr + R"(","t":"s"},)" +
           R"({"n":"qty","v":")" + n + R"(.000","r":")" + rr + R"(","t":"s"},)" +
           R"({"n":"rate","v":")" + n + R"(0.00","r":")" + rr + R"(","t":"s"},)";
  }
  static std::string Recids(int frame, int from, int to) {
    std::string out;
    for (int r = from; r <= to; ++r)
      out += R"({"n":"qvp_recid)" + std::to_string(frame) + R"(","v":"0","r":")" + std::to_string(r) +
             R"(","t":"s"},)";
    return out;
  }

  pugi::xml_document request;
};

TEST_P(FormDataGridsTest, GridRowsAreWrittenAllFromARowOrOnlyChanged) {
  auto d = Form("vform");
  PutItems(*d);
  const char* items[] = {"A100", "B7", "A100", "C1", "D2"};
  std::string all;
  for (int r = 1; r <= 5; ++r) all += ItemRow(r, items[r - 1], r);
  // New rows: the store lists them as inserted; no row was loaded.
  const std::string node = R"({"n":"DC2","v":"5","cr":"i1,i2,i3,i4,i5","t":"dc","hasdatarows":"no"},)";

  EXPECT_EQ(d->GridToJSON(2, false, false, -1), d->DbCall->Struct->GetFirstFieldIndex(3));
  EXPECT_EQ(Buffer(*d, 2), node + Recids(2, 1, 5) + all);

  Clear(*d);
  d->GridToJSON(2, true, false, 3);
  EXPECT_EQ(Buffer(*d, 2), node + Recids(2, 1, 5) + ItemRow(3, "A100", 3) + ItemRow(4, "C1", 4) +
                               ItemRow(5, "D2", 5));

  // Only the values marked for the client.
  Clear(*d);
  for (auto& rec : d->DbCall->StoreData->FieldList) rec->ClientNotify = rec->RowNo == 2;
  d->GridToJSON(2, false, true, -1);
  EXPECT_EQ(Buffer(*d, 2), node + Recids(2, 1, 5) + ItemRow(2, "B7", 2));
}

TEST_P(FormDataGridsTest, AOneRowGridTakesItsDataRowMarkFromValidrow) {
  auto d = Form("vform");
  TFrm& items = *d->DbCall->Struct->frames[1];
  // Row 1 holds only the mark: the DC node said "no" and now says "yes".
  Put(*d, "validrow2", 1, "t");
  items.HasDataRows = false;
  items.jsonstr = R"({"n":"DC2","c":"no rows","v":"1","t":"dc","hasdatarows":"no"},)";
  d->ChangeHasDataRowStatus(&items);
  EXPECT_TRUE(items.HasDataRows);
  EXPECT_EQ(items.jsonstr, R"({"n":"DC2","c":"no rows","v":"1","t":"dc","hasdatarows":"yes"},)");

  // The quick path also gives a node without change list the "cr" "i1".
  items.HasDataRows = false;
  items.jsonstr = R"({"n":"DC2","v":"1","t":"dc","hasdatarows":"no"},)";
  d->QuickChangeHasDataRowStatus(&items);
  EXPECT_EQ(items.jsonstr, R"({"n":"DC2","v":"1","cr":"i1","t":"dc","hasdatarows":"yes"},)");
  items.jsonstr = R"({"n":"DC2","v":"1","cr":"i2","t":"dc","hasdatarows":"yes"},)";
  d->QuickChangeHasDataRowStatus(&items);
  EXPECT_EQ(items.jsonstr, R"({"n":"DC2","v":"1","cr":"i2","t":"dc","hasdatarows":"yes"},)");

  // No mark: "no" stays.
  Put(*d, "validrow2", 1, "f");
  items.HasDataRows = false;
  items.jsonstr = R"({"n":"DC2","v":"1","t":"dc","hasdatarows":"no"},)";
  d->ChangeHasDataRowStatus(&items);
  EXPECT_EQ(items.jsonstr, R"({"n":"DC2","v":"1","t":"dc","hasdatarows":"no"},)");
}

TEST_P(FormDataGridsTest, APopGridWritesTheRowsOfItsParentRow) {
  auto d = Form("vform");
  TDbCall& e = *d->DbCall;
  PutItems(*d, 3);
  const char* rows[][4] = {{"A100", "CGST", "9", "T"}, {"B7", "CGST", "5", "T"},
                           {"A100", "S\"GST", "", ""}, {"Z9", "XX", "7", "T"}};
  for (int r = 0; r < 4; ++r) {
    Put(*d, "sub4_item", r + 1, rows[r][0]);
    Put(*d, "ltaxcode", r + 1, rows[r][1]);
    Put(*d, "lrate", r + 1, rows[r][2]);
    Put(*d, "sub4_autofill", r + 1, rows[r][3]);
  }
  e.StoreData->subgrid_del_recid_list.Add("DC4=101,102,");
  e.StoreData->ins_del_rows.Clear();
  e.StoreData->ins_del_rows.Add("DC4=d3,");
  TFrm& taxes = *e.Struct->frames[3];
  taxes.HasDataRows = true;  // as after a load
  TPopgrid* pop = e.Struct->popgrids[0].get();

  d->PopDCToJSON(4, -1);
  EXPECT_EQ(Buffer(*d, 4), R"({"n":"DC4","v":"4","cr":"d3","dr":"101,102","t":"dc","hasdatarows":"yes"},)");
  taxes.jsonstr.clear();
  auto row = [](int r, const std::string& code, const std::string& rate, const std::string& mark) {
    const std::string rr = std::to_string(r);
    return R"({"n":"qvp_recid4","v":"0","r":")" + rr + R"(","t":"s"},{"n":"sub4_item","v":"A100","r":")" +
           rr + R"(","t":"s"},{"n":"ltaxcode","v":")" + code + R"(","r":")" + rr +
           R"(","t":"s"},{"n":"lrate","v":")" + rate + R"(","r":")" + rr + R"(","t":"s"},)" +
           R"({"n":"sub4_autofill","v":")" + mark + R"(","r":")" + rr + R"(","t":"s"},)";
  };
  taxes.jsonstr = "{DC4},";
  d->PopGridToJSON(pop, 1, false);
  EXPECT_EQ(Buffer(*d, 4), "{DC4}," + row(1, "CGST", "9.00", "T") + row(3, "S^^dqGST", "0.00", ""));
  // An auto-filling pop-grid: only the rows its fill marked.
  pop->AutoFillFld = true;
  taxes.jsonstr = "{DC4},";
  d->PopGridToJSON(pop, 3, false);
  EXPECT_EQ(Buffer(*d, 4), "{DC4}," + row(1, "CGST", "9.00", "T"));
  // A parent row without pop rows writes nothing.
  taxes.jsonstr = "{DC4},";
  d->PopGridToJSON(pop, 2 + 5, false);
  EXPECT_EQ(Buffer(*d, 4), "{DC4},");

  // No rows: "no", and the deleted record ids still go out.
  taxes.jsonstr.clear();
  d->PopDCToJSON(4, 0);
  EXPECT_EQ(Buffer(*d, 4), R"({"n":"DC4","v":"0","cr":"d3","dr":"101,102","t":"dc","hasdatarows":"no"},)");
}

TEST_P(FormDataGridsTest, DependentsAreWrittenInDefinitionOrderOrListOrderOnTheQuickPath) {
  auto d = Form("vform");
  Put(*d, "basic", 1, "100");
  Put(*d, "taxamt", 1, "18");
  d->DbCall->Parser->RegisterVar("basic", 'n', "100");
  d->DbCall->Parser->RegisterVar("taxamt", 'n', "18");
  d->GridDependentsToJSON("total,nosuch,basic");
  EXPECT_EQ(Buffer(*d, 1), R"({"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"0","r":"0","t":"s"},)"
                           R"({"n":"basic","v":"100.00","r":"0","t":"s"},)"
                           R"({"n":"total","v":"118.00","r":"0","t":"s"},)");
  // Only those of a frame.
  Clear(*d);
  PutItems(*d, 2);
  d->DbCall->Validate->RegRow(2, 1);
  d->GridDependentsToJSON("total,amount", d->DbCall->Struct->frames[1].get());
  EXPECT_EQ(Buffer(*d, 1), "");
  EXPECT_NE(Buffer(*d, 2).find(R"({"n":"amount","v":"10.00","r":"1","t":"s"},)"), std::string::npos)
      << Buffer(*d, 2);
  EXPECT_EQ(Buffer(*d, 2).find(R"({"n":"amount","v":"40.00","r":"2")"), std::string::npos);
}

TEST_P(FormDataGridsTest, PreparedTextsBecomeFieldNodes) {
  auto d = Form("vform");
  TStructDef& sd = *d->DbCall->Struct;
  struct Case {
    const char *field, *text;
    bool dependentCall, mobile;
    const char* node;
  } cases[] = {
      {"rate", "12.50`3`0", false, false, R"({"n":"rate","v":"12.50","r":"3","t":"s"},)"},
      {"docno", "A\"1`0`0", false, false, R"({"n":"docno","v":"A^^dq1","r":"0","t":"s"},)"},
      {"docno", "`0`0", false, false, ""},
      {"docno", "`0`0", true, false, R"({"n":"docno","v":"","r":"0","t":"s"},)"},
      {"qty", "0`2`0", false, false, ""},
      {"qty", "0`2`0", false, true, R"({"n":"qty","v":"0","r":"2","t":"s"},)"},
      {"customer", "Alpha Stores`0`1042", false, false,
       R"({"n":"customer","v":"Alpha Stores","r":"0","idcol":"yes","id":"1042","oldid":"0","t":"c"},)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    TFrm& frame = *sd.frames[static_cast<size_t>(sd.GetField(c.field)->FrameNo - 1)];
    frame.jsonstr = "{DC},";
    d->depCall = c.dependentCall;
    dbm->gf.MobileWSFlag = c.mobile;
    d->FieldToJSONNew(sd.GetField(c.field), c.text, -1);
    EXPECT_EQ(frame.jsonstr, std::string("{DC},") + c.node);
  }
  dbm->gf.MobileWSFlag = false;
  d->depCall = false;
  // A loaded record: the row is not reduced by the rows the client holds.
  Put(*d, "item", 3, "B7");
  d->existing_gridrows = 2;
  sd.frames[1]->jsonstr = "{DC},";
  d->LoadDataFieldToJSON(sd.GetField("item"), d->DbCall->StoreData->GetFieldRec("item", 3));
  EXPECT_EQ(sd.frames[1]->jsonstr, R"({DC},{"n":"item","v":"B7","r":"3","t":"s"},)");
}

TEST_P(FormDataGridsTest, TheQuickGridSendsOnlyTheRowsTheClientLacks) {
  auto d = Form("vform");
  PutItems(*d, 6);
  d->existing_gridrows = 4;
  d->GridToJSONNew(2, false, false);
  // Rows 5 and 6 go out as the client's rows 1 and 2 after the four it holds.
  EXPECT_EQ(Buffer(*d, 2), R"({"n":"DC2","v":"2","cr":"i1,i2,i3,i4,i5,i6","t":"dc","hasdatarows":"no"},)" +
                               Recids(2, 1, 2) +
                               ItemRow(5, "D2", 1) + ItemRow(6, "E3", 2));

  // A picture row without a picture still names its image field.
  auto p = Form("fdimg");
  for (int r = 1; r <= 3; ++r) Put(*p, "item", r, "i" + std::to_string(r));
  Put(*p, "dc2_image", 1, "one.png");
  Put(*p, "dc2_image", 2, "two.png");
  p->GridToJSONNew(2, false, false);
  const std::string out = Buffer(*p, 2);
  EXPECT_NE(out.find(R"({"n":"item","v":"i3","r":"3","t":"s"},{"n":"dc2_image","v":"","r":"3","t":"s"},)"),
            std::string::npos) << out;
  EXPECT_NE(out.find(R"({"n":"dc2_image","v":"two.png","r":"2","t":"s"},)"), std::string::npos) << out;
}

QV_ON_EVERY_ENGINE(FormDataGridsTest);

}  // namespace
}  // namespace qv::testing
