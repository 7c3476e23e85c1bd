// TupdateMgr: the steps of versions 3.2 to 7.4: the base metadata tables and
// their audit columns, the early corrections of stored definitions, the
// session, inbox, PDF-format and message-service tables, the page-order
// document and the structure-XML upgrade.
#include <exception>

#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "definitions/uiViewXML.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "structuretools/uStructUpgrade.h"
#include "upgrade/uInboxDefinitions.h"
#include "upgrade/uStepFolder.h"
#include "upgrade/uUpdateMgr.h"

namespace qv {

namespace {

const char* const kConnectionsTable =
    "create table connections (sessionid varchar2(50), logintime date, username varchar2(50), "
    "usergroup varchar2(30), project varchar2(50))";

// Columns and key of tstructs, shared by iviews and qvprops.
std::string DefinitionTable(const std::string& name) {
  return "create table " + name +
         " (name varchar2(15), caption varchar2(50), props Nclob, blobno numeric(3), "
         "updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), "
         "primary key (name, blobno))";
}

}  // namespace

void TupdateMgr::update32() {
  Trace("Executing update32");
  TUpgradeStep step = Step();
  step.RunList(
      {"create table searchdef (transid varchar2(50), username varchar(30), props Nclob, "
       "primary key (transid, username))",
       DefinitionTable("tstructs"), DefinitionTable("iviews"), DefinitionTable("qvprops"),
       "create table images (name varchar2(50), img Nclob, blobno numeric(3), "
       "updatedon varchar2(50), primary key (name, blobno))",
       "create table qvroles (rolename varchar2(50), roledesc varchar2(100), roleaccess Nclob, "
       "blobno numeric(3), updatedon varchar2(25), updusername varchar2(25), "
       "primary key (rolename))",
       "create table qvusergroups (groupno numeric(7), groupname varchar2(30), "
       "userroles varchar2(250))",
       "create table qvusers (username varchar2(30), password varchar2(50), "
       "usergroup varchar2(30), build char(1))",
       "create table qvpages (name varchar2(15), caption varchar2(50), props Nclob, "
       "blobno numeric(3), img varchar2(50), visible char(1), updatedon varchar2(25), "
       "readonly varchar2(1), updusername varchar2(25), primary key (name, blobno))",
       "CREATE TABLE PRINTPROPS (NAME VARCHAR2(25), CAPTION VARCHAR2(25), BLOBNO numeric(3), "
       "PROPS NCLOB, UPDATEDON VARCHAR2(25), READONLY VARCHAR2(1), UPDUSERNAME VARCHAR2(25))",
       "CREATE TABLE prints (NAME VARCHAR2(25), CAPTION VARCHAR2(25), SNAME VARCHAR2(15), "
       "TEMPLATE BLOB, PRINTDOCTYPE VARCHAR2(1), BLOBNO NUMBER)",
       "CREATE TABLE QVPTREE (NAME VARCHAR2(25), CAPTION VARCHAR2(25), PROPS NCLOB, "
       "BLOBNO NUMBER, UPDATEDON VARCHAR2(25), READONLY VARCHAR2(1), UPDUSERNAME VARCHAR2(25))",
       "CREATE TABLE QVPTREEVIEWS (VNAME VARCHAR2(50), VIEWNAME VARCHAR2(50), "
       "TREENAME VARCHAR2(50), APPLYON VARCHAR2(1))",
       "CREATE TABLE QVPTREEVIEWDETAILS (VIEWNAME VARCHAR2(50), TSTRUCT_NODE VARCHAR2(50), "
       "TREENAME VARCHAR2(50), IVIEWNAME VARCHAR2(50))",
       "CREATE TABLE CONNECTINFO (CONNECTNO NUMBER(4), LASTUPDATED DATE, LASTNUMBER NUMBER(9), "
       "ACTIVE CHAR(1))",
       kConnectionsTable,
       "create table lviews (name varchar2(15), caption varchar2(50), username varchar2(30), "
       "props Nclob, blobno numeric(3), updatedon varchar2(25), readonly varchar2(1), "
       "updusername varchar2(25), primary key (name, blobno))"},
      TTraceForm::Full);
}

void TupdateMgr::update33() {
  TUpgradeStep step = Step();
  step.RunList(
      {"alter table iviews add updatedon varchar2(25)",
       "alter table tstructs add updatedon varchar2(25)",
       "alter table qvprops add updatedon varchar2(25)",
       "alter table qvpages add updatedon varchar2(25)", "alter table qvusers add build char(1)",
       "alter table iviews add (readonly varchar2(1))",
       "alter table iviews add (updusername varchar2(25))",
       "alter table tstructs add (readonly varchar2(1))",
       "alter table tstructs add (updusername varchar2(25))",
       "alter table qvprops add (readonly varchar2(1))",
       "alter table qvprops add (updusername varchar2(25))",
       "alter table images add (updatedon varchar2(50))",
       "alter table qvusers add (email varchar2(50))",
       "alter table qvroles add updatedon varchar2(25)",
       "alter table qvroles add (updusername varchar2(25))"},
      TTraceForm::Full);
}

void TupdateMgr::alignmentcorrection() {
  Trace("Executing AlignmentCorrection");
  TXmlDoc list = qvp->GetAllStructures("iviews");
  for (pugi::xml_node entry : list->document_element().children()) {
    if (entry.type() != pugi::node_element) continue;
    const std::string name = entry.name();
    TXmlDoc doc = qvp->GetStructure("iviews", name, "", "");
    for (pugi::xml_node child : doc->document_element().children()) {
      const std::string cat = child.attribute("cat").value();
      if (cat != "querycol" && cat != "column") continue;
      const std::string type = child.child("a4").text().get();
      if (type == "n" || LowerCase(type) == "numeric") continue;
      pugi::xml_node align = child.child("a14");
      if (!align) align = child.append_child("a14");
      align.text().set("Left");
    }
    qvp->SetStructure("iviews", name, entry.text().get(), *doc, false);
  }
}

void TupdateMgr::updateprintform() {
  Trace("Executing UpdatePrintForm");
  TUpgradeStep step = Step();
  TXmlDoc list = qvp->GetAllStructures("tstructs");
  for (pugi::xml_node entry : list->document_element().children()) {
    if (entry.type() != pugi::node_element) continue;
    const std::string name = entry.name();
    TXmlDoc doc = qvp->GetStructure("tstructs", name, "", "");
    std::unique_ptr<TXDS> prints = qvp->dbm->GetXDS();
    prints->SetSqlText("select distinct caption,name,printdoctype from prints where " +
                       gf().SQLLower + "(sname) = " + step.Quoted("t" + LowerCase(Trim(name))));
    prints->open();
    const bool hasPrints = !prints->isempty();
    prints->close();
    SetAttribute(doc->document_element(), "pform", hasPrints ? "yes" : "no");
    qvp->SetStructure("tstructs", name, entry.text().get(), *doc, false);
  }
}

void TupdateMgr::update731() {
  Trace("Executing update731");
  TUpgradeStep step = Step();
  step.RunList({"alter table qvusers add manage varchar2(1)",
                "alter table qvusers add groupno numeric(3)", kConnectionsTable},
               TTraceForm::Full);
}

void TupdateMgr::update733() {
  Trace("Executing update733");
  TUpgradeStep step = Step();
  step.RunList({"insert into qvpages (name,caption,props,blobno) values('inbox','inbox'," +
                    step.Quoted(OldInboxPageText()) + ",'1')",
                "insert into iviews (name,caption,blobno) values('inbox','Inbox','1')",
                "create table msgs2 (msgtime date, msg Nclob, msgfrom varchar2(30), "
                "msgto varchar2(30), sname varchar2(5), recordid numeric(15))"},
               TTraceForm::Full);
}

void TupdateMgr::update736() {
  Trace("Executing Update736");
  TUpgradeStep step = Step();
  step.RunList({"CREATE TABLE PDFPROPS (NAME VARCHAR2(50), CAPTION VARCHAR2(50), "
                "BLOBNO NUMERIC(2), PROPS NCLOB, UPDATEDON VARCHAR2(25), READONLY VARCHAR2(1), "
                "UPDUSERNAME VARCHAR2(25), TRANSID VARCHAR2(5))",
                "alter table qvroles add updatedon varchar2 (25)",
                "alter table qvroles add (updusername varchar2 (25))"},
               TTraceForm::Full);
}

void TupdateMgr::createpageOrder() {
  Trace("Executing CreatePageOrder");
  // Once qvpages has its page-order columns the order lives there: running
  // again would drop ordno and rebuild the menu flat.
  if (qvp->FieldFound("levelno", "qvpages")) return;
  TUpgradeStep step = Step();
  try {
    std::unique_ptr<TXDS> pages = qvp->dbm->GetXDS();
    pages->SetBuffered(true);
    pages->SetSqlText("select name,img,visible,caption from qvpages where blobno=1 ");
    pages->open();
    pugi::xml_document order;
    pugi::xml_node root = order.append_child("root");
    for (; !pages->eof(); pages->next()) {
      const std::string name = pages->fieldbyname("name").AsString();
      const std::string img = pages->fieldbyname("img").AsString();
      const std::string visible = pages->fieldbyname("visible").AsString();
      const std::string caption = pages->fieldbyname("caption").AsString();
      TXmlDoc page = qvp->GetStructure("qvpages", name, "", "");
      SetAttribute(page->document_element(), "img", img);
      SetAttribute(page->document_element(), "visible", visible);
      qvp->SetStructure("qvpages", name, caption, *page, false);
      pugi::xml_node entry = AppendElement(root, name);
      entry.text().set(caption.c_str());
      SetAttribute(entry, "img", img);
      SetAttribute(entry, "visible", visible);
    }
    {
      TStepFolder folder(gf());
      order.save_file(folder.File("pageorder.xml").c_str());
    }
    qvp->SetStructure("qvprops", "pageorder", "pageorder", order, false);
    step.RunOrRaise("ALTER TABLE QVPAGES DROP (IMG,VISIBLE,ORDNO)");
  } catch (const std::exception& e) {
    Trace(
        std::string("Firing SQL - select * from qvpages where blobno=1 order by ordno  <error> ") +
        e.what());
  }
}

void TupdateMgr::upgradetstruct() {
  if (structureUpgraded) return;
  Trace("Executing upgradeTstruct");
  try {
    TStructUpgrade upgrade;
    upgrade.qvp = qvp;
    upgrade.ReportTemplate =
        TStructUpgrade::Doc(TiViewXML().ConstructXML(gf().CallService != "NexoTStruct").release());
    if (host) upgrade.pb = [this] { host->Step(); };
    // A definition the upgrade could not bring into line fails the step.
    upgrade.ShowMessage = [this](const std::string& text) { Fail(text); };
    upgrade.Execute();
    structureUpgraded = true;
  } catch (const std::exception& e) {
    structureUpgraded = false;
    Fail(std::string("The definitions were not upgraded: ") + e.what());
  }
}

void TupdateMgr::update741() {
  Trace("Executing Update741");
  Step().Run(
      "CREATE TABLE MSGSERVICE (USERNAME VARCHAR2(25), SERVNO varchar2(15), "
      "ipaddress varchar2(15))",
      TTraceForm::Full);
}

}  // namespace qv
