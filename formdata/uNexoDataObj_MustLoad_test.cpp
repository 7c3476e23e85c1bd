// Must-load fields of the pictures form (fdimg): the list from the form's
// two list fields and its master-detail relations, and the values read
// straight from its tables, on every engine.
#include <gtest/gtest.h>

#include "formdata/uFormDataTestFixture.h"

namespace qv::testing {
namespace {

class FormDataMustLoadTest : public FormDataTest {
 protected:
  void SetUp() override {
    FormDataTest::SetUp();
    if (IsSkipped()) return;
    PublishForm("fdimg", "fdimg.xml");
    Parse(request, "<root/>");
    d = DataObj(request);
    d->CreateAndSetDbCall("fdimg", "", nullptr);
  }
  std::string Buffer(int frame) { return d->DbCall->Struct->frames[static_cast<size_t>(frame - 1)]->jsonstr; }

  pugi::xml_document request;
  std::unique_ptr<TNexoDataObj> d;
};

TEST_P(FormDataMustLoadTest, TheListJoinsBothListsTheirDependentsAndRelationMasters) {
  Exec("insert into qvrelations values ('FDImg', 'm', 'x', 'y', 'md'), ('fdimg', 'm2', 'x', 'y', 'md'), "
       "('fdimg', 'notmd', 'x', 'y', 'gm'), ('other', 'm3', 'x', 'y', 'md')");
  TStructDef& sd = *d->DbCall->Struct;
  sd.GetField("qvp_mustloadfields")->cexp = "a,b";
  EXPECT_EQ(d->GetMustLoadFields(), "a,b,m,m2,");

  // With dependents: "f" and other kinds join, "d" and "g" do not; nothing twice.
  auto withDep = std::make_unique<TFld>();
  withDep->FieldName = "qvp_mustloadfieldswithdep";
  withDep->cexp = "note,title,note";
  withDep->FrameNo = 1;
  sd.flds.push_back(std::move(withDep));
  sd.GetField("qvp_mustloadfields")->cexp = "title";
  pFld note = sd.GetField("note");
  note->Dependents = std::make_unique<TStringList>();
  for (const char* n : {"qty", "title", "item", "photo", "qty"}) note->Dependents->Add(n);
  note->DependentTypes = "fdgef";
  EXPECT_EQ(d->GetMustLoadFields(), "title,note,qty,photo,m,m2,");
}

TEST_P(FormDataMustLoadTest, StoredFieldsAreReadForTheRecordByFrame) {
  Exec("insert into fdimg (fdimgid, title, note) values (501, concat('Pic \"one\"', chr(13), chr(10), 'line'), 'n')");
  Exec("insert into fdimgrows (fdimgrowsid, fdimgid, fdimgrowsrow, item) values "
       "(603, 501, 3, 'c'), (601, 501, 1, 'a'), (602, 501, 2, 'b'), (699, 502, 1, 'other')");
  // srcid is not stored and nosuch is no field: neither is read.
  d->GetMustLoadFieldValues("title,nosuch,srcid,item", "501");
  EXPECT_EQ(Buffer(1), R"({"n":"DC1","v":"1","t":"dc"},{"n":"qvp_recid1","v":"501","r":"1","t":"s"},)"
                       R"({"n":"title","v":"Pic ^^dqone^^dq<br><br>line","r":"1"},)");
  EXPECT_EQ(Buffer(2), R"({"n":"DC2","v":"3","t":"dc"},)"
                       R"({"n":"qvp_recid2","v":"601","r":"1","t":"s"},{"n":"item","v":"a","r":"1"},)"
                       R"({"n":"qvp_recid2","v":"602","r":"2","t":"s"},{"n":"item","v":"b","r":"2"},)"
                       R"({"n":"qvp_recid2","v":"603","r":"3","t":"s"},{"n":"item","v":"c","r":"3"},)");

  // No stored field of frame 1: its record id all the same.
  for (auto& f : d->DbCall->Struct->frames) f->jsonstr.clear();
  d->GetMustLoadFieldValues("item", "501");
  EXPECT_EQ(Buffer(1), R"({"n":"qvp_recid1","v":"501","r":"0","t":"s"},)");

  // A record id that is no number reads nothing.
  for (auto& f : d->DbCall->Struct->frames) f->jsonstr.clear();
  d->GetMustLoadFieldValues("title,item", "501 or 1=1");
  EXPECT_EQ(Buffer(1) + Buffer(2), "");
}

QV_ON_EVERY_ENGINE(FormDataMustLoadTest);

}  // namespace
}  // namespace qv::testing
