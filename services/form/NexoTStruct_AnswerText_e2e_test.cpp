// The texts of a form answer end to end: what a record stores comes back
// through qvhost marked as clients read it and XML-escaped in the envelope,
// and a key with escapes, references and non-ASCII in the request finds its
// record, for every user and whatever the call before held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/uXmlEscape.h"
#include "services/form/FormHostTest.h"

namespace qv::testing {
namespace {

class AnswerTextE2E : public FormHostTest {
 protected:
  std::string LoadByKey(const std::string& keyXml, const std::string& session) {
    return Call("DoFormLoad",
                {{"xml", Request("transid=\"fsord\" recordid=\"\"", "<docno>" + keyXml + "</docno>", session)},
                 {"sxml", ""}});
  }
  void Store(const std::string& sql, const std::optional<std::string>& value) {
    project->Raw().Execute(sql, {{.name = "v", .value = value}});
  }
};

// A text of `size` bytes cycling through what is marked or escaped, so that
// each falls at every place of a sixteen-byte block; and the same marked.
std::pair<std::string, std::string> LargeText(size_t size) {
  const std::string cycle = "ab&<>\"\xC3\xA9'cdefghijklm\"";
  std::string stored, marked;
  for (size_t i = 0; stored.size() < size; ++i) {
    const char c = cycle[i % cycle.size()];
    stored += c;
    marked += c == '"' ? std::string("^^dq") : std::string(1, c);
  }
  return {stored, marked};
}

TEST_P(AnswerTextE2E, AStoredTextComesBackMarkedAndEscapedWhateverItHolds) {
  Exec(GetParam() == "postgre" ? "alter table fdhdr alter column remarks type text"
                               : "alter table fdhdr modify remarks longtext");
  const auto [large, largeMarked] = LargeText(100000);
  const struct {
    std::string name;
    std::optional<std::string> stored;
    std::string answered;
  } cases[] = {
      {"markup", "a & b < c > d 'e'", "a & b < c > d 'e'"},
      {"quotes", "say \"hi\" \"\"", "say ^^dqhi^^dq ^^dq^^dq"},
      {"breaks", "one\r\ntwo\nthree\rfour", "one<br>two<br>three<br>four"},
      {"tab and controls", "a\tb\x01" "c\x1f", "a\tb\\u0001c\\u001f"},
      {"non-ASCII", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xAE!", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xAE!"},
      {"references as text", "&amp; &#233; &lt;", "&amp; &#233; &lt;"},
      {"empty", "", ""},
      {"absent", std::nullopt, ""},
      {"large", large, largeMarked},
  };
  // Each case loaded by the admin and the clerk in turn, after a call that
  // answered another text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store("update fdhdr set remarks = :v where fdhdrid = 101", c.stored);
    for (const std::string session : {"fs1", "fs2"}) {
      const std::string answer = LoadByKey("A-1", session);
      EXPECT_NE(answer.find("{\"n\":\"remarks\",\"v\":\"" + c.answered + "\",\"r\":\"0\",\"t\":\"s\"}"),
                std::string::npos)
          << session << " " << answer.substr(0, 2000);
      EXPECT_EQ(FieldValue(LoadByKey("B'2", session), "qvp_recid1"), "102");
    }
  }
}

TEST_P(AnswerTextE2E, AKeyWithEscapesReferencesAndNonAsciiFindsItsRecord) {
  const struct {
    std::string docno, inRequest;
  } cases[] = {
      {"B&<>\"'2", XmlEscaped("B&<>\"'2")},
      {"caf\xC3\xA9-\xE2\x82\xAC", "caf&#233;-&#x20AC;"},
      {"caf\xC3\xA9-\xE2\x82\xAC", "caf\xC3\xA9-\xE2\x82\xAC"},
      {"#&#x41;", "#&amp;#x41;"},
      {"A#1", "&#65;&#x23;1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inRequest);
    Store("update fdhdr set docno = :v where fdhdrid = 102", c.docno);
    for (const std::string session : {"fs1", "fs2"}) {
      EXPECT_EQ(FieldValue(LoadByKey(c.inRequest, session), "qvp_recid1"), "102") << session;
      EXPECT_EQ(FieldValue(LoadByKey("A-1", session), "qvp_recid1"), "101") << session;
    }
  }
}

// The whole result goes to a traced call's trace, and an untraced call,
// which builds no trace line, leaves none.
TEST_P(AnswerTextE2E, ATracedCallTracesItsWholeResult) {
  Store("update fdhdr set remarks = :v where fdhdrid = 101", "traced \"&<>\" caf\xC3\xA9");
  LoadByKey("A-1", "fs1");
  EXPECT_EQ(FileTexts(folder, ".txt").find("Result : "), std::string::npos);
  const std::string answer =
      Call("DoFormLoad", {{"xml", Request("transid=\"fsord\" recordid=\"\" trace=\"true\"", "<docno>A-1</docno>")},
                          {"sxml", ""}});
  const std::string traces = FileTexts(folder, ".txt");
  EXPECT_NE(Body(answer).find("traced ^^dq&<>^^dq caf\xC3\xA9"), std::string::npos) << answer;
  EXPECT_NE(traces.find("Result : " + Body(answer) + "\n"), std::string::npos) << traces.substr(0, 4000);
}

QV_ON_EVERY_ENGINE(AnswerTextE2E);

}  // namespace
}  // namespace qv::testing
