// TUDependencies: rebuilds, for every stored form, the relations between its
// fields in qvrelations (expression "ex", validation "vx", select-SQL
// parameter "sp", fill "fl") and writes the same into the form's structure
// XML: per-kind dependent lists under each parent field's a58 and the
// parameter attributes of every select SQL and fill-grid SQL. Run by the
// schema upgrade only. One object per run; not copyable.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;
class TDunmereEVAL;
class TGeneralFunctions;

class TUDependencies {
 public:
  TUDependencies();
  ~TUDependencies();
  TUDependencies(const TUDependencies&) = delete;
  TUDependencies& operator=(const TUDependencies&) = delete;

  // Rebuilds every stored form, whatever the user's roles. Each form is one
  // transaction: a form that fails is logged and left as it was, and the
  // next one follows. Raises "qvprovider not assigned." without a provider.
  void UpdateDependencies();
  // Deletes the form's relations of the four kinds; false (logged) on failure.
  bool DeleteRelationData(const std::string& name);
  // Inserts one relation row; false (logged) on failure, which leaves an
  // open transaction usable.
  bool CreateRelation(const std::string& mstruct, const std::string& dstruct, const std::string& mfield,
                      const std::string& dfield, const std::string& rtype);

  TQvProvider* Qvprovider = nullptr;  // borrowed

 private:
  struct FormIndex;
  TGeneralFunctions& gf() const;
  void RebuildForm(const std::string& name);
  void FieldRelations(const std::string& N, const std::string& F, FormIndex& ix, pugi::xml_node e,
                      int pos);
  void ExprRelations(const std::string& F, const std::string& text, const char* rtype, FormIndex& ix,
                     pugi::xml_node e, int pos, bool writeList);
  std::vector<std::string> ParamsOf(const std::string& sql);
  void FillGridSql(pugi::xml_node g);
  void Log(const char* where, const std::string& message);

  std::unique_ptr<TDunmereEVAL> ExpParser;
};

}  // namespace qv
