// TDoCoreAction: a form definition handed out as XML, and the
// global-variables form rebuilt and republished.
#include "actions/uDoCoreAction.h"

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "formpublishing/uCreateStructure.h"
#include "metadata/uXmlText.h"

namespace qv {

std::string TDoCoreAction::ReadTStructDef(const std::string& sTransid) {
  return RunDefinitionOperation("ReadTStructDef", [&] {
    Trace("ReadTStructDef Method Starts");
    TCreateStructure builder(qvp);
    const std::string id = IdFromVariable(sTransid);
    if (id.empty()) throw QvException(kEmptyIdMessage);
    builder.servicename = "ReadTStructDef";
    builder.FName = id;
    const std::string missing = builder.CheckFieldExists(id);
    if (!missing.empty()) throw QvException(missing);
    builder.ReadTStructDef(id);
    const std::string answer = XmlText(*builder.fxml);
    AddMessagePairs("Success", {{"transid", id, false}, {"structxml", Trim(EscapeForJSON(answer)), true}});
    Trace("ReadTStructDef Method Ends");
    return answer;
  });
}

std::string TDoCoreAction::ReadQvGloDef() {
  return RunDefinitionOperation("ReadQvGloDef", [&] {
    Trace("ReadQvGloDef Method Starts");
    TCreateStructure builder(qvp);
    const std::string id = "qvglo";
    builder.servicename = "ReadQvGloDef";
    builder.FName = id;
    const std::string missing = builder.CheckFieldExists(id);
    if (!missing.empty()) throw QvException(missing);
    builder.ReadQvGloDef();
    const std::string answer = EscapeForJSON(XmlText(*builder.fxml));
    // Escaped twice: a JSON reader of the pair gets the answer itself.
    InsertMessagePairs({{"transid", id, false}, {"structxml", Trim(EscapeForJSON(answer)), true}});
    Trace("ReadQvGloDef Method Ends");
    return answer;
  });
}

}  // namespace qv
