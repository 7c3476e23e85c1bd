// GetDependParamsValues: the parameters that depend on a changed one,
// recomputed from the values the client holds.
#include <set>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval.h"
#include "metadata/uQvProvider.h"
#include "metadata/uXmlText.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv {
namespace {

// The request members that name the call and stay in the answer's "root".
bool IsCallMember(const std::string& name) {
  return name == "name" || name == "qvpapp" || name == "s" || name == "depparams";
}

// The value of a request entry: its attribute "value" when it has one, else its text.
std::string EntryValue(pugi::xml_node entry) {
  // The test is for presence, so an attribute that exists but is empty still wins over the text.
  if (pugi::xml_attribute a = entry.attribute("value")) return a.value();
  return entry.text().get();
}

}  // namespace

// Walks the report's parameters in definition order, settles a value for each in the evaluator,
// and answers one object per parameter listed in depparams, with its properties and choices. The
// other request members come back as plain texts. A refused request or an empty depparams returns
// before OpenProject; a later failure goes through the catch and still reaches Finish.
Json TNexoIViewObj::GetDependParamsValues(const Json& S) {
  servicename = "Get Dependent params";
  const char* key = "getdependparams";
  if (Json refusal = TakeSessionRequest(S, key, "GetDependParamsValues"); !refusal.is_null()) return refusal;
  const std::string project = GetJSONValue(S, key, "qvpapp");
  const std::string name = GetJSONValue(S, key, "name");
  const std::string depparams = GetJSONValue(S, key, "depparams");
  if (depparams.empty()) return Json{{"error", "depparams not specified in call to GetDependParamsValues Webservice"}};

  std::string answerText;
  Json answer;
  std::unique_ptr<TDunmereEVAL> ev;
  try {
    openConnect = false;
    OpenProject(project);
    dbm->gf.SessionId = SessionId;
    TraceCallStart("GetDependParamsValues", "Received XML + " + MaskedJsonText(Request()));
    if (!SessionRefused(answerText, answer)) {
      // The dependent parameters' choices are the report's: the same access as running it.
      CheckReportAccess(name);
      Json result = Json::object();
      ev = std::make_unique<TDunmereEVAL>(QvProvider);
      rnode = XMLDoc->document_element();
      // The items up to the first empty one, compared whole (blanks count).
      std::set<std::string> dependents;
      // Positions count from 1; "p1,p2,,p3" yields p1 and p2, and p3 is never reached.
      for (int i = 1;; ++i) {
        const std::string item = TGeneralFunctions::GetNthString(depparams, i);
        if (item.empty()) break;
        dependents.insert(item);
      }
      accxml = QvProvider->GetStructure("iviews", name, "", "");
      pugi::xml_node defRoot = accxml->document_element();
      // Tested before the trimming below, so that a report without parameters is not taken for a
      // missing one.
      if (!defRoot.first_child()) throw QvException("The selected iview is not available in quvex application.");
      KeepOnlyParams(defRoot);

      Json root = S.is_object() && !S.empty() && S.begin()->is_object() ? *S.begin() : Json::object();
      std::vector<std::pair<std::string, Json>> moved;
      for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string& member = it.key();
        // Secrets are never echoed (the answer is stored as the call's response).
        if (IsCallMember(member) || IsSecretName(member)) continue;
        const Json& v = *it;
        // The number 5 becomes "5" and true becomes "true"; an empty string, a null, an array or
        // an object is answered as null.
        std::string text = v.is_string() ? v.get<std::string>() : v.is_number() || v.is_boolean() ? v.dump() : "";
        // A text may carry one in turn (the connection entry's pwd).
        moved.emplace_back(member, text.empty() ? Json(nullptr) : Json(MaskSecrets(text)));
      }
      // This also drops the secrets skipped above, as they are no call members. It has to follow
      // the loop that copies the values out.
      for (auto it = root.begin(); it != root.end();) it = IsCallMember(it.key()) ? std::next(it) : root.erase(it);
      result["root"] = std::move(root);
      // Members sent as a, b, c are added as c, b, a.
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) result[it->first] = std::move(it->second);

      RegisterRequestValues(*ev, defRoot, false);

      for (pugi::xml_node p = defRoot.first_child(), next; p; p = next) {
        // Taken before the body runs: makeEntry moves p under rnode, where next_sibling would walk
        // the request entries instead of the definition.
        next = p.next_sibling();
        const std::string pname = p.name();
        const char type = ParamTypeLetter(p);
        const bool dependent = dependents.count(pname) > 0;
        // The element becomes the request entry of its parameter.
        auto makeEntry = [&] {
          // The copy goes first, so a later rnode.child(pname) finds it. The original is
          // destroyed, hence p must be pointed at the copy before further use.
          pugi::xml_node copy = rnode.prepend_copy(p);
          p.parent().remove_child(p);
          p = copy;
        };
        std::string value = ev->GetVarValue(pname);
        const std::string expr = Trim(ParamCode(p, "a6"));
        if (!expr.empty() && value.empty()) {
          ev->Evaluate(expr);
          value = ev->Value;
          if (pugi::xml_node entry = rnode.child(pname.c_str())) {
            // The expression has precedence; the text the client sent counts only when the result
            // is empty.
            if (value.empty()) value = entry.text().get();
            rnode.remove_child(entry);
          }
          ev->RegisterVar(pname, type, value);
          makeEntry();
          SetAttribute(p, "value", value);
          Trace("Param Name : " + pname);
          Trace(std::string("Param Type : ") + type);
          Trace("Param Value : " + value);
          // A dependent parameter keeps its a11, because the SQL is still read from it further
          // down.
          if (!dependent) p.remove_child("a11");
        }
        if (value.empty()) {
          value = ParamCode(p, "a56");
          SetAttribute(p, "value", value);
          ev->RegisterVar(pname, type, value);
        }
        if (!dependent) continue;

        const std::string sql = Trim(ParamCode(p, "a11"));
        p.remove_child("a11");
        std::string requested;
        // After the expression branch this finds p itself, whose "value" was just set. Otherwise p
        // is still in the definition, and the client's entry is read before p replaces it.
        pugi::xml_node entry = rnode.child(pname.c_str());
        if (entry) requested = EntryValue(entry);
        if (entry != p) {
          if (entry) rnode.remove_child(entry);
          makeEntry();
        }
        const Json choices = sql.empty() ? Json::array() : RunParamSql(*ev, p, sql, value, &requested);

        Json param = ParamProperties(p);
        Json deps = Json::array();
        for (pugi::xml_node d : p.child("a15").children())
          if (d.type() == pugi::node_element) deps.push_back(d.text().get());
        if (!deps.empty()) param["a15"] = std::move(deps);
        if (!choices.empty()) param["response"] = choices;
        // Erasing first removes the echoed text and puts the new object at the end, so dependent
        // parameters follow in definition order.
        result.erase(pname);
        result[pname] = std::move(param);
      }

      AnswerResult(std::move(result), answerText, answer);
    }
  } catch (const std::exception& e) {
    CallFailed(e.what(), answerText, answer);
  }
  // Released here on success and failure alike, before Finish runs.
  ev.reset();
  TraceCallEnd("GetDependParamsValues");
  return Finish(std::move(answerText), std::move(answer));
}

}  // namespace qv
