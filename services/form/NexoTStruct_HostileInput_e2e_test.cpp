// Requests that once ended qvhost, through qvhost on every test engine:
// every operation that names a form called with an empty form name, and
// request texts (the request, its globalvars, the structure XML) nested far
// deeper than the XML limit. Each gets an answer, and the host answers the
// next call.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

// Both tests follow one pattern: send a hostile request with Call, ask HostRuns whether the
// process survived it, and finish with ExpectTheHostServes, since a process that is still running
// could yet fail to answer an ordinary load.
class HostileInputE2E : public FormHostTest {
 protected:
  // `levels` elements inside each other.
  static std::string Nested(int levels) {
    // All opening tags come before the first closing tag, so the depth equals the count: Nested(2)
    // gives <a><a></a></a>. Each level takes 7 characters, 3 to open and 4 to close, which is what
    // the reserve counts.
    std::string text;
    text.reserve(static_cast<size_t>(levels) * 7);
    for (int i = 0; i < levels; ++i) text += "<a>";
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
  }
  // Whether qvhost still runs; a call that got no answer gives it time to end.
  bool HostRuns(bool answered = true) {
    // A result of -1 is read as still running. After an answer a poll without waiting is enough;
    // after a failed call the process may still be on its way down, and an immediate poll could
    // take it for alive, hence up to 3000 ms.
    return host->WaitExit(std::chrono::milliseconds(answered ? 0 : 3000)) == -1;
  }
  // A form load, as the check that the host still serves.
  void ExpectTheHostServes(const std::string& after) {
    // The process is checked before the load, so that an ended host is reported as such and not as
    // a wrong answer. A failed ASSERT leaves only this helper, not the calling test, so the tests
    // call it last.
    ASSERT_TRUE(HostRuns()) << "qvhost ended after " << after;
    const std::string load =
        Call("DoFormLoad", {{"xml", Request("transid=\"fsord\" recordid=\"101\"")}, {"sxml", ""}});
    EXPECT_NE(load.find("{\"data\":[{\"n\":\"DC1\""), std::string::npos) << after << ": " << load.substr(0, 300);
  }
};

TEST_P(HostileInputE2E, EveryOperationNamingAFormAnswersAnEmptyFormNameAndTheHostServesOn) {
  // The parameter name is part of each case because operations take the request as xml, s or S;
  // withSxml adds an empty structure parameter.
  struct Case {
    std::string operation, param, attributes;
    bool withSxml;
  } cases[] = {
      {"DoFormLoad", "xml", "recordid=\"0\"", true},
      {"FastDoFormLoad", "xml", "recordid=\"0\"", true},
      {"GetDepentendFieldValues", "xml", "recordid=\"0\" field=\"amount\"", true},
      {"FastGetDepentendFieldValues", "xml", "recordid=\"0\" field=\"amount\"", true},
      {"LoadData", "s", "recordid=\"101\"", true},
      {"FastLoadData", "xml", "recordid=\"101\"", true},
      {"LoadDataFromHTML", "s", "recordid=\"101\"", true},
      {"DeleteData", "S", "recordid=\"101\"", false},
      {"DeleteRows", "S", "recordid=\"101\"", false},
      {"GetFillGridValues", "xml", "frameno=\"2\" fillgrid=\"fg\"", true},
      {"DoFillGridValues", "xml", "frameno=\"2\" fillgrid=\"fg\"", true},
      {"FastDoFillGridValues", "xml", "frameno=\"2\" fillgrid=\"fg\"", true},
      {"GetFieldChoices", "s", "field=\"customer\" sqlfield=\"customer\" value=\"\"", true},
      {"FastFieldChoices", "xml", "field=\"customer\" sqlfield=\"customer\" value=\"\"", true},
      {"AddGridRowValues", "xml", "frameno=\"2\" rowno=\"1\"", true},
      {"DeleteGridRowValues", "xml", "frameno=\"2\" rowno=\"1\"", true},
      {"RefreshGridDependents", "xml", "frameno=\"2\" rowno=\"1\"", true},
      {"LoadDCCombos", "xml", "dcname=\"dc1\"", true},
      {"FastLoadDCCombos", "xml", "dcname=\"dc1\"", true},
      {"RefreshDC", "xml", "dcname=\"dc1\"", true},
      {"GetSubGridDropDown", "xml", "dcname=\"dc2\"", true},
      {"SetAtachments", "S", "recordid=\"101\"", true},
      {"ViewAtachments", "S", "recordid=\"101\"", true},
      {"RemoveAtachments", "S", "recordid=\"101\"", true},
      {"GetHistoryData", "S", "recordid=\"101\"", true},
      {"GetSearchResult", "s", "field=\"customer\" sqlfield=\"customer\" value=\"A\"", true},
      {"FastGetSearchResult", "xml", "field=\"customer\" sqlfield=\"customer\" value=\"A\"", true},
      {"AutoGetSearchResult", "s", "field=\"customer\" sqlfield=\"customer\" value=\"A\"", true},
      {"AutoGetSearchResultNew", "s", "field=\"customer\" sqlfield=\"customer\" value=\"A\"", true},
      {"GetMultiSelectValues", "s", "field=\"customer\" sqlfield=\"customer\" value=\"A\"", true},
      {"GetSearchVal", "s", "field=\"customer\" value=\"A\"", true},
      {"WorkFlowAction", "xml", "recordid=\"101\" actname=\"approve\" lno=\"1\" elno=\"1\"", false},
      {"ViewComments", "xml", "recordid=\"101\"", false},
      {"GetRecordId", "xml", "field=\"docno\" value=\"A-1\"", false},
      {"GetWFButtons", "xml", "recordid=\"101\"", false},
      {"StartWFAction", "xml", "recordid=\"101\"", false},
      {"UnlockTstructsRecord", "xml", "recordid=\"101\"", false},
      {"GetQvMemLoadVars", "xml", "", false},
      {"ExportData", "S", "filename=\"out.txt\" type=\"x\"", false},
      {"ImportData", "S", "filename=\"in.txt\" type=\"x\"", false},
      {"DoExcelImportValues", "xml", "frameno=\"2\"", true},
  };
  // The table runs once per session. The history tests show fs3 being refused access to fsord
  // where fs1 is answered, so the empty name is tried with both kinds of user.
  for (const std::string session : {"fs1", "fs3"})
    for (const Case& c : cases) {
      // The transid attribute is present but empty, which is a different input from a request
      // without it.
      std::vector<std::pair<std::string, std::string>> params = {
          {c.param, Request("transid=\"\" " + c.attributes, "<data/>", session)}};
      if (c.withSxml) params.emplace_back("sxml", "");
      std::string answer;
      // An exception from Call becomes text, so the loop can still name the operation and session,
      // and its prefix selects the longer wait in HostRuns.
      try {
        answer = Call(c.operation, params);
      } catch (const std::exception& e) {
        answer = std::string("no answer: ") + e.what();
      }
      // This stops at the first operation that ends the host, because the calls after it would
      // have no process to answer them.
      ASSERT_TRUE(HostRuns(!answer.starts_with("no answer: ")))
          << "qvhost ended on " << c.operation << " of " << session << ": " << answer;
      // The wording of a refusal is left open here; an answer fails for being a fault or
      // unreadable, not for what it says.
      EXPECT_FALSE(answer.starts_with("FAULT:") || answer == "UNREADABLE") << c.operation << ": " << answer;
    }
  ExpectTheHostServes("the empty form names");
}

TEST_P(HostileInputE2E, RequestTextsNestedDeeperThanTheLimitAreRefusedBeforeAnyWork) {
  // At 7 characters a level this is a text of 1,400,000 characters.
  const std::string deep = Nested(200000);
  const std::string tooDeep = "The XML text is nested deeper than 64 levels";
  // The depth is placed in globalvars, in uservars, directly in the request and in the structure
  // XML. Nested(65) inside uservars makes 67 levels with the root, just past the limit, while the
  // others exceed it by far. The last two cases send a shallow request, so their refusal has to
  // come from sxml.
  struct Case {
    std::string operation, xml, sxml;
  } cases[] = {
      {"SaveData", Request("", "<globalvars>" + deep + "</globalvars><data transid=\"fsord\"/>"), ""},
      {"DoFormLoad", Request("transid=\"fsord\" recordid=\"101\"", "<globalvars>" + deep + "</globalvars>"), ""},
      {"DoFormLoad", Request("transid=\"fsord\" recordid=\"101\"", "<uservars>" + Nested(65) + "</uservars>"), ""},
      {"LoadDCCombos", Request("transid=\"fsord\" dcname=\"dc1\"", deep), ""},
      {"DoFormLoad", Request("transid=\"fsord\" recordid=\"101\""), "<root>" + deep + "</root>"},
      {"SaveData", Request("", "<data transid=\"fsord\"/>"), "<root>" + deep + "</root>"},
  };
  for (const Case& c : cases) {
    const std::string answer = Call(c.operation, {{"xml", c.xml}, {"sxml", c.sxml}});
    ASSERT_TRUE(HostRuns()) << "qvhost ended on a deep " << c.operation;
    // The message is looked for anywhere in the answer, so the error form around it may differ
    // between operations.
    EXPECT_NE(answer.find(tooDeep), std::string::npos) << c.operation << ": " << answer.substr(0, 300);
  }
  // 64 levels (the root, uservars and 62 more) are within the limit.
  const std::string within =
      Call("DoFormLoad", {{"xml", Request("transid=\"fsord\" recordid=\"101\"", "<uservars>" + Nested(62) + "</uservars>")},
                          {"sxml", ""}});
  // This holds the limit as inclusive: a check that refused 64 levels itself would fail here. Only
  // the depth message is ruled out, not other errors.
  EXPECT_EQ(within.find(tooDeep), std::string::npos) << within.substr(0, 300);
  ExpectTheHostServes("the deep texts");
}

// TEST_P bodies run only for the parameters an instantiation supplies, so a new test of this class
// needs no registration of its own.
QV_ON_EVERY_ENGINE(HostileInputE2E);

}  // namespace
}  // namespace qv::testing
