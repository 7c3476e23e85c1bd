// The definition operations of the action worker (uNexoActionObj_Definitions.cpp):
// the pieces that tests reach on a worker of their own process, and the
// request trace that the document operations share.
#pragma once

#include <functional>
#include <string>

#include <pugixml.hpp>

namespace qv {

class TDoCoreAction;
class TNexoActionObj;

// WriteDefinition's work after the session check, on the request of w:
// one transaction of the project connection around `write` (the action
// engine's definition writer for the request's form or report) and the
// copies of its toolbar and page rows into the application database, whose
// own transaction commits only after the project's commit and rolls back
// with it. Raises after rolling both back.
void WriteDefinitionWork(TNexoActionObj& w, const std::function<void(TDoCoreAction&)>& write,
                         std::string& answer);

}  // namespace qv
