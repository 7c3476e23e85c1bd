// TEVAL: tables built from column lists (constructtable), rows posted from
// variables (posttotable), the account-tree check (verifytree) and domrp.
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse_Packs.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"

namespace qv {

namespace {

void BuiltinConstructTable(TEVAL& ev, TParamArray& p, std::string& r) {
  ev.ConstructTable(Arg(p, 1), Arg(p, 2));
  r.clear();
}

void BuiltinPostToTable(TEVAL& ev, TParamArray& p, std::string& r) {
  ev.PostToTable(Arg(p, 1), Arg(p, 2), Arg(p, 3));
  r.clear();
}

void BuiltinVerifyTree(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.VerifyTree(Arg(p, 1)); }

void BuiltinDoMRP(TEVAL& ev, TParamArray& p, std::string& r) {
  ev.DoMRP(Arg(p, 1), Arg(p, 2));
  r.clear();
}

constexpr TEVAL::Builtin kPack[] = {
    {"constructtable", BuiltinConstructTable},
    {"posttotable", BuiltinPostToTable},
    {"verifytree", BuiltinVerifyTree},
    {"domrp", BuiltinDoMRP},
};

// The letter a column of the list stands for once created: a long character
// column is created as long text.
std::string CreatedLetter(const std::string& letter, int width) {
  return letter == "c" && width > 254 ? "t" : letter;
}

}  // namespace

TEvalPack TableBuiltins() { return kPack; }

std::string TEVAL::FieldDefinition(std::string_view name, std::string_view letter, int w, int d,
                                   std::string_view dbType) {
  const std::string W = std::to_string(w), D = std::to_string(d);
  const bool access = dbType == "access", mssql = dbType == "ms sql",
             pg = dbType == "postgre";
  // MariaDB takes MySQL's types (it knows no Varchar2 or CLOB).
  const bool mysql = dbType == "mysql" || dbType == "mariadb";
  std::string type;
  if (letter == "c" && w <= 254) {
    type = access ? " Text(" + W + ")" : (mssql || mysql || pg) ? " Varchar(" + W + ")" : " Varchar2(" + W + ")";
  } else if (letter == "c" || letter == "t") {
    type = access ? " Memo " : mssql ? " varchar(max) " : (mysql || pg) ? " Text " : " CLOB ";
  } else if (letter == "n") {
    if (access) type = w > 5 || d != 0 ? "  DOUBLE" : "  INTEGER";
    else type = "  NUMERIC(" + std::to_string(w + d) + "," + D + ")";
  } else if (letter == "d") {
    type = (mssql || mysql) ? "  DATETIME" : "  DATE";
  } else if (letter == "i") {
    type = access ? " Memo " : mssql ? " varbinary(max) " : mysql ? " Blob " : pg ? " BYTEA " : " BLOB ";
  }
  return std::string(name) + type;
}

std::string TEVAL::FieldTypeLetter(int kind) {
  switch (static_cast<qv::sql::FieldKind>(kind)) {
    case qv::sql::FieldKind::Character: return "c";
    case qv::sql::FieldKind::Numeric: return "n";
    case qv::sql::FieldKind::DateTime: return "d";
    case qv::sql::FieldKind::Memo: return "t";
    case qv::sql::FieldKind::Blob: return "i";
    case qv::sql::FieldKind::Boolean: return "b";
  }
  return {};
}

bool TEVAL::TableFound(const std::string& tablename, TXDS& Q) {
  Q.SetBuffered(true);
  Q.close();
  Q.SetSqlText("Select * from " + UpperCase(tablename) + " where 1=2 ");
  std::string error;
  if (Tolerate([&] { Q.open(); }, error)) return true;
  LogError("TableFound", error);
  return false;
}

void TEVAL::ConstructTable(const std::string& s, const std::string& tablename) {
  TXDS list("xds_columns", dbm().Connection, &gf_);
  list.SetBuffered(true);
  list.SetSqlText(s);
  list.open();
  if (list.isempty()) return;
  const std::string dbType = gf_.RemoteLogin ? gf_.remotedbType : dbm().Connection->DbType;
  struct Column {
    std::string name, letter;
    int width, decimals;
  };
  std::vector<Column> columns;
  for (list.first(); !list.eof(); list.next())
    columns.push_back({Trim(list.Fields(0).AsString()), LowerCase(Trim(list.Fields(1).AsString())),
                       static_cast<int>(list.Fields(2).AsInteger()), static_cast<int>(list.Fields(3).AsInteger())});
  TXDS q2("xds_construct", dbm().Connection, &gf_);
  auto run = [&](const std::string& sql) {
    q2.close();
    q2.SetSqlText(sql);
    if (gf_.RemoteLogin) q2.open();
    else q2.execsql();
  };
  std::string error;
  const bool ok = Tolerate([&] {
    if (!TableFound(tablename, q2)) {
      std::string defs;
      for (const Column& c : columns) defs += ", " + FieldDefinition(c.name, c.letter, c.width, c.decimals, dbType);
      run("create table " + tablename + "( " + defs.substr(1) + " )");
      return;
    }
    TXDS q3("xds_construct_cols", dbm().Connection, &gf_);
    q3.SetBuffered(true);
    q3.SetSqlText("select * from " + tablename + " where 1=2");
    q3.open();
    for (const Column& c : columns) {
      const auto existing = q3.findfield(c.name);
      if (!existing) {
        run("alter table " + tablename + " add " + FieldDefinition(c.name, c.letter, c.width, c.decimals, dbType));
      } else if (FieldTypeLetter(static_cast<int>(existing->DataType())) != CreatedLetter(c.letter, c.width)) {
        // No one can confirm dropping the column's data here: it is kept.
        Trace("   FieldType of " + c.name + " is changed; the column is kept");
      }
    }
  }, error);
  if (!ok) LogError("ConstructTable", error);
}

TXDS& TEVAL::Lookup(const std::string& table) {
  for (auto& q : CopyTables)
    if (q->Name == table) return *q;
  CopyTables.push_back(std::make_unique<TXDS>(table, dbm().Connection, &gf_));
  CopyTables.back()->SetBuffered(true);
  CopyRecordIds.emplace_back();
  return *CopyTables.back();
}

void TEVAL::PostToTable(const std::string& tablesText, const std::string& searchfields,
                        const std::string& noappend) {
  Trace("   PosttoTable Table Name : " + tablesText);
  Trace("   PosttoTable SearchFields : " + searchfields);
  Trace("   PosttoTable NoAppendStr : " + noappend);
  const std::string tables = LowerCase(Trim(tablesText));
  RegisterVar(tables + "_id", 'c', searchfields);
  std::vector<std::string> names;
  for (const std::string& raw : SplitAt(tables, ',')) {
    const std::string t = Trim(raw);
    if (t.empty()) break;
    names.push_back(t);
    TXDS& lookup = Lookup(t);
    // Each table is prepared once per evaluator, by the first call that names it.
    if (!lookup.GetSqlText().empty()) continue;
    const std::string sf = GetVarValue(t + "_ID");
    for (size_t i = 0; i < CopyTables.size(); ++i)
      if (CopyTables[i].get() == &lookup) CopyRecordIds[i] = sf;
    std::string sql = "SELECT * FROM " + UpperCase(t) + " WHERE ";
    if (Trim(sf).empty()) {
      sql += t + "ID = 0";
    } else {
      int j = 0;
      for (const std::string& f : SplitAt(sf, ',')) {
        if (Trim(f).empty()) break;
        sql += (j ? " AND " : "") + UpperCase(Trim(f)) + " = :v" + std::to_string(j + 1);
        ++j;
      }
    }
    lookup.SetSqlText(sql);
  }
  NoAppend = noappend;
  if (!CopyPost) {
    CopyPost = std::make_unique<TXDS>("CopyPost", dbm().Connection, &gf_);
    CopyPost->SetBuffered(true);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& t = names[i];
    CopyTable = &Lookup(t);
    std::string sf;
    for (size_t k = 0; k < CopyTables.size(); ++k)
      if (CopyTables[k].get() == CopyTable) sf = CopyRecordIds[k];
    qv::sql::Params whereParams;
    int j = 0;
    for (const std::string& f : SplitAt(sf, ',')) {
      if (Trim(f).empty()) break;
      const std::string value = GetVarValue(Trim(f));
      const std::string letter = LastVarType;
      CopyTable->AssignParam(j, value, letter);
      const qv::sql::Params bound = CopyTable->BoundParams();
      if (static_cast<size_t>(j) < bound.size()) whereParams.push_back(bound[static_cast<size_t>(j)]);
      ++j;
    }
    CopyTable->close();
    CopyTable->open();
    const std::string& sql = CopyTable->GetSqlText();
    const std::string condition = sql.substr(sql.find(" WHERE ") + 7);
    if (!CopyTable->isempty()) {
      CopyPost->Edit(t, condition, whereParams);
    } else {
      if (i < NoAppend.size() && NoAppend[i] == 'T') {
        CopyTable->close();
        continue;
      }
      CopyPost->Append(t);
      Trace("   Append Table : " + t);
      for (size_t c = 0; c < CopyTable->FieldCount(); ++c)
        if (CopyTable->Fields(c).DataType() == qv::sql::FieldKind::Numeric)
          CopyPost->Submit(LowerCase(CopyTable->Fields(c).FieldName()), "0", "n");
      CopyPost->Submit(t + "id", FloatToFixedText(dbm().Gen_id(dbm().Connection)), "n");
    }
    for (size_t c = 0; c < CopyTable->FieldCount(); ++c) {
      const std::string name = LowerCase(CopyTable->Fields(c).FieldName());
      if (VarIndex(name) < 0) continue;
      std::string value = GetVarValue(name);
      const std::string type = LastVarType;
      if (type == "n") value = gf_.RemoveCommas(value);
      CopyPost->Submit(name, value, type == "d" ? "d" : type == "n" ? "n" : "c");
    }
    CopyPost->Post();
  }
}

std::string TEVAL::VerifyTree(const std::string& prefix) {
  Trace("   >> Executing verifytree");
  const std::string tree = prefix + "tree";
  TXDS q("xds_verifytree", dbm().Connection, &gf_);
  auto count = [&](const std::string& sql) {
    q.close();
    q.SetSqlText(sql);
    q.open();
    return q.isempty() ? int64_t{0} : q.Fields(0).AsInteger();
  };
  if (count("select count(*) MCount from master") !=
      count("select count(*) TMCount from master m," + tree + " t where m.masterid=t.recordid"))
    return "mismatch in account count";
  if (count("select count(*) GCount from acgpmaster") !=
      count("select count(*) TGCount from acgpmaster a," + tree + " t where a.acgpmasterid=t.recordid"))
    return "mismatch in group count";
  if (count("select count(*) cnt from " + tree + " where transid is null") >= 1) return "transid is improper in tree";
  if (count("select sum(treelevel-1) cnt from " + tree) != count("select count(*) cnt from " + tree + "link"))
    return "Treelink is not proper";
  return {};
}

}  // namespace qv
