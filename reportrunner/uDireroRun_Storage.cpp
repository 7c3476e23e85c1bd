// The template storage of the report-template runner: templates and their
// parts in zoririzavade, the links to forms in qvfastlink, kept outputs in
// qvfastdocs. Every name and caption reaches SQL as a bound value.
#include <filesystem>
#include <fstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "foundation/uCompress.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "reportrunner/uDireroRun.h"

namespace qv {

namespace fs = std::filesystem;
using qv::sql::Param;
using qv::sql::ParamType;

namespace {

Param TextParam(const char* name, const std::string& value) { return {name, ParamType::Text, value}; }

// The error_code overload of remove reports a failure without throwing, so a missing file is no
// error and the call can stand in a catch block without hiding the exception being handled there.
void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The create statement of qvfastdocs for the engine; "" for engines without
// one. transid is as wide as the link table's, so that every form can keep.
std::string FastDocsTable(const std::string& dbase) {
  // The engine names are compared exactly, in lower case with the space in "ms sql"; any other
  // spelling falls through to "".
  if (dbase == "oracle")
    return "create table qvfastdocs (transid varchar2(15), recordid varchar2(16), frfilename varchar2(255), "
           "frreport blob, blobno number(3), createdby varchar2(30), createdon date)";
  if (dbase == "ms sql")
    return "create table qvfastdocs (transid varchar(15), recordid varchar(16), frfilename varchar(255), "
           "frreport varbinary(MAX), blobno numeric(3), createdby varchar(30), createdon datetime)";
  if (dbase == "postgre")
    return "create table qvfastdocs (transid varchar(15), recordid varchar(16), frfilename varchar(255), "
           "frreport bytea, blobno numeric(3), createdby varchar(30), createdon timestamp)";
  if (dbase == "mysql" || dbase == "mariadb")
    return "create table qvfastdocs (transid varchar(15), recordid varchar(16), frfilename varchar(255), "
           "frreport blob, blobno numeric(3), createdby varchar(30), createdon datetime)";
  return "";
}

}  // namespace

TDBManager& TDireroRun::Dbm() const { return *qvp->dbm; }
TGeneralFunctions& TDireroRun::gf() const { return qvp->dbm->gf; }

// Writes only while debugging is active, whereas LogError writes in either case.
void TDireroRun::Trace(const std::string& line) const {
  if (gf().DoDebug.Active()) gf().DoDebug.Msg(line);
}

void TDireroRun::LogError(const std::string& step, const std::string& message) const {
  gf().DoDebug.Log(gf().Qvp_logstr + "\\uDiReroRun\\" + step + " - " + message);
}

// Tries the text on the member frxReport itself, so each call also changes the report held there.
// Old errors are cleared first, so that an empty result means this text loaded.
std::string TDireroRun::TestLoad(const std::string& text) {
  frxReport.ClearErrors();
  frxReport.LoadFromText(text);
  return Trim(frxReport.ErrorText());
}

// Appends the template to the stream. The stored bytes are decompressed and test-loaded; if either
// step fails, they are handed over just as stored, which is how "not a template" comes back
// unchanged.
void TDireroRun::ReadFastReport(const std::string& frTemplateName, std::stringstream& ResultStm) {
  try {
    Trace(std::string("Reading Blob ") + "design" + " from " + "zoririzavade");
    std::ostringstream raw;
    // The caption is lower-cased on both sides, so INVOICE finds a row stored as Invoice.
    Dbm().ReadMemo("design", "zoririzavade", gf().SQLLower + "(caption) = :frtemplatename", raw,
                   {TextParam("frtemplatename", LowerCase(frTemplateName))});
    const std::string stored = raw.str();
    // A caption without a row and a row with an empty design both end here.
    if (stored.empty()) throw QvException("Unable to read fast report template from the database.");
    std::string text;
    std::string errors;
    bool decompressed = false;
    try {
      text = TCompress::DecompressStream(stored, true);
      decompressed = true;
    } catch (const std::exception& e) {
      // A template stored uncompressed is read as it is.
      Trace(std::string("The stored template is not compressed: ") + e.what());
    }
    if (decompressed) errors = TestLoad(text);
    // When decompression threw, errors is still empty and no test load took place, hence the
    // separate flag. The stored bytes are not test-loaded in either case.
    if (!decompressed || !errors.empty()) {
      frxReport.ClearErrors();
      Trace("Error while Loading the report from DB.\n" + errors + "\n");
      text = stored;
    }
    if (!text.empty()) {
      // A stringstream built from a string starts writing at position 0. Without this seek, a
      // stream holding "head:" would have that text overwritten instead of followed by the
      // template.
      ResultStm.seekp(0, std::ios::end);
      ResultStm << text;
      ResultStm.seekg(0);
    }
  } catch (const std::exception& e) {
    Trace(std::string("Error in ReadFastReport : ") + e.what());
    throw QvException(e.what());
  }
}

// Leaves the template in tfile; sfile only receives the raw bytes of an unsplit one. Whrstr
// becomes part of the SQL text, so it should hold placeholders, with their values in whereParams.
void TDireroRun::ReadFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile,
                                const qv::sql::Params& whereParams) {
  std::unique_ptr<TXDS> q = Dbm().GetXDS();
  try {
    // Part 1 is not counted: a template in three parts gives 2, one in a single part gives 0.
    q->SetSqlText("Select caption from ZorirIzavade where " + Whrstr + " and blobno>1 ");
    q->AssignParams(whereParams);
    q->open();
    const size_t parts = q->RecordCount();
    q->close();
    Trace("Blob count for the report :" + std::to_string(parts) + "\n");
    if (parts > 0) {
      Trace("Reading Blob by spliting\n");
      // The joined parts go to tfile as stored, with no decompression or test load. The stream
      // overload, by contrast, unpacks a split template too.
      Dbm().ReadBlob("design", "zoririzavade", Whrstr, tfile, true, whereParams);
      return;
    }
    Dbm().ReadBlob("design", "zoririzavade", Whrstr, sfile, true, whereParams);
    Trace("Reading Blob without split\n");
    TCompress::DecompressFile(sfile, tfile, [this](const std::string& m) { Trace(m); });
    std::string text;
    std::ifstream in(tfile, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), {});
    // Closed before the fallback below deletes and rewrites the same file, since some platforms
    // refuse to delete an open one.
    in.close();
    const std::string errors = TestLoad(text);
    if (!errors.empty()) {
      frxReport.ClearErrors();
      Trace("Error while Loading the report from DB.\n" + errors + "\n");
      // The decompressed result did not load, so it is dropped and the stored bytes are read
      // again, this time straight into tfile.
      RemoveFile(tfile);
      Dbm().ReadBlob("design", "zoririzavade", Whrstr, tfile, true, whereParams);
    }
  } catch (const std::exception& e) {
    Trace(std::string("Error : ") + e.what());
    throw QvException(e.what());
  }
}

// Compresses sfile into the work file tfile and stores that. tfile is gone afterwards on success
// and on failure; sfile stays.
void TDireroRun::WriteFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile,
                                 const qv::sql::Params& whereParams) {
  try {
    // The exists check below is the test for success, so a tfile left from an earlier run would
    // otherwise be stored as this template.
    RemoveFile(tfile);
    std::string failure;
    TCompress::CompressFile(sfile, tfile, [&failure](const std::string& m) { failure = m; });
    if (!fs::exists(tfile))
      throw QvException(failure.empty() ? "The template file " + sfile + " cannot be read." : failure);
    Dbm().WriteBlob("design", "zoririzavade", Whrstr, tfile, true, whereParams);
    RemoveFile(tfile);
  } catch (const std::exception& e) {
    RemoveFile(tfile);
    throw QvException(e.what());
  }
}

// Sets the caption alone; design stays NULL until a template is written. No search for an existing
// row comes first.
void TDireroRun::AddTemplateRow(const std::string& caption) {
  std::unique_ptr<TXDS> q = Dbm().GetXDS();
  q->SetSqlText("insert into zoririzavade(caption) values(:caption)");
  q->AssignParams({TextParam("caption", caption)});
  q->execsql();
}

// Keeps one row per form, record and file name: saving inv'1.pdf twice for record 42 replaces the
// first content. The file is checked before the database is touched.
void TDireroRun::SaveFastReportInToDB(const std::string& transid, const std::string& recid,
                                      const std::string& /*outputFormat*/, const std::string& folder,
                                      const std::string& filename) {
  const std::string file = JoinPath(folder, filename);
  if (!fs::exists(file)) throw QvException("Fastreport (" + filename + ") file does not exist.");
  if (!qvp->TableFound("qvfastdocs")) {
    const std::string create = FastDocsTable(gf().dbase);
    std::unique_ptr<TXDS> c = Dbm().GetXDS();
    c->SetSqlText(create);
    std::string error = "no create statement for this database";
    // An empty statement is never run and keeps the default error text. A failed create does not
    // end the method: the save below is still tried, and its error is what the caller gets.
    if (create.empty() || !c->TryExecSql(&error)) {
      LogError("SaveFastReportInToDB", error);
      Trace("Firing SQL " + create + ". Error : " + error);
    }
  }
  // The values stay bound: a file or record name cannot change the statement.
  const std::string where = "transid = :transid and recordid = :recordid and frfilename = :frfilename";
  const qv::sql::Params params = {TextParam("transid", transid), TextParam("recordid", recid),
                                  TextParam("frfilename", filename)};
  try {
    std::unique_ptr<TXDS> q = Dbm().GetXDS();
    q->Submit("transid", transid, "c");
    q->Submit("recordid", recid, "c");
    q->Submit("frfilename", filename, "c");
    // In this mask mm is the month and nn the minutes.
    q->Submit("createdon", FormatDateTime("dd/mm/yyyy hh:nn:ss", Dbm().GetServerDateTime()), "d");
    q->Submit("createdby", gf().username, "c");
    q->AddOrEdit("qvfastdocs", where, params);
    // Comes after AddOrEdit and uses the same condition and values, so the bytes land in the row
    // just written.
    Dbm().WriteBlob("frreport", "qvfastdocs", where, file, true, params);
  } catch (const std::exception& e) {
    LogError("SaveFastReportInToDB", e.what());
    Trace(std::string("Updating SaveFastReportInToDB. Error : ") + e.what());
    // A print asked to keep its output must not answer success without it.
    throw QvException(e.what());
  }
}

// Both settings are cleared first, so a form without a link row, or no form at all, ends with
// empty values and not those of the previous report.
void TDireroRun::GetOutputFormat() {
  Output_Format.clear();
  Embeddedfont.clear();
  if (Structname.empty()) return;
  std::unique_ptr<TXDS> q = Dbm().GetXDS();
  q->SetSqlText("Select TRANSID,CAPTION,OUTPUT,EFONT From qvfastlink where " + gf().SQLLower +
                "(transid) =:transid and " + gf().SQLLower + "(caption) =:caption");
  q->AssignParams({TextParam("transid", LowerCase(Trim(Structname))), TextParam("caption", LowerCase(Trim(Reportname)))});
  std::string error;
  // PostgreSQL rejects further statements in a transaction after an error. The savepoint lets the
  // column checks and the second open run after a failed first one.
  if (!Dbm().TryUnderSavepoint([&] { q->open(); }, &error)) {
    // Stays set even when the retry succeeds.
    Errorstr = error;
    Trace("Error in GetOutputFormat :" + error);
    if (!qvp->FieldFound("OUTPUT", "qvfastlink")) {
      qvp->CreateField("qvfastlink", "OUTPUT", "c", 50, 0);
      Trace("Output field created in Direrolink");
    }
    if (!qvp->FieldFound("EFONT", "qvfastlink")) {
      qvp->CreateField("qvfastlink", "EFONT", "c", 1, 0);
      Trace("EFONT field created in Direrolink");
    }
    // Not guarded: if the cause was something other than a missing column, the error reaches the
    // caller.
    q->open();
  }
  // With several matching rows the last one returned wins, and the query sets no order.
  for (q->first(); !q->eof(); q->next()) {
    Output_Format = q->FieldByName("output").AsString();
    Embeddedfont = q->FieldByName("efont").AsString();
  }
}

bool TDireroRun::HasServerImage() {
  try {
    if (!qvp->FieldFound("hasserverimage", "qvfastlink")) {
      qvp->CreateField("qvfastlink", "hasserverimage", "c", 5, 0);
      Trace("HasServerImage field created in Direrolink");
      // A column just added holds no flag yet, so there is nothing to query.
      return false;
    }
    // Compared lower-cased on both sides, as the output format is.
    std::unique_ptr<TXDS> q = Dbm().GetXDS();
    q->SetSqlText("Select hasserverimage from qvfastlink where " + gf().SQLLower + "(caption)=:caption and " +
                  gf().SQLLower + "(transid) =:transid");
    q->AssignParams({TextParam("caption", LowerCase(Reportname)), TextParam("transid", LowerCase(Structname))});
    bool found = false;
    std::string error;
    // The error is thrown only after the savepoint has dealt with the failed statement; the catch
    // below turns it into false.
    if (!Dbm().TryUnderSavepoint([&] { q->open(); }, &error)) throw QvException(error);
    // Only the first row is looked at. "True" becomes "true" and counts, while "yes" does not.
    if (!q->isempty()) {
      const std::string v = LowerCase(Trim(q->Fields(0).AsString()));
      found = v == "t" || v == "true";
    }
    return found;
  } catch (const std::exception& e) {
    Trace(std::string("Error in HasServerImage ") + e.what());
    return false;
  }
}

}  // namespace qv
