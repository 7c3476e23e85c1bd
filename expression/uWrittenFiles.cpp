/*
 * Joins two file lists of an evaluator, drops the comma an empty second list leaves behind, and
 * clears both lists.
 */
#include "expression/uWrittenFiles.h"

#include "expression/uParse.h"

namespace qv {

std::string TakeWrittenFiles(TEVAL& ev) {
  std::string files = ev.ExpSqlFileName.empty() ? ev.FilesGeneratedByFunctions
                                                : ev.ExpSqlFileName + "," + ev.FilesGeneratedByFunctions;
  if (!files.empty() && files.back() == ',') files.pop_back();
  ev.ExpSqlFileName.clear();
  ev.FilesGeneratedByFunctions.clear();
  return files;
}

}  // namespace qv
