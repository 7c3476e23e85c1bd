// TQvProvider: copies of table rows and design tables between the
// definition schema and the application schema, the page rows of HTML and
// standard pages, and folder copies.
#include <filesystem>
#include <sstream>
#include <set>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlParams.h"

namespace qv {

namespace {

using Gf = TGeneralFunctions;

std::unique_ptr<TXDS> SourceRows(TDBManager& manager, const std::string& sql) {
  std::unique_ptr<TXDS> rows = manager.GetXDS();
  rows->SetBuffered(true);
  rows->SetSqlText(sql);
  rows->open();
  return rows;
}

// The flat copies' type letter: the first letter of the column's data type.
std::string FlatTypeLetter(const TXField& field) {
  const std::string type = Gf::GetDataType(field.DataType());
  return type.empty() ? "u" : LowerCase(type.substr(0, 1));
}

// How a column named key is written where it is a reserved word: quoted on
// MS SQL, back-quoted on MySQL and MariaDB, plain elsewhere.
std::string KeyQuote(const std::string& dbType) {
  if (dbType == "ms sql") return "\"";
  if (IsMySqlFamily(dbType)) return "`";
  return {};
}

// Submits every column of the current source row, a column named key
// quoted by `keyQuote`.
void SubmitRow(const TXDS& source, TXDS& target, const std::string& keyQuote) {
  for (size_t i = 0; i < source.FieldCount(); ++i) {
    const TXField field = source.Fields(i);
    const std::string& name = field.FieldName();
    target.Submit(!keyQuote.empty() && SameText(name, "key") ? keyQuote + name + keyQuote : name, field.AsString(),
                  FlatTypeLetter(field));
  }
}

void InsertRows(TXDS& source, TXDS& target, const std::string& table, const std::string& keyQuote) {
  for (source.first(); !source.eof(); source.next()) {
    target.Append(table);
    SubmitRow(source, target, keyQuote);
    target.Post();
  }
}

// Stores every source row by its key column (qvpdef_tstructid, dwb_iviewsid).
void StoreRowsByKey(TXDS& source, TXDS& target, const std::string& table) {
  const std::string key = table + "id";
  for (source.first(); !source.eof(); source.next()) {
    SubmitRow(source, target, {});
    target.AddOrEdit(table, key + "= :qv_key",
                     {TextParam("qv_key", source.fieldbyname(key).AsString())});
  }
}

bool IsKeyedDesignTable(const std::string& table) {
  return table == "qvpdef_tstruct" || table == "dwb_iviews";
}

// The design tables both flat copies know: qvpages rows are inserted, the
// keyed tables stored by their key. False for any other table.
bool CopyDesignTable(TGeneralFunctions& g, TXDS& source, TXDS& target, const std::string& table) {
  if (table == "qvpages") {
    g.DoDebug.Msg("copying QvPages table...");
    InsertRows(source, target, table, {});
    g.DoDebug.Msg("copying QvPages table ends...");
    return true;
  }
  if (!IsKeyedDesignTable(table)) return false;
  g.DoDebug.Msg("copying " + table + " table...");
  StoreRowsByKey(source, target, table);
  g.DoDebug.Msg("copying " + table + " table ends...");
  return true;
}

std::string RecordCount(const std::string& table, const TXDS& rows) {
  return table + " Record Count : " + std::to_string(rows.RecordCount());
}

}  // namespace

void TQvProvider::RunCopy(const char* op, const std::string& connectionName,
                          const std::string& table, bool logError,
                          const std::function<void(TDBManager& other)>& copy) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg(std::string(op) + " method starts.");
  const std::string name = connectionName.empty() ? dbm->webAppCon : connectionName;
  g.DoDebug.Msg("TargetConnectionName=" + name);
  if (name.empty()) {
    g.DoDebug.Msg("Invalid target schema connection name...");
    return;
  }
  if (Trim(table).empty()) {
    g.DoDebug.Msg("Invalid source table...");
    return;
  }
  std::unique_ptr<TDBManager> other;
  try {
    if (CopyTarget) {
      copy(*CopyTarget);
    } else {
      other = GetDBM(name);
      copy(*other);
    }
  } catch (const std::exception& e) {
    g.DoDebug.Msg("Error in " + std::string(op) + " :" + e.what());
    if (logError) g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\" + op + " - " + e.what());
    if (other) {
      try {
        other->RollBack(name);
      } catch (const std::exception& rollback) {
        g.DoDebug.Msg(std::string("Rolling back failed too: ") + rollback.what());
      }
    }
    throw QvException("Error in " + std::string(op) + "." + e.what());
  }
  g.DoDebug.Msg(std::string(op) + " method ends.");
}

void TQvProvider::InOwnTransaction(TDBManager& manager, const std::function<void()>& work) {
  const std::string& name = manager.gf.connectionname;
  const bool own = !manager.InTransaction();
  if (own) manager.StartTransaction(name);
  try {
    work();
    if (own) manager.Commit(name);
  } catch (...) {
    if (own) {
      try {
        manager.RollBack(name);
      } catch (const std::exception& rollback) {
        // The work's failure is the one to report; this one is only traced.
        manager.gf.DoDebug.Msg(std::string("Rolling back failed too: ") + rollback.what());
      }
    }
    throw;
  }
}

bool TQvProvider::RunBound(TDBManager& manager, const std::string& sql,
                           const qv::sql::Params& params) {
  std::unique_ptr<TXDS> statement = manager.GetXDS();
  statement->SetSqlText(sql);
  statement->AssignParams(params);
  std::string error;
  if (statement->TryExecSql(&error)) return true;
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("Error in ExecuteSQL :" + error);
  g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\" + "ExecuteSQL - " + error);
  return false;
}

void TQvProvider::CopyTableDataBetweenDBSchema(const std::string& sTargetDBSchemaConnectionName,
                                               const std::string& sSourceTable,
                                               const std::string& sWhereCond,
                                               const std::string& sTargetTable) {
  RunCopy("CopyTableDataBetweenDBSchema", sTargetDBSchemaConnectionName, sSourceTable, true,
          [&](TDBManager& other) {
            std::unique_ptr<TXDS> source =
                SourceRows(*dbm, "select * from " + sSourceTable +
                                     (sWhereCond.empty() ? "" : " where " + sWhereCond));
            const std::string target = sTargetTable.empty() ? sSourceTable : sTargetTable;
            // No condition: every target row is the row to update.
            const std::string where = sWhereCond.empty() ? "1=1" : sWhereCond;
            std::unique_ptr<TXDS> dest = other.GetXDS();
            for (source->first(); !source->eof(); source->next()) {
              dest->close();
              std::vector<TXField> longColumns;
              for (size_t i = 0; i < source->FieldCount(); ++i) {
                const TXField field = source->Fields(i);
                const std::string letter = Gf::GetFieldType(field.DataType());
                if (letter == "t" || letter == "i") {
                  longColumns.push_back(field);
                } else {
                  dest->Submit(field.FieldName(), field.AsString(), letter);
                }
              }
              dest->AddOrEdit(target, where);
              for (const TXField& field : longColumns) {
                std::istringstream value(field.AsString());
                other.WriteMemo(field.FieldName(), target, where, value,
                                Gf::GetFieldType(field.DataType()) == "i");
              }
            }
          });
}

bool TQvProvider::CopiesFlatTable(const std::string& table) {
  return table == "qvpages" || table == "qvlanguage" || IsKeyedDesignTable(table);
}

void TQvProvider::CopyFlatTableDataBetweenDBSchema(
    const std::string& sSourceTable, const std::string& sTargetDBSchemaConnectionName) {
  const char* op = "CopyFlatTableDataBetweenDBSchema";
  RunCopy(op, sTargetDBSchemaConnectionName, sSourceTable, false, [&](TDBManager& other) {
    TGeneralFunctions& g = gf();
    const std::string& table = sSourceTable;
    std::unique_ptr<TXDS> source = SourceRows(*dbm, "select * from " + table);
    std::unique_ptr<TXDS> dest = other.GetXDS();
    // The preliminary deletes are traced and ignored when they fail.
    auto emptyTable = [&](const std::string& name) {
      const std::string trace = "Delete table " + name + " in " + op + " function";
      g.DoDebug.Msg(trace);
      std::string error;
      dest->SetSqlText("delete from " + name);
      const bool done = dest->TryExecSql(&error);
      if (!done) g.DoDebug.Msg("Error in " + std::string(op) + " : " + error);
      else g.DoDebug.Msg(trace + " done");
      return done;
    };
    // The target is emptied and refilled in one transaction.
    InOwnTransaction(other, [&] {
      if (table == "qvpages") emptyTable(table);
      g.DoDebug.Msg(RecordCount(table, *source));
      CopyDesignTable(g, *source, *dest, table);
      if (table != "qvlanguage") return;
      if (emptyTable(table)) emptyTable("qvlangsource");
      g.DoDebug.Msg(RecordCount(table, *source));
      g.DoDebug.Msg("copying qvlanguage table...");
      InsertRows(*source, *dest, table, {});
      g.DoDebug.Msg("copying qvlanguage table ends...");
      g.DoDebug.Msg("copying qvlangsource table...");
      std::unique_ptr<TXDS> languages = SourceRows(
          *dbm, "select language,fontcharset,fontname,fontsize from QVPDEF_LANGUAGE");
      for (languages->first(); !languages->eof(); languages->next()) {
        dest->Append("qvlangsource");
        for (size_t i = 0; i < languages->FieldCount(); ++i) {
          const TXField field = languages->Fields(i);
          dest->Submit(SameText(field.FieldName(), "language") ? "langname" : field.FieldName(),
                       field.AsString(), FlatTypeLetter(field));
        }
        dest->Post();
      }
      g.DoDebug.Msg("copying qvlangsource table ends...");
    });
  });
}

void TQvProvider::CopyFlatTableDataFromDefToApp(const std::string& sSourceTable,
                                                const std::string& sTargetDBSchemaConnectionName,
                                                const std::string& sWhereCond) {
  RunCopy("CopyFlatTableDataFromDefToApp", sTargetDBSchemaConnectionName, sSourceTable, false,
          [&](TDBManager& other) {
            TGeneralFunctions& g = gf();
            const std::string& table = sSourceTable;
            std::unique_ptr<TXDS> source = SourceRows(
                other, "select * from " + table + (sWhereCond.empty() ? "" : " " + sWhereCond));
            g.DoDebug.Msg(RecordCount(table, *source));
            std::unique_ptr<TXDS> dest = dbm->GetXDS();
            if (!CopyDesignTable(g, *source, *dest, table)) {
              g.DoDebug.Msg("copying " + table + " table...");
              // The rows of the condition are replaced together or not at all.
              InOwnTransaction(*dbm, [&] {
                if (!sWhereCond.empty()) ExecuteSQL("delete from " + table + " " + sWhereCond);
                InsertRows(*source, *dest, table, KeyQuote(DbType()));
              });
              g.DoDebug.Msg("copying " + table + " table ends...");
            }
          });
}

void TQvProvider::CopyFlatTableDataBetweenSchema(const std::string& sSourceTable,
                                                 const std::string& sPrimaryField,
                                                 bool bDeleteIfExists,
                                                 const std::string& sTargetDBSchemaConnectionName) {
  RunCopy("CopyFlatTableDataBetweenSchema", sTargetDBSchemaConnectionName, sSourceTable, false,
          [&](TDBManager& other) {
            TGeneralFunctions& g = gf();
            const std::string& table = sSourceTable;
            std::unique_ptr<TXDS> source = SourceRows(*dbm, "select * from " + table);
            g.DoDebug.Msg(RecordCount(table, *source));
            g.DoDebug.Msg("copying " + table + " table...");
            const bool deleting = bDeleteIfExists && !Trim(sPrimaryField).empty();
            const std::string keyQuote = KeyQuote(DbType());
            std::unique_ptr<TXDS> dest = other.GetXDS();
            std::set<std::string> replaced;
            auto copyRows = [&] {
              for (source->first(); !source->eof(); source->next()) {
                const std::string value = source->fieldbyname(sPrimaryField).AsString();
                if (deleting && replaced.insert(value).second)
                  RunBound(other, "delete from " + table + " where " + sPrimaryField + " = :qv_key",
                           {TextParam("qv_key", value)});
                dest->Append(table);
                SubmitRow(*source, *dest, keyQuote);
                dest->Post();
              }
            };
            // Replacing rows: the deletes and inserts go together.
            if (deleting) InOwnTransaction(other, copyRows);
            else copyRows();
            g.DoDebug.Msg("copying " + table + " table ends...");
          });
}

std::string TQvProvider::GetHTMLOrdNo(TDBManager& manager) {
  std::string ordno = "1";
  std::string error;
  const bool done = manager.TryUnderSavepoint(
      [&] {
        std::unique_ptr<TXDS> rows = SourceRows(manager, "select max(ordno)+1 from qvpages");
        const std::string next = rows->isempty() ? "" : Trim(rows->Fields(0).AsString());
        if (!next.empty()) ordno = next;
      },
      &error);
  if (!done) manager.gf.DoDebug.Msg("Error in GetHTMLOrdNo :" + error);
  return ordno;
}

void TQvProvider::UpdateQvpagesTableforHTMLPage(const std::string& pHTMLPageNo,
                                                const std::string& pHTMLPagecaption,
                                                const std::string& transid, bool pIsNewPage,
                                                TDBManager* targetDBM) {
  TGeneralFunctions& g = gf();
  g.DoDebug.Msg("UpdateQvpagesTableforHTMLPage method starts.");
  TDBManager& manager = targetDBM ? *targetDBM : *dbm;
  if (pHTMLPageNo.empty()) {
    g.DoDebug.Msg("Invalid HTML page name...");
    return;
  }
  const bool html = transid == "sect";
  if (html || transid == "ad_sp") {
    try {
      const std::string name = (html ? "HP" : "SP") + pHTMLPageNo;
      const TFormatSettings& format = manager.gf.ShortDateFormat;
      const std::string now = FormatDateTime(
          format.ShortDateFormat + " " + format.LongTimeFormat, manager.GetServerDateTime(), format);
      qv::sql::Params values{TextParam("name", name), TextParam("caption", pHTMLPagecaption),
                             TextParam("now", now)};
      if (pIsNewPage) {
        values.push_back(TextParam(
            "props", (html ? "htmlPages.aspx?load=" : "standardPage.aspx?pageid=") + pHTMLPageNo));
        values.push_back(TextParam("user", manager.gf.username));
        values.push_back(TextParam("ordno", GetHTMLOrdNo(manager)));
        values.back().type = qv::sql::ParamType::Number;
        RunBound(manager,
                 "insert into qvpages (name, caption, props, blobno, visible, type, ordno, "
                 "levelno, updatedon, createdon, createdby, updatedby, pagetype, websubtype) "
                 "values (:name, :caption, :props, 1, 'T', 'p', :ordno, 0, :now, :now, :user, "
                 ":user, 'web', " +
                     std::string(html ? "'htmlpage')" : "'standardpage')"),
                 values);
      } else {
        RunBound(manager, "update qvpages set caption = :caption, updatedon = :now where name = :name",
                 values);
      }
    } catch (const std::exception& e) {
      g.DoDebug.Msg(std::string("Error in UpdateQvpagesTableforHTMLPage :") + e.what());
      g.DoDebug.Log(g.Qvp_logstr + "\\uQvProvider\\" + "UpdateQvpagesTableforHTMLPage - " +
                    e.what());
    }
  }
  g.DoDebug.Msg("UpdateQvpagesTableforHTMLPage method ends.");
}

void TQvProvider::CopyFiles(const std::string& sFolder, const std::string& tFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator entry(sFolder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code skipped;
    if (!entry->is_regular_file(skipped)) continue;
    fs::copy_file(entry->path(), fs::path(tFolder) / entry->path().filename(),
                  fs::copy_options::overwrite_existing, skipped);
  }
}

}  // namespace qv
