// TCreateStructure: the save-as of a form, its designer rows copied under a
// new transid and caption, table by table, in one transaction.
#include <map>
#include <memory>
#include <utility>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uNestedTransaction.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "definitions/uDesignRows.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "metadata/uAppSchemaCopies.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

// One copied designer table: the rows read, the columns moved unchanged and
// the stamps a copy gets.
struct TCreateStructure::TCopiedTable {
  enum class Stamps {
    Head,           // a new record id and the whole standard set
    HeadButSource,  // the same without sourceid, which the step writes
    IdOnly,         // a new record id only
    None,           // neither
  };
  const char* routine;
  const char* table;
  const char* transidColumn;
  const char* order;    // appended to the select, "" for none
  bool firstOnly;       // only the first row is copied
  Stamps stamps;
  const char* numbers;  // copied under "n"
  const char* texts;    // copied under "c"
  // Left out by the form service's copy of the save-as.
  const char* formServiceOmits = "";
  // Copied only when the source has them.
  const char* optional = "";
};

namespace {

using Stamps = TCreateStructure::TCopiedTable::Stamps;
using TCopiedTable = TCreateStructure::TCopiedTable;

qv::sql::Param NumberParam(const char* name, const std::string& value) {
  return qv::sql::Param{name, qv::sql::ParamType::Number, value};
}

// A designer column as a written statement names it: some are reserved
// words on MySQL and MariaDB.
std::string WrittenName(const std::string& dbType, const std::string& column) {
  const bool reserved = column == "schema" || column == "separator" || column == "sql" || column == "master" ||
                        column == "source";
  return reserved && IsMySqlFamily(dbType) ? "`" + column + "`" : column;
}

// Submits the source row's value of `column` under `letter`; an empty
// number stays empty, where "n" would write it as 0.
void SubmitCopied(TXDS& target, const TXDS& source, const std::string& dbType, const std::string& column,
                  const char* letter) {
  const TXField value = source.fieldbyname(column);
  target.Submit(WrittenName(dbType, column), value.AsString(), value.IsNull() ? "c" : letter);
}

bool Listed(const char* list, const std::string& column) {
  for (const std::string& entry : SplitText(list, ','))
    if (entry == column) return true;
  return false;
}

// The frame-id or fill-grid id map "old=new,old=new" as a lookup.
std::map<std::string, std::string> IdMap(const std::string& pairs) {
  std::map<std::string, std::string> map;
  for (const std::string& pair : SplitText(pairs, ',')) {
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) map[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return map;
}

std::string Joined(const std::string& pairs) {
  std::string map = Trim(pairs);
  if (!map.empty() && map.front() == ',') map.erase(0, 1);
  return Trim(map);
}

const TCopiedTable kForm = {
    "CopyTStructProperties", "qvpdef_tstruct", "ntransid", "", true, Stamps::Head, "fieldcount",
    "purpose,isacoretrans,ttrackchanges,trackchanges,trackchangesmadeby,trackchangesfield,selectuserlist,"
    "selectfieldlist,tattachment,attachment,tlistview,listview,schema,tworkflow,workflow,savecontrolfield,"
    "deletecontrolfield,cstring,allfillgrids,allgenmaps,allmdmaps,layouttype,structname,qvlibrary,"
    "savecontrolfielddl,deletecontrolfielddl,includepage,runtimemod,runtimetstruct,cachedsave,savemode,"
    "apiqueuename,savequeuename",
    "includepage,runtimemod,runtimetstruct,cachedsave,savemode,apiqueuename,savequeuename",
    "savemode,apiqueuename,savequeuename"};

const TCopiedTable kFrames = {
    "CopyDCProperties", "qvpdef_dc", "stransid", "", false, Stamps::HeadButSource, "ctdc,field_maxnum,tablecount",
    "name,dropdc,type,asgrid,allowchange,allowempty,adddcrows,deletedcrows,popup,purpose,tdcs,alldcs,dcflag,"
    "structname,fcharcheck,validchk"};

const TCopiedTable kFields = {
    "CopyFieldProperties", "coretstructhdr", "stransid", "", false, Stamps::Head,
    "ctdc,numone,field_maxnum,ctfield,datawidth,fdecimal,windowwidth,windowheight,dynamicfiltercnt,"
    "windowwidth_form,windowheight_form,ordno,sorderno,fldordno,namevalid,pstartingno,pnoofdigits,pwdlength,"
    "pwdexpiry,apidefname,lastcharmask,firstcharmask,dbdecimal",
    "dcname,name,caption,asgrid,assgrid,customdatatype,datatype,modeofentry,qvp_web_sqlexp_val_def_restrad,"
    "sql_editor_detail,suggestive,refreshonsave,autoselect,selectform_,savenormalized,sql_editor_test,"
    "sql_editor_sqltext,sqlexta,ptableid,firstcolvalue,tablename,datasource,sourcefield,sourcetable,refreshonsav,"
    "autoselect_sql,combobox_sql,selectform,fromtransid,selectfield,tname,sql_editor_sqltextform,datasource_form,"
    "savenormalized_form,refreshonsave_form,autoselect_form,combobox_form,master,v_sql,splitcolumns,source,"
    "suggestive_fill,customtype,exp_editor_expression,exp_editor_validateexpression,purpose,hidden,allowempty,"
    "readonly,allowduplicate,savevale,fdetails,frules,createafter,type,setcarry,onlypositive,applycomma,"
    "clienvalidation,tabstop,mask,pattern,pwdchar,hint,searchsql,displaydetails,componenttype,separator,"
    "formcaption,radiotype,ads_trigger,def_list,mastertstruct,masterfield,hideinsearch,namecheck,replacechar,"
    "fcharcheck,validchk,seqactiveddl,prefixddl,def_sequence,def_table,pprefix,pprefixfield,pactive,defproperty,"
    "vvdata,dsf,fromtransid_sql,selectflddl,datasource_formddl,datasourceddl,mastertstructddl,masterflddl,"
    "pmetadata,createafterddl,masterdl,cdatatype,pwdalphachar,intelligence,apifieldname,runtimecriteria,"
    "datancryption,masking,maskchar,maskroles,patternddl,runtimefld,applyrule,encrypted,isdbdecimal,displaytotal",
    "intelligence,runtimecriteria,datancryption,masking,lastcharmask,firstcharmask,maskchar,maskroles,patternddl,"
    "runtimefld,applyrule,encrypted,isdbdecimal,dbdecimal,displaytotal"};

const TCopiedTable kButtonFolders = {"CopyButtonFolderDetails", "qvpdef_toolbar_groups", "stransid", "", false,
                                     Stamps::Head, "mordno,grpordno",
                                     "grpname,grpcaption,stype,grpicon,grpposition,grpvisible,haschild"};

const TCopiedTable kToolbar = {"CopyDefaultButtons", "qvpdef_toolbar", "stransid", "", true, Stamps::Head, "",
                               "stype,newform,defaultbtns"};

const TCopiedTable kButtons = {
    "CopyUserDefinedButtons", "qvpdef_toolbar_buttons", "gtransid", " order by qvpdef_toolbar_buttonsrow", false,
    Stamps::IdOnly, "arows,btnordno,qvpdef_toolbar_buttonsrow",
    "btnname,gstype,btncaption,btnicon,btnaction,btnscript,btnapi,btntask,btnparentcaption,btnparent,btnposition,"
    "btnvisible"};

const TCopiedTable kDesktopActions = {"CopyDesktopActionProperties", "qvaction", "structname", "", false,
                                      Stamps::None, "", "actionname,structtype,actnode"};

const TCopiedTable kScripts = {
    "CopyActionScriptProperties", "qvpdef_script", "stransid", "", false, Stamps::Head, "recid,fldflg,ctdc,sorderno",
    "name,caption,structname,control_type,event,type,object,ctflg,exp_editor_script,js_editor_script,scriptparams,"
    "purpose,active,fdetails"};

const TCopiedTable kMDMaps = {
    "CopyMDMapProperties", "qvpdef_mdmap", "stransid", "", false, Stamps::Head, "ctmd,ctdc,field_maxnum",
    "name,caption,dcname,mastertransaction,mastertransid,masterfield,detailfield,mastersearchfield,"
    "detailsearchfield,mastertable,updatetype,controlfield,maptext,purpose,extended,append,initondel,onapprove,"
    "onreject,tmdmap,allmdmaps,mdmapflag,fdetails,structname,dcselect,masterfielddl,detailfielddl,"
    "mastersearchfielddl,detailsearchfielddl,controlfielddl,active,definebyscript,masterfielddec",
    "masterfielddec"};

const TCopiedTable kFillGrids = {
    "CopyFillGridHeader", "qvpdef_fillgrid", "stransid", "", false, Stamps::Head, "ctdc,field_maxnum",
    "name,caption,ctfg,dcname,purpose,frules,fdetails,type,qvp_web_sqlexp_val_def_restrad,sql_editor_sql,targetdc,"
    "mapdgpfield,multiselect,autoshow,vvalidate,executeonsave,firmbind,sourcedc,selecton,footerstring,"
    "exp_editor_validateexpression,addrows,columnproperty,autoselectallrows,tfillgrid,allfillgrids,fgflag,grpfield,"
    "structname,dcselect,replacechar,fcharcheck,validchk,filtersql"};

const TCopiedTable kFillGridColumns = {"CopyFillGridDetail", "qvpdef_fillgriddtl", "htransid", "", false,
                                       Stamps::IdOnly, "qvpdef_fillgriddtlrow",
                                       "sourcefield,sourcecaption,targetfield,targetfielddl"};

const TCopiedTable kGenMaps = {
    "CopyGenMapHeaderData", "qvpdef_genmap", "stransid", "", false, Stamps::Head, "ctgm,ctdc,field_maxnum",
    "name,caption,dcname,targettstruct,targettrasid,basedondc,controlfieldname,schemaoftarget,onpost,purpose,active,"
    "onapprove,onreject,tgmap,gmapflag,fdetails,frules,groupfield,structname,dcselect,controlfieldnameddl,"
    "schemaoftargetddl,posttype,postevent"};

const TCopiedTable kGenMapRows = {
    "CopyGenMapDetailsData", "qvpdef_genmapdtl", "", "", false, Stamps::IdOnly, "",
    "qvpdef_genmapdtlrow,sourcefrom,source,fsource,sourcedcasgridui,sourcedcasgrid,targetfield,targetrow,"
    "issourcekeyfield,fsourceddl,targetfielddl,sourcedl"};

}  // namespace

std::string TCreateStructure::SaveAsTstruct(const std::string& OldTransId, const std::string& NewTransId,
                                            const std::string& NewTransCaption) {
  Trace("SaveAsTstruct method starts");
  std::string result;
  try {
    TNestedTransaction unit(*Qvp->dbm, gf().connectionname);
    FName = OldTransId;
    const std::string formId = CopyTStructProperties(NewTransId, NewTransCaption);
    if (formId == "0") {
      unit.Rollback();
    } else {
      CopyFieldProperties(NewTransId, NewTransCaption, CopyDCProperties(NewTransId, NewTransCaption, formId));
      CopyToolbar(NewTransId);
      CopyDesktopActionProperties(NewTransId);
      CopyActionScriptProperties(NewTransId, formId);
      CopyMDMapProperties(NewTransId, formId);
      CopyFillGrids(NewTransId, formId);
      CopyGenMapHeaderData(NewTransId, formId);
      // The form service keeps its definitions in the project schema only.
      if (!FormService()) CopyFormRowToAppSchema(NewTransId);
      unit.Commit();
    }
  } catch (const std::exception& e) {
    // The unit took everything back, the application schema's row included.
    result = "Error in SaveAsTstruct - " + std::string(e.what());
    Trace(result);
  }
  FName.clear();
  Trace("SaveAsTstruct method ends");
  return result;
}

void TCreateStructure::CopyFormRowToAppSchema(const std::string& NewTransId) {
  const TAppSchemaCopies copies(*Qvp);
  Qvp->CopyTableDataBetweenDBSchema("", "qvpdef_tstruct",
                                    "ntransid= " + QuotedSqlText(Qvp->dbm->Connection->DbType, NewTransId), "");
}

void TCreateStructure::CopyRows(const TCopiedTable& copy, const std::function<void(TXDS& row, const std::string& newId)>& write,
                                TXDS* own) {
  TXDS& source = own ? *own : *DXDS;
  const bool formService = FormService();
  const std::string& dbType = Qvp->dbm->Connection->DbType;
  try {
    if (!own)
      OpenBound(*DXDS,
                "select * from " + std::string(copy.table) + " where " + gf().SQLLower + "(" + copy.transidColumn +
                    ") = :stransid" + copy.order,
                {LowerCase(FName)});
    for (source.first(); !source.eof(); source.next()) {
      SXDS->close();
      SXDS->ClearEdit();
      for (const auto& [list, letter] : {std::pair{copy.numbers, "n"}, std::pair{copy.texts, "c"}}) {
        for (const std::string& column : SplitText(list, ',')) {
          if (column.empty() || (formService && Listed(copy.formServiceOmits, column))) continue;
          if (Listed(copy.optional, column) && !source.findfield(column)) continue;
          SubmitCopied(*SXDS, source, dbType, column, letter);
        }
      }
      std::string newId;
      if (copy.stamps != Stamps::None) {
        newId = FloatToFixedText(Qvp->dbm->Gen_id(Qvp->dbm->Connection));
        SXDS->Submit(std::string(copy.table) + "id", newId, "n");
      }
      if (copy.stamps == Stamps::Head || copy.stamps == Stamps::HeadButSource) {
        if (copy.stamps == Stamps::Head) SXDS->Submit("sourceid", "0", "n");
        SubmitStamps(true);
      }
      write(source, newId);
      if (copy.firstOnly) break;
    }
  } catch (const std::exception& e) {
    SXDS->close();
    source.close();
    const std::string message = "Error in " + std::string(copy.routine) + " - " + e.what();
    Trace(message);
    throw QvException(message);
  }
  SXDS->close();
  source.close();
}

void TCreateStructure::SubmitStamps(bool appDesc) {
  const std::string now = FormatDateTime("dd/mm/yyyy hh:nn:ss", Qvp->dbm->GetServerDateTime());
  SXDS->Submit("username", gf().username, "c");
  SXDS->Submit("createdby", gf().username, "c");
  SXDS->Submit("createdon", now, "d");
  SXDS->Submit("modifiedon", now, "d");
  SXDS->Submit("cancel", "F", "c");
  SXDS->Submit("app_level", "1", "n");
  if (appDesc) SXDS->Submit("app_desc", "1", "n");
}

void TCreateStructure::CopySourceDetail(const std::string& oldId, const std::string& newId,
                                        const std::string& NewTransId, const std::string& type,
                                        const std::string& name, const std::string& caption,
                                        const std::string& frameDetails) {
  MXDS->close();
  MXDS->SetSqlText("select * from tstruct_mst_details where " + gf().SQLLower +
                   "(mastertransid) = :mastertransid and sourceid = :sourceid");
  MXDS->AssignParams({TextParam("mastertransid", LowerCase(FName)), NumberParam("sourceid", oldId)});
  MXDS->open();
  if (MXDS->isempty()) {
    MXDS->close();
    return;
  }
  MXDS->first();
  SXDS->close();
  SXDS->ClearEdit();
  const bool frame = !frameDetails.empty();
  const std::string& dbType = Qvp->dbm->Connection->DbType;
  SXDS->Submit("sourceid", newId, "n");
  SXDS->Submit("mastertransid", NewTransId, "c");
  SXDS->Submit("sourcename", name, "c");
  SXDS->Submit("soucecaption", caption, "c");
  SXDS->Submit("sourcetype", type, "c");
  SXDS->Submit("sourcedetails", frame ? frameDetails : Column(*MXDS, "sourcedetails"), "c");
  if (frame)
    SXDS->Submit("dcid", "0", "n");
  else
    SubmitCopied(*SXDS, *MXDS, dbType, "dcid", "n");
  for (const char* column : {"sleveno", "sordno", "fsordno", "fnum", "fldordno", "app_desc", "app_slevel"})
    SubmitCopied(*SXDS, *MXDS, dbType, column, "n");
  for (const char* column : {"sourcetransid", "sourcerules", "moe", "dcname", "trackchanges", "trackchangesmadeby",
                             "selectedusers", "selectedfields", "fieldtype", "purpose", "cancelremarks", "wfroles",
                             "wkid", "mapname"})
    SubmitCopied(*SXDS, *MXDS, dbType, column, "c");
  const std::string detailId = FloatToFixedText(Qvp->dbm->Gen_id(Qvp->dbm->Connection));
  SXDS->Submit("tstruct_mst_detailsid", detailId, "n");
  SubmitStamps(false);  // app_desc is the source row's
  MXDS->close();
  SXDS->AddOrEdit("tstruct_mst_details", "tstruct_mst_detailsid = :id", {NumberParam("id", detailId)});
}

std::string TCreateStructure::CopyTStructProperties(const std::string& NewTransId, const std::string& NewTransCaption) {
  std::string formId = "0";
  CopyRows(kForm, [&](TXDS& row, const std::string& newId) {
    SXDS->Submit("ntransid", NewTransId, "c");
    SXDS->Submit("caption", NewTransCaption, "c");
    SXDS->Submit("menuposition", "Default", "c");
    SXDS->Submit("pcaptitle", NewTransId + "(" + NewTransCaption + ")", "c");
    SXDS->AddOrEdit("qvpdef_tstruct", "ntransid = :ntransid", {TextParam("ntransid", NewTransId)});
    formId = newId;
    CopySourceDetail(Column(row, "qvpdef_tstructid"), newId, NewTransId, "Tstruct", NewTransId, NewTransCaption);
  });
  return formId;
}

std::string TCreateStructure::CopyDCProperties(const std::string& NewTransId, const std::string& NewTransCaption,
                                               const std::string& formId) {
  std::string frameMap;
  CopyRows(kFrames, [&](TXDS& row, const std::string& newId) {
    const std::string name = Column(row, "name");
    const bool first = LowerCase(name) == "dc1";
    const std::string caption = first ? NewTransCaption : Column(row, "caption");
    const std::string table = NewTransId + Column(row, "ctdc");
    SXDS->Submit("stransid", NewTransId, "c");
    SXDS->Submit("sourceid", first ? formId : "0", "n");
    SXDS->Submit("mapname", first ? "ad_nf1" : "", "c");
    SXDS->Submit("caption", caption, "c");
    SXDS->Submit("qvpdef_tstructid", formId, "n");
    SXDS->Submit("dupchk_dccaption", NewTransId + caption, "c");
    for (const char* column : {"tablename", "toldtablename", "replacechar", "oldtablename"})
      SXDS->Submit(column, table, "c");
    SXDS->Submit("deleteoldtable", "", "c");
    SXDS->AddOrEdit("qvpdef_dc", "stransid = :stransid and name = :name",
                    {TextParam("stransid", NewTransId), TextParam("name", name)});
    const std::string oldId = Column(row, "qvpdef_dcid");
    frameMap += "," + oldId + "=" + newId;
    const std::string grid = LowerCase(Column(row, "asgrid")) == "t" ? "True" : "False";
    CopySourceDetail(oldId, newId, NewTransId, "DC", name, caption, "Tablename:" + table + ", Grid:" + grid);
  });
  return Joined(frameMap);
}

void TCreateStructure::CopyFieldProperties(const std::string& NewTransId, const std::string& NewTransCaption,
                                           const std::string& frameMap) {
  const std::map<std::string, std::string> frames = IdMap(frameMap);
  CopyRows(kFields, [&](TXDS& row, const std::string& newId) {
    const std::string name = Column(row, "name");
    const std::string frame = Column(row, "dcname");
    SXDS->Submit("stransid", NewTransId, "c");
    SXDS->Submit("dcselect", LowerCase(frame) == "dc1" ? NewTransCaption + "(dc1)" : Column(row, "dcselect"), "c");
    const auto newFrame = frames.find(Column(row, "dcid"));
    if (newFrame != frames.end()) SXDS->Submit("dcid", newFrame->second, "n");
    SXDS->Submit("dupchk", NewTransId + name, "c");
    SXDS->Submit("dupchkname", NewTransId + name, "c");
    SXDS->AddOrEdit("coretstructhdr", "stransid = :stransid and name = :name",
                    {TextParam("stransid", NewTransId), TextParam("name", name)});
    CopySourceDetail(Column(row, "coretstructhdrid"), newId, NewTransId, "Inputfield", name, Column(row, "caption"));
  });
}

void TCreateStructure::CopyToolbar(const std::string& NewTransId) {
  CopyButtonFolderDetails(NewTransId);
  CopyUserDefinedButtons(NewTransId, CopyDefaultButtons(NewTransId));
}

void TCreateStructure::CopyButtonFolderDetails(const std::string& NewTransId) {
  CopyRows(kButtonFolders, [&](TXDS& row, const std::string&) {
    const std::string group = Column(row, "grpname");
    SXDS->Submit("ngrpname", group, "c");
    SXDS->Submit("stransid", NewTransId, "c");
    SXDS->Submit("dupchk", NewTransId + "tstruct" + Column(row, "grpcaption"), "c");
    SXDS->AddOrEdit("qvpdef_toolbar_groups", "stransid = :stransid and grpname = :grpname",
                    {TextParam("stransid", NewTransId), TextParam("grpname", group)});
  });
}

std::string TCreateStructure::CopyDefaultButtons(const std::string& NewTransId) {
  std::string toolbarId = "0";
  CopyRows(kToolbar, [&](TXDS&, const std::string& newId) {
    SXDS->Submit("stransid", NewTransId, "c");
    SXDS->AddOrEdit("qvpdef_toolbar", "stransid = :stransid", {TextParam("stransid", NewTransId)});
    toolbarId = newId;
  });
  return toolbarId;
}

void TCreateStructure::CopyUserDefinedButtons(const std::string& NewTransId, const std::string& toolbarId) {
  CopyRows(kButtons, [&](TXDS& row, const std::string&) {
    const std::string button = Column(row, "btnname");
    SXDS->Submit("gtransid", NewTransId, "c");
    SXDS->Submit("qvpdef_toolbarid", toolbarId, "n");
    SXDS->AddOrEdit("qvpdef_toolbar_buttons", "gtransid = :gtransid and btnname = :btnname",
                    {TextParam("gtransid", NewTransId), TextParam("btnname", button)});
  });
}

void TCreateStructure::CopyDesktopActionProperties(const std::string& NewTransId) {
  CopyRows(kDesktopActions, [&](TXDS& row, const std::string&) {
    const std::string action = Column(row, "actionname");
    SXDS->Submit("structname", NewTransId, "c");
    SXDS->AddOrEdit("qvaction", "structname = :structname and actionname = :actionname",
                    {TextParam("structname", NewTransId), TextParam("actionname", action)});
  });
}

void TCreateStructure::CopyActionScriptProperties(const std::string& NewTransId, const std::string& formId) {
  CopyRows(kScripts, [&](TXDS& row, const std::string& newId) {
    const std::string name = Column(row, "name");
    SXDS->Submit("stransid", NewTransId, "c");
    SXDS->Submit("qvpdef_tstructid", formId, "n");
    SXDS->AddOrEdit("qvpdef_script", "stransid = :stransid and name = :name",
                    {TextParam("stransid", NewTransId), TextParam("name", name)});
    CopySourceDetail(Column(row, "qvpdef_scriptid"), newId, NewTransId, "Script", name, Column(row, "caption"));
  });
}

void TCreateStructure::CopyMDMapProperties(const std::string& NewTransId, const std::string& formId) {
  CopyRows(kMDMaps, [&](TXDS& row, const std::string& newId) {
    const std::string name = Column(row, "name");
    SXDS->Submit("stransid", NewTransId, "c");
    SXDS->Submit("qvpdef_tstructid", formId, "n");
    SXDS->Submit("dupchk", NewTransId + name, "c");
    SXDS->AddOrEdit("qvpdef_mdmap", "stransid = :stransid and name = :name",
                    {TextParam("stransid", NewTransId), TextParam("name", name)});
    CopySourceDetail(Column(row, "qvpdef_mdmapid"), newId, NewTransId, "Mdmaps", name, Column(row, "caption"));
  });
}

void TCreateStructure::CopyFillGrids(const std::string& NewTransId, const std::string& formId) {
  CopyFillGridDetail(NewTransId, CopyFillGridHeader(NewTransId, formId));
}

std::string TCreateStructure::CopyFillGridHeader(const std::string& NewTransId, const std::string& formId) {
  std::string gridMap;
  CopyRows(kFillGrids, [&](TXDS& row, const std::string& newId) {
    const std::string name = Column(row, "name");
    SXDS->Submit("stransid", NewTransId, "c");
    SXDS->Submit("qvpdef_tstructid", formId, "n");
    SXDS->Submit("dupchk", NewTransId + name, "c");
    SXDS->Submit("recid", newId, "n");
    SXDS->AddOrEdit("qvpdef_fillgrid", "stransid = :stransid and name = :name",
                    {TextParam("stransid", NewTransId), TextParam("name", name)});
    const std::string oldId = Column(row, "qvpdef_fillgridid");
    gridMap += "," + oldId + "=" + newId;
    CopySourceDetail(oldId, newId, NewTransId, "FillGrid", name, Column(row, "caption"));
  });
  return Joined(gridMap);
}

void TCreateStructure::CopyFillGridDetail(const std::string& NewTransId, const std::string& gridMap) {
  const std::map<std::string, std::string> grids = IdMap(gridMap);
  CopyRows(kFillGridColumns, [&](TXDS& row, const std::string&) {
    const std::string field = Column(row, "sourcefield");
    SXDS->Submit("htransid", NewTransId, "c");
    // Keyed by its fill grid too: two grids may map the same source field.
    const auto grid = grids.find(Column(row, "qvpdef_fillgridid"));
    if (grid != grids.end()) {
      SXDS->Submit("qvpdef_fillgridid", grid->second, "n");
      SXDS->AddOrEdit("qvpdef_fillgriddtl",
                      "htransid = :htransid and sourcefield = :sourcefield and qvpdef_fillgridid = :grid",
                      {TextParam("htransid", NewTransId), TextParam("sourcefield", field),
                       NumberParam("grid", grid->second)});
    } else {
      SXDS->AddOrEdit("qvpdef_fillgriddtl",
                      "htransid = :htransid and sourcefield = :sourcefield and qvpdef_fillgridid is null",
                      {TextParam("htransid", NewTransId), TextParam("sourcefield", field)});
    }
  });
}

void TCreateStructure::CopyGenMapHeaderData(const std::string& NewTransId, const std::string& formId) {
  CopyRows(kGenMaps, [&](TXDS& row, const std::string& newId) {
    const std::string name = Column(row, "name");
    SXDS->Submit("stransid", NewTransId, "c");
    SXDS->Submit("qvpdef_tstructid", formId, "n");
    SXDS->Submit("allgenmaps", name, "c");
    SXDS->Submit("dupchk", NewTransId + name, "c");
    SXDS->Submit("recid", newId, "n");
    SXDS->AddOrEdit("qvpdef_genmap", "stransid = :stransid and name = :name",
                    {TextParam("stransid", NewTransId), TextParam("name", name)});
    const std::string oldId = Column(row, "qvpdef_genmapid");
    CopySourceDetail(oldId, newId, NewTransId, "Genmap", name, Column(row, "caption"));
    CopyGenMapDetailsData(oldId, newId);
  });
}

void TCreateStructure::CopyGenMapDetailsData(const std::string& oldId, const std::string& newId) {
  // DXDS is still walking the gen maps.
  std::unique_ptr<TXDS> rows = Qvp->dbm->GetXDS();
  rows->SetBuffered(true);
  try {
    rows->SetSqlText("select * from qvpdef_genmapdtl where qvpdef_genmapid = :genmap");
    rows->AssignParams({NumberParam("genmap", oldId)});
    rows->open();
  } catch (const std::exception& e) {
    const std::string message = "Error in " + std::string(kGenMapRows.routine) + " - " + e.what();
    Trace(message);
    throw QvException(message);
  }
  CopyRows(
      kGenMapRows,
      [&](TXDS&, const std::string& rowId) {
        SXDS->Submit("qvpdef_genmapid", newId, "n");
        SXDS->AddOrEdit("qvpdef_genmapdtl", "qvpdef_genmapdtlid = :id", {NumberParam("id", rowId)});
      },
      rows.get());
}

}  // namespace qv
