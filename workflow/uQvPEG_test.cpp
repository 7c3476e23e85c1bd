// The process engine's save side, driven as the form service drives it: the
// order form pgo (testdata/peg) saved through its transaction engine, each
// test with its own process definitions, the rows written read back.
#include "workflow/uQvPEG.h"

#include "workflow/uQvPEGTestFixture.h"

namespace qv::testing {
namespace {

// One save of a three-level process is followed through every table it writes. The make is
// recorded as made, level two opens, and level three gets no row yet.
TEST_P(QvPEGTest, ASaveStartsTheProcessWithItsMakeStatusLogParametersAndStatusTable) {
  Process("Buy", {{1, "make", "Raise", "f", {{"assigntoflg", "7"}, {"TimelineTitle", "Raised"},
                                             {"TaskParams", "pgo.xamount,pgo.xregion,sal.xcode=5,loose"}}},
                  {2, "approve", "Check", "f",
                   {{"assigntoflg", "1"}, {"DisplayTitle", "Order :docno of :amount"},
                    {"DIsplayContent", "Line :docno\nsecond"}, {"approvecmt", "ok?"}}},
                  {3, "approve", "Final", "f", {{"assigntoflg", "5"}, {"assignto", "chief"}}}});
  const double id = Save("D1");
  ASSERT_GT(id, 0);
  const std::string ids = IdText(id);
  // Raise goes to the saving clerk by rule 7 and has prior index 0 with no prior task. Check goes
  // to the clerk's manager lead by rule 1, and names level 1 and Raise as what came before it.
  // Each carries its own index as its group.
  EXPECT_EQ(Rows("select taskname, tasktype, indexno, keyvalue, touser, grouped, initiator, priorindex, "
                 "priortaskname, groupwithpriorindex from QvActiveTasks order by indexno"),
            "Raise/make/1/D1/clerk/T/clerk/0//1|Check/approve/2/D1/lead/T/clerk/1/Raise/2");
  EXPECT_EQ(Scalar("select recordid from QvActiveTasks where taskname = 'Raise'"), ids);
  EXPECT_EQ(Scalar("select displaytitle from QvActiveTasks where taskname = 'Check'"), "Order D1 of 250.00");
  // The definition column approvecmt is stored under the name approvalcomments.
  EXPECT_EQ(Scalar("select approvalcomments from QvActiveTasks where taskname = 'Check'"), "ok?");
  // The content is rejoined with a carriage return and line feed after each line, the last one
  // included.
  EXPECT_EQ(Scalar("select DIsplayContent from QvActiveTasks where taskname = 'Check'"), "Line D1\r\nsecond\r\n");
  // The make's display content falls back to the form's first-frame values.
  EXPECT_EQ(Scalar("select DIsplayContent from QvActiveTasks where taskname = 'Raise'"),
            "D1,250.00,North, East,,,,");
  EXPECT_EQ(Rows("select taskname, taskstatus, recordid, username, keyvalue from QvActiveTaskStatus"),
            "Raise/made/" + ids + "/clerk/D1");
  EXPECT_EQ(Rows("select taskname, taskstatus, recordid, timelinetitle from pegolog"),
            "Raise/made/" + ids + "/Raised");
  EXPECT_EQ(Rows("select transid, processname, keyvalue, recordid, status, statustext from qvpeg_pgo"),
            "pgo/Buy/D1/" + ids + "/0/Buy process is in progress.");
  const std::string params = Scalar("select taskparams from QvActiveTaskParams");
  // A search backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(params.rfind("static.qv__don=", 0), 0u) << params;
  EXPECT_NE(params.find(",static.qv__doi="), std::string::npos) << params;
  // Field entries get the form's values, an entry with its own value keeps it, and "loose", which
  // is neither, is dropped. The comma inside "North, East" is not escaped.
  EXPECT_NE(params.find(",pgo.xamount=250.00,pgo.xregion=North, East,sal.xcode=5"), std::string::npos) << params;
  EXPECT_EQ(params.find("loose"), std::string::npos);
  // Every row of the run carries one event stamp.
  const std::string stamp = Scalar("select eventdatetime from QvActiveTaskStatus");
  EXPECT_EQ(stamp.size(), 17u);
  // Rows with a different stamp are counted, so zero means that the tables agree with the status
  // row.
  for (const char* t : {"QvActiveTasks", "QvActiveTaskParams", "pegolog", "qvpeg_pgo"})
    EXPECT_EQ(Count(t, "eventdatetime <> " + Quoted(stamp)), 0) << t;

  // A second record updates its own status-table row; the first stays.
  Save("D2");
  EXPECT_EQ(Count("qvpeg_pgo"), 2);
  // The second record gets its own make and its own level-two task.
  EXPECT_EQ(Count("QvActiveTasks", "keyvalue = 'D2'"), 2);
}

// Each case saves one record against its own rule lines and compares the names of the tasks opened
// and the statuses written.
TEST_P(QvPEGTest, RuleLinesGroupsAndSubTasksDecideWhichTasksOpen) {
  // The form's amount is 250.00 unless a case sets it, so this condition holds by default and the
  // next one, against 100000, does not.
  const Cols big{{"Applicability", "iif(amount > 100, {t}, {f})"}};
  const Cols no{{"Applicability", "iif(amount > 100000, {t}, {f})"}};
  // An empty values list saves the form's defaults. In "groups" the rows after A marked t or blank
  // open together with it, while X, marked f, waits. In "sub tasks" S2 waits although it is marked
  // t, because it shares a parent task with S1. In the bare comparison 250 is above 100, yet B
  // opens, since the result is not {t}.
  struct Case {
    const char* name;
    std::vector<Row> rows;
    Cols values;
    const char* tasks;
    const char* statuses;
  } cases[] = {
      {"if taken", {{1, "make", "M", "f"}, {2, "if", "", "", big}, {3, "approve", "A", "f"}, {4, "else", "", ""},
                    {5, "approve", "B", "f"}, {6, "end", "", ""}, {7, "approve", "C", "f"}},
       {}, "M|A", "M/made"},
      {"else taken", {{1, "make", "M", "f"}, {2, "if", "", "", big}, {3, "approve", "A", "f"}, {4, "else", "", ""},
                      {5, "approve", "B", "f"}, {6, "end", "", ""}, {7, "approve", "C", "f"}},
       {{"amount", "50"}}, "M|B", "M/made"},
      {"a bare comparison counts as false", {{1, "make", "M", "f"}, {2, "if", "", "", {{"Applicability", "amount > 100"}}},
                                             {3, "approve", "A", "f"}, {4, "else", "", ""}, {5, "approve", "B", "f"}, {6, "end", "", ""}},
       {}, "M|B", "M/made"},
      {"else if", {{1, "make", "M", "f"}, {2, "if", "", "", no}, {3, "approve", "A", "f"}, {4, "else if", "", "", big},
                   {5, "approve", "B", "f"}, {6, "else", "", ""}, {7, "approve", "C", "f"}, {8, "end", "", ""}},
       {}, "M|B", "M/made"},
      {"groups", {{1, "make", "M", "f"}, {2, "approve", "A", "f"}, {3, "approve", "A2", "t"}, {4, "check", "A3", ""},
                  {5, "approve", "X", "f"}},
       {}, "M|A|A2|A3", "M/made"},
      {"break", {{1, "make", "M", "f"}, {2, "approve", "A", "f"}, {3, "break", "", ""}, {4, "approve", "A2", "t"}},
       {}, "M|A", "M/made"},
      {"first make not applicable", {{1, "make", "M", "f", no}, {2, "approve", "A", "f"}}, {}, "", ""},
      {"first make applicable in capitals", {{1, "make", "M", "f", {{"Applicability", "{T}"}}}, {2, "approve", "A", "f"}},
       {}, "M|A", "M/made"},
      {"a task beside the make holds the next level", {{1, "make", "M", "f", {{"SubIndexNo", "1"}}}, {1, "approve", "L", "t", {{"SubIndexNo", "2"}}}, {2, "approve", "A", "f"}},
       {}, "M|L", "M/made"},
      {"sub tasks open one at a time", {{1, "make", "M", "f"}, {2, "approve", "S1", "f", {{"ParentTaskName", "P"}}},
                                        {3, "approve", "S2", "t", {{"ParentTaskName", "P"}}}, {4, "approve", "Z", "f"}},
       {}, "M|S1", "M/made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tasks left by an earlier case would count as open steps for the same process and key, so
    // each case starts from cleared tables.
    Clear();
    Process("P", c.rows);
    std::string trace;
    // The trace is collected only to be printed when the comparison fails.
    Save("R1", c.values, &trace);
    EXPECT_EQ(Tasks(), c.tasks) << trace;
    EXPECT_EQ(Statuses(), c.statuses);
  }
}

// A make that is itself a sub task: the first row after it that is no sub
// task brings the parent's task back from the record's task row and ends the
// walk; without such a row nothing is opened.
TEST_P(QvPEGTest, AMakeThatIsASubTaskBringsItsParentTaskBack) {
  // The two rounds differ only in whether the record already has a task row for the parent.
  for (const bool parentDone : {true, false}) {
    SCOPED_TRACE(parentDone);
    Clear();
    Process("P", {{1, "make", "M", "f", {{"ParentTaskName", "Par"}}}, {2, "approve", "A", "f"}});
    if (parentDone) {
      // The planted row belongs to key R1, sits on level 5 and is assigned to boss, so values
      // copied from it can be told from those of the definition.
      Exec("insert into QvActiveTasks (TaskId, ProcessName, TaskName, TaskType, IndexNo, SubIndexNo, KeyValue, "
           "ToUser, Transid, KeyField) values ('900', 'P', 'Par', 'approve', 5, 1, 'R1', 'boss', 'pgo', 'docno')");
      // The status row makes task 900 a finished one. Without it the step would still be open and
      // no second Par would be written.
      Exec("insert into QvActiveTaskStatus (TaskId, ProcessName, TaskName, TaskType, IndexNo, KeyValue, TaskStatus) "
           "values ('900', 'P', 'Par', 'approve', 5, 'R1', 'approved')");
    }
    Save("R1");
    // One Par is the planted row and the other the new one. A is opened in neither round.
    EXPECT_EQ(Tasks(), parentDone ? "M|Par|Par" : "M");
    // Leaving out 900 shows the new row alone: key and user come from the stored task, the prior
    // level and task from the make.
    EXPECT_EQ(Rows("select keyvalue, touser, priorindex, priortaskname from QvActiveTasks where taskname = 'Par' "
                   "and taskid <> '900'"),
              parentDone ? "R1/boss/1/M" : "");
  }
}

// The save writes nothing for the rows a false condition passes over, and a
// walk after the make that opens nothing leaves the process in progress.
TEST_P(QvPEGTest, AWalkThatOpensNothingAfterTheMakeLeavesTheProcessInProgress) {
  // The condition is false and has no else, so the walk passes A and runs out of rows at the end
  // line.
  Process("P", {{1, "make", "M", "f"}, {2, "if", "", "", {{"Applicability", "{f}"}}}, {3, "approve", "A", "f"},
                {4, "end", "", ""}});
  Save("R1");
  EXPECT_EQ(Tasks(), "M");
  EXPECT_EQ(Statuses(), "M/made");
  // Status 0 goes with the in-progress text, the same as when a task was opened.
  EXPECT_EQ(Rows("select status, statustext from qvpeg_pgo"), "0/P process is in progress.");
}

// Each definition is put on level two of a fresh process and its assignee columns are read back.
// The users form a chain: lead is the manager of clerk and chief the one above, while helper has
// mentor and then dean.
TEST_P(QvPEGTest, EveryAssignmentCodeFindsItsAssignee) {
  // The six columns are joined by five slashes, so "/////" means that all of them are empty. That
  // is the result for a user without a manager, for an unknown skip-level condition and for an
  // unknown rule code.
  struct Case {
    Cols def;
    Cols values;
    const char* columns;  // touser/grouped/assigntoactor/actorfilter/assigntorole/mapfieldvalue
  } cases[] = {
      {{{"assigntoflg", "1"}}, {}, "lead/T////"},
      {{{"assigntoflg", "1"}}, {{"QvInitOnBehalf", "helper"}}, "mentor/T////"},
      {{{"assigntoflg", "1"}}, {{"QvInitOnBehalf", "nobody"}}, "/////"},
      {{{"assigntoflg", "2"}, {"AssignToActor", "buyers"}}, {},
       "//buyers/pgo.xamount=250.00~\"pgo.xregion=North~ East\"~sal.xcode=sal.xcode//"},
      {{{"assigntoflg", "2"}, {"AssignToActor", "NONE"}}, {}, "//PA///"},
      {{{"assigntoflg", "3"}, {"AssignToRole", "buyer"}, {"MapField", "region, ,amount"}}, {}, "////buyer/North, East"},
      {{{"assigntoflg", "4"}, {"formfieldname", "pgo.approver"}}, {{"approver", "chief"}}, "chief/T////"},
      {{{"assigntoflg", "5"}, {"assignto", "fixed1"}}, {}, "fixed1/T////"},
      {{{"assigntoflg", "6"}, {"skiplevelcnd", "2"}}, {}, "chief/T////"},
      {{{"assigntoflg", "6"}, {"skiplevelcnd", "1"}}, {{"QvInitOnBehalf", "helper"}}, "dean/T////"},
      {{{"assigntoflg", "6"}, {"skiplevelcnd", "9"}}, {}, "/////"},
      {{{"assigntoflg", "7"}}, {}, "clerk/T////"},
      {{{"assigntoflg", "8"}}, {}, "/////"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The cases have no names, so their position, counted from 0, identifies a failing one.
    SCOPED_TRACE(std::to_string(n++));
    Clear();
    Process("P", {{1, "make", "M", "f"}, {2, "approve", "A", "f", c.def}});
    Save("R1", c.values);
    EXPECT_EQ(Rows("select touser, grouped, assigntoactor, actorfilter, assigntorole, mapfieldvalue "
                   "from QvActiveTasks where taskname = 'A'"),
              c.columns);
  }
}

// QvPeg_NextLevel moves the walk forward from the make, and the tasks passed on the way are
// recorded as skipped.
TEST_P(QvPEGTest, ALevelJumpSkipsTheLevelsBetween) {
  const std::vector<Row> rows{{1, "make", "M", "f"}, {2, "approve", "A", "f"}, {3, "check", "B", "f"},
                              {4, "approve", "C", "f"}, {5, "approve", "D", "f"}};
  // Level 4 opens C and marks A and B skipped. An empty text, letters, a leading blank and a level
  // not beyond the make are ignored, so A opens as usual. Level 9 lies past the last row: all four
  // tasks are skipped and none opens.
  struct Case {
    const char* level;
    const char* tasks;
    const char* statuses;
  } cases[] = {
      {"4", "M|C", "M/made|A/skipped|B/skipped"},
      {"", "M|A", "M/made"},
      {"abc", "M|A", "M/made"},
      {" 4", "M|A", "M/made"},
      {"1", "M|A", "M/made"},
      {"9", "M", "M/made|A/skipped|B/skipped|C/skipped|D/skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Clear();
    Process("P", rows);
    Save("R1", {{"QvPeg_NextLevel", c.level}});
    EXPECT_EQ(Tasks(), c.tasks);
    EXPECT_EQ(Statuses(), c.statuses);
  }
  // A skipped task that no task row has gets a task id of its own.
  EXPECT_EQ(Count("QvActiveTaskStatus", "taskstatus = 'skipped' and taskid in (select taskid from QvActiveTasks)"), 0);
  // Skipping writes a status row but no parameter row.
  EXPECT_EQ(Count("QvActiveTaskParams", "taskstatus = 'skipped'"), 0);
}

TEST_P(QvPEGTest, AProcessThatFailsPartWayLeavesNothingAndTheSaveGoesOn) {
  // The second level's skip-level lookup finds two users of one name and fails.
  // The status table exists already: on MariaDB its CREATE would commit the
  // save's transaction on the spot, savepoints and all.
  Exec("create table qvpeg_pgo (EventDateTime varchar(30), Transid varchar(5), ProcessName varchar(200), "
       "KeyValue varchar(500), Recordid Numeric(16), Status Numeric(1), StatusText Varchar(4000), "
       "WithDrawn Varchar(1))");
  // The clerk exists already, so this second row makes the name ambiguous.
  Exec("insert into qvusers (username, email) values ('clerk', 'other')");
  // Rule 6 with condition 2 looks up the saving clerk. That happens on level two, when the make of
  // Bad has already been written, so there is something to undo.
  Process("Bad", {{1, "make", "M", "f"}, {2, "approve", "A", "f", {{"assigntoflg", "6"}, {"skiplevelcnd", "2"}}}});
  // Good shares the form with Bad and shows that one process's failure does not stop another in
  // the same save.
  Process("Good", {{1, "make", "G", "f"}, {2, "approve", "H", "f", {{"assigntoflg", "7"}}}});
  std::string trace;
  const double id = Save("R1", {}, &trace);
  ASSERT_GT(id, 0);
  // The order itself is stored despite the failed process.
  EXPECT_EQ(Count("pgohdr"), 1);
  for (const char* t : {"QvActiveTasks", "QvActiveTaskStatus", "QvActiveTaskParams", "pegolog", "qvpeg_pgo"})
    EXPECT_EQ(Count(t, "processname = 'Bad'"), 0) << t;
  EXPECT_EQ(Rows("select taskname from QvActiveTasks order by indexno"), "G|H");
  // The failure is reported through the trace under the process's name, not as an error of the
  // save.
  EXPECT_NE(trace.find("\\uQvPEG\\CheckQvProcessDef_PEGV2 - Bad: "), std::string::npos) << trace;
}

TEST_P(QvPEGTest, AnOpenMakeGetsTheNewRecordIdBoundWholeAndNoSecondRow) {
  Process("P", {{1, "make", "M", "f"}});
  // Row 77 has no status row and so counts as an open make. Its recordid of 0 shows whether the
  // update reached it.
  Exec("insert into QvActiveTasks (eventdatetime, taskid, processname, taskname, tasktype, indexno, keyvalue, "
       "recordid) values ('20200101000000000', '77', 'P', 'M', 'make', 1, 'A,B', 0)");
  // The key holds a comma on purpose: split into two values it would no longer match the planted
  // row.
  const double id = Save("A,B");
  // One row under the old task id proves that the step was updated and not opened again.
  EXPECT_EQ(Rows("select taskid, recordid from QvActiveTasks"), "77/" + IdText(id));
}

TEST_P(QvPEGTest, ADisplayTextThatNamesItselfEndsTheSave) {
  Process("P", {{1, "make", "M", "f"}, {2, "approve", "A", "f", {{"DisplayTitle", "See :remark"}}}});
  // Filling in remark brings :remark back each time, so replacing until nothing is left would not
  // end. The title is expected to stay as defined.
  Save("R1", {{"remark", "again :remark"}});
  EXPECT_EQ(Scalar("select displaytitle from QvActiveTasks where taskname = 'A'"), "See :remark");
}

TEST_P(QvPEGTest, FormsWithoutProcessesAndMissingTablesLeaveTheSaveAlone) {
  std::string trace;
  // No process is defined for the form at this point, so the save leaves only a trace line.
  Save("R0", {}, &trace);
  EXPECT_NE(trace.find("CheckQvProcessDef_PEGV2/Process not found for this transaction."), std::string::npos);
  // A process without a log table writes no log row; a missing log table fails only the log.
  Process("NoLog", {{1, "make", "M", "f"}}, "");
  Process("Gone", {{1, "make", "N", "f"}}, "nosuchlog");
  // Cleared so that the checks below see only the lines of the second save.
  trace.clear();
  Save("R1", {}, &trace);
  // Both makes are recorded, so neither log problem undoes its process.
  EXPECT_EQ(Rows("select taskname, taskstatus from QvActiveTaskStatus order by taskname"), "M/made|N/made");
  EXPECT_EQ(Count("pegolog"), 0);
  EXPECT_NE(trace.find("Process Table name not defined in the process master."), std::string::npos);
  EXPECT_NE(trace.find("\\uQvPEG\\AddRecToQvProcess - "), std::string::npos);
  // The definition table itself gone: the save still succeeds.
  Exec("drop table qvprocessdefv2");
  // Only the record id is checked: a positive one means that the order was stored without any
  // process definitions to read.
  EXPECT_GT(Save("R2"), 0);
}

// The form is published as amendable but no process is defined for it. A change to a stored record
// must then go to the amendment table and leave the record as it was.
TEST_P(QvPEGTest, AnAmendmentWithoutAnAmendmentProcessIsStoredAndTheTablesStay) {
  Publish("pgo", "../peg/pgo.xml", [](std::string& xml) {
    // The 10 is the length of the text found, so the attribute is replaced by itself plus the
    // amendment flag.
    xml.replace(xml.find("peg=\"true\""), 10, "peg=\"true\" amendment=\"true\"");
  });
  const double id = Save("R1");
  TDbCall& e = Engine("pgo");
  // The stored record is loaded first, which makes the next save a change to it and not a new
  // order.
  e.LoadData(id);
  e.SubmitValue("remark", "changed", "", 0, 0, 0);
  std::string trace;
  // The earlier handler is kept and put back after the save, because the replacement refers to a
  // local string that ends with this test.
  const auto tracer = dbm->gf.DoDebug.Msg;
  dbm->gf.DoDebug.Msg = [&](const std::string& line) { trace += line + "\n"; };
  EXPECT_EQ(DbCallTest::Save(e), "");
  dbm->gf.DoDebug.Msg = tracer;
  // The remark was never filled on the first save, so null shows that the change did not reach the
  // order table.
  EXPECT_EQ(Scalar("select remark from pgohdr"), "<null>");
  EXPECT_EQ(Count("QvAmend"), 1);
  EXPECT_EQ(Count("QvActiveTasks"), 0);
  EXPECT_NE(trace.find("GetNextProcessAmendmentTask/Process not found for this transaction."), std::string::npos);
}

// The bodies above are parameterised and run only for the parameters their suite is instantiated
// with.
QV_ON_EVERY_ENGINE(QvPEGTest);

}  // namespace
}  // namespace qv::testing
