// TQvProvider: the users' internal messages. A message has one qvmessage
// row per recipient; each side (sender, recipient) deletes in two steps,
// and a row both sides have deleted twice moves to qvmessage_archive.
#include <exception>
#include <memory>
#include <string>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uUserNames.h"
#include "database/uXDS.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uProviderRun.h"
#include "metadata/uQvProvider.h"
#include "metadata/uSqlNames.h"
#include "metadata/uSqlParams.h"
#include "metadata/uXmlText.h"

namespace qv {

namespace {

// The id stays text in the program but is bound as a number, to match the numeric msgid and
// groupid columns without being written into the SQL.
qv::sql::Param IdParam(const char* name, const std::string& id) {
  return qv::sql::Param{name, qv::sql::ParamType::Number, id};
}

// A message id from a request: a decimal number, else the call fails.
std::string MessageId(const std::string& msgid) {
  // Blanks around the number are dropped first, so " 7 " is taken as 7, while "7 or 1=1" throws
  // before a statement is built. The error quotes the text as it was received.
  const std::string id = Trim(msgid);
  if (!IsDecimalNumberText(id)) throw QvException("'" + msgid + "' is not a message id");
  return id;
}

TXmlDoc ErrorRoot(const std::string& message) {
  TXmlDoc doc = ParseXmlText("<root></root>");
  // The methods that answer XML report a failure this way instead of throwing: an otherwise empty
  // root whose error attribute holds the text.
  doc->document_element().append_attribute("error") = message.c_str();
  return doc;
}

}  // namespace

// Writes one row per name in the semicolon-separated towhom. The answer is "done", the refusal, or
// the bare text of an exception, which carries no error tags here, unlike the answers of the read
// mark and the delete.
std::string TQvProvider::MessageSent(const std::string& fromwhom, const std::string& towhom,
                                     const std::string& msgstring) {
  TGeneralFunctions& g = gf();
  if (!NamesUser(dbm->Connection, g, fromwhom, g.username))
    return "Messages can be sent only in the name of the current user";
  try {
    const std::string recipients = Trim(towhom);
    // One group number per message to several recipients, unique across
    // sessions: the sender's delete moves every row of the group.
    const std::string group = towhom.find(';') != std::string::npos ? RecordIdText(dbm->Gen_id(dbm->Connection)) : "0";
    // The time is read once, before the loop, so that every copy of the message carries the same
    // upddatetime.
    const std::string sent = FormatDateTime("dd/mm/yyyy hh:nn:ss", dbm->GetServerDateTime());
    // The added semicolon ends the last name like the others. "anna; ben" becomes "anna; ben;":
    // the first pass takes "anna" and trims the rest to "ben;", the second takes "ben" and leaves
    // nothing, which ends the loop.
    std::string list = recipients + ";";
    bool first = true;
    while (!list.empty()) {
      const size_t end = list.find(';');
      const std::string recipient = list.substr(0, end);
      list = Trim(end == std::string::npos ? std::string() : list.substr(end + 1));
      // An empty name, as in "anna;;ben" or after a closing semicolon, gets no row.
      if (Trim(recipient).empty()) continue;
      const std::string id = RecordIdText(dbm->Gen_id(dbm->Connection));
      x->ClearEdit();
      x->Submit("msgid", id, "n");
      x->Submit("groupid", group, "n");
      x->Submit("fromwhom", fromwhom, "c");
      x->Submit("towhom", recipient, "c");
      // Only the first row of a group holds the full recipient list. The sent and deleted lists
      // find a group's one representative row by this column being filled, so a second filled row
      // would list the message twice.
      if (first && group != "0") x->Submit("towhoms", recipients, "c");
      x->Submit("message", msgstring, "c");
      x->Submit("upddatetime", sent, "c");
      x->Submit("fromstatus", "0", "n");
      x->Submit("tostatus", "0", "n");
      x->Submit("readstatus", "0", "n");
      x->AddOrEdit("qvmessage", "msgid = :id", {IdParam("id", id)});
      first = false;
    }
    x->close();
    return "done";
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

// Lists the current user's messages: received (R), sent (S) or deleted on either side (D). Each
// branch builds one statement over the same nine columns, which the unions need, and the rows
// become row_R, row_S or row_D elements.
TXmlDoc TQvProvider::GetAllMessages(const std::string& loc, const std::string& fs) {
  TGeneralFunctions& g = gf();
  x->close();
  try {
    const std::string& L = g.SQLLower;
    const TUserColumnFilter from = UserColumnFilter(dbm->Connection, g, "FROMWHOM", "u", g.username);
    const TUserColumnFilter to = UserColumnFilter(dbm->Connection, g, "TOWHOM", "u", g.username);
    // The column is lower-cased in SQL and the pattern in the program, so "INV" is bound as
    // "%inv%" and matches "Invoice due". An empty fs adds no condition, and then no fs parameter
    // may be bound either.
    const std::string F = fs.empty() ? "" : " AND " + L + "(message) like :fs ";
    const std::string columns = "SELECT msgid,groupid,fromwhom,";
    const std::string rest = ",fromstatus,tostatus,readstatus,message,upddatetime FROM QVMESSAGE WHERE ";
    const std::string groupFirstRows =
        columns + "towhoms towhom" + rest + from.sql +
        " AND FROMSTATUS = %s AND GROUPID > 0 AND TOWHOMS IS NOT NULL " + F;
    // The text is taken by value, so the shared template keeps its placeholder for the next use.
    auto status = [](std::string text, const char* value) { return text.replace(text.find("%s"), 2, value); };
    std::string sql;
    if (loc == "R") {
      sql = columns + "towhom" + rest + to.sql + " AND TOSTATUS = 0 " + F + " order by upddatetime desc";
    } else if (loc == "S") {
      // Sent messages come from two disjoint sets: the first row of each group, showing the whole
      // list as towhom, and the single messages, whose groupid is 0.
      sql = status(groupFirstRows, "0") + "UNION " + columns + " towhom" + rest + from.sql +
            " AND FROMSTATUS = 0 AND GROUPID = 0 " + F + " order by upddatetime desc";
    } else if (loc == "D") {
      // The second part has no group condition, so a deleted message to "anna;ben" appears three
      // times: once with the whole list, once for anna and once for ben. A status of 2 drops a row
      // from this list.
      sql = status(groupFirstRows, "1") + "UNION " + columns + " towhom" + rest + from.sql + " AND FROMSTATUS = 1 " +
            F + "UNION " + columns + " towhom" + rest + to.sql + " AND TOSTATUS = 1 " + F +
            " order by upddatetime desc";
    } else {
      throw QvException("'" + loc + "' is no message list: R, S or D");
    }
    // Both filters bind :u to one value: the name as it is, or lower-cased.
    qv::sql::Params params{from.param};
    if (!fs.empty()) params.push_back(TextParam("fs", LowerCase("%" + fs + "%")));
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    // The total is counted for page one only. Other pages report the total already held in the
    // call state.
    if (g.pagination_pageno == 1) {
      OpenOn(*ds, dbm->ChangeSqlForPagination(sql, true), params);
      g.pagination_totalrows = ds->isempty() ? 0 : g.strtointz(ds->fieldbyname("recno").AsString());
    }
    g.DoDebug.Msg("SQL:" + sql);
    OpenOn(*ds, dbm->ChangeSqlForPagination(sql, false), params);
    g.DoDebug.Msg("Open Successfully");
    TXmlDoc doc = ParseXmlText("<root></root>");
    pugi::xml_node root = doc->document_element();
    const std::string rowName = "row_" + loc;
    static const char* const kColumns[][2] = {{"msgid", "msgid"},           {"groupid", "groupid"},
                                              {"upddatetime", "upddatetime"}, {"fromwhom", "fromwhom"},
                                              {"towhom", "towhom"},           {"fromstatus", "fromstatus"},
                                              {"tostatus", "tostatus"},       {"read", "readstatus"},
                                              {"message", "message"}};
    for (; !ds->eof(); ds->next()) {
      pugi::xml_node row = root.append_child(rowName.c_str());
      for (const auto& column : kColumns) AppendTextElement(row, column[0], ds->fieldbyname(column[1]).AsString());
    }
    ds->close();
    root.append_attribute("total_rows") = std::to_string(g.pagination_totalrows).c_str();
    return doc;
  } catch (const std::exception& e) {
    return ErrorRoot(e.what());
  }
}

TXmlDoc TQvProvider::GetMessage(const std::string& msgid) {
  try {
    // Only the sender and the recipients (of any copy of a message to
    // several) read a message.
    const TUserColumnFilter from = UserColumnFilter(dbm->Connection, gf(), "fromwhom", "u", gf().username);
    // Only the SQL of this filter is kept, because its :u is the same parameter that the sender's
    // filter binds.
    const std::string to = UserColumnFilter(dbm->Connection, gf(), "towhom", "u", gf().username).sql;
    OpenOn(*x,
           "select fromwhom,towhom,towhoms,message from qvmessage where msgid = :id and (" + from.sql + " or " + to +
               " or (groupid > 0 and groupid in (select groupid from qvmessage where " + to + ")))",
           {IdParam("id", MessageId(msgid)), from.param});
    TXmlDoc doc = ParseXmlText("<root></root>");
    // An unknown id and a message the user may not read both leave the root empty.
    if (!x->isempty()) {
      pugi::xml_node root = doc->document_element();
      const std::string towhoms = x->fieldbyname("towhoms").AsString();
      AppendTextElement(root, "fromwhom", x->fieldbyname("fromwhom").AsString());
      AppendTextElement(root, "towhom", towhoms.empty() ? x->fieldbyname("towhom").AsString() : towhoms);
      AppendTextElement(root, "message", x->fieldbyname("message").AsString());
    }
    x->close();
    return doc;
  } catch (const std::exception& e) {
    x->close();
    return ErrorRoot(e.what());
  }
}

std::string TQvProvider::MessageSetReadStatus(const std::string& msgid) {
  try {
    // The current user's received copy only.
    const TUserColumnFilter to = UserColumnFilter(dbm->Connection, gf(), "towhom", "u", gf().username);
    // The name condition sits in the update itself, so another user's call changes no row and
    // still answers "done".
    RunOn(*x, "update qvmessage set readstatus = 1 where msgid = :id and " + to.sql,
          {IdParam("id", MessageId(msgid)), to.param});
    return "done";
  } catch (const std::exception& e) {
    x->close();
    return "<error>" + std::string(e.what()) + "</error>";
  }
}

// Raises the status of the caller's side by one, then moves every row that stands at 2 on both
// sides to the archive. A caller who is neither sender nor recipient changes no status.
std::string TQvProvider::MessageDelete(const std::string& msgid) {
  const std::string& user = gf().username;
  try {
    const std::string id = MessageId(msgid);
    OpenOn(*x, "select groupid,towhom,fromwhom from qvmessage where msgid = :id", {IdParam("id", id)});
    // The fields are copied out before x is closed, since the updates below run on the same
    // dataset.
    const bool found = !x->isempty();
    const std::string group = found ? Trim(x->fieldbyname("groupid").AsString()) : std::string();
    const std::string towhom = found ? x->fieldbyname("towhom").AsString() : std::string();
    const std::string fromwhom = found ? x->fieldbyname("fromwhom").AsString() : std::string();
    x->close();
    if (found && NamesUser(dbm->Connection, gf(), fromwhom, user)) {
      // The sender's delete covers the whole group: deleting ben's copy raises fromstatus on
      // anna's row too. Group 0 is shared by all single messages, so these must go by msgid.
      if (!group.empty() && group != "0")
        RunOn(*x, "update qvmessage set fromstatus = fromstatus + 1 where groupid = :g", {IdParam("g", group)});
      else
        RunOn(*x, "update qvmessage set fromstatus = fromstatus + 1 where msgid = :id", {IdParam("id", id)});
    } else if (found && NamesUser(dbm->Connection, gf(), towhom, user)) {
      RunOn(*x, "update qvmessage set tostatus = tostatus + 1 where msgid = :id", {IdParam("id", id)});
    }
    // The copy must come before the delete, which uses the same condition. Because of select *,
    // the archive table needs the same columns in the same order as qvmessage.
    RunOn(*x, "insert into qvmessage_archive select * from qvmessage where fromstatus=2 and tostatus=2");
    RunOn(*x, "delete from qvmessage where fromstatus = 2 and tostatus =2");
    return "done";
  } catch (const std::exception& e) {
    x->close();
    return "<error>" + std::string(e.what()) + "</error>";
  }
}

}  // namespace qv
