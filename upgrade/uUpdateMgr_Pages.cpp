// TupdateMgr: the steps of versions 7.4.3.0 to 7.6.3.0: the page order back
// into qvpages, the image bookkeeping, the form-size, list-view, language,
// access and calendar tables, the tree-view and relation columns, and the
// scheduler, graph and PDF-image tables.
#include <exception>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "upgrade/uStepFolder.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeJournal.h"

namespace qv {

namespace {

struct TCreate {
  const char* table;
  const char* statement;
};

// Created by CreatelViewTable when missing; the same statement on every engine.
constexpr TCreate kListViewTables[] = {
    {"lviews",
     "create table lviews (name varchar2(15), caption varchar2(50), username varchar2(30), "
     "props Nclob, blobno numeric(3), updatedon varchar2(25), readonly varchar2(1), "
     "updusername varchar2(25), primary key (name, username, blobno))"},
    {"qvrelations",
     "create table qvrelations (mstruct varchar2(5), dstruct varchar2(5), mfield varchar2(50), "
     "dfield varchar2(50), skey varchar2(1))"},
    {"qvlanguage",
     "create table qvlanguage (lngname VARCHAR2(25), sname VARCHAR2(15), fontname VARCHAR2(30), "
     "fontsize number(3), compname VARCHAR2(30), compcaption VARCHAR2(50), comphint VARCHAR2(25), "
     "primary key (sname, lngname, compname))"},
    {"qvpdflanguage",
     "create table qvpdflanguage (lngname VARCHAR2(25), sname VARCHAR2(15), fontname "
     "VARCHAR2(30), fontsize number(3), compname VARCHAR2(30), compcaption VARCHAR2(100), "
     "comphint VARCHAR2(1), primary key (sname, lngname, compname))"},
    {"qvpcal",
     "create table qvpcal (QVPCALID NUMBER(38), DUNMEREDOC CHAR(1), APPROVAL NUMBER(38), "
     "APPROVALSTATUS CHAR(1), MAXAPPROVED NUMBER(2), CANCEL CHAR(1), SOURCEID NUMBER(38), "
     "MAPNAME VARCHAR2(20), STDATE DATE, STTIME VARCHAR2(10), ENDDATE DATE, ENDTIME VARCHAR2(10), "
     "TASK VARCHAR2(80), RECORDID NUMBER(15), ACTIVE VARCHAR2(10), STATUS VARCHAR2(20), "
     "INV VARCHAR2(20), TRANSID VARCHAR2(5), UNAMEID NUMBER(15), PAGENAME VARCHAR2(30))"},
    {"qvuseraccess",
     "create table qvuseraccess (rname VARCHAR2(20), sname VARCHAR2(15), stype VARCHAR2(1), "
     "props Nclob, blobno numeric(3), updatedon varchar(25), primary key (rname, stype, sname))"},
};

// The columns of QVGRAPHSETTING in MS SQL's spelling.
std::string GraphSettingColumns() {
  std::string columns =
      "NAME VARCHAR(15), GRAPHSTYLE NUMERIC(1), BARSTYLE VARCHAR(255), BARPOSITION NUMERIC(1), "
      "BOTTOMAXIS NUMERIC(4), LEFTAXIS NUMERIC(4), ROTATION NUMERIC(4), DVALUE NUMERIC(4), "
      "XLABELANGLE NUMERIC(4), HORIZONTALLINES NUMERIC(1), VERTICALLINES NUMERIC(1), "
      "SHOWLEGEND NUMERIC(1), VIEW3D NUMERIC(1), MARKS NUMERIC(1), LEGENDPOSITION NUMERIC(1), "
      "lEGENDVALUES NUMERIC(1), MARKSTYLE NUMERIC(1), PIECIRCLED NUMERIC(1), PIEPATTERN "
      "NUMERIC(1), FORMHEIGHT NUMERIC(6), FORMWIDTH NUMERIC(6), FORMTOP NUMERIC(6), FORMLEFT "
      "NUMERIC(6)";
  for (const char* p : {"XAXIS", "XCAPTION", "YAXIS", "YCAPTION", "TITLE", "LEGEND"}) {
    const std::string f = std::string(", ") + p + "F";
    columns += f + "SIZE NUMERIC(4)" + f + "NAME VARCHAR(100)" + f + "BOLD NUMERIC(1)" + f +
               "ITALLIC NUMERIC(1)" + f + "UNDERLINE NUMERIC(1)" + f + "ST NUMERIC(1)" + f +
               "COLOR VARCHAR(100)";
  }
  columns +=
      ", BARCOLOR VARCHAR(100), LINECOLOR VARCHAR(100), AREACOLOR VARCHAR(100), XCAPTION "
      "VARCHAR(100), YCAPTION VARCHAR(100), TITLE VARCHAR(100), LEGENDDRAWING NUMERIC(1), "
      "LEGENDTEXTSTYLE NUMERIC(1), HORIZLINEWIDTH NUMERIC(3), HORIZLINECOLOR VARCHAR(25), "
      "HLINESTYLE NUMERIC(1), VERTLINEWIDTH NUMERIC(3), VERTLINECOLOR VARCHAR(25), VLINESTYLE "
      "NUMERIC(1), PIEROTATIONSPEED NUMERIC(5), INVERTYAXIS NUMERIC(1), INVERTXAXIS NUMERIC(1), "
      "SHOWTOOLBAR NUMERIC(1), SHOWSETTINGBAR NUMERIC(1), FORMBORDERSTYLE NUMERIC(1)";
  return columns;
}

// An MS SQL column list in Oracle's spelling (VARCHAR2, NUMBER).
std::string OracleColumns(const std::string& columns) {
  static const std::regex varchar(R"(\bVARCHAR\()"), numeric(R"(\bNUMERIC\()");
  return std::regex_replace(std::regex_replace(columns, varchar, "VARCHAR2("), numeric, "NUMBER(");
}

// The parent text of a page entry: after its first "-" and the character
// following it, trimmed.
std::string CleanParent(std::string parent) {
  const size_t dash = parent.find('-');
  if (dash != std::string::npos) parent.erase(0, std::min(parent.size(), dash + 2));
  return Trim(parent);
}

}  // namespace

void TupdateMgr::UpdatePorderOneTime() {
  TUpgradeJournal journal(*qvp);
  constexpr const char* kKey = "UpdatePorderOneTime";
  Whole([&] { MovePageOrder(journal, kKey); });
}

void TupdateMgr::MovePageOrder(TUpgradeJournal& journal, const std::string& key) {
  TUpgradeStep step = Step();
  // The move is due when this step adds the columns; noted before the first,
  // so that a run ended after the last still moves the order.
  const bool resumed = journal.Stage(key) == "columns";
  if (!resumed) journal.Note(key, "columns");
  const int failed = step.RunList(
      {"alter table qvpages add (img varchar2(50))", "alter table qvpages add (visible char(1))",
       "alter table qvpages add (type char(1))", "alter table qvpages add (parent varchar2(15))",
       "alter table qvpages add (ordno numeric(3))",
       "alter table qvpages add (levelno numeric(3))"},
      TTraceForm::Full, [this] { StepProgress(); });
  if (failed == 6 && !resumed) return journal.Done(key);

  std::unique_ptr<TXDS> props = qvp->dbm->GetXDS();
  props->SetSqlText("select * from qvprops where name = 'pageorder'");
  props->open();
  TXmlDoc order;
  if (!props->isempty()) {
    TStepFolder folder(gf());
    const std::string file = folder.File("xmlmemo" + gf().GetNumber());
    qvp->dbm->ReadMemo("props", "qvprops", "name = 'pageorder'", file);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    order = ParseXmlText(Trim(text.str()).empty() ? "<root/>" : text.str());
  } else {
    order = ParseXmlText("<root/>");
  }
  props->close();

  std::unique_ptr<TXDS> existing = qvp->dbm->GetXDS();
  existing->SetBuffered(true);
  int headings = 0;
  int position = 0;
  for (pugi::xml_node entry : order->document_element().children()) {
    if (entry.type() != pugi::node_element) continue;
    ++position;
    try {
      StepProgress();
      const std::string name = entry.name();
      const std::string caption = entry.text().get();
      const std::string parentAttr = entry.attribute("parent").value();
      const bool heading = LowerCase(Trim(name.substr(0, 4))) == "head" ||
                           LowerCase(entry.attribute("group").value()) == "true" ||
                           parentAttr == "nil";
      std::string parent;
      if (heading)
        ++headings;
      else
        parent = CleanParent(parentAttr);
      const std::string type = heading ? "h" : "p";
      const std::string ordno = std::to_string(position), levelno = std::to_string(headings);
      // The page definitions are not kept apart here (GetPage answers none),
      // so img and visible are the entry's own.
      const std::string img = entry.attribute("img").value();
      const std::string visible = entry.attribute("visible").value();
      existing->close();
      existing->SetSqlText("select name from qvpages where name = :pname");
      existing->AssignParam(0, name, "c");
      existing->open();
      const bool found = !existing->isempty();
      existing->close();
      if (!found) {
        step.RunOrRaise(
            "insert into qvpages(name,caption,type,parent,img,visible,ordno,levelno,"
            "blobno) values( " +
            step.Quoted(name) + "," + step.Quoted(caption) + "," + step.Quoted(type) + "," +
            step.Quoted(parent) + "," + step.Quoted(img) + "," + step.Quoted(visible) + "," +
            step.Quoted(ordno) + "," + step.Quoted(levelno) + ",1)");
      } else {
        step.RunOrRaise("update qvpages set type = " + step.Quoted(type) +
                        ",parent = " + step.Quoted(parent) + ",ordno = " + step.Quoted(ordno) +
                        ",levelno = " + step.Quoted(levelno) + ",img = " + step.Quoted(img) +
                        ",visible = " + step.Quoted(visible) +
                        " where name = " + step.Quoted(name));
      }
    } catch (const std::exception&) {
      // An entry that fails is passed over; the next one follows.
    }
  }
  step.RunOrRaise("update qvpages set visible = 'F' where visible is null");
  journal.Done(key);
}

void TupdateMgr::updateimgtable() {
  TUpgradeStep step = Step();
  step.Run("alter table images add imgcount numeric(3)", TTraceForm::None);
  std::vector<std::string> used;
  for (const char* table : {"qvpages", "tstructs", "iviews", "qvptree"}) {
    StepProgress();
    std::unique_ptr<TXDS> rows = qvp->dbm->GetXDS();
    rows->SetSqlText(std::string("select name from ") + table + " where blobno=1");
    rows->open();
    const std::string kind = table;
    for (; !rows->eof(); rows->next()) {
      StepProgress();
      TXmlDoc doc = qvp->GetStructure(table, rows->fieldbyname("name").AsString(), "", "");
      pugi::xml_node root = doc ? doc->document_element() : pugi::xml_node();
      if (!root) continue;
      if (kind == "qvpages") {
        for (pugi::xml_node c : root.children())
          if (std::string(c.attribute("cat").value()) == "img")
            used.push_back(c.attribute("file").value());
      } else if (kind == "qvptree") {
        for (const char* a : {"gimage", "iimage"})
          if (*root.attribute(a).value()) used.push_back(root.attribute(a).value());
        for (pugi::xml_node c : root.children())
          if (*c.attribute("image").value()) used.push_back(c.attribute("image").value());
      } else if (pugi::xml_node comps = root.child("comps")) {
        for (pugi::xml_node c : comps.children())
          if (*c.attribute("img").value()) used.push_back(c.attribute("img").value());
      }
    }
    rows->close();
  }
  step.RunOrRaise("update images set imgcount = 0");
  for (const std::string& name : used) {
    StepProgress();
    if (!name.empty())
      step.RunOrRaise("update images set imgcount = imgcount+1 where name=" + step.Quoted(name));
  }
  step.RunOrRaise("delete from images where nvl(imgcount,0)=0");
}

void TupdateMgr::update7444() {}

void TupdateMgr::CreateFormSizeTable() {
  Trace("Executing CreateFormSizeTable");
  if (qvp->TableFound("formsize")) return;
  TUpgradeStep step = Step();
  const std::string sql =
      "create table formsize (username varchar2(30), formname varchar2(16), tlhw varchar2(25), "
      "primary key(username,formname))";
  step.RunOrRaise(sql);
  Trace("Firing SQL " + step.ForEngine(sql) + " <OK>");
}

void TupdateMgr::CreatelViewTable() {
  Trace("Executing CreatelviewTable");
  TUpgradeStep step = Step();
  auto runTraced = [&](const std::string& sql) {
    step.RunOrRaise(sql);
    Trace("Firing SQL " + step.ForEngine(sql) + " <OK>");
  };
  for (const TCreate& create : kListViewTables)
    if (!qvp->TableFound(TSqlName::Checked(create.table))) runTraced(create.statement);
  if (qvp->TableFound("qvroles")) runTraced("DROP TABLE qvroles");
  if (qvp->TableFound("qvusers"))
    runTraced("UPDATE qvusers set usergroup = 'default',groupno=1 where username='admin'");
  UpdateInbox();
  upgradetstruct();
  ConvertImagesToBinary();
  step.Run("ALTER TABLE SEQUENCE ADD (PREFIXFIELD VARCHAR2(30))", TTraceForm::None);
}

void TupdateMgr::ConvertImagesToBinary() {
  Trace("Executing ImageUpdate");
  if (!qvp->TableFound("images")) return;
  TUpgradeStep step = Step();
  TUpgradeJournal journal(*qvp);
  constexpr const char* kKey = "ConvertImagesToBinary";
  auto binary = [&] { return IsBlobColumn("images", "img"); };
  auto run = [&](const std::string& sql) {
    StepProgress();
    return step.Run(sql, TTraceForm::Full);
  };
  Whole([&] {
    // "copied": imgtmp holds every image's text, so img may be rebuilt.
    if (journal.Stage(kKey) != "copied") {
      // Images already binary are not turned into text and back again.
      if (binary()) return;
      // img holds every image: a text column that a run ended before it was
      // filled can go.
      if (qvp->FieldFound("imgtmp", "images")) run("alter table images drop column imgtmp");
      if (!run("alter table images add imgtmp Nclob") || !run("update images set imgtmp = img") ||
          RowCount("images where img is not null") != RowCount("images where imgtmp is not null"))
        return Fail("The images were not turned binary: their texts could not be kept in imgtmp");
      journal.Note(kKey, "copied");
    }
    // imgtmp goes only after the last image is written: without it the
    // images are all in img.
    if (!qvp->FieldFound("imgtmp", "images")) return journal.Done(kKey);
    if (qvp->FieldFound("img", "images") && !binary() && !run("alter table images drop column img"))
      return Fail("The images were not turned binary: img could not be rebuilt");
    if (!qvp->FieldFound("img", "images") && !run("alter table images add img blob"))
      return Fail("The images were not turned binary: img could not be rebuilt");
    try {
      TStepFolder folder(gf());
      std::unique_ptr<TXDS> images = qvp->dbm->GetXDS();
      images->SetBuffered(true);
      images->SetSqlText("select name from images");
      images->open();
      for (; !images->eof(); images->next()) {
        const std::string where = "name=" + step.Quoted(images->fieldbyname("name").AsString());
        // Named by a number: an image's name is stored data, not a file name.
        const std::string file = folder.File("img" + gf().GetNumber());
        qvp->dbm->ReadMemo("imgtmp", "images", where, file);
        qvp->dbm->WriteBlob("img", "images", where, file);
      }
      images->close();
    } catch (const std::exception& e) {
      Trace(e.what());
      return Fail(std::string("The images were not turned binary: ") + e.what());
    }
    if (!run("alter table images drop column imgtmp"))
      return Fail("The images are binary, but imgtmp could not be dropped");
    journal.Done(kKey);
  });
}

void TupdateMgr::upgradeTree() {
  Trace("Executing upgradeTree");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  const std::string varchar = step.OracleFallback("varchar", "varchar", "varchar2");
  step.RunList({"alter table qvptreeviews add img " + varchar + "(75)",
                "alter table qvptreeviews add type " + varchar + "(1)",
                "alter table qvptreeviewdetails add IMG " + varchar + "(75)",
                "alter table qvptreeviewdetails add TYPE " + varchar + "(1)"},
               TTraceForm::Full);
}

void TupdateMgr::upgradeRelation() {
  Trace("Executing upgradeRelation");
  TUpgradeStep step = Step(TDbTypeReading::Stored);
  step.RunList(
      {step.OracleFallback("alter table qvrelations add rtype varchar(2)",
                           "alter table qvrelations add rtype varchar(2)",
                           "alter table qvrelations add rtype varchar2(2)"),
       "update qvrelations set rtype = 'md'", "alter table sequence add noofdigits numeric(2,0)",
       "update sequence set noofdigits = 6"},
      TTraceForm::Full);
}

void TupdateMgr::createqvscheduler() {
  TUpgradeStep step = Step();
  const std::string columns =
      "NAME VARCHAR(15), CAPTION VARCHAR(50), PROPS VARCHAR(MAX), BLOBNO NUMERIC(3), "
      "UPDUSERNAME VARCHAR(25), MWD NUMERIC(1), DYS VARCHAR(100), SCHEDULE VARCHAR(15), "
      "TIME VARCHAR(15), UPDATEDON VARCHAR(25), READONLY VARCHAR(1)";
  const std::string create = "CREATE TABLE QVSCHEDULER (";
  const std::string sql = step.OracleFallback(
      create + columns + ")",
      create + std::regex_replace(columns, std::regex(R"(VARCHAR\(MAX\))"), "TEXT") + ")",
      create +
          OracleColumns(std::regex_replace(columns, std::regex(R"(VARCHAR\(MAX\))"), "NCLOB")) +
          ")");
  Trace("Creating qvscheduler table");
  step.Run(sql, TTraceForm::Message);
}

void TupdateMgr::creategraphtable() {
  Trace("Creating Graph related table.");
  TUpgradeStep step = Step();
  const std::string setting = GraphSettingColumns();
  const std::string cols =
      "NAME VARCHAR(15), XAXISCOLUMN VARCHAR(25), YAXISCOLUMN VARCHAR(25), GROUPBYCOLUMN "
      "VARCHAR(25), FILTERCOLUMN VARCHAR(25)";
  step.Run(step.OracleOrGeneric("CREATE TABLE QVGRAPHSETTING (" + OracleColumns(setting) + ")",
                                "CREATE TABLE QVGRAPHSETTING (" + setting + ")"),
           TTraceForm::Message);
  step.Run(step.OracleOrGeneric("CREATE TABLE QVGRAPHCOLS (" + OracleColumns(cols) + ")",
                                "CREATE TABLE QVGRAPHCOLS (" + cols + ")"),
           TTraceForm::Message);
}

void TupdateMgr::createpdfimagetable() {
  Trace("Creating pdfimage table");
  TUpgradeStep step = Step();
  step.Run(step.OracleFallback(
               "CREATE TABLE PDFIMAGE (NAME VARCHAR(50), PDFNAME VARCHAR(20), IMG VARBINARY(MAX), "
               "BLOBNO NUMERIC(3))",
               "CREATE TABLE PDFIMAGE (NAME VARCHAR(50), PDFNAME VARCHAR(20), IMG BLOB, "
               "BLOBNO NUMERIC(3))",
               "CREATE TABLE PDFIMAGE (NAME VARCHAR2(50), PDFNAME VARCHAR2(20), IMG BLOB, "
               "BLOBNO NUMBER(3))"),
           TTraceForm::Message);
}

}  // namespace qv
