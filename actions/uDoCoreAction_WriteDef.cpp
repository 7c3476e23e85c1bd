// TDoCoreAction: a form definition written back and published.
#include "actions/uDoCoreAction.h"

#include "base/uQvException.h"
#include "formpublishing/uCreateStructure.h"

namespace qv {

std::string TDoCoreAction::WriteTStructDef(const std::string& sTransid, const std::string& sXML) {
  return RunDefinitionOperation("WriteTStructDef", [&] {
    Trace("WriteTStructDef Method Starts");
    TCreateStructure builder(qvp);
    // An id that comes out empty ends the operation here, before the XML is looked up or the
    // builder is given a name.
    const std::string id = IdOrVariable(sTransid);
    if (id.empty()) throw QvException(kEmptyIdMessage);
    // Unescaping has to follow the lookup, since the escaped text may be the variable's value
    // rather than the argument itself.
    const std::string xml = UnescapeFromJSON(IdOrVariable(sXML, "structure XML "));
    builder.servicename = "WriteTStructDef";
    builder.FName = id;
    builder.bIsPublishStructure = bIsPublishStructure;
    builder.Journal = PublishJournal;
    builder.DropColumns = DropColumns;
    builder.WriteTStructDef(id, xml);
    const std::string answer = "Structure Created Successfully...!";
    Trace(answer);
    // Reached only when the builder did not throw, so a failed write leaves no success message in
    // the buffer.
    createmsgnode(answer);
    Trace("WriteTStructDef Method Ends");
    return answer;
  });
}

}  // namespace qv
