// The parameter steps that the parameter operations share: a parameter
// definition's codes and properties, the client's values, and the run of a
// parameter's choice SQL.
#include <cctype>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uParse.h"
#include "foundation/uAPILogger.h"
#include "foundation/uSecrets.h"
#include "metadata/uXmlText.h"
#include "services/report/uNexoIViewRestObj.h"
#include "expression/uVarTypeLetter.h"

namespace qv {

std::string TNexoIViewObj::ParamCode(pugi::xml_node def, const char* code) {
  return def.child(code).text().get();
}

char TNexoIViewObj::ParamTypeLetter(pugi::xml_node def) {
  return VarTypeLetter(ParamCode(def, "a4"));
}

void TNexoIViewObj::KeepOnlyParams(pugi::xml_node root) {
  for (pugi::xml_node c = root.first_child(), next; c; c = next) {
    next = c.next_sibling();
    if (std::string(c.attribute("cat").value()) != "params") root.remove_child(c);
  }
}

Json TNexoIViewObj::ParamProperties(pugi::xml_node def) {
  Json attr = Json::object();
  for (pugi::xml_attribute a : def.attributes())
    attr[a.name()] = *a.value() ? Json(a.value()) : Json(nullptr);
  Json param = Json::object();
  param["attr"] = std::move(attr);
  for (const char* code : {"a0", "a2", "a4", "a9", "a6", "a10", "a21", "a5", "a12", "a14", "a56", "a13"}) {
    const std::string text = ParamCode(def, code);
    param[code] = text.empty() ? Json(nullptr) : Json(text);
  }
  return param;
}

void TNexoIViewObj::CheckNumericValue(char type, const std::string& name, const std::string& value) const {
  if (type != 'n') return;
  // The evaluator keeps only the digits of a number text: "0 1" would be
  // read as 1. A number is a sign, digits and one decimal point, grouped by
  // the thousands separator at most.
  std::string text = Trim(value);
  if (dbm && !dbm->gf.LocThousandSeparator.empty()) text = dbm->gf.RemoveCommas(text);
  size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool digits = false, point = false, number = true;
  for (; at < text.size() && number; ++at) {
    if (std::isdigit(static_cast<unsigned char>(text[at]))) digits = true;
    else if (text[at] == '.' && !point) point = true;
    else number = false;
  }
  if (Trim(value).empty() || (number && digits)) return;
  throw QvException("The value " + value + " of parameter " + name + " is not a number");
}

std::map<std::string, std::string> TNexoIViewObj::RegisterRequestValues(TEVAL& ev, pugi::xml_node definition,
                                                                       bool anyCase) {
  std::map<std::string, std::string> values;
  for (pugi::xml_node n : rnode.children()) {
    if (n.type() != pugi::node_element) continue;
    // Variable, document and connection elements hold elements, no value.
    if (n.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; })) continue;
    const std::string name = n.name();
    // The session's own variables (user, group, roles) come from the session.
    if (TGeneralFunctions::IsSysVar(LowerCase(name))) {
      Trace("Request value for " + name + " ignored");
      continue;
    }
    const std::string text = n.text().get();
    pugi::xml_node def = definition.child(name.c_str());
    if (!def && anyCase) def = definition.child(LowerCase(name).c_str());
    if (!def && anyCase) def = definition.child(UpperCase(name).c_str());
    const char type = def ? ParamTypeLetter(def) : 'c';
    CheckNumericValue(type, name, text);
    // Marked as outside values: a {name} placeholder puts them into SQL as data.
    ev.RegisterOutsideVar(name, type, text);
    values[LowerCase(name)] = text;
    // Token, seed and user keys of published calls stand here too.
    Trace(MaskSecrets("Register Var : " + name + "=" + text));
  }
  return values;
}

void TNexoIViewObj::BindParamSql(TXDS& x, TEVAL& ev) {
  // The dataset holds each name once, so a repeated name takes the value at
  // every place it stands.
  const std::vector<std::string> names = x.GetParamNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string value = ev.GetVarValue(names[i]);
    const std::string letter = value.empty() || ev.LastVarType.empty() ? "c" : ev.LastVarType.substr(0, 1);
    Trace("CDS Param Name : " + names[i]);
    Trace("CDS Param Type : " + letter);
    Trace("CDS Param Value : " + value);
    x.AssignParam(static_cast<int>(i), value, letter);
  }
}

Json TNexoIViewObj::RunParamSql(TEVAL& ev, pugi::xml_node p, const std::string& sql, std::string& value,
                                const std::string* requested) {
  const std::string pname = p.name();
  const char type = ParamTypeLetter(p);
  const bool accept = LowerCase(ParamCode(p, "a13")) == "accept";
  Json choices = Json::array();
  std::unique_ptr<TXDS> x = dbm->GetXDS();
  x->SetBuffered(true);
  try {
    x->SetSqlText(sql);
    BindParamSql(*x, ev);
    x->open();
    if (x->RecordCount() > 0 && !accept) {
      if (requested) {
        // Choices answer the value the client holds, not the computed one.
        SetAttribute(p, "value", *requested);
        Trace("Param Name : " + pname);
        Trace("Param Value : " + *requested);
      }
      pugi::xml_node response = p.append_child("response");
      choices = DatasetToJSONArray(*x);
      if (requested) DatasetToXMLRows(*x, response);
      ev.RegisterVar(pname, type, value);
      x->close();
    } else if (x->RecordCount() > 0) {
      value = FieldValueText(*x, 0);
      if (value.empty()) value = ParamCode(p, "a56");
      ev.RegisterVar(pname, type, value);
      SetAttribute(p, "value", value);
      Trace("Param Name : " + pname);
      Trace("Param Value : " + value);
    }
  } catch (const std::exception& e) {
    Trace(std::string("Error : ") + e.what());
  }
  return choices;
}

}  // namespace qv
