// GetFieldChoices: the rows a select field may take, searched and paged, as
// XML on one of three roads — a search condition put into the field's own
// statement, the field's dynamic filter, or an unpaged statement on "dual".
// Search values reach the statement as the bound parameters :value and
// :value1, and an operator is written only when it is admitted. The
// statement's own placeholders take their values through the expression
// engine's outside-value rule (AssignQueryParams).
#include "services/form/uNexoTStructObj.h"

#include <sstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uDbDialect.h"
#include "database/uSqlClauses.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "expression/uVarTypeLetter.h"
#include "formdata/uNexoDataObj.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "structure/uStructRecords.h"
#include "structure/uStructXml.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreData.h"
#include "transactionengine/uValidate.h"

namespace qv {

namespace {

size_t Find(const std::string& text, const std::string& word, size_t from = 0) {
  return LowerCase(text).find(LowerCase(word), from);
}

// True when position `at` of `sql` stands inside a quoted literal.
bool InsideQuotes(const std::string& sql, size_t at) {
  bool inside = false;
  for (size_t i = 0; i < at && i < sql.size(); ++i)
    if (sql[i] == '\'') inside = !inside;
  return inside;
}

}  // namespace

bool TNexoTStructObj::AssignQueryParams(TXDS& q) {
  Trace("Assigning Params");
  Trace("Param sql : " + q.GetSqlText());
  TDunmereEVAL& parser = *dbCall->Parser;
  std::string sql = q.GetSqlText();
  bool complete = true;
  if (sql.find('{') != std::string::npos) {
    TStructDef& sd = Struct();
    TStoreData& store = *dbCall->StoreData;
    TGeneralFunctions& g = dbm->gf;
    size_t at = 0;
    for (size_t open = sql.find('{', at); open != std::string::npos; open = sql.find('{', at)) {
      const size_t close = sql.find('}', open);
      if (close == std::string::npos) throw QvException("Invalid SQL");
      const std::string placeholder = sql.substr(open, close - open + 1);
      const std::string name = sql.substr(open + 1, close - open - 1);
      Trace("Param Name :" + name);
      const bool quoted = InsideQuotes(sql, open);
      std::string value;
      TFld* list = name.ends_with('*') ? sd.GetField(Trim(name.substr(0, name.size() - 1))) : nullptr;
      if (list && FrameOf(sd, list->FrameNo) && FrameOf(sd, list->FrameNo)->AsGrid) {
        // The field's values in every row: numbers checked, texts as data.
        const bool numeric = LowerCase(list->DataType) == "n";
        const int rows = store.GetRowCount(list->FrameNo);
        bool numbers = true;
        for (int r = 1; r <= rows; ++r) {
          std::string v = store.GetFieldValue(list->FieldName, r);
          if (numeric) {
            v = g.RemoveCommas(v);
            if (Trim(v).empty()) v = "0";
            double d = 0;
            if (!TryTextToFloat(Trim(v), d)) numbers = false;
            value += (r > 1 ? "," : "") + Trim(v);
          } else {
            value += std::string(r > 1 ? (quoted ? "','" : ",") : "") +
                     parser.OutsideSqlValue(list->FieldName, v, 'c', quoted);
          }
        }
        if (rows == 0) value = numeric ? "0" : (quoted ? "" : "''");
        if (numeric && !numbers) value.clear();
      } else {
        const std::string var = name.ends_with('*') ? Trim(name.substr(0, name.size() - 1)) : name;
        const std::string raw = parser.GetVarValue(var);
        const char type = VarTypeLetter(parser.LastVarType);
        if (type == 'n') {
          const std::string number = g.RemoveCommas(Trim(raw));
          double d = 0;
          value = TryTextToFloat(number, d) ? number : std::string();
        } else if (!raw.empty()) {
          value = parser.OutsideSqlValue(var, raw, type, quoted);
        }
      }
      Trace("Param Value :" + value);
      if (value.empty()) complete = false;
      // Every occurrence of the placeholder takes the one value; what was
      // written in is not searched again.
      std::string out = sql.substr(0, open);
      size_t from = open;
      for (size_t hit = sql.find(placeholder, from); hit != std::string::npos; hit = sql.find(placeholder, from)) {
        out += sql.substr(from, hit - from) + value;
        from = hit + placeholder.size();
      }
      const size_t resume = open + value.size();
      sql = out + sql.substr(from);
      at = resume;
      Trace("Replace with :" + value);
      Trace("Sql :" + sql);
    }
    q.SetSqlText(sql);
  }
  if (sql.find(':') != std::string::npos && q.ParamCount() > 0) parser.BindVarParams(q);
  return complete;
}

std::string TNexoTStructObj::InsertSearchCondition(const std::string& S, const std::string& condition) {
  return AddConditionToEveryBranch(S, condition);
}

std::string TNexoTStructObj::ChoiceColumnName(TXDS& q, size_t column, const std::string& colmap) const {
  const size_t main = fld->SourceKey ? 1 : 0;
  if (column != main) return q.Fields(column).FieldName();
  return colmap.empty() ? fld->FieldName : colmap;
}

TFld* TNexoTStructObj::LinkedFieldOf(const std::string& column) {
  for (const auto& f : Struct().flds)
    if (f->LinkField == fld->FieldName && SameText(f->SourceField, column)) return f.get();
  return nullptr;
}

void TNexoTStructObj::ChoiceRowsToXML(TXDS& q, pugi::xml_node response, bool dynamicFilter,
                                      const std::string& colmap, bool allColumns) {
  Trace("CDS Record Count : " + std::to_string(q.Active() ? q.RecordCount() : 0));
  if (!q.Active() || q.isempty()) return;
  const size_t main = fld->SourceKey ? 1 : 0;
  const std::string firstPick = fld->pickfields && fld->pickfields->Count() ? LowerCase((*fld->pickfields)[0]) : "";
  for (q.first(); !q.eof(); q.next()) {
    pugi::xml_node row = response.append_child("row");
    try {
      int counter = 2;
      for (size_t c = 0; c < q.FieldCount(); ++c) {
        const std::string column = q.Fields(c).FieldName();
        if (LowerCase(column) == "qvrnum") continue;
        std::string width;
        if (fld->SourceKey && c == 0) {
          width = "0";
        } else {
          width = TGeneralFunctions::GetNthString(fld->sgwidth, counter);
          ++counter;
        }
        std::string value = q.Fields(c).AsString();
        if (value.empty()) value = "*";
        TFld* linked = c > main ? LinkedFieldOf(column) : nullptr;
        if (linked && linked->DataType == "n" && value != "*") value = dbCall->Validate->FormatNumber(linked, value);
        const std::string name = ChoiceColumnName(q, c, colmap);
        std::string caption;
        bool hidden = fld->hidden;
        if (allColumns) {
          caption = linked ? (linked->Caption.empty() ? linked->FieldName : linked->Caption) : name;
        } else if (c == main) {
          caption = fld->Caption.empty() ? fld->FieldName : fld->Caption;
        } else if (fld->SourceKey && c == 0) {
          caption.clear();
        } else if (linked) {
          caption = linked->Caption.empty() ? linked->FieldName : linked->Caption;
          hidden = linked->hidden;
        } else if (dynamicFilter && !firstPick.empty() && firstPick.find(LowerCase(column)) != std::string::npos) {
          // The caption at the position of the pick column the name matches.
          caption = column;
          for (size_t k = 0; fld->pickcaptions && k < fld->pickcaptions->Count(); ++k)
            if (LowerCase(Trim(TGeneralFunctions::GetNthString((*fld->pickfields)[0], static_cast<int>(k) + 1))) ==
                LowerCase(column))
              caption = (*fld->pickcaptions)[k];
        } else {
          continue;
        }
        pugi::xml_node cell = row.append_child(name.c_str());
        cell.append_attribute("w").set_value(width.c_str());
        cell.append_attribute("cap").set_value(caption.c_str());
        if (!allColumns) cell.append_attribute("hidden").set_value(hidden ? "T" : "F");
        cell.text().set(value.c_str());
      }
    } catch (const std::exception& e) {
      if (allColumns) throw;
      Trace("Row not written : " + std::string(e.what()));
    }
  }
}

void TNexoTStructObj::SearchTableAndColumn(const std::string& S, std::string& T, std::string& C,
                                           bool& dynamicFilter) {
  dynamicFilter = false;
  if (Find(S, "{dynamicfilter") != std::string::npos) {
    dynamicFilter = true;
  } else if (Find(S, " dual") != std::string::npos) {
    T = "dual";
  } else {
    if (!fld->SourceField.empty()) {
      C = fld->SourceField;
      const size_t dot = Find(S, "." + C);
      if (dot != std::string::npos) {
        size_t start = dot;
        while (start > 0 && S[start - 1] != ' ' && S[start - 1] != ',') --start;
        T = S.substr(start, dot - start);
      }
    } else {
      const size_t select = Find(S, "select");
      const size_t comma = S.find(',');
      const size_t end = comma != std::string::npos ? comma : Find(S, "from");
      if (select != std::string::npos && end != std::string::npos && end > select + 6) {
        C = Trim(S.substr(select + 6, end - select - 6));
        if (const size_t as = Find(C, "as "); as != std::string::npos) C = Trim(C.substr(as + 3));
      }
      if (Find(S, "where") != std::string::npos && C.find('.') != std::string::npos) {
        T = C.substr(0, C.find('.'));
        C.clear();
      }
    }
    if (T.empty()) {
      const std::string source = fld->Sourcetable;
      if (source.find('.') != std::string::npos) {
        T = source.substr(source.find('.') + 1);
      } else {
        const size_t from = Find(S, "from");
        std::string list = from == std::string::npos ? std::string() : Trim(S.substr(std::min(S.size(), from + 5)));
        for (const char* stop : {"where", "order", "union"}) {
          const size_t at = Find(list, stop);
          if (at != std::string::npos) {
            list = list.substr(0, at);
            break;
          }
        }
        list = Trim(list);
        const size_t at = source.empty() ? std::string::npos : Find(list, source);
        if (at != std::string::npos) {
          const std::string alias =
              Trim(list.substr(std::min(list.size(), at + source.size() + 1)));
          T = alias.empty() ? source : alias.substr(0, alias.find_first_of(" ,"));
        } else {
          T = list;
        }
      }
    }
  }
  Trace("Source Field : " + C);
  Trace("Source Table : " + T);
}

std::string TNexoTStructObj::GetFieldChoices(const std::string& s, const std::string& sxml) {
  TOperation op;
  op.servicename = "Get Field Choices";
  op.required = {{"sessionid", "Sessionid not specified in GetFieldChoices"},
                 {"qvpapp", "qvpapp tag not specified in call to GetFieldChoices WebService"},
                 {"transid", "transid tag not specified in call to GetFieldChoices WebService"},
                 {"field", "field tag not specified in call to GetFieldChoices WebService"},
                 {"sqlfield", "sqlfield tag not specified in call to GetFieldChoices WebService"},
                 {"value", "value tag not specified in call to GetFieldChoices WebService"}};
  op.asXML = true;
  op.completion = "GetFieldChoices webservice completed";
  openConnect = false;
  return RunOperation(op, s, [&] {
    CheckSession({"Executing GetFieldChoices webservice", "Received XMl " + TraceableRequest(s)});
    TNexoDataObj& d = *NexoDataObj;
    TGeneralFunctions& g = dbm->gf;
    pugi::xml_node root = XMLDoc->document_element();
    const bool allColumns = SameText(root.attribute("sqlcolumn").value(), "true");
    g.pagination_pageno = 0;
    if (root.attribute("pageno")) g.pagination_pageno = WholeNumber(root.attribute("pageno").value());
    if (root.attribute("pagesize")) g.pagination_pagesize = WholeNumber(root.attribute("pagesize").value());
    const std::string transid = root.attribute("transid").value();
    d.CreateAndSetDbCall(transid, sxml, nullptr);
    dbCall = d.DbCall.get();
    // The choices are the form's data: only for a user who may open it.
    tcstr = d.CheckForAccess(transid);
    d.SubmitClientValuesToSD();
    dbCall->Validate->Loading = true;
    const std::string field = Trim(root.attribute("field").value());
    const std::string sqlfield = Trim(root.attribute("sqlfield").value());
    const std::string value = root.attribute("value").value();
    const std::string cond = SearchOperator(root.attribute("cond").value());
    const std::string value1 = root.attribute("value1").value();
    fld = Struct().GetField(field);
    if (!fld) throw QvException(field + " is not a field of " + transid);
    pugi::xml_node response;
    if (fld->QSelect) {
      TXDS& q = *fld->QSelect;
      const std::string S = q.GetSqlText().empty() && fld->SQL ? fld->SQL->Text() : q.GetSqlText();
      Trace("Sql Text : " + S);
      std::string T, C;
      bool dynamicFilter = false;
      SearchTableAndColumn(S, T, C, dynamicFilter);
      std::string colmap;
      const pugi::xml_node a7 = Struct().XML() ? Struct().XML()->document_element().child(fld->FieldName.c_str()).child("a7")
                                               : pugi::xml_node();
      if (a7.first_child()) {
        const pugi::xml_node a26 = a7.child("a26");
        const std::string stype = a26.attribute("stype").value();
        if (stype == "tstruct" || stype == "sql") colmap = a26.text().get();
      }
      response = root.append_child("response");
      if (!T.empty() && !C.empty()) {
        ChoicesByCondition(q, S, T, C, value, cond, value1, response);
      } else if (!SameText(T, "dual")) {
        OpenPickListQuery(fld, sqlfield, value, cond, value1);
        if (g.pagination_totalrows >= 0)
          response.append_attribute("totalrows").set_value(std::to_string(g.pagination_totalrows).c_str());
      } else {
        q.close();
        q.SetSqlText(S);
        if (!AssignQueryParams(q)) throw QvException("Please provide all required information");
        q.open();
        SetAttribute(root, "pagesize", "0");
        response.append_attribute("totalrows").set_value(std::to_string(q.RecordCount()).c_str());
      }
      if (!colmap.empty()) response.append_attribute("colmap").set_value(colmap.c_str());
      ChoiceRowsToXML(q, response, dynamicFilter, colmap, allColumns);
      SetAttribute(root, "idcol", fld->SourceKey ? "yes" : "");
    }
    SetAttribute(root, "map", FillMap());
    for (pugi::xml_node c = root.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      if (c != response) root.remove_child(c);
      c = next;
    }
    std::ostringstream out;
    root.print(out, "", pugi::format_raw);
    const std::string answer = out.str();
    Trace("Result : ", answer);
    return answer;
  });
}

void TNexoTStructObj::SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

std::string TNexoTStructObj::FillMap() {
  std::string map;
  if (!Struct().XML()) return map;
  const std::string list =
      DependencyListText(Struct().XML()->document_element().child(fld->FieldName.c_str()).child("a58"));
  for (int i = 1;; ++i) {
    const std::string item = TGeneralFunctions::GetNthString(list, i);
    if (item.empty()) break;
    if (item[0] != 'f') continue;
    TFld* f = Struct().GetField(Trim(item.substr(1)));
    if (!f) continue;
    map += (map.empty() ? "" : ",") + f->SourceField + "=" + f->FieldName;
  }
  return map;
}

void TNexoTStructObj::ChoicesByCondition(TXDS& q, const std::string& S, const std::string& T, const std::string& C,
                                         const std::string& value, const std::string& cond, const std::string& value1,
                                         pugi::xml_node response) {
  TGeneralFunctions& g = dbm->gf;
  TDunmereEVAL& parser = *dbCall->Parser;
  const std::string target = "lower(" + T + "." + C + ")";
  std::string filter, condition;
  if (cond.empty() || cond == "starts with" || cond == "ends with" || cond == "contains") {
    // The operator places the wildcards: the value is text to find as typed.
    const std::string text = LikeLiteralText(g.dbase, LowerCase(value));
    filter = cond == "starts with" ? text + "%" : cond == "ends with" ? "%" + text : "%" + text + "%";
    condition = target + " like :value";
  } else if (cond == "between") {
    filter = LowerCase(value);
    parser.RegisterOutsideVar("value1", 'c', LowerCase(value1));
    condition = target + " between :value and :value1";
  } else {
    filter = LowerCase(value);
    condition = target + " " + cond + " :value";
  }
  parser.RegisterOutsideVar("value", 'c', filter);
  Trace("Changing SQL Text");
  const std::string S1 = InsertSearchCondition(S, condition);
  Trace("Changed Sql Text : " + S1);
  const auto run = [&](const std::string& text) {
    q.close();
    q.SetSqlText(text);
    if (!AssignQueryParams(q)) throw QvException("Please provide all required information");
    q.open();
  };
  bool countFailed = false;
  if (g.pagination_pageno == 1) {
    try {
      run(dbm->ChangeSqlForPagination(S1, true));
      g.pagination_totalrows = static_cast<int>(q.fieldbyname("recno").AsInteger());
      q.close();
    } catch (const std::exception& e) {
      if (const std::string& m = e.what(); m == "Please provide all required information") throw;
      Trace("Count failed : " + std::string(e.what()));
      countFailed = true;
    }
  }
  if (!countFailed && (g.pagination_totalrows != 0 || g.pagination_pageno != 1)) {
    const std::string paged = dbm->ChangeSqlForPagination(S1, false);
    Trace("Sql after pagination change  :" + paged);
    run(paged);
    if (g.pagination_totalrows >= 0)
      response.append_attribute("totalrows").set_value(std::to_string(g.pagination_totalrows).c_str());
  } else if (!countFailed) {
    q.close();
    response.append_attribute("totalrows").set_value("0");
  } else {
    // The count failed: the filtered statement, unpaged; its own failure
    // fails the call.
    run(S1);
    SetAttribute(response.parent(), "pagesize", "0");
    response.append_attribute("totalrows").set_value(std::to_string(q.RecordCount()).c_str());
  }
}

}  // namespace qv
