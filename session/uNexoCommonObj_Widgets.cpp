// TNexoCommonObj: the data of home-page widgets as JSON text in
// jsonwidgetstr: one entry per widget with its rows, column list and cache
// settings. The widget queries are definitions of the project (QV_WIDGET,
// the report tables, the page rows); callers hand in nothing else.
#include "base/uJson.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "expression/uParse.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"
#include "session/uNexoCommonObj.h"
#include "session/uSessionHelpers.h"

namespace qv {

namespace {

std::string Escaped(const std::string& value) {
  using F = TGeneralFunctions;
  std::string text = F::FindAndReplace(value, "\r\n", " ");
  text = F::FindAndReplace(text, "\n", " ");
  text = F::FindAndReplace(text, "\r", " ");
  text = F::FindAndReplace(text, "\\\"", "\\\\\\\\\\\xC2\xBF");
  text = F::FindAndReplace(text, "\"", "\\\"");
  text = F::FindAndReplace(text, "\xC2\xBF", "\"");
  return F::FindAndReplace(text, "'", "\\'");
}

// The engine of one entry point, made when its first widget needs it.
class TWidgetEngine {
 public:
  TWidgetEngine(TQvProvider* provider, TGeneralFunctions& g) : provider_(provider), g_(g) {}
  TEVAL* operator()() {
    if (!engine_) engine_ = std::make_unique<TEVAL>(provider_, g_);
    return engine_.get();
  }

 private:
  TQvProvider* provider_;
  TGeneralFunctions& g_;
  std::unique_ptr<TEVAL> engine_;
};

std::string MemberText(const qv::Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return {};
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// Binds each parameter of x to the engine's variable of its name; `valueFirst`
// orders the trace lines of the first attempt.
void BindWidgetParams(TXDS& x, TEVAL* parser, bool valueFirst,
                      const std::function<void(const std::string&)>& trace) {
  const std::vector<std::string> names = x.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    trace("CDS Param Name : " + names[i]);
    std::string value = parser ? parser->GetVarValue(names[i]) : std::string();
    std::string type = parser ? parser->LastVarType : std::string();
    if (value.empty() || type.empty()) type = "c";
    if (valueFirst) {
      trace("CDS Param Value : " + value);
      trace("CDS Param Type : " + type);
    } else {
      trace("CDS Param Type : " + type);
      trace("CDS Param Value : " + value);
    }
    x.AssignParam(static_cast<int>(i), value, type);
  }
}

}  // namespace

std::string TNexoCommonObj::DecodeXMLEntities(const std::string& s) {
  using F = TGeneralFunctions;
  std::string text = F::FindAndReplace(s, "&gt;", ">");
  text = F::FindAndReplace(text, "&lt;", "<");
  text = F::FindAndReplace(text, "&amp;", "&");
  text = F::FindAndReplace(text, "&apos;", "'");
  return F::FindAndReplace(text, "&quot;", "\"");
}

void TNexoCommonObj::ReopenLastEntry() {
  const size_t comma = jsonwidgetstr.rfind(',');
  if (comma != std::string::npos && comma > 0) jsonwidgetstr.erase(comma - 1, 1);
}

void TNexoCommonObj::AddWidgetJSON(const std::string& id, const std::string& meta, TXDS& ds) {
  std::string rows, columns;
  for (ds.first(); !ds.eof(); ds.next()) {
    std::string row;
    for (size_t i = 0; i < ds.FieldCount(); ++i) {
      const TXField field = ds.Fields(i);
      if (i) row += ",";
      if (TGeneralFunctions::GetDataType(field.DataType()) == "Numeric") {
        row += field.AsString();
      } else {
        row += "'" + Escaped(field.AsString()) + "'";
      }
    }
    rows += (rows.empty() ? "[" : ",[") + row + "]";
  }
  for (size_t i = 0; i < ds.FieldCount(); ++i)
    columns += (i ? ",{name:\"" : "{name:\"") + UpperCase(ds.Fields(i).FieldName()) + "\"}";
  if (!id.empty()) {
    jsonwidgetstr += "\"" + id + "\":{\"data\":[" + rows + "],\"" + meta + "\":[" + columns + "]},";
  } else {
    ReopenLastEntry();
    jsonwidgetstr += "\"sqldata\":[" + rows + "],\"" + meta + "\":[" + columns + "]},";
  }
}

void TNexoCommonObj::AppendCacheSetup(const std::string& sql, const std::string& cwd,
                                      const std::string& cei) {
  if (cwd.empty()) return;
  std::string items;
  if (LowerCase(cwd) != "n") {
    items = "{\"datetime\" : \"" + FormatDateTime("ddmmyyyyhhnn", dbm->GetServerDateTime()) + "\"},";
  }
  items += "{\"cwd\" : \"" + cwd + "\"},";
  if (LowerCase(cwd) != "n" && !cei.empty()) items += "{\"cei\" : \"" + cei + "\"},";
  items += "{\"sqltext\" : \"" + Escaped(sql) + "\"}";
  ReopenLastEntry();
  jsonwidgetstr += "\"cache_setup\":[" + items + "]},";
}

void TNexoCommonObj::RunWidgetSql(TXDS& x, const std::string& sql, const std::string& wgid,
                                  TEVAL* parser, bool newEntry, const std::string& cwd,
                                  const std::string& cei, bool firstAttempt) {
  auto trace = [this](const std::string& line) { Trace(line); };
  x.SetSqlText(sql);
  if (firstAttempt) {
    Trace("sql Text : " + sql);
    Trace("sql params count : " + std::to_string(x.ParamCount()));
  }
  BindWidgetParams(x, parser, firstAttempt, trace);
  x.open();
  AddWidgetJSON(newEntry ? wgid : "", "sqlmetaData", x);
  AppendCacheSetup(sql, cwd, cei);
}

void TNexoCommonObj::GetSqlWidgetDetails(const std::string& widsql, const std::string& wgid,
                                         TEVAL* parser, bool customsql_widget,
                                         const std::string& ind_wid, const std::string& cwd,
                                         const std::string& cei) {
  Trace("Executing GetSqlWidgetDetails");
  try {
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    x->SetBuffered(true);
    RunWidgetSql(*x, widsql, wgid, parser, customsql_widget || ind_wid == "ind", cwd, cei, true);
  } catch (const std::exception& e) {
    Trace("Error in SQL Execution : " + std::string(e.what()));
    ExeSqlWidgetDetails(widsql, wgid, parser, customsql_widget, ind_wid, cwd, cei);
  }
}

void TNexoCommonObj::ExeSqlWidgetDetails(const std::string& widsql, const std::string& wgid,
                                         TEVAL* parser, bool customsql_widget,
                                         const std::string& ind_wid, const std::string& cwd,
                                         const std::string& cei) {
  Trace("ExeSqlWidgetDetails Starts ");
  try {
    std::unique_ptr<TXDS> x = dbm->GetXDS();
    RunWidgetSql(*x, widsql, wgid, parser, customsql_widget || ind_wid == "ind", cwd, cei, false);
  } catch (const std::exception& e) {
    Trace("Error in SQL Execution : " + std::string(e.what()));
  }
  Trace("ExeSqlWidgetDetails Ends ");
}

void TNexoCommonObj::GetIviewWidgetDetails(const std::string& sql, const std::string& wgid,
                                           const std::string& iname, TEVAL* parser,
                                           const std::string& cwd, const std::string& cei) {
  TGeneralFunctions& g = gf();
  std::unique_ptr<TXDS> x = dbm->GetXDS();
  x->SetBuffered(true);
  x->SetSqlText(sql);
  BindWidgetParams(*x, parser, false, [this](const std::string& line) { Trace(line); });
  x->open();
  AddWidgetJSON(wgid, "iviewmetaData", *x);
  x->SetSqlText(
      "select * from iviewhyplink w Left JOIN IVIEWHYPPARVAL q on q.INAME = w.INAME and q.HYPNAME "
      "= w.HYPNAME  where " +
      g.SQLLower + "(w.iname) = :iname order by w.HYPNAME");
  x->parambyname("iname").SetAsString(iname);
  x->open();
  if (!x->isempty()) AddWidgetJSON("", "hlmetaData", *x);
  AppendCacheSetup(sql, cwd, cei);
  x->close();
}

std::string TNexoCommonObj::GetMyTaskSQL() {
  const std::string engine = connection ? LowerCase(connection->DbType) : "";
  const std::string user = QuotedSqlText(engine, gf().username);
  if (engine == "oracle")
    return "select fromwhom as reported_by,TO_CHAR(message) MESSAGE,  to_char(to_date(upddatetime, "
           "'DD/MM/YYYY HH24:MI:SS'), 'DD/MM/YYYY') created_on, sname, recordid,to_char(dueby, "
           "'DD/MM/YYYY') due_date from qvtasks where towhom = " +
           user + " and status=1 order by to_date(upddatetime, 'DD/MM/YYYY HH24:MI:SS') desc";
  if (engine == "mysql" || engine == "mariadb")
    return "SELECT fromwhom,convert(message, char(1000)) MESSAGE,convert(date_format(upddatetime, "
           "'%d/%m/%Y %H:%i:%s'), char(50)) created_on,sname,recordid,convert(date_format(dueby, "
           "'%d/%m/%Y %H:%i:%s'), char(50)) due_date FROM qvtasks WHERE towhom = " +
           user + " AND status = 1 ORDER BY date_format(upddatetime, '%d/%m/%Y %H:%i:%s') DESC";
  if (engine == "ms sql")
    return "select fromwhom, convert(nvarchar(70),(message)) MESSAGE, convert(varchar(10), "
           "upddatetime, 103) created_on, sname, recordid, convert(varchar(10), dueby, 103) "
           "due_date from qvtasks where towhom = " +
           user + " AND status = 1 ORDER BY convert(datetime, upddatetime) DESC";
  if (engine == "postgre")
    return "select fromwhom as reported_by,cast(message as text) MESSAGE,  "
           "to_char(to_date(upddatetime, 'DD/MM/YYYY HH24:MI:SS'), 'DD/MM/YYYY') created_on, "
           "sname, recordid,to_char(dueby, 'DD/MM/YYYY') due_date from qvtasks where towhom = " +
           user + " and status = 1 order by to_date(upddatetime, 'DD/MM/YYYY HH24:MI:SS') desc";
  return {};
}

void TNexoCommonObj::GetPageWidgetDetails(TXDS& q) {
  TGeneralFunctions& g = gf();
  TWidgetEngine parser(QvProvider.get(), g);
  std::unique_ptr<TXDS> shared = dbm->GetXDS();
  shared->SetBuffered(true);
  try {
    for (q.first(); !q.eof(); q.next()) {
      const std::string type = LowerCase(q.fieldbyname("WIDGET_TYPE").AsString());
      if (type != "widget" && type != "custom__sql" && type != "custom__mytsk" && type != "iview")
        continue;
      const std::string wid = q.fieldbyname("WIDGET_ID").AsString();
      const std::string target = q.fieldbyname("TARGET").AsString();
      std::string cwd, cei;
      auto content = [&] {
        qv::Json object = qv::Json::object();
        const std::string text = Trim(q.fieldbyname("CONTENT").AsString());
        if (!text.empty()) {
          object = qv::Json::parse(text);
          if (!object.is_object()) throw QvException("Widget content is not a JSON object");
          cwd = MemberText(object, "cwd");
          cei = MemberText(object, "cei");
        }
        return object;
      };
      if (type == "widget") {
        if (target.size() <= 6) {
          Trace("Widget " + wid + " names no definition");
          continue;
        }
        shared->SetSqlText(
            "SELECT WIDGET_ID,WIDGET_TYPE,SUB_TYPE,TITLE,SQLTEXT,TABLETEXT,ATTRIBUTES,CHARTTYPE from "
            "QV_WIDGET where widget_id = " +
            std::to_string(IntegerText(target.substr(6))));
        shared->open();
        AddWidgetJSON(wid, "datametaData", *shared);
        shared->first();
        const std::string sql = shared->isempty() ? "" : Trim(shared->fieldbyname("SQLTEXT").AsString());
        if (!sql.empty()) {
          content();
          GetSqlWidgetDetails(sql, wid, parser(), false, "", cwd, cei);
        }
      } else if (type == "custom__sql") {
        if (!Trim(wid).empty()) IntegerText(wid);
        const qv::Json object = content();
        if (!object.contains("sql")) throw QvException("Widget content holds no sql");
        const std::string sql = MemberText(object, "sql");
        if (!sql.empty()) GetSqlWidgetDetails(sql, wid, parser(), true, "", cwd, cei);
      } else if (type == "custom__mytsk") {
        content();
        GetSqlWidgetDetails(GetMyTaskSQL(), wid, parser(), true, "", cwd, cei);
      } else {
        const std::string name = LowerCase(target).substr(target.empty() ? 0 : 1);
        shared->SetSqlText("select scripttext from iviewsql where " + g.SQLLower + "(iname) = :iname");
        shared->parambyname("iname").SetAsString(name);
        shared->open();
        const std::string script =
            shared->isempty() ? "" : Trim(shared->fieldbyname("SCRIPTTEXT").AsString());
        if (!script.empty()) {
          content();
          GetIviewWidgetDetails(script, wid, name, parser(), cwd, cei);
        }
      }
    }
  } catch (...) {
    q.close();
    throw;
  }
  q.close();
}

void TNexoCommonObj::GetIndividualWIdDetails(pugi::xml_node wxml) {
  TGeneralFunctions& g = gf();
  TWidgetEngine parser(QvProvider.get(), g);
  std::unique_ptr<TXDS> shared = dbm->GetXDS();
  shared->SetBuffered(true);
  for (pugi::xml_node child = wxml.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string type = LowerCase(child.name());
    const std::string id = child.text().get();
    if (type == "widget" || type == "custom__sql" || type == "custom__mytsk") {
      const std::string sql = DecodeXMLEntities(Trim(child.attribute("sqltext").value()));
      if (!sql.empty()) GetSqlWidgetDetails(sql, id, parser(), type != "widget", "ind", "", "");
    } else if (type == "iview") {
      const std::string report = Trim(child.attribute("iviewname").value());
      const std::string name = report.empty() ? "" : report.substr(1);
      std::string pagesize = Trim(child.attribute("pagesize").value());
      if (pagesize.empty()) pagesize = "0";
      std::string sql;
      if (pagesize != "0") {
        shared->SetSqlText("select b.scripttext,a.open_form from iviewmain a,iviewsql b where " +
                           g.SQLLower + "(a.iname) = :iname and a.iname=b.iname");
        shared->parambyname("iname").SetAsString(name);
        shared->open();
        if (!shared->isempty()) sql = Trim(shared->Fields(0).AsString());
      } else {
        sql = DecodeXMLEntities(Trim(child.attribute("sqltext").value()));
      }
      if (!sql.empty()) GetIviewWidgetDetails(sql, id, name, parser(), "", "");
    }
  }
}

void TNexoCommonObj::GetCustomSQLDetails(TXDS& q) {
  TWidgetEngine parser(QvProvider.get(), gf());
  for (q.first(); !q.eof(); q.next()) {
    const std::string sql = q.Fields(1).AsString();
    if (!sql.empty()) GetSqlWidgetDetails(sql, q.Fields(0).AsString(), parser(), true, "", "", "");
  }
  q.close();
}

}  // namespace qv
