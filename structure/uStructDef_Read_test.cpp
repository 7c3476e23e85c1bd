/*
 * Checks how the structure reader turns header, DC and field elements into the model, from
 * complete fixture forms down to single fields with one property changed. Each definition is read
 * in full by its constructor, so settings in gf, such as qvdecimal, the user or the application
 * name, must be in place before a form is built. Several tests run a table of cases and add the
 * case's text to a failing check, which tells the rows apart. Failures are expected as QvException
 * from the constructor.
 */
#include <filesystem>
#include <string>

#include "base/uQvException.h"
#include "structure/uStructDef.h"
#include "structure/uStructTestSupport.h"

namespace qv {
namespace {

using testing::Dc;
using testing::Field;
using testing::Form;

class StructReadTest : public testing::StructTest {
 protected:
  // A definition of one DC holding the given field elements.
  std::unique_ptr<TStructDef> Build(const std::string& fields, const std::string& dcExtra = "") {
    return std::make_unique<TStructDef>(prov(), "t1", "", "",
                                        Parse(Form(Dc(1, "tab", false, dcExtra) + fields)));
  }
};

TEST_F(StructReadTest, SmallFormFieldsOfEveryType) {
  // Must be set before the form is read. The credit limit has two decimals of its own, which
  // CurDec keeps, while Dec takes the 3.
  gf.qvdecimal = 3;
  TStructDef sd(prov(), "custmast", "", "", Fixture("small_form.xml"));
  ASSERT_EQ(sd.flds.size(), 9u);
  const pFld code = sd.GetField("custcode");
  EXPECT_EQ(code->Caption, "Code*");
  // The star of a mandatory field is part of the display name too, since DispName is copied from
  // the finished caption. The notes field has no caption and falls back to its name.
  EXPECT_EQ(code->DispName, "Code*");
  EXPECT_EQ(code->ModeofEntry, "accept");
  EXPECT_EQ(code->Tablename, "customers");
  EXPECT_TRUE(code->Pattern.empty());  // a built-in check, not a pattern
  EXPECT_TRUE(code->Tabstop);
  EXPECT_EQ(code->orderno, 1);

  const pFld name = sd.GetField("custname");
  EXPECT_EQ(name->Caption, "Name");
  EXPECT_TRUE(name->Suggestive);
  EXPECT_EQ(name->Mask, ">");
  EXPECT_EQ(name->Hint, "Full name");

  const pFld limit = sd.GetField("creditlimit");
  EXPECT_EQ(limit->DataType, "n");
  EXPECT_EQ(limit->Dec, 3);
  EXPECT_EQ(limit->CurDec, 2);
  EXPECT_EQ(limit->DBDec, 3);  // never below Dec
  EXPECT_TRUE(limit->OnlyPositive && limit->ApplyComma);

  EXPECT_EQ(sd.GetField("opendate")->DataType, "d");
  EXPECT_EQ(sd.GetField("opendate")->cexp, "date()");
  EXPECT_EQ(sd.GetField("notes")->DispName, "notes");
  EXPECT_TRUE(sd.GetField("notes")->EncryptValue);

  const pFld category = sd.GetField("category");
  EXPECT_EQ(category->SelType, "l");
  EXPECT_EQ(category->searchcol, 0);
  EXPECT_TRUE(category->FromList && category->Autoselect);
  ASSERT_TRUE(category->QSelect);
  // A fixed list gets its dataset straight from the values in the XML, and outside service calls
  // also a cache file named after the form and the field.
  EXPECT_EQ(ListValues(*category->QSelect), "Retail,Wholesale,");
  EXPECT_TRUE(std::filesystem::exists(startPath / "Structures" / "custmast_category.cds"));

  const pFld active = sd.GetField("active");
  EXPECT_EQ(active->ComponentType, "cb");
  // The separator is a comma because any ctype sets that default, even for a check box.
  EXPECT_EQ(active->Separator, ",");
  EXPECT_TRUE(active->FontStr.empty());
  EXPECT_EQ(active->ColorStr, "clRed");

  EXPECT_EQ(sd.ImgFldList.Text(), "photo=i\n");
  EXPECT_TRUE(sd.HasImage);
  EXPECT_EQ(sd.NoEmptyImgFlds, "photo");
  EXPECT_EQ(sd.PrimaryFields, "custcode");
  EXPECT_EQ(sd.oldfields.Text(), "oldcustname\n");
  EXPECT_EQ(sd.LastFieldNo, 8);  // "active"; the read-only, hidden old field does not count
  EXPECT_EQ(sd.SchemaName, "crm");
  // The schema comes from the header, and this list keeps its leading comma, unlike PrimaryFields
  // above.
  EXPECT_EQ(sd.tables, ",crm.customers");
  EXPECT_TRUE(sd.track && !sd.TrackAllFields && sd.track_chng && sd.attach);
  EXPECT_EQ(sd.TrackFieldsList.Text(), "custname\ncreditlimit\n");
  EXPECT_EQ(sd.DocDateField, "opendate");
  EXPECT_EQ(sd.savecontrol, "savectl");
  EXPECT_EQ(sd.delcontrol, "delctl");
  // The reader notes each field's DC in the document for the on-demand lookup.
  EXPECT_STREQ(sd.XML()->document_element().child("notes").attribute("dcno").value(), "1");
}

TEST_F(StructReadTest, ModesOfEntryAreNormalised) {
  // A true source key turns "accept", "calculate" and "from customers" into "select", yet "To be
  // entered" stays "accept". "Fromage" shows that the word from must stand alone to count as a
  // source; the text is merely lower-cased.
  const struct {
    const char* mode;
    const char* sourceKey;
    const char* expected;
  } cases[] = {
      {"To be entered", "True", "accept"},  {"to be calculated", "", "calculate"},
      {"from list", "", "select"},          {"accept", "True", "select"},
      {"calculate", "True", "select"},      {"from customers", "", "fill"},
      {"from customers", "True", "select"}, {"autogenerate", "", "autogenerate"},
      {"Fromage", "", "fromage"},
  };
  for (const auto& c : cases) {
    auto sd = Build(Field("f", std::string("<a3>c</a3><a7/><a6>") + c.mode + "</a6><a17>" +
                                   c.sourceKey + "</a17>"));
    EXPECT_EQ(sd->flds[0]->ModeofEntry, c.expected) << c.mode << " " << c.sourceKey;
  }
}

TEST_F(StructReadTest, TabStopsDuplicatesAndEncryption) {
  // The flags are the expected tab stop, duplicate rule and encryption. A filled a67 beats the
  // read-only flag in both directions, and "yes" counts as no tab stop. The encrypted attribute
  // works only together with a saved field, as the last two rows show.
  const struct {
    const char* props;
    const char* attrs;
    bool tabstop, noDuplicate, encrypted;
  } cases[] = {
      {"<a67>FALSE</a67><a15>True</a15>", "", false, false, false},
      {"<a67>TRUE</a67><a10>True</a10>", "", true, true, false},
      {"<a67>yes</a67>", "", false, true, false},
      {"<a10>True</a10>", "", false, true, false},
      {"<a15>true</a15>", "", true, true, false},  // only "True" exactly lifts it
      {"<a12>False</a12>", "encrypted=\"T\"", true, true, false},
      {"<a12>True</a12>", "encrypted=\"T\"", true, true, true},
  };
  for (const auto& c : cases) {
    auto sd = Build(Field("f", std::string("<a3>c</a3><a7/>") + c.props, c.attrs));
    const TFld& f = *sd->flds[0];
    EXPECT_EQ(f.Tabstop, c.tabstop) << c.props;
    EXPECT_EQ(f.NoDuplicate, c.noDuplicate) << c.props;
    // A field that rules out duplicates is listed here, without the leading comma that the reader
    // puts before it.
    EXPECT_EQ(sd->PrimaryFields, c.noDuplicate ? "f" : "") << c.props;
    EXPECT_EQ(f.EncryptValue, c.encrypted) << c.props << c.attrs;
  }
}

TEST_F(StructReadTest, TheColumnKeepsAtLeastTheFieldsDecimals) {
  // The field has two decimals, so a smaller dbdecimal has no effect and a larger one widens the
  // column.
  const struct {
    const char* attrs;
    int dbDec;
  } cases[] = {{"", 2}, {"dbdecimal=\"0\"", 2}, {"dbdecimal=\"4\"", 4}};
  for (const auto& c : cases) {
    auto sd = Build(Field("amt", "<a3>Numeric</a3><a4>12</a4><a5>2</a5><a7/>", c.attrs));
    EXPECT_EQ(sd->flds[0]->DBDec, c.dbDec) << c.attrs;
  }
}

TEST_F(StructReadTest, DropDownSqlParameters) {
  // The first three rows tell a plain parameter from the two dynamic forms, braces and a parameter
  // directly after a bracket. In the last row the colon stands inside quotes or belongs to a cast,
  // so neither is a parameter.
  const struct {
    const char* sql;
    bool hasParams, dynamic;
  } cases[] = {
      {"select a from t where b = :b", true, false},
      {"select a from t where b = {b}", true, true},
      {"select a from t where b in (:b)", true, true},
      {"select a from t", false, false},
      {"select a from t where b = ':b' and c::int = 1", false, false},
  };
  for (const auto& c : cases) {
    auto sd = Build(Field("f", std::string("<a3>c</a3><a6>select</a6><a7><a22>") + c.sql +
                                   "</a22></a7>"));
    const TFld& f = *sd->flds[0];
    EXPECT_EQ(f.HasParams, c.hasParams) << c.sql;
    EXPECT_EQ(f.DynamicParams, c.dynamic) << c.sql;
    EXPECT_TRUE(f.QSelect) << c.sql;
  }
  // A blank SQL makes no dataset.
  auto blank = Build(Field("f", "<a3>c</a3><a6>select</a6><a7><a22>  </a22></a7>"));
  EXPECT_FALSE(blank->flds[0]->QSelect);
}

TEST_F(StructReadTest, MasterDetailSelectAndFillFields) {
  TStructDef sd(prov(), "sorder", "", "", Fixture("master_detail.xml"));
  const pFld customer = sd.GetField("customer");
  EXPECT_EQ(customer->ModeofEntry, "select");
  EXPECT_TRUE(customer->SourceKey);
  EXPECT_EQ(customer->Sourcetable, "customers");
  EXPECT_EQ(customer->SourceField, "custname");
  EXPECT_EQ(customer->SourceTransid, "custmast");
  EXPECT_EQ(customer->SelType, "s");
  EXPECT_FALSE(customer->HasHyperLink);  // not in a grid
  ASSERT_TRUE(customer->SQL);
  // The SQL is kept as separate lines, and the dataset's text below joins them with a line break
  // after each.
  EXPECT_EQ(customer->SQL->Count(), 2u);
  ASSERT_TRUE(customer->QSelect);
  EXPECT_EQ(customer->QSelect->GetSqlText(),
            "select custname, custcode from customers\nwhere active = 'T' order by custname\n");

  const pFld city = sd.GetField("custcity");
  EXPECT_EQ(city->ModeofEntry, "fill");
  EXPECT_EQ(city->LinkField, "customer");
  EXPECT_EQ(city->SourceField, "city");
  EXPECT_EQ(city->Sourcetable, "customers");
  // A field that is not saved gets no table of its own; Sourcetable above is where its value is
  // looked up.
  EXPECT_TRUE(city->Tablename.empty());

  const pFld docno = sd.GetField("docno");
  ASSERT_TRUE(docno->prefixflds);
  EXPECT_EQ(docno->prefixflds->Text(), "branch\n");
  EXPECT_STREQ(docno->SequenceNode.name(), "a41");

  // Unlike customer, this field stands in a grid, which the link needs besides a source field and
  // a source form.
  EXPECT_TRUE(sd.GetField("item")->HasHyperLink);
  EXPECT_EQ(sd.GetField("qty")->cvalexp, "qty > 0");
  // The field's caption holds a brace, so its label name, "lbl" plus the field name, is noted as
  // dynamic.
  EXPECT_EQ(sd.DynamicLabels, "lblterms");

  const pfrm items = sd.frames[1].get();
  EXPECT_TRUE(items->AsGrid && items->AllowAddRow);
  EXPECT_FALSE(items->AllowDeleteRow);
  EXPECT_TRUE(sd.frames[0]->AllowDeleteRow);  // a27 absent
}

TEST_F(StructReadTest, FrameStaysReadOnlyOnlyWhileEveryFieldIs) {
  auto all = Build(Field("a", "<a3>c</a3><a7/><a10>True</a10>") +
                   Field("b", "<a3>c</a3><a7/><a10>True</a10>"));
  EXPECT_TRUE(all->frames[0]->ReadOnly);
  // The editable field stands between two read-only ones, so the test fails if the last field
  // alone decided or if a later one could set the flag again.
  auto one = Build(Field("a", "<a3>c</a3><a7/><a10>True</a10>") + Field("b", "<a3>c</a3><a7/>") +
                   Field("c", "<a3>c</a3><a7/><a10>True</a10>"));
  EXPECT_FALSE(one->frames[0]->ReadOnly);
}

TEST_F(StructReadTest, HeaderTracksTheUsersGroup) {
  // Two ways to be named: the group matches in the first row and the user in the second, both in a
  // different letter case from the list.
  gf.username = "ann";
  gf.usergroup = "sales";
  const struct {
    const char* a6;
    bool track, all;
    const char* fields;
  } cases[] = {
      {"<a6 track=\"t\" aflds=\"f\"><a21><u>bob</u><u>SALES</u></a21></a6>", true, false, ""},
      {"<a6 track=\"t\" aflds=\"t\"><a21><u>Ann</u></a21></a6>", true, true, ""},
      {"<a6 track=\"t\"><a21><u>bob</u></a21><a22><f>x</f></a22></a6>", false, false, ""},
      {"<a6 track=\"t\" ausers=\"t\"><a22><f>x</f><f>y</f></a22></a6>", true, false, "x\ny\n"},
      {"<a6 track=\"f\" ausers=\"t\"/>", false, false, ""},
  };
  for (const auto& c : cases) {
    // The second argument of Form supplies the header's properties, which is where a6 has to
    // stand.
    TStructDef sd(prov(), "t1", "", "",
                  Parse(Form(Dc(1, "t"), std::string("<a1>t1</a1>") + c.a6)));
    EXPECT_EQ(sd.track, c.track) << c.a6;
    EXPECT_EQ(sd.TrackAllFields, c.all) << c.a6;
    EXPECT_EQ(sd.TrackFieldsList.Text(), c.fields) << c.a6;
  }
}

TEST_F(StructReadTest, SkippedNodesAndReadingFailures) {
  // The first element has cat "field" but is skipped for its name, and the second for its unknown
  // cat, so two fields remain. Field a has no expr attribute to fall back on and ends with an
  // empty expression.
  auto sd = Build("<iframes cat=\"field\"><a1>x</a1></iframes><odd cat=\"other\"/>" +
                  Field("a", "<a3>c</a3><a7/><a14><e>bad</e></a14>") +
                  Field("b", "<a3>c</a3><a7/><a14 expr=\"b &gt; 1\"><x/></a14>"));
  ASSERT_EQ(sd->flds.size(), 2u);
  EXPECT_EQ(sd->flds[0]->cvalexp, "");
  EXPECT_EQ(sd->flds[1]->cvalexp, "b > 1");  // a14 falls back to its attribute
  // Unlike a14, these problems stop the reading: a width that is no number, an element inside a
  // caption, a dbdecimal that is no number, a field before any DC, and a root without a header.
  EXPECT_THROW(Build(Field("a", "<a3>c</a3><a4>wide</a4><a7/>")), QvException);
  EXPECT_THROW(Build(Field("a", "<a3>c</a3><a2><b>x</b></a2><a7/>")), QvException);
  EXPECT_THROW(Build(Field("a", "<a3>c</a3><a7/>", "dbdecimal=\"x\"")), QvException);
  EXPECT_THROW(TStructDef(prov(), "t1", "", "", Parse(Form(Field("a", "<a3>c</a3><a7/>")))),
               QvException);
  EXPECT_THROW(TStructDef(prov(), "t1", "", "", Parse("<root/>")), QvException);
}

TEST_F(StructReadTest, FixedListCacheFileStaysInsideItsFolder) {
  gf.AppName = "demo";
  // The path is built from the start folder, Structures, the application name, and the form and
  // field names joined by an underscore.
  const std::filesystem::path cache = startPath / "Structures" / "demo" / "t1_f.cds";
  const std::string list = "<a3>c</a3><a6>select</a6><a7><a25><v>x</v></a25></a7>";
  auto kept = Build(Field("f", list));
  EXPECT_EQ(ListValues(*kept->flds[0]->QSelect), "x,");
  EXPECT_TRUE(std::filesystem::exists(cache));

  // Removed first, so that the check after the service build can't find the file left by the build
  // before it.
  std::filesystem::remove(cache);
  gf.IsService = true;
  auto served = Build(Field("f", list));
  EXPECT_EQ(ListValues(*served->flds[0]->QSelect), "x,");
  EXPECT_FALSE(std::filesystem::exists(cache));  // service calls keep nothing on disk

  // Switched back so that the missing file below is due to the folder check and not to service
  // mode.
  gf.IsService = false;
  // Here the form's name comes from the header. From Structures/demo, two steps up lead to the
  // start folder, so the file would be etc/x_f.cds there; the list itself must still be filled.
  const std::string escaping =
      "<root><t1 cat=\"tstruct\"><a1>../../etc/x</a1></t1>" + Dc(1, "t") + Field("f", list) +
      "</root>";
  TStructDef sd(prov(), "t1", "", "", Parse(escaping));
  EXPECT_EQ(ListValues(*sd.flds[0]->QSelect), "x,");
  EXPECT_FALSE(std::filesystem::exists(startPath / "etc" / "x_f.cds"));
}

}  // namespace
}  // namespace qv
