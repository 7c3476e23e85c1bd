// What a form definition needs of the subsystems around it (the metadata
// provider, the database layer, the expression engine), as hooks those
// subsystems fill once at start-up. Process-wide and read-only after start-up;
// filling it while calls run is not safe. An unfilled hook leaves its part of
// the definition out (no stored definition, no datasets, no prepared
// expressions), it never fails a build.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "structure/uStructRecords.h"

namespace qv {

class TGeneralFunctions;
class TQvProvider;  // metadata/: the call's metadata provider
class TEVAL;        // expression/: the call's expression engine

struct TStructDefLinks {
  // Filled by metadata/: the provider's connection state (qvprovider.dbm.gf).
  std::function<TGeneralFunctions*(TQvProvider*)> ConnectionState;
  // Filled by metadata/: TQvProvider.GetStructure(sname, name, caption,
  // purpose); null when the provider answers no document.
  std::function<std::unique_ptr<pugi::xml_document>(
      TQvProvider*, const std::string& sname, const std::string& name,
      const std::string& caption, const std::string& purpose)>
      GetStructure;
  // Filled by database/: a new buffered TXDS of the manager (GetXDS,
  // SetBuffered) whose command text is `sql`.
  std::function<TXDSPtr(TQvProvider*, const std::string& sql)> NewSqlDataset;
  // Filled by database/: the buffered one-column "lval" dataset of gf.nullcds
  // holding one row per value; loaded from `cacheFile` when it exists, else
  // built and saved there; no file when `cacheFile` is empty.
  std::function<TXDSPtr(TQvProvider*, const std::vector<std::string>& values,
                        const std::string& cacheFile)>
      NewListDataset;
  // Filled by expression/: TEVAL.Prepare(Expr), answering the handle.
  std::function<int(TEVAL&, const std::string& expr)> Prepare;
  // Filled by expression/: TEVAL.RegisterVar(VarName, VarType, Value).
  std::function<int(TEVAL&, const std::string& name, const std::string& type,
                    const std::string& value)>
      RegisterVar;
};

// The process's links; subsystems fill their hooks before the first call.
TStructDefLinks& StructDefLinks();

}  // namespace qv
