// TValueStock: the stock valuator every form evaluator owns; it values an
// item's stock from the stock ledger by weighted average or first in, first
// out. One per evaluator, on that evaluator's thread. Its valuation (and
// the stock functions of the language) arrive with the stock valuation; the
// report engine's switches stand already.
#pragma once

#include <string>

namespace qv {

class TDBManager;

class TValueStock {
 public:
  TValueStock() = default;
  TValueStock(const TValueStock&) = delete;
  TValueStock& operator=(const TValueStock&) = delete;

  // Report mode: the ledger is read without a date bound, one row per call.
  bool QueryMode() const { return fQueryMode; }
  void SetQueryMode(bool value) { fQueryMode = value; }
  // Forgets the cached valuation before a report's rows are computed.
  void InitStock() {}  // the stock valuation fills this

  TDBManager* dbm = nullptr;  // borrowed; set by the evaluator before each use

 private:
  bool fQueryMode = false;
};

}  // namespace qv
