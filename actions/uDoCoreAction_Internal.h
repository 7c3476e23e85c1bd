// Helpers the units of TDoCoreAction share: reading task parameters from
// their nodes, writing JSON members, and the event bindings of a parser that
// the engine binds to itself and hands back. Not part of the engine's contract.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "actions/uDoCoreAction.h"
#include "base/uQvException.h"
#include "base/uXmlRead.h"
#include "expression/uDunmereEval.h"
#include "foundation/uJsonEscape.h"

namespace qv {

// Fills the transaction engine's hooks into this library (event actions,
// SQL posts, rebinding); run once when the library's engine unit loads.
void InstallDbCallHooks();

// The failure of a task whose form data layer callback is not set (an
// engine made for a form's event actions has none).
[[noreturn]] inline void ThrowNoCallback(const std::string& task, const char* callback) {
  throw QvException("Task " + task + " cannot run here: no " + callback + " handler is set");
}

// The text of a node: an element's text content, a text node's value.
inline std::string NodeText(pugi::xml_node node) {
  if (node.type() == pugi::node_element) return node.text().get();
  return node.value();
}

// The text of the child element `name` ("" when there is none).
// The first element child; empty when there is none.
inline pugi::xml_node FirstElement(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return child;
  return {};
}

// s without one leading ":".
inline std::string WithoutColon(std::string_view s) {
  if (!s.empty() && s.front() == ':') s.remove_prefix(1);
  return std::string(s);
}

// Appends ,"<member>":"<value>" with the value escaped.
inline void AppendJsonMember(std::string& out, std::string_view member, std::string_view value) {
  out += ",\"";
  AppendJsonEscaped(out, member);
  out += "\":\"";
  AppendJsonEscaped(out, value);
  out += '"';
}

// The twenty events of a parser that a script task binds to the engine.
struct TDoCoreAction::TParserEvents {
  TOnSQLPost SQLPost;
  TOnSetCaption SetCaption;
  TOnPostFromIview PostFromIview;
  TOnDownLoadAttachment DownLoadAttachment;
  TOnSendToSign SendToSign;
  TCreateTStruct CreateTStruct;
  TDeleteTStructure DeleteTStructure;
  TOnCreateIview CreateIview;
  TOnSaveIview SaveIview;
  TOnDeleteIview DeleteIview;
  TOnDeleteStructureWithDC DeleteStructureWithDC;
  TOnReadTStructDef ReadTStructDef;
  TOnWriteTStructDef WriteTStructDef;
  TOnDeleteTStructDef DeleteTStructDef;
  TOnReadIviewDef ReadIviewDef;
  TOnDeleteIviewDef DeleteIviewDef;
  TOnReadQvGloDef ReadQvGloDef;
  TOnDoSaveAsStructure DoSaveAsStructure;
  TOnDeleteTransaction DeleteTransaction;
  TOnCancelTransaction CancelTransaction;

  static TParserEvents From(const TDunmereEVAL& p) {
    return {p.OnSQLPost,        p.OnSetCaption,     p.OnPostFromIview,   p.OnDownLoadAttachment,
            p.OnSendToSign,     p.OnCreateTStruct,  p.OnDeleteTStructure, p.OnCreateIview,
            p.OnSaveIview,      p.OnDeleteIview,    p.OnDeleteStructureWithDC,
            p.OnReadTStructDef, p.OnWriteTStructDef, p.OnDeleteTStructDef, p.OnReadIviewDef,
            p.OnDeleteIviewDef, p.OnReadQvGloDef,   p.OnDoSaveAsStructure, p.OnDeleteTransaction,
            p.OnCancelTransaction};
  }
  void RestoreTo(TDunmereEVAL& p) const {
    p.OnSQLPost = SQLPost;
    p.OnSetCaption = SetCaption;
    p.OnPostFromIview = PostFromIview;
    p.OnDownLoadAttachment = DownLoadAttachment;
    p.OnSendToSign = SendToSign;
    p.OnCreateTStruct = CreateTStruct;
    p.OnDeleteTStructure = DeleteTStructure;
    p.OnCreateIview = CreateIview;
    p.OnSaveIview = SaveIview;
    p.OnDeleteIview = DeleteIview;
    p.OnDeleteStructureWithDC = DeleteStructureWithDC;
    p.OnReadTStructDef = ReadTStructDef;
    p.OnWriteTStructDef = WriteTStructDef;
    p.OnDeleteTStructDef = DeleteTStructDef;
    p.OnReadIviewDef = ReadIviewDef;
    p.OnDeleteIviewDef = DeleteIviewDef;
    p.OnReadQvGloDef = ReadQvGloDef;
    p.OnDoSaveAsStructure = DoSaveAsStructure;
    p.OnDeleteTransaction = DeleteTransaction;
    p.OnCancelTransaction = CancelTransaction;
  }
};

}  // namespace qv
