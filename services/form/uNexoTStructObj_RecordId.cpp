// GetRecordId: the record id of the form's record whose fields hold the
// request's values. Names reach the SQL only as fields of the form's primary
// table or columns of it; every value is bound with the field's type, a date
// read in the process's date format and a number as a number.
#include "services/form/uNexoTStructObj.h"

#include <sstream>
#include <vector>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "foundation/uDateTime.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "session/uNexoCommonObj.h"
#include "structure/uStructDef.h"
#include "transactionengine/uDbCall.h"
#include "transaction/uStoreText.h"

namespace qv {

std::string TNexoTStructObj::GetRecordId(const std::string& xml) {
  TOperation op;
  op.servicename = "Get transaction record id";
  op.required = {{"sessionid", "Sessionid not specified in GetRecordId"},
                 {"qvpapp", "qvpapp tag not specified in call to webservice GetRecordid"},
                 {"transid", "transid tag not specified in call to webservice GetRecordid"}};
  op.asXML = true;
  op.completion = "GetRecordid webservice completed";
  openConnect = false;
  op.checkNodes = [](pugi::xml_node root) {
    if (!root.child("values").find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
      throw QvException("Value node not specified in call to webservice GetRecordid");
  };
  return RunOperation(op, xml, [&] {
    CheckSession({"Executing GetRecordid webservice", "Reading parameter"});
    pugi::xml_node root = XMLDoc->document_element();
    const std::string transid = root.attribute("transid").value();
    BuildAccessibleForm(transid, "");
    TStructDef& sd = Struct();
    std::vector<std::string> names, values;
    std::string types;
    for (pugi::xml_node n : root.child("values").children()) {
      if (n.type() != pugi::node_element) continue;
      const std::string name = n.name();
      std::string value = n.text().get();
      TFld* f = sd.GetField(name);
      const std::string type = f && !f->DataType.empty() ? f->DataType.substr(0, 1) : "c";
      if (!f && !IsPlainIdentifier(name)) throw QvException("'" + name + "' is not a plain column name");
      if (type == "d") {
        TDateTime date = 0;
        if (!TryStrToDateTime(value, dbm->gf.ShortDateFormat, &date))
          throw QvException("'" + value + "' is not a valid date");
      } else if (type != "c" && type != "t") {
        value = FloatToText(TextToFloat(Trim(value)));
      }
      names.push_back(f ? f->FieldName : name);
      values.push_back(value);
      types += type == "d" ? "d" : type == "c" || type == "t" ? "c" : "n";
    }
    const double id = dbCall->GetRecordId(names, values, types);
    // Not even the id of a record the user may not view.
    RefuseHiddenRecord(id);
    const std::string answer = "<root><recordid>" + IdText(id) + "</recordid></root>";
    Trace("Get recordid called : " + answer);
    // The answer becomes the document the close adds the key to.
    XMLDoc = ParseXML(answer);
    return answer;
  });
}

}  // namespace qv
