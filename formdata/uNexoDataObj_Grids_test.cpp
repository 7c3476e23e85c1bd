// Grids, pop-grids and dependents in the form data JSON, and the quick
// path's writers, on the invoice form (vform: items with a pop-grid of line
// taxes at the "taxbtn" field, batches, header totals) and the pictures
// form's grid, on every engine.
#include <gtest/gtest.h>

#include "formdata/uFormDataTestFixture.h"
#include "transactionengine/uValidate.h"

namespace qv::testing {
namespace {

class FormDataGridsTest : public FormDataTest {
 protected:
  void SetUp() override {
    FormDataTest::SetUp();
    if (IsSkipped()) return;
    AddTables("validate/vform");
    // The invoice with fill grids, dependents of its item fields and the
    // auto-fill mark of its pop-grid's rows.
    PublishForm("vfill", "vfill.xml");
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
  auto d = Form("vfill");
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
  auto d = Form("vfill");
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
  auto d = Form("vfill");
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
  auto d = Form("vfill");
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
  auto d = Form("vfill");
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
  auto d = Form("vfill");
  PutItems(*d, 6);
  d->existing_gridrows = 4;
  d->GridToJSONNew(2, false, false);
  // Rows 5 and 6 go out as the client's rows 1 and 2 after the four it holds.
  EXPECT_EQ(Buffer(*d, 2), R"({"n":"DC2","v":"2","cr":"i1,i2,i3,i4,i5,i6","t":"dc","hasdatarows":"no"},)" +
                               Recids(2, 1, 2) +
                               ItemRow(5, "D2", 1) + ItemRow(6, "E3", 2));

  // Recomputed rather than read: each row is prepared in its own row.
  auto r = Form("vfill");
  PutItems(*r, 2);
  r->DbCall->Struct->quickload = true;
  r->RefreshGrid = true;
  r->GridToJSONNew(2, false, false);
  const std::string refreshed = Buffer(*r, 2);
  EXPECT_NE(refreshed.find(R"({"n":"item","v":"A100","r":"1","t":"s"},)"), std::string::npos) << refreshed;
  EXPECT_NE(refreshed.find(R"({"n":"item","v":"B7","r":"2","t":"s"},)"), std::string::npos) << refreshed;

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

// The form service's orders played through the data object, the fills and
// sub-totals reached through the expression engine's events.
class FormDataGridAnswersTest : public FormDataGridsTest {
 protected:
  // The invoice F-1 with one item row, built and filled from `xml` extras.
  std::unique_ptr<TNexoDataObj> Invoice(pugi::xml_document& req) {
    Parse(req, "<root transid=\"vfill\" frameno=\"1\" activerow=\"1\"><data>"
               "<qvp_recid1>0</qvp_recid1><docno>F-1</docno><customer id=\"1042\">Alpha Stores</customer>"
               "<basic>100</basic><taxamt>18</taxamt>"
               "<qvp_recid2>0</qvp_recid2><item rowno=\"1\">P1</item><qty rowno=\"1\">2</qty>"
               "<rate rowno=\"1\">5</rate><validrow2 rowno=\"1\">T</validrow2></data></root>");
    auto d = DataObj(req);
    d->CreateAndSetDbCall("vfill", "", nullptr);
    d->SubmitClientValuesToSD();
    d->CreateActionObj("vfill", "tstructs");
    return d;
  }
  static std::string Eval(TNexoDataObj& d, const std::string& expr) {
    d.DbCall->Parser->Evaluate(expr);
    return d.DbCall->Parser->Value;
  }
  // The answer of every frame: fields of the header, grids row by row,
  // the pop-grid DC and its rows for every item row.
  static std::string Answer(TNexoDataObj& d) {
    TDbCall& e = *d.DbCall;
    TStructDef& sd = *e.Struct;
    for (const auto& frame : sd.frames) {
      if (frame->PopIndex >= 0) {
        TPopgrid* pop = sd.popgrids[static_cast<size_t>(frame->PopIndex)].get();
        d.PopDCToJSON(frame->FrameNo, -1);
        for (int r = 1; r <= e.StoreData->RowCount(pop->ParentFrameNo); ++r) d.PopGridToJSON(pop, r, false);
      } else if (frame->AsGrid) {
        d.GridToJSON(frame->FrameNo, true, false, -1);
      } else {
        for (int i = frame->StartIndex; i < frame->StartIndex + frame->FieldCount; ++i)
          d.FieldToJSON(sd.flds[static_cast<size_t>(i)].get(),
                        e.StoreData->GetFieldRec(sd.flds[static_cast<size_t>(i)].get(), 1), -1);
      }
    }
    d.EndDataJSON();
    return WithoutIds(d.GetJSON());
  }
};

TEST_P(FormDataGridAnswersTest, AFillGridRunByAScriptAnswersItsRowsAndDependents) {
  pugi::xml_document req;
  auto d = Invoice(req);
  TDbCall& e = *d->DbCall;
  EXPECT_EQ(Eval(*d, "dofillgrid({fgitems})"), "");
  // The hand-off values of the fill, as the form service takes them.
  d->act_fgname = e.act_fgname;
  d->activerow = e.activerow;
  d->fg_record_count = e.fg_record_count;
  d->GridToJSON(2, true, false, e.activerow);
  e.RefreshGridDependents(e.Struct->GetFrame("dc2"));
  d->GridDependentsToJSON(e.GridDependentFields);
  d->EndDataJSON();
  EXPECT_EQ(WithoutIds(d->GetJSON()), Expected("fill_grid.txt"));
}

TEST_P(FormDataGridAnswersTest, PopGridRowsAndSubTotalsAnswerPerParentRow) {
  pugi::xml_document req;
  auto d = Invoice(req);
  const char* taxes[][3] = {{"P1", "CGST", "9"}, {"P1", "SGST", "9"}};
  for (int r = 0; r < 2; ++r) {
    Put(*d, "sub4_item", r + 1, taxes[r][0]);
    Put(*d, "ltaxcode", r + 1, taxes[r][1]);
    Put(*d, "lrate", r + 1, taxes[r][2]);
  }
  d->DbCall->Struct->frames[3]->HasDataRows = true;
  EXPECT_EQ(Eval(*d, "getsubtotal({lrate},1)"), "18");
  EXPECT_EQ(Eval(*d, "getsubdelimitedstr({ltaxcode},{+},{f},1)"), "CGST+SGST");
  EXPECT_EQ(Eval(*d, "dofillgrid({fgbatch})"), "");
  EXPECT_EQ(Eval(*d, "initgrid(3)"), "");
  EXPECT_EQ(d->DbCall->StoreData->RowCount(3), 0);
  EXPECT_EQ(Answer(*d), Expected("pop_grid.txt"));
}

TEST_P(FormDataGridAnswersTest, AnOnSaveFillIsSavedAndLoadsBack) {
  pugi::xml_document req;
  auto d = Invoice(req);
  TDbCall& e = *d->DbCall;
  ASSERT_EQ(e.ValidateData(), "");
  e.ClearFields = false;
  InTransaction([&] { e.SaveData(); });
  const double id = e.LastSavedId;
  ASSERT_GT(id, 0);
  EXPECT_EQ(Count("vbatches", "batchno = 'S1'"), 1);

  pugi::xml_document none;
  Parse(none, "<root transid=\"vfill\"/>");
  auto loaded = DataObj(none);
  loaded->CreateAndSetDbCall("vfill", "", nullptr);
  loaded->CreateActionObj("vfill", "tstructs");
  loaded->DbCall->LoadDataForWeb(id);
  EXPECT_EQ(Answer(*loaded), Expected("saved_fill.txt"));

  // The DC loaded on demand: only what its expressions compute; a refresh
  // writes every value of the frame.
  for (auto& f : loaded->DbCall->Struct->frames) f->jsonstr.clear();
  loaded->LOadDCToJSON(2);
  EXPECT_EQ(WithoutIds(Buffer(*loaded, 2)),
            R"({"n":"DC2","v":"1","cr":"i1","t":"dc","hasdatarows":"yes"},{"n":"qvp_recid2","v":"<id>","r":"1","t":"s"},)"
            R"({"n":"amount","v":"10.00","r":"1","t":"s"},)");
  for (auto& f : loaded->DbCall->Struct->frames) f->jsonstr.clear();
  loaded->RefreshDC(2);
  EXPECT_EQ(WithoutIds(Buffer(*loaded, 2)),
            R"({"n":"DC2","v":"1","cr":"i1","t":"dc","hasdatarows":"yes"},{"n":"qvp_recid2","v":"<id>","r":"1","t":"s"},)"
            R"({"n":"item","v":"P1","r":"1","t":"s"},{"n":"qty","v":"2.000","r":"1","t":"s"},)"
            R"({"n":"rate","v":"5.00","r":"1","t":"s"},{"n":"amount","v":"10.00","r":"1","t":"s"},)");
}

QV_ON_EVERY_ENGINE(FormDataGridsTest);
QV_ON_EVERY_ENGINE(FormDataGridAnswersTest);

}  // namespace
}  // namespace qv::testing
