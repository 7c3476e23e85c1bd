// TNexoAction: the class behind NexoAction. It has no state: each operation
// creates one worker (TNexoActionObj), runs the worker's method of the same
// name and frees it; the answer is the worker's, which answers its own
// failures.
#pragma once

#include <string>

#include "services/action/uNexoAction.h"

namespace qv {

class TNexoAction : public NexoAction {
 public:
  std::string RemoteDoAction(const std::string& S, const std::string& sxml) override;
  std::string CreatePDF(const std::string& xml) override;
  std::string CreatePrintForm(const std::string& xml) override;
  std::string GetDocList(const std::string& S) override;
  std::string QvpSendMail(const std::string& S) override;
  std::string GetPrintDocList(const std::string& S) override;
  std::string CreateFastreport(const std::string& S, const std::string& sxml) override;
  std::string WriteDefinition(const std::string& S, const std::string& sxml) override;
  std::string DeleteDefinition(const std::string& S) override;
  std::string GetMETAdata(const std::string& S) override;
  std::string UpdateMETAdata(const std::string& S, const std::string& sXML) override;
  std::string ValidateMailSettings(const std::string& S) override;
  std::string UpdateStructTables(const std::string& S) override;
  std::string CopyTableDataToAppDB(const std::string& S) override;
};

}  // namespace qv
