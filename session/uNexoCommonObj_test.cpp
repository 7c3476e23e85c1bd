/*
 * Takes a TNexoCommonObj from request XML to an open project connection and checks which values
 * come from the request and which from qvapps.xml and qvprops.xml in the services' folder. The
 * OpenProject tests run per database engine and go through ConnectToDB; the CreateDbManager tests
 * stop before a connection. Many are tables of cases: files are written first, then the session is
 * made and connected, and the outcome is read from the session, its dbm->gf and what is left of
 * XMLDoc. The services' folder and the connection pool are shared by the whole process, so what
 * one call sets is in force for the next.
 */
#include "session/uNexoCommonObj.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <semaphore>
#include <thread>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "platform/sql/SqlPool.h"
#include "session/uSessionTestSupport.h"
#include "testsupport/TestEnv.h"

namespace fs = std::filesystem;

namespace qv::testing {
namespace {

// Both texts are compared in full with what Failure returns, so a change in the wording of either
// message fails the cases that use it. Failure gives an empty string when the call succeeds.
constexpr const char* kNoLocalProps = "Local properties node (qvprops) not specified in INPUT XML";
constexpr const char* kRefused =
    "The connection entry of the request does not match the server's qvapps.xml; set "
    "allowrequestconnection to t in the server's qvprops.xml to allow it";

using OpenProject = SessionTest;

TEST_P(OpenProject, FromTheServersFileTakesTheRequestNodesOut) {
  // The session id is padded with spaces so that the check for s1 also proves the trimming. The x
  // global shows that globalvars loses only the nodes taken from it and stays in the request
  // itself.
  auto s = Opened(
      "<root sessionid=' s1 ' username='alice'><qvrules><r/></qvrules><qvvalerrorcode><e/>"
      "</qvvalerrorcode><qvp_rconn><c/></qvp_rconn><qvprops><debugcomp>NexoTStruct</debugcomp>"
      "<picklistmode>StartWith</picklistmode></qvprops><globalvars><auth_path></auth_path>"
      "<timediff>30</timediff><x>1</x></globalvars></root>");
  TGeneralFunctions& gf = s->dbm->gf;
  ASSERT_NE(s->connection, nullptr);
  ASSERT_NE(s->QvProvider, nullptr);
  EXPECT_EQ(gf.SessionId, "s1");
  EXPECT_EQ(gf.connectionname, "proj");
  EXPECT_EQ(gf.AppName, "proj");
  EXPECT_GT(gf.SesCount, 0);  // openConnect is on by default
  EXPECT_EQ(gf.timezone_diff, 30);
  EXPECT_EQ(s->debugcomp, "NexoTStruct");
  EXPECT_EQ(gf.PickListMode, plmStartwith);
  // Asserted rather than expected because the next line dereferences QvRuleNode.
  ASSERT_TRUE(gf.QvRuleNode && gf.QvValErrMsgs && gf.RedisConnXML);
  EXPECT_STREQ(gf.QvRuleNode->document_element().name(), "qvrules");
  pugi::xml_node root = s->XMLDoc->document_element();
  for (const char* gone : {"qvrules", "qvvalerrorcode", "qvp_rconn", "qvprops"})
    EXPECT_FALSE(root.child(gone)) << gone;
  EXPECT_FALSE(root.child("globalvars").child("timediff"));
  EXPECT_TRUE(root.child("globalvars").child("x"));
  // Once connected, the working directory is the services' folder, so relative paths resolve
  // there.
  EXPECT_EQ(fs::current_path(), fs::path(folder));
}

// Of a node the call takes out of the request, the first of its name is the
// one taken, wherever it stands; one of the same name after it stays.
TEST_P(OpenProject, TheFirstNodeOfEachNameIsTakenOutOfTheRequest) {
  // An empty rule means that no qvrules was taken, an empty ruleLeft that none remains.
  // timediffsLeft counts over all globalvars elements of the request, not just the first.
  struct Case {
    std::string name, request;
    int timediff;
    std::string rule, ruleLeft;  // the taken rule's child, the one left's
    int timediffsLeft;
  };
  // In "two of each" the timediff 30 is read and removed while 40 stays, so timezone_diff is 30
  // and one timediff is left; r1 goes to QvRuleNode and r2 remains. In "two globals" only the
  // first globalvars is searched, so the 9 in the second is neither read (the result is 0) nor
  // removed (one is left).
  const Case cases[] = {
      {"two of each", "<qvrules><r1/></qvrules><qvrules><r2/></qvrules><globalvars><timediff>30</timediff>"
       "<timediff>40</timediff><auth_path>a</auth_path><auth_path>b</auth_path></globalvars>",
       30, "r1", "r2", 1},
      {"another order", "<qvp_rconn><c/></qvp_rconn><globalvars><auth_path/><x/><timediff>7</timediff></globalvars>"
       "<qvvalerrorcode><e/></qvvalerrorcode><qvrules><r3/></qvrules>",
       7, "r3", "", 0},
      {"two globals", "<globalvars><x/></globalvars><globalvars><timediff>9</timediff></globalvars>", 0, "", "", 1},
      {"none", "<x/>", 0, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Opened("<root><qvprops/>" + c.request + "</root>");
    TGeneralFunctions& gf = s->dbm->gf;
    EXPECT_EQ(gf.timezone_diff, c.timediff);
    // QvRuleNode may be null when the request had no qvrules; that is mapped to an empty name so
    // that it compares with an empty rule.
    EXPECT_EQ(gf.QvRuleNode ? gf.QvRuleNode->document_element().first_child().name() : std::string(), c.rule);
    pugi::xml_node root = s->XMLDoc->document_element();
    // pugixml answers a missing node with an empty handle whose name is an empty string, so the
    // chain needs no check when no qvrules is left.
    EXPECT_EQ(std::string(root.child("qvrules").first_child().name()), c.ruleLeft);
    EXPECT_FALSE(root.child("qvp_rconn") || root.child("qvvalerrorcode"));
    int timediffs = 0, authPaths = 0;
    // Every globalvars is walked, since the case "two globals" keeps its timediff in the second
    // one.
    for (pugi::xml_node g = root.child("globalvars"); g; g = g.next_sibling("globalvars")) {
      for (pugi::xml_node t = g.child("timediff"); t; t = t.next_sibling("timediff")) ++timediffs;
      for (pugi::xml_node a = g.child("auth_path"); a; a = a.next_sibling("auth_path")) ++authPaths;
    }
    EXPECT_EQ(timediffs, c.timediffsLeft);
    // Only "two of each" starts with two auth_path nodes and so keeps one; "another order" loses
    // its single one, and the others have none.
    EXPECT_EQ(authPaths, c.name == "two of each" ? 1 : 0);
  }
}

TEST_P(OpenProject, ConnectionEntryOfTheRequest) {
  const std::string real = project->EntryXml("proj");
  const std::string elsewhere = project->EntryXml("proj", "", 1);  // a port nothing listens on
  // An empty error means that the call is to connect. entryLeftInRequest tells whether one proj
  // element is still in the request afterwards.
  struct Case {
    std::string name, serverEntry, request, allow, error;
    bool entryLeftInRequest;
    bool propsApart = false;  // local properties handed apart from the request
  };
  const std::string props = "<qvprops/>";
  // In "another server allowed" the file's entry names the dead port, so connecting at all proves
  // that the request's entry was used. "matching without qvprops" fails although qvprops.xml is
  // written for every case: a request that brings its own connection entry must also bring its
  // local properties or have them handed apart. A proj with a rowno is a data row and not an
  // entry, so it is passed over even when it stands first.
  const Case cases[] = {
      {"matching", real, real + props, "", "", false},
      {"matching without qvprops", real, real, "", kNoLocalProps, false},
      {"matching, qvprops handed apart", real, real, "", "", false, true},
      {"matching, both qvprops", real, real + "<qvprops><skin>Own</skin></qvprops>", "", "", false, true},
      {"another server", elsewhere, real + props, "", kRefused, false},
      {"another server allowed", elsewhere, real + props, "t", "", false},
      {"no server entry", "", real + props, "f", kRefused, false},
      // The server's own target with the request's password: only where the
      // server allows request connections (its wrong password stays otherwise).
      {"own target, request password", project->EntryXml("proj", "wrong-pass-9"), real + props, "",
       "Error in getting connection. Please try later...", false},
      {"own target, request password allowed", project->EntryXml("proj", "wrong-pass-9"), real + props, "t", "",
       false},
      {"numbered rows only", real, "<proj rowno='1'/>" + props, "", "", true},
      {"numbered row first", real, "<proj rowno='1'/>" + real + props, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written before the session connects, as the call reads them then. An empty
    // serverEntry leaves a connections element with no project in it.
    WriteFile("qvapps.xml", "<connections>" + c.serverEntry + "</connections>");
    WriteFile("qvprops.xml", "<root><allowrequestconnection>" + c.allow +
                                 "</allowrequestconnection></root>");
    auto s = Created("<root sessionid='s1'>" + c.request + "</root>");
    // The properties handed apart have to be in place before ConnectToDB, which decides there
    // whether the request's own replace them.
    if (c.propsApart) {
      auto props = std::make_shared<pugi::xml_document>();
      props->append_child("qvprops").append_child("skin").text().set("Apart");
      s->PropsUnlessRequested = std::move(props);
    }
    EXPECT_EQ(Failure([&] { s->ConnectToDB("proj"); }), c.error);
    EXPECT_EQ(c.error.empty(), s->connection != nullptr);
    if (c.propsApart) {
      // The request's own win; the ones handed apart stand in for none.
      const bool own = c.request.find("<qvprops>") != std::string::npos;
      EXPECT_EQ(s->dbm->gf.GetRegistry("skin"), own ? "Own" : "Apart");
    }
    pugi::xml_node root = s->XMLDoc->document_element();
    // The request's entry is taken out on failure too: the refused cases also expect no proj to be
    // left.
    int left = 0;
    for (pugi::xml_node e = root.child("proj"); e; e = e.next_sibling("proj")) ++left;
    EXPECT_EQ(left, c.entryLeftInRequest ? 1 : 0);
    // With "numbered row first" two proj elements were sent; the attribute proves that the
    // remaining one is the row and that the entry is the one taken.
    if (c.entryLeftInRequest) {
      EXPECT_TRUE(root.child("proj").attribute("rowno"));
    }
  }
}

TEST_P(OpenProject, FailuresOfTheServersFiles) {
  // An empty apps or props means that the file does not exist, while a single space means that it
  // exists with nothing in it.
  struct Case {
    std::string name, apps, props, request, error;
  };
  const std::string entry = "<connections>" + project->EntryXml("proj") + "</connections>";
  // The two files differ when blank: a blank qvapps.xml is reported just like a missing one,
  // whereas a blank qvprops.xml is enough to connect and only a missing one fails. The last case
  // shows that a qvprops in the request makes up for the missing file.
  const Case cases[] = {
      {"no qvapps.xml", "", "<root/>", "<root/>", "Connection parameters file not found"},
      {"empty qvapps.xml", " ", "<root/>", "<root/>", "Connection parameters file not found"},
      {"unknown project", "<connections><other/></connections>", "<root/>", "<root/>",
       "Specified project not available"},
      {"no local properties", entry, "", "<root/>", kNoLocalProps},
      {"empty qvprops.xml", entry, " ", "<root/>", ""},
      {"qvprops of the request", entry, "", "<root><qvprops/></root>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go first so that a case with an empty text really runs without the file and does
    // not meet the one of the case before. fs::remove returns false for a file that is not there
    // and does not throw.
    fs::remove(JoinPath(folder, "qvapps.xml"));
    fs::remove(JoinPath(folder, "qvprops.xml"));
    if (!c.apps.empty()) WriteFile("qvapps.xml", c.apps);
    if (!c.props.empty()) WriteFile("qvprops.xml", c.props);
    auto s = Created(c.request);
    EXPECT_EQ(Failure([&] { s->ConnectToDB("proj"); }), c.error);
  }
}

// The server's files are kept between calls while they stay the same, and
// a call reads its qvprops.xml once: a change made between two calls is seen
// by the second, by its settings and its local properties alike.
TEST_P(OpenProject, ServersFilesChangedBetweenTwoCallsAreSeenByTheSecond) {
  const std::string entry = "<connections>" + project->EntryXml("proj") + "</connections>";
  const std::string props = "<root><picklistmode>startwith</picklistmode>"
                            "<userlevel_access_condition>and 1=1</userlevel_access_condition></root>";
  struct Case {
    std::string name, file, changed, pickMode, condition, error;
  };
  // "local property" drops picklistmode, so the mode falls back to anywhere while the condition
  // stays; "server setting" does the reverse and empties the condition. "both from one version"
  // changes the two values in one write, so a call that mixed the old parse with the new would get
  // one of them wrong.
  const Case cases[] = {
      {"local property", "qvprops.xml",
       "<root><userlevel_access_condition>and 1=1</userlevel_access_condition></root>", "anywhere", "and 1=1", ""},
      {"server setting", "qvprops.xml", "<root><picklistmode>startwith</picklistmode></root>", "startwith", "", ""},
      {"both from one version", "qvprops.xml",
       "<root><picklistmode>anywhere</picklistmode><userlevel_access_condition>and 2=2"
       "</userlevel_access_condition></root>", "anywhere", "and 2=2", ""},
      {"connection entry", "qvapps.xml", "<connections><other/></connections>", "", "",
       "Specified project not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round writes both files again, since the round before left one of them changed.
    WriteFile("qvapps.xml", entry);
    WriteFile("qvprops.xml", props);
    // Settled files are the ones kept: this call reads them, the next may not.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    {
      // The inner scope ends this call before the file changes, so the second call shares nothing
      // with a session still open. The two checks prove that the old values were really read.
      auto kept = Opened("<root/>");
      EXPECT_EQ(kept->dbm->gf.PickListMode, plmStartwith);
      EXPECT_EQ(kept->dbm->gf.proj_usergroup_cond, "and 1=1");
    }
    // No pause follows: the second call has to notice a file that was changed a moment ago.
    WriteFile(c.file, c.changed);
    if (!c.error.empty()) {
      auto s = Created("<root/>");
      EXPECT_EQ(Failure([&] { s->ConnectToDB("proj"); }), c.error);
      // A call that failed has no settings to compare, so the round ends here.
      continue;
    }
    auto s = Opened("<root/>");
    EXPECT_EQ(s->dbm->gf.PickListMode, c.pickMode == "startwith" ? plmStartwith : plmAnywhere);
    EXPECT_EQ(s->dbm->gf.proj_usergroup_cond, c.condition);
  }
}

// Calls share the server's parse of qvprops.xml as their local properties:
// a call that goes on while the file changes keeps what it started with, the
// next reads the new file, and neither sees the other's.
TEST_P(OpenProject, ACallGoingOnKeepsTheLocalPropertiesItStartedWith) {
  WriteFile("qvapps.xml", "<connections>" + project->EntryXml("proj") + "</connections>");
  WriteFile("qvprops.xml", "<root><skin>First</skin><picklistmode>startwith</picklistmode></root>");
  // Lets the file settle so that first and again can share one kept parse. Without the wait each
  // might hold a parse of its own, and the checks after first has ended would say nothing about
  // sharing.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  auto first = Opened("<root/>");
  auto again = Opened("<root/>");
  WriteFile("qvprops.xml", "<root><skin>Second</skin></root>");
  auto second = Opened("<root/>");
  // The lookups come after the second version has been written and read, so they show that first
  // and again still answer from the document they started with.
  EXPECT_EQ(first->dbm->gf.GetRegistry("skin"), "First");
  EXPECT_EQ(again->dbm->gf.GetRegistry("skin"), "First");
  EXPECT_EQ(first->dbm->gf.PickListMode, plmStartwith);
  EXPECT_EQ(second->dbm->gf.GetRegistry("skin"), "Second");
  // The new file has no picklistmode, so startwith here could only have come from the old one.
  EXPECT_EQ(second->dbm->gf.PickListMode, plmAnywhere);
  // Ending one call must neither free nor change the document that the other still reads; again is
  // looked up after first is destroyed to prove it.
  first->CloseProject();
  first.reset();
  EXPECT_EQ(again->dbm->gf.GetRegistry("skin"), "First") << "after the first call ended";
  EXPECT_EQ(second->dbm->gf.GetRegistry("skin"), "Second");
}

// What a call reads of its local properties is its own, whichever kind of
// document held them in the calls before on the thread: handed apart (two
// documents in turn), the request's own, or the server's file.
TEST_P(OpenProject, CallsInTurnReadTheirOwnLocalProperties) {
  WriteFile("qvapps.xml", "<connections>" + project->EntryXml("proj") + "</connections>");
  WriteFile("qvprops.xml", "<root><debugcomp>ServerComp</debugcomp></root>");
  // Returns the document as pointer to const, so one parse can be handed to several calls without
  // any of them altering it.
  const auto documentOf = [](const std::string& xml) {
    auto doc = std::make_shared<pugi::xml_document>();
    EXPECT_TRUE(doc->load_string(xml.c_str()));
    return std::shared_ptr<const pugi::xml_document>(std::move(doc));
  };
  // Only a sets picklistmode. If anything of a stayed behind on the thread, "apart b" would report
  // startwith instead of anywhere.
  const std::shared_ptr<const pugi::xml_document> a =
      documentOf("<qvprops><debugcomp>A</debugcomp><picklistmode>startwith</picklistmode></qvprops>");
  const std::shared_ptr<const pugi::xml_document> b = documentOf("<qvprops><debugcomp>B</debugcomp></qvprops>");
  struct Case {
    const char* name;
    std::shared_ptr<const pugi::xml_document> apart;
    std::string request, debugcomp;
    bool startWith;
  };
  // The order is the point: each kind of document follows a different one. "the request's" is also
  // handed a and still reads Own. "the request's again" expects an empty debugcomp, not
  // ServerComp, because the request's qvprops replaces the file's properties as a whole and is not
  // merged with them.
  const Case cases[] = {
      {"apart a", a, "<root/>", "A", true},
      {"apart b", b, "<root/>", "B", false},
      {"apart a again", a, "<root/>", "A", true},
      {"the request's", a, "<root><qvprops><debugcomp>Own</debugcomp></qvprops></root>", "Own", false},
      {"apart a after the request's", a, "<root/>", "A", true},
      {"the server's", nullptr, "<root/>", "ServerComp", false},
      {"the request's again", nullptr, "<root><qvprops><picklistmode>startwith</picklistmode></qvprops></root>", "",
       true},
      {"the server's again", nullptr, "<root/>", "ServerComp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Created(c.request);
    // A null pointer means that nothing was handed apart, which leaves the request's own
    // properties or else the server's file.
    s->PropsUnlessRequested = c.apart;
    s->ConnectToDB("proj");
    EXPECT_EQ(s->debugcomp, c.debugcomp);
    EXPECT_EQ(s->dbm->gf.PickListMode, c.startWith ? plmStartwith : plmAnywhere);
    s->CloseProject();
  }
}

// Calls of one thread whose services' folders differ, in a row: each reads
// its own folder's files.
TEST_P(OpenProject, CallsOfAnotherFolderInARowReadThatFoldersFiles) {
  const std::string other = folder + "-other";
  fs::create_directories(other);
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before any call reads it.
  std::ofstream(JoinPath(other, "qvapps.xml")) << "<connections><elsewhere/></connections>";
  std::ofstream(JoinPath(other, "qvprops.xml")) << "<root/>";
  WriteFile("qvprops.xml", "<root><userlevel_access_condition>and 1=1</userlevel_access_condition></root>");
  const std::string own = folder;
  // The second round returns to the first folder after the other has been read, so files kept for
  // one folder and wrongly used for the next would show in either direction.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      auto s = Opened("<root/>");
      EXPECT_EQ(s->dbm->gf.proj_usergroup_cond, "and 1=1");
    }
    SetServicesFolder(other);
    auto s = Created("<root/>");
    EXPECT_EQ(Failure([&] { s->ConnectToDB("proj"); }), "Specified project not available");
    // Has to be put back before the next round, whose Opened expects the first folder's files.
    SetServicesFolder(own);
  }
  fs::remove_all(other);
}

// However the file is changed — in place, replaced by a rename, moved aside
// and written anew as editors do, by another process — the next call sees it.
TEST_P(OpenProject, TheServersFileChangedAnyWayIsSeenByTheNextCall) {
  const std::string entry = "<connections>" + project->EntryXml("proj") + "</connections>";
  const std::string other = "<connections><other/></connections>";
  const std::string apps = JoinPath(folder, "qvapps.xml");
  // change runs between two calls, after the file has settled and been read, and must leave a
  // qvapps.xml without the project.
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  // The ways differ in what stands under the name afterwards: writing in place goes through the
  // existing file, while the renames and the new writing put a different file there. A check that
  // watched only one of the two would miss some of them.
  const Case cases[] = {
      {"written in place", [&] { WriteFile("qvapps.xml", other); }},
      {"replaced by a rename",
       [&] {
         WriteFile("qvapps.new", other);
         fs::rename(JoinPath(folder, "qvapps.new"), apps);
       }},
      {"moved aside and written anew",
       [&] {
         fs::rename(apps, apps + "~");
         WriteFile("qvapps.xml", other);
       }},
      {"by another process",
       [&] {
         // The new text goes to a file beside the target and is then moved over it, so the name
         // never holds half a file. The single quotes around the text hold because it has none of
         // its own.
         const std::string command = "printf '%s' '" + other + "' > '" + apps + ".tmp' && mv '" + apps + ".tmp' '" +
                                     apps + "'";
         // A fatal gtest assertion may only stand in a function returning void, as this lambda
         // does. It leaves only the lambda, so the loop goes on.
         ASSERT_EQ(std::system(command.c_str()), 0);
       }},
  };
  WriteFile("qvprops.xml", "<root/>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("qvapps.xml", entry);
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    // The first call reads the settled file and the second may be served from what was kept. Both
    // sessions are temporaries and have ended before the change.
    Opened("<root/>");
    Opened("<root/>");
    c.change();
    auto s = Created("<root/>");
    EXPECT_EQ(Failure([&] { s->ConnectToDB("proj"); }), "Specified project not available");
  }
}

// The server's entry and its reading are kept with the parse of qvapps.xml:
// each call connects as the file says at its start, and what one call brings
// (its dbpwd, its entry's password) does not stay for the next.
TEST_P(OpenProject, TheServersEntryIsReadAsTheFileSaysAtEachCall) {
  // An empty password and port 0 stand for the test server's own values, as the steps that pass
  // them connect. The site number marks which version of the file a call has read.
  const auto entryFile = [&](const std::string& password, int siteNo) {
    return "<connections>" + project->EntryXml("proj", password, 0, "", ";siteno=" + std::to_string(siteNo)) +
           "</connections>";
  };
  // Needed for the steps with a wrong password in the request: where request connections are not
  // allowed, that password would not count and the call would connect with the file's.
  const std::string allow = "<root><allowrequestconnection>t</allowrequestconnection></root>";
  WriteFile("qvapps.xml", entryFile("", 3));
  WriteFile("qvprops.xml", allow);
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  // An empty file leaves qvapps.xml as the step before had it. siteNo is compared only for steps
  // that connect, so it is 0 for those that fail.
  struct Step {
    std::string name, file, request, error;
    int siteNo;
  };
  const std::string refused = "Error in getting connection. Please try later...";
  // The order matters: each failing step is followed by one that must connect, which proves that
  // the wrong password was not kept. The site number then goes from 3 to 5 to 6 as the file is
  // rewritten, and the file with the wrong password in between must be noticed although its site
  // number is still 5.
  const Step steps[] = {
      {"settled file", "", "<root/>", "", 3},
      {"again, kept", "", "<root/>", "", 3},
      {"the request's password", "", "<root dbpwd='wrong-pass-9'/>", refused, 0},
      {"the file's password again", "", "<root/>", "", 3},
      // Its password goes into the call's copy of the server's entry, not the kept one.
      {"the request's entry with a password", "",
       "<root>" + project->EntryXml("proj", "wrong-pass-9", 0, "", ";siteno=8") + "<qvprops/></root>", refused, 0},
      {"the file's entry again", "", "<root/>", "", 3},
      {"site number changed", entryFile("", 5), "<root/>", "", 5},
      {"password changed", entryFile("wrong-pass-9", 5), "<root/>", refused, 0},
      {"password mended", entryFile("", 6), "<root/>", "", 6},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (!step.file.empty()) WriteFile("qvapps.xml", step.file);
    auto s = Created(step.request);
    EXPECT_EQ(Failure([&] { s->ConnectToDB("proj"); }), step.error);
    if (!step.error.empty()) continue;
    ASSERT_NE(s->connection, nullptr);
    // The number is held both by the connection and by gf; the two must agree for each call.
    EXPECT_EQ(s->connection->SiteNo, step.siteNo);
    EXPECT_EQ(s->dbm->gf.SiteNo, step.siteNo);
  }
}

TEST_P(OpenProject, DatabasePasswordOfTheRequestReachesNoTrace) {
  // The server's entry carries a wrong password; the request's dbpwd connects.
  const ServerAddress server = GetParam() == "postgre" ? *PgServer() : *MyServer();
  WriteFile("qvapps.xml",
            "<connections>" + project->EntryXml("proj", "wrong-pass-9") + "</connections>");
  const std::string request = "<root sessionid='s1' username='alice' trace='true' dbpwd='" + server.password +
                              "' redisserver='h' redispwd='redis-secret-7'/>";
  // A password the request chooses counts only where the server allows request connections.
  EXPECT_EQ(Failure([&] { Opened(request); }), "Error in getting connection. Please try later...");
  WriteFile("qvprops.xml", "<root><allowrequestconnection>t</allowrequestconnection></root>");
  auto s = Opened(request);
  ASSERT_NE(s->connection, nullptr);
  const std::string trace = [&] {
    std::string text;
    ReadFileText(s->dbm->gf.DoDebug.filename, text);
    return text;
  }();
  // Finding what must be there comes first: an empty trace would pass every check for absence
  // below.
  EXPECT_NE(trace.find("Db Manager Connection XML receied : <proj>"), std::string::npos);
  // Lines made of several parts are joined only for a call that traces: here they are whole.
  for (const char* line : {"Redis Host : h\n", "Connecting to project : proj\n", "Connecting to project found : 0\n",
                           "Time elapsed = "})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  // The server's own password is looked for only as the whole text of an element, because a short
  // one could well occur inside some other word of the trace. The two made-up secrets are
  // distinctive enough to be searched for anywhere, as the last two checks do.
  for (const std::string& secret : {server.password, std::string("wrong-pass-9"),
                                    std::string("redis-secret-7")})
    EXPECT_EQ(trace.find(">" + secret + "<"), std::string::npos) << secret;
  EXPECT_EQ(trace.find("redis-secret-7"), std::string::npos);
  EXPECT_EQ(trace.find("wrong-pass-9"), std::string::npos);
}

TEST_P(OpenProject, SqlSettingsComeOnlyFromTheServersFile) {
  const std::string cond = "and usergroup <> 'x'";
  // The request's qvprops is used for other local properties, but this one is a piece of SQL and
  // is ignored there: the condition stays empty rather than falling back to the request's.
  auto fromRequest = Opened("<root><qvprops><userlevel_access_condition>and 1=0"
                            "</userlevel_access_condition></qvprops></root>");
  EXPECT_EQ(fromRequest->dbm->gf.proj_usergroup_cond, "");
  // The XML parser turns the escaped signs back into <>, which is why the result equals cond. The
  // request below still sends its own condition, and the server's is the one in force.
  WriteFile("qvprops.xml", "<root><userlevel_access_condition>and usergroup &lt;&gt; 'x'"
                           "</userlevel_access_condition></root>");
  auto fromServer = Opened("<root><qvprops><userlevel_access_condition>and 1=0"
                           "</userlevel_access_condition></qvprops></root>");
  EXPECT_EQ(fromServer->dbm->gf.proj_usergroup_cond, cond);
}

TEST_P(OpenProject, ConnectionPoolTakesTheServersSettings) {
  // One pool serves the whole process, and a connecting call gives it the settings read from
  // qvprops.xml; the checks therefore follow directly after the call they belong to.
  qv::sql::ConnectionPool& pool = qv::sql::ConnectionPool::Shared();
  // The spaces around the 0 show that the number is trimmed before it is read.
  WriteFile("qvprops.xml", "<root><dbpoolsize> 0 </dbpoolsize><dbpoolidleseconds>5</dbpoolidleseconds></root>");
  {
    auto off = Opened("<root/>");
    EXPECT_EQ(pool.Settings().maxPerEntry, 0);
    EXPECT_EQ(pool.Settings().idleTimeout, std::chrono::seconds(5));
    // With a limit of 0 the pool counts no connection, even though the session still holds an open
    // one.
    EXPECT_EQ(pool.OpenCount(off->connection->Spec), 0u);
  }
  WriteFile("qvprops.xml", "<root><dbpoolsize>many</dbpoolsize></root>");
  // "many" is no number, so the default size applies. The idle time is absent and also returns to
  // its default instead of keeping the 5 seconds of the call before.
  auto defaults = Opened("<root/>");
  EXPECT_EQ(pool.Settings().maxPerEntry, qv::sql::PoolSettings().maxPerEntry);
  EXPECT_EQ(pool.Settings().idleTimeout, qv::sql::PoolSettings().idleTimeout);
  // The session is still open, so the count of 1 is the connection it is using.
  EXPECT_EQ(pool.OpenCount(defaults->connection->Spec), 1u);
}

// The request's auth_path leaves the request (a login keeps its globals) and
// names no folder: the session's folders are the server's (ValidateSession).
TEST_P(OpenProject, GlobalsOfLoginAndRequestedFolders) {
  struct Case {
    std::string service, authPath;
    bool globalsKept;
  };
  // The login services leave the globals alone, so the timediff of 5 is not read and timezone_diff
  // stays 0. For "Form Load" it is read and auth_path is removed, whether it holds a name, a path
  // leading out of the folder or nothing.
  const Case cases[] = {
      {"Login", "keys", true},
      {"OpenSessionForFlutter", "keys", true},
      {"Form Load", "keys", false},
      {"Form Load", "../outside", false},
      {"Form Load", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service + " " + c.authPath);
    auto s = Opened("<root><qvprops/><globalvars><auth_path>" + c.authPath +
                        "</auth_path><timediff>5</timediff></globalvars></root>",
                    c.service);
    EXPECT_EQ(s->dbm->gf.timezone_diff, c.globalsKept ? 0 : 5);
    EXPECT_EQ(static_cast<bool>(
                  s->XMLDoc->document_element().child("globalvars").child("auth_path")),
              c.globalsKept);
  }
  // A timediff that is not a number makes the call fail rather than count as 0. Only the presence
  // of a message is checked, not its wording.
  auto bad = Created("<root><qvprops/><globalvars><timediff>x</timediff></globalvars></root>");
  EXPECT_NE(Failure([&] { bad->ConnectToDB("proj"); }), "");
}

// gtest runs a TEST_P only for the parameters it is instantiated with; here a parameter is an
// engine's name, such as the "postgre" compared with GetParam above.
QV_ON_EVERY_ENGINE(OpenProject);

// CreateDbManager needs no database.
class CreateDbManager : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = (fs::temp_directory_path() / UniqueName("qvservices")).string();
    fs::create_directories(folder);
    SetServicesFolder(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  // XMLDoc and tfile have to be set before CreateDbManager, which takes the request's attributes
  // and the choice of trace file from them. The session returned has a dbm but no connection.
  std::unique_ptr<TNexoCommonObj> Make(const std::string& request, const std::string& trace = "") {
    auto s = std::make_unique<TNexoCommonObj>();
    s->XMLDoc = std::make_shared<pugi::xml_document>();
    s->XMLDoc->load_string(request.c_str());
    s->tfile = trace;
    s->CreateDbManager("proj");
    return s;
  }
  std::string folder;
};

TEST_F(CreateDbManager, RequestAttributes) {
  struct Case {
    std::string attributes, host, pwd;
    bool tracesql;
    std::string user;
  };
  // A numeric port is joined to the host, giving r1:6380, while x1 or an empty port leaves r1
  // alone. Without a redisserver attribute both port and password are ignored, but an attribute
  // that is present and empty still takes the port, giving :7. tracesql accepts true in any case
  // of letters and nothing like yes.
  const Case cases[] = {
      {"redisserver='r1' redisportno='6380' redispwd='p'", "r1:6380", "p", false, ""},
      {"redisserver='r1' redisportno='x1'", "r1", "", false, ""},
      {"redisserver='r1' redisportno=''", "r1", "", false, ""},
      {"redispwd='p' redisportno='1'", "", "", false, ""},
      {"tracesql='TRUE'", "", "", true, ""},
      {"tracesql='yes'", "", "", false, ""},
      {"redispwd='p' username='ann' redisserver='r1'", "r1", "p", false, "ann"},
      // Names that only begin like the call's are none of them.
      {"usernames='bob' redisserverx='r2' tracesqlx='true' redisport='1'", "", "", false, ""},
      {"username='' redisserver='' redisportno='7'", ":7", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    // The session id and the key are padded to show that both are trimmed. These attributes come
    // after the case's own, so the case's are also found when others follow them.
    auto s = Make("<root " + c.attributes + " sessionid='  s9 ' appsessionkey=' k ' lang='fr'/>");
    TGeneralFunctions& gf = s->dbm->gf;
    EXPECT_EQ(gf.username, c.user);
    EXPECT_EQ(gf.WebRedisHost, c.host);
    EXPECT_EQ(gf.WebRedisPwd, c.pwd);
    EXPECT_EQ(gf.trace_servicesql, c.tracesql);
    EXPECT_EQ(gf.SessionId, "s9");
    EXPECT_EQ(s->appsessionkey, "k");
    EXPECT_EQ(gf.Applanguage, "fr");
    EXPECT_EQ(s->serviceresult, "success");
    EXPECT_TRUE(gf.IsService);
    EXPECT_EQ(gf.DummyDate, "01/01/1900");
    EXPECT_EQ(gf.exepath, folder);
    // The version gate reads the program's version on untraced calls too.
    EXPECT_FALSE(gf.exeverno.empty());
    EXPECT_FALSE(gf.DoDebug.Active());
  }
}

// A thread that asked for the services' folder before it was set anew is
// answered the new one; so is any other thread.
TEST_F(CreateDbManager, EveryThreadSeesTheServicesFolderLastSet) {
  const std::string other = folder + "-other";
  // The two semaphores make the threads take turns, and their release and acquire also order the
  // accesses to seen and done, which is why those can be plain variables.
  std::binary_semaphore ask(0), answered(0);
  std::string seen;
  bool done = false;
  // One thread lives through all rounds, because only a thread that has asked before could hold on
  // to an outdated answer. A new thread for each question would not show that.
  std::thread asker([&] {
    for (;;) {
      ask.acquire();
      if (done) return;
      seen = ServicesFolder();
      answered.release();
    }
  });
  const auto askOther = [&] {
    ask.release();
    answered.acquire();
    return seen;
  };
  // The sequence covers setting the same folder again, changing it, repeating the change and going
  // back. Each time the old thread, this thread and a newly made manager must all give the last
  // one set.
  for (const std::string& set : {folder, other, other, folder}) {
    SCOPED_TRACE(set);
    SetServicesFolder(set);
    EXPECT_EQ(askOther(), set);
    EXPECT_EQ(ServicesFolder(), set);
    EXPECT_EQ(Make("<root/>")->dbm->gf.exepath, set);
  }
  // done is set before the release, so the woken thread returns instead of answering once more.
  // The join is required: destroying a std::thread that is still joinable ends the program.
  done = true;
  ask.release();
  asker.join();
  SetServicesFolder(folder);
}

TEST_F(CreateDbManager, TraceFileChoice) {
  // A client names a trace file of his session folder; one of the services'
  // folder beside it, or of another session's, is none.
  fs::create_directories(JoinPath(folder, "Quvex/s1"));
  fs::create_directories(JoinPath(folder, "Quvex/s2"));
  std::ofstream(JoinPath(folder, "Quvex/s1/client.txt")) << "";
  std::ofstream(JoinPath(folder, "Quvex/s1/upper.TXT")) << "";
  std::ofstream(JoinPath(folder, "Quvex/s2/theirs.txt")) << "";
  std::ofstream(JoinPath(folder, "services.txt")) << "";
  const std::string outside = folder + "_outside";
  // Seen from the services' folder this leads to a real file in the folder beside it, so the case
  // is refused for where the file lies and not because it is missing.
  const std::string outsideName = "../" + fs::path(outside).filename().string() + "/x.txt";
  fs::create_directories(outside);
  std::ofstream(JoinPath(outside, "x.txt")) << "";
  struct Case {
    std::string user, trace;
    bool active;
    std::string file;  // expected trace file relative to the folder, "*" for a new one
  };
  // A trace of true, in any case of letters, starts a new file in the user's folder under Quvex;
  // the user "../.." would lead out of it, so no trace is made. A named file must exist, end in
  // lower-case .txt and lie in Quvex/s1: client.txt and Quvex/s1/client.txt both name the same
  // one. The files behind the other names were created above, except missing.txt, so it is the
  // rule that turns them down.
  const Case cases[] = {
      {"alice", "", false, ""},
      {"alice", "TRUE", true, "*"},
      {"../..", "true", false, ""},
      {"alice", "client.txt", true, "Quvex/s1/client.txt"},
      {"alice", "Quvex/s1/client.txt", true, "Quvex/s1/client.txt"},
      {"alice", "upper.TXT", false, ""},
      {"alice", "missing.txt", false, ""},
      {"alice", outsideName, false, ""},
      {"alice", "services.txt", false, ""},
      {"alice", "../../services.txt", false, ""},
      {"alice", "../s2/theirs.txt", false, ""},
      {"alice", "Quvex/s2/theirs.txt", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    auto s = Make("<root username='" + c.user + "' sessionid='s1'/>", c.trace);
    TDoDebug& debug = s->dbm->gf.DoDebug;
    EXPECT_EQ(debug.Active(), c.active);
    if (c.file == "*") {
      // The name of a new file is not known beforehand, so only its folder is compared.
      EXPECT_EQ(fs::path(debug.filename).parent_path(), fs::path(JoinPath(folder, "Quvex/alice")));
      EXPECT_TRUE(fs::exists(debug.filename));  // the first lines are written already
    } else if (!c.file.empty()) {
      // The expected path is resolved as well, since a temporary folder reached through a symbolic
      // link would otherwise be spelled differently from the reported one.
      EXPECT_EQ(fs::path(debug.filename), fs::weakly_canonical(JoinPath(folder, c.file)));
    }
  }
  // This folder stands beside the test's own, so TearDown does not remove it.
  fs::remove_all(outside);
}

}  // namespace
}  // namespace qv::testing
