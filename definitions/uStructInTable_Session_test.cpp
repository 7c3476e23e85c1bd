// The mirror read back: the global-variables form "qvglo" mirrored into
// qvpflds gives the session's variable loading the types of its fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "definitions/uStructInTable.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "session/uSessionTestSupport.h"

namespace qv::testing {
namespace {

using StructInTableSession = SessionTest;

// Runs the path from the stored form through the mirrored rows to the session's variables. The
// form has one character, one date and one numeric field, so each type letter the loading can take
// from here is seen once.
TEST_P(StructInTableSession, TheMirroredGlobalVariablesFormTypesTheSessionsVariables) {
  project->Load("../definitions/catalogue");
  // The stored value reads as text: only the mirrored row can say "n" or "d".
  Exec("create table qvglovar (qvglovarid numeric(15), username varchar(50), region varchar(20), "
       "since varchar(10), credit varchar(10), modifiedon date)");
  // The three columns are varchar, so a type guessed from the table would be the same for each of
  // them.
  Exec("insert into qvglovar values (77, 'alice', 'north', '01/02/2024', '12.5', null)");
  auto s = Opened("<root><qvprops/></root>");
  TGeneralFunctions& gf = s->dbm->gf;
  gf.username = "alice";
  {
    // Provider and mirror end with this block, before the session reads, so the loading has to
    // work from what is stored in the tables.
    TQvProvider provider(s->dbm.get());
    const std::string form =
        "<root><qvglo cat=\"tstruct\"><a1>qvglo</a1><a2>Globals</a2></qvglo>"
        "<dc1 cat=\"dc\"><a1>dc1</a1><a2>Globals</a2><a3>1</a3><a5>qvglovar</a5><a6>False</a6></dc1>"
        "<region cat=\"field\"><a1>region</a1><a2>Region</a2><a3>Character</a3><a4>20</a4><a5>0</a5>"
        "<a6>accept</a6><a12>True</a12></region>"
        "<since cat=\"field\"><a1>since</a1><a2>Since</a2><a3>Date/Time</a3><a4>10</a4><a5>0</a5>"
        "<a6>accept</a6><a12>True</a12></since>"
        "<credit cat=\"field\"><a1>credit</a1><a2>Credit</a2><a3>Numeric</a3><a4>10</a4><a5>2</a5>"
        "<a6>accept</a6><a12>True</a12></credit></root>";
    // The form goes into the catalogue first because Structwise is given just a name and loads the
    // definition itself.
    provider.SetStructure("tstructs", "qvglo", "Globals", *ParseXmlText(form), false);
    TstructInTable mirror(&provider);
    mirror.Structwise("qvglo");
    ASSERT_EQ(mirror.ErrMsg, "");
  }
  s->LoadUserGlobalVars(nullptr);
  ASSERT_TRUE(gf.AppVars);
  struct Case {
    std::string name, value;
    char type;
  };
  const Case cases[] = {{"region", "north", 'c'}, {"since", "01/02/2024", 'd'}, {"credit", "12.5", 'n'}};
  for (const Case& c : cases) {
    // AppVarTypes runs parallel to AppVars, so the variable's position in the list is the index of
    // its type. A missing name gives a negative position, which must stop the test before it is
    // used as an index.
    const int at = gf.AppVars->IndexOfName(c.name);
    ASSERT_GE(at, 0) << c.name;
    EXPECT_EQ(gf.AppVars->Values(c.name), c.value);
    EXPECT_EQ(gf.AppVarTypes[static_cast<size_t>(at)], c.type) << c.name;
  }
}

QV_ON_EVERY_ENGINE(StructInTableSession);

}  // namespace
}  // namespace qv::testing
