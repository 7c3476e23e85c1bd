// TstructInTable: mirrors a stored form definition into the form definition
// tables (qvptstructs, qvpflds, qvpdc, qvppopdc, qvpmdmaps, qvpgenmaps,
// qvpgenmapdtl, qvpfillgrid, qvpfgdtl and qvpformlbls), one row per
// component, so that a form's properties can be read with SQL. One object
// serves one mirror job of one call on the call's provider and connection;
// not copyable, not thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "foundation/uStringList.h"

namespace qv {

class TDBManager;
class TGeneralFunctions;
class TMirrorLog;
class TQvProvider;
class TStructDef;
class TXDS;
struct TPopgrid;

class TstructInTable {
 public:
  // Keeps Qvpro (borrowed) and takes two work datasets from its manager.
  // While the call traces, opens its own mirror log, StartPath +
  // "dataupd_" + a time stamp unique in the process + ".txt" (TMirrorLog).
  explicit TstructInTable(TQvProvider* Qvpro);
  ~TstructInTable();
  TstructInTable(const TstructInTable&) = delete;
  TstructInTable& operator=(const TstructInTable&) = delete;

  // Mirrors the stored form `name` as one unit of work: its old rows are
  // deleted and its new rows written (form, fields, frames and pop-up frames,
  // master-detail maps, generation maps, fill grids, then the fields'
  // DepFlds and ParentFlds). Without an open transaction the unit is a
  // transaction of its own; inside the caller's it is a savepoint, and the
  // caller's commit decides. A failure takes the unit back, so the old rows
  // stay, and leaves ErrMsg = "Error in - " + name + ": " + cause. A form
  // absent from the catalogue loses its rows and fails. Never raises.
  void Structwise(const std::string& name);
  // Mirrors every form of the catalogue once, in the catalogue's order, the
  // form row's UpdatedOn from the catalogue row. Answers "Data generated
  // successfully", or "Error in data generation. Please refer 'dataupd.txt'
  // file." when any form failed. Never raises.
  std::string saveallstruct();

  // Rewrites the rows of form `name` in qvpflds, qvpdc, qvpmdmaps,
  // qvpgenmaps and qvpgenmapdtl from `sdef` (set by the caller) as one unit
  // of work (a transaction of its own, or a savepoint of the caller's): the
  // old rows are deleted, then saveflds, saveDC, saveMDMaps and saveGenmaps
  // run. A failing delete or writer takes the unit back, so the old rows
  // stay, and raises; a writer's failure as "Struct tables of form <name>
  // not written", with ErrMsg (masked) as the operator's detail.
  void RewriteFormRows(const std::string& name);

  // The single savers. Each needs `sdef` set; the caller deletes the form's
  // old rows first (they only insert). On a failure a saver stops at the
  // failing component and leaves the message in ErrMsg; rows written before
  // it stay in the caller's transaction. saveflds and saveMDMaps set the
  // document cursor themselves; saveDC needs it (after saveflds).
  void SaveTStruct(const std::string& name);
  void saveflds(const std::string& name);
  void saveDC(const std::string& name);
  // One qvppopdc row; its failure is logged only (ErrMsg stays).
  void SavePopDc(const std::string& name, const TPopgrid* popgrid);
  // As the others, except that a failure writing a map's map text raises.
  void saveMDMaps(const std::string& name);
  void saveGenmaps(const std::string& name);
  void saveFillgrid(const std::string& name);
  // The form's labels from its layout design (qv_layoutdesign); needs no sdef.
  void saveQvpFormLbls(const std::string& name);

  TStructDef* sdef = nullptr;  // borrowed; Structwise sets and clears its own
  std::string ErrMsg;          // the last failure; empty after a mirror that succeeded
  std::string getupdtime;      // the form row's UpdatedOn
  bool StoreDepIntoTable = false;

 private:
  TGeneralFunctions& gf() const;
  TDBManager& dbm() const;
  void LogLine(const std::string& line);
  void Trace(const std::string& line) const;
  // The common failure of a saver: error log, mirror log line, ErrMsg.
  void Failed(const char* logName, const std::string& logLine, const std::string& message);
  void deleteStructRows(const std::string& name);
  std::string getFormLayout(const std::string& transid);
  // Writes `text` into `column` of the row of `table` whose tstruct is
  // `name` and whose `keyColumn` is `key` (no key column: tstruct alone).
  void WriteLongText(const char* table, const char* column, const std::string& name,
                     const char* keyColumn, const std::string& key, const std::string& text);
  // The field node of `field` under the document element; raises when absent.
  pugi::xml_node ComponentNode(const std::string& element, const char* what) const;
  // Whether qvpgenmapdtl has the column "field" (asked once per object).
  bool GenMapDetailHasField();

  TQvProvider* qvp;
  TStringList sl, caps, purpose, post;
  std::unique_ptr<TXDS> x;   // form, field, frame, map and label rows
  std::unique_ptr<TXDS> xl;  // pop-up frame rows and the layout read
  std::unique_ptr<TMirrorLog> f;  // the mirror log
  std::shared_ptr<pugi::xml_document> xml;
  pugi::xml_node xnode, inode, cnode;
  std::optional<bool> genMapField_;
};

}  // namespace qv
