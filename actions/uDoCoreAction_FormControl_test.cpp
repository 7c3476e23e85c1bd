#include "actions/uDoCoreAction.h"

#include <gtest/gtest.h>

#include "actions/uActionTestFixture.h"

namespace qv::testing {
namespace {

class FormControlTest : public ActionTest {
 protected:
  // Runs one "field access" task with `params`; answers the closed part.
  std::string Access(const std::string& params) {
    engine->formControlNode = TDoCoreAction::kFormControlOpening;
    Action(ActionOf(Task("field access", params)));
    EXPECT_EQ(engine->ExecTask(0), "");
    return FormControl();
  }
  static std::string List(const char* tag, std::initializer_list<std::pair<const char*, const char*>> items) {
    std::string text = std::string("<") + tag + ">";
    for (const auto& [n, v] : items) text += "<i n=\"" + std::string(n) + "\" v=\"" + v + "\"/>";
    return text + "</" + tag + ">";
  }
};

TEST_P(FormControlTest, ObjectsStandInTheOrderStateFramesFieldsButtons) {
  TStoreData& sd = Store();
  for (int row = 1; row <= 3; ++row) sd.SubmitValue("item", row, "i" + std::to_string(row), "", 0, 0, 0);
  const std::string params = List("btnvalues", {{"save", "Hide"}, {"new", "  "}}) +
                             List("fieldvalues", {{"item", " Disable "}, {"customer", "readonly"},
                                                  {"nosuch", "hide"}, {"qty", ""}}) +
                             List("dcvalues", {{"dc2", "show"}, {"dc&quot;3", "hide"}}) +
                             "<readonlytrans>True</readonlytrans>";
  EXPECT_EQ(Access(params),
            "{\"formcontrol\":[{\"readonlytrans\":\"yes\"},"
            "{\"dc\":\"dc2\",\"dcact\":\"show\"},{\"dc\":\"dc\\\"3\",\"dcact\":\"hide\"},"
            "{\"fldname\":\"item001F2\",\"fldact\":\"disable\"},{\"fldname\":\"item002F2\",\"fldact\":\"disable\"},"
            "{\"fldname\":\"item003F2\",\"fldact\":\"disable\"},"
            "{\"fldname\":\"customer000F0\",\"fldact\":\"readonly\"},"
            "{\"btnname\":\"save\",\"btnact\":\"hide\"}]}");
  // An empty grid still has its first row; lower-case "true" is no read-only state.
  sd.ClearFieldList();
  EXPECT_EQ(Access(List("fieldvalues", {{"QTY", "hide"}}) + "<readonlytrans>true</readonlytrans>"),
            "{\"formcontrol\":[{\"readonlytrans\":\"no\"},{\"fldname\":\"QTY001F2\",\"fldact\":\"hide\"}]}");
  // Without a store (a report's action) the field entries are skipped.
  engine->StoreData = nullptr;
  EXPECT_EQ(Access(List("fieldvalues", {{"item", "hide"}}) + List("btnvalues", {{"b", "show"}})),
            "{\"formcontrol\":[{\"btnname\":\"b\",\"btnact\":\"show\"}]}");
  EXPECT_EQ(Access(List("fieldvalues", {{"item", "hide"}})), "");
}

TEST_P(FormControlTest, FrameListsGrowOverTheTasksOfOneEngine) {
  const struct {
    std::string params;
    const char* visible;
    const char* fillGrid;
  } steps[] = {
      // Hiding a frame no task showed adds nothing.
      {List("dcvalues", {{"dc4", "hide"}}), "", ""},
      {List("dcvalues", {{"dc12", "show"}, {"dc2", "show"}}), ",'dc12','dc2'", "'dc12','dc2'"},
      // Shown and then hidden: once in the visible list, twice in the fill list;
      // the containment test is a text search, so dc1 counts as shown inside dc12.
      {List("dcvalues", {{"dc2", "disable"}, {"dc1", "hide"}, {"dc3", "show"}}),
       ",'dc12','dc2','dc3'", "'dc12','dc2','dc2','dc1','dc3'"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.params);
    Access(s.params);
    EXPECT_EQ(engine->VisibleDCs, s.visible);
    EXPECT_EQ(engine->checkFillGrid, s.fillGrid);
  }
}

TEST_P(FormControlTest, CaptionsAndFocusAreFormControlEntries) {
  Store();
  Var("cap", "Price");
  engine->OnGetparser = [this](const std::string& task) { return task == "t1" ? engine->CoreParser.Get() : nullptr; };
  engine->formControlNode = TDoCoreAction::kFormControlOpening;
  struct Case {
    const char* params;
    const char* failure;
  };
  const Case cases[] = {
      // A ":" caption is a task parameter: "<task>.<variable>"; a bare name is none.
      {"<f>amount</f><c>Net amount</c><r/><f>rate</f><c>:t1.cap</c><r/>", ""},
      {"<f>qty</f><c>''</c><r>2</r><f>item</f><c>:cap</c><r>:t1.cap</r>", "'Price' is not a valid integer value"},
      {"<f>docno</f><c>No.</c>", "The caption of docno needs a field, a caption and a row"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(Task("set caption", c.params)), c.failure) << c.params;
  Run(Task("set focus", "<f>qty</f>"));
  // The built-in: only fields of the form; "''" is a caption like any other.
  engine->DoSetCaption("nosuch", "x");
  engine->DoSetCaption("customer", " :cap");
  engine->DoSetCaption("item", "''");
  EXPECT_EQ(FormControl(),
            R"({"formcontrol":[{"fldname":"amount","setcaption":"Net amount"},{"fldname":"rate","setcaption":"Price"},)"
            R"({"fldname":"qty","setcaption":""},{"fldname":"qty","fldact":"setfocus"},)"
            R"({"fldname":"customer","setcaption":"Price"},{"fldname":"item","setcaption":"''"}]})");
}

QV_ON_ONE_ENGINE(FormControlTest);

}  // namespace
}  // namespace qv::testing
