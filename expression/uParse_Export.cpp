// TEVAL: query results written to files (savesqlresult, exportsql) and the
// dependency table of named expressions (setdeps).
#include <filesystem>
#include <fstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uXDS.h"
#include "expression/uParse_Packs.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

std::string FolderPart(std::string_view path) {
  const std::string p = NormalizePath(path);
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

void BuiltinSaveSqlResult(TEVAL& ev, TParamArray& p, std::string& r) {
  r = ev.SaveSqlResult(Arg(p, 1), Arg(p, 2), Arg(p, 3));
}

void BuiltinExportSql(TEVAL& ev, TParamArray& p, std::string& r) {
  if (ev.OnExportSQL) ev.OnExportSQL(Arg(p, 1), Arg(p, 2), Arg(p, 3), Arg(p, 4), Arg(p, 5));
  else ev.ExportSql(Arg(p, 1), Arg(p, 2), Arg(p, 3), Arg(p, 4), Arg(p, 5));
  r.clear();
}

void BuiltinSetDeps(TEVAL& ev, TParamArray& p, std::string& r) {
  ev.SetDeps(Arg(p, 1));
  r.clear();
}

constexpr TEVAL::Builtin kPack[] = {
    {"savesqlresult", BuiltinSaveSqlResult},
    {"exportsql", BuiltinExportSql},
    {"setdeps", BuiltinSetDeps},
};

std::string PadLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string PadRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

int WidthOf(std::string_view text) {
  int w = 0;
  return TryTextToInt(text, w) ? w : 0;
}

}  // namespace

TEvalPack ExportBuiltins() { return kPack; }

std::string TEVAL::SaveSqlResult(const std::string& sqltext, const std::string& filename,
                                 std::string delimitchar) {
  if (Trim(delimitchar).empty()) delimitchar = ",";
  else if (delimitchar[0] == '\'') delimitchar = delimitchar.size() > 1 ? delimitchar.substr(1, 1) : ",";
  Trace("   >>Executing SaveSqlResult");
  std::vector<std::string> lines;
  std::string error;
  const bool ok = Tolerate([&] {
    TXDS q("xds_savesql", dbm().Connection, &gf_);
    q.SetBuffered(true);
    q.SetSqlText(sqltext);
    BindVarParams(q);
    Trace("   Executing query " + sqltext);
    q.open();
    if (q.isempty()) throw QvException("No data to export...");
    for (q.first(); !q.eof(); q.next()) {
      std::string line;
      for (size_t c = 0; c < q.FieldCount(); ++c) line += (c ? delimitchar : "") + q.Fields(c).AsString();
      lines.push_back(std::move(line));
    }
  }, error);
  if (!ok) {
    LogError("SaveSqlResult", error);
    Trace("   " + error);
    return error;
  }
  // Only the name counts: the file always lands in the session's folder.
  const std::string name = FileNameOfPath(filename);
  const std::string path = gf_.IsService ? RequestFile(gf_, name, "The result file") : SafePath(filename);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw QvException("Cannot create file " + path);
  for (const std::string& line : lines) out << line << "\r\n";
  if (!out) throw QvException("Cannot write file " + path);
  return {};
}

void TEVAL::ExportSql(const std::string& sql, const std::string& format, std::string filename,
                      std::string delimiter, const std::string& withheader) {
  TXDS q("xds_export", dbm().Connection, &gf_);
  q.SetBuffered(true);
  q.SetSqlText(Trim(sql));
  ReplaceParams(q);
  q.open();
  if (q.isempty()) return;
  filename = Trim(filename);
  if (!filename.empty() && filename[0] == ':') {
    filename = GetVarValue(filename.substr(1));
    firstCall = true;
  }
  const std::string folder = FolderPart(filename);
  const std::string name = FileNameOfPath(filename);
  ExpSqlFileName = name;
  if (delimiter.find(',') != std::string::npos) delimiter = ",";
  std::string path;
  if (!folder.empty()) {
    path = SafePath(JoinPath(folder, name));
    fs::create_directories(fs::path(path).parent_path());
  } else if (gf_.IsService) {
    path = SafePath(JoinPath(gf_.StartPath, name));
  } else {
    const std::string dataFiles = JoinPath(gf_.StartPath, "DataFiles");
    fs::create_directories(dataFiles);
    path = SafePath(JoinPath(dataFiles, name));
  }
  std::ofstream out;
  if (firstCall) {
    fs::remove(path);
    out.open(path, std::ios::binary | std::ios::trunc);
    firstCall = false;
  } else {
    if (!fs::exists(path)) throw QvException("File not found: " + path);
    out.open(path, std::ios::binary | std::ios::app);
  }
  if (!out) throw QvException("Cannot open file " + path);
  std::vector<std::pair<std::string, std::string>> specs;  // name, spec
  for (const std::string& raw : SplitAt(LowerCase(format), ',')) {
    const std::string item = Trim(raw);
    if (item.empty()) break;
    const size_t tilde = item.rfind('~');
    if (tilde == std::string::npos) specs.emplace_back(item, item);
    else specs.emplace_back(item.substr(0, tilde), Trim(item.substr(tilde + 1)));
  }
  auto specOf = [&](const std::string& column) -> const std::string* {
    const std::string lower = LowerCase(column);
    for (const auto& s : specs)
      if (s.first == lower) return &s.second;
    return nullptr;
  };
  const std::string header = LowerCase(withheader);
  if (header == "t" || header == "true") {
    std::string line;
    bool firstItem = true;
    for (size_t c = 0; c < q.FieldCount(); ++c) {
      if (!specOf(q.Fields(c).FieldName())) continue;
      line += (firstItem ? "" : delimiter) + q.Fields(c).FieldName();
      firstItem = false;
    }
    out << line << "\r\n";
  }
  for (q.first(); !q.eof(); q.next()) {
    std::string line;
    bool firstItem = true;
    for (size_t c = 0; c < q.FieldCount(); ++c) {
      const TXField f = q.Fields(c);
      const std::string* spec = specOf(f.FieldName());
      if (!spec) continue;
      std::string v = Trim(f.AsString());
      const std::string rest = spec->empty() ? std::string() : spec->substr(1);
      switch (spec->empty() ? '\0' : (*spec)[0]) {
        case 'n': {
          const size_t dot = rest.find('.');
          const size_t width = static_cast<size_t>(WidthOf(dot == std::string::npos ? rest : rest.substr(0, dot)));
          if (v.empty()) v = PadLeft(" ", width);
          else if (dot == std::string::npos) v = PadLeft(v, width);
          else v = PadLeft(gf_.FormatValue(v, WidthOf(rest.substr(dot + 1))), width);
          break;
        }
        case 'c':
          v = v.empty() ? PadRight(" ", static_cast<size_t>(WidthOf(rest))) : PadRight(v, static_cast<size_t>(WidthOf(rest)));
          break;
        case 'd':
          if (v.empty()) {
            v = std::string(rest.size(), ' ');
          } else {
            TDateTime date = 0;
            if (f.DataType() == qv::sql::FieldKind::DateTime) date = f.AsDateTime();
            else if (!TryStrToDateTime(v, gf_.ShortDateFormat, &date))
              throw QvException("'" + v + "' is not a valid date");
            v = FormatDateTime(rest, date, gf_.ShortDateFormat);
          }
          break;
        default:
          break;
      }
      line += (firstItem ? "" : delimiter) + v;
      firstItem = false;
    }
    out << line << "\r\n";
  }
  if (!out) throw QvException("Cannot write file " + path);
}

void TEVAL::SetDeps(const std::string& table) {
  TXDS q("xds_setdeps", dbm().Connection, &gf_);
  q.SetBuffered(true);
  q.SetSqlText("select varname,expr,deps,dirty from " + table + " where " + gf_.SQLLower + "(dirty) = 't'");
  q.open();
  if (q.isempty()) return;
  TStringList deps, exprs;
  for (q.first(); !q.eof(); q.next()) {
    const std::string name = q.fieldbyname("varname").AsString();
    const std::string expr = q.fieldbyname("expr").AsString();
    RegisterVar(name, 'n', "0");
    if (deps.IndexOfName(name) < 0) deps.Add(name + "=,");
    if (!Trim(expr).empty() && exprs.IndexOfName(name) < 0) exprs.Add(name + "=" + expr);
  }
  for (q.first(); !q.eof(); q.next()) {
    if (Trim(q.fieldbyname("expr").AsString()).empty()) continue;
    const std::string v = q.fieldbyname("varname").AsString();
    std::vector<std::string> work{LowerCase(v)};
    for (size_t k = 0; k < work.size(); ++k) {
      if (exprs.IndexOfName(work[k]) < 0) continue;
      ClearVarsused();
      Evaluate(exprs.Values(work[k]));
      const std::vector<std::string> used = Varsused;
      for (const std::string& u : used) {
        const int at = deps.IndexOfName(u);
        const std::string current = at < 0 ? std::string() : deps.ValueFromIndex(static_cast<size_t>(at));
        if (LowerCase(current).find("," + LowerCase(v) + ",") == std::string::npos) {
          const std::string next = (current.empty() ? std::string(",") : current) + v + ",";
          deps.SetValue(u, next);
        }
        bool listed = false;
        for (const std::string& w : work) listed = listed || w == u;
        if (!listed) work.push_back(u);
      }
    }
  }
  std::string error;
  const bool ok = Tolerate([&] {
    const std::string dbType = dbm().Connection->DbType;
    for (size_t i = 0; i < deps.Count(); ++i) {
      std::string value = deps.ValueFromIndex(i);
      if (value.empty()) continue;
      if (value.front() == ',') value.erase(0, 1);
      if (!value.empty() && value.back() == ',') value.pop_back();
      TXDS u("xds_setdepsupd", dbm().Connection, &gf_);
      u.SetSqlText("update " + table + " set deps = " + QuotedSqlText(dbType, value) + ", dirty = 'f' where varname = " +
                   QuotedSqlText(dbType, deps.Names(i)) + " and " + gf_.SQLLower + "(dirty)= 't'");
      if (gf_.RemoteLogin) u.open();
      else u.execsql();
    }
  }, error);
  if (!ok) {
    LogError("SetDeps", error);
    Trace("   " + error);
  }
}

}  // namespace qv
