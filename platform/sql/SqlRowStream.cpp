#include "platform/sql/SqlRowStream.h"

namespace qv::sql {
namespace {

// Room reserved per batch at most, so that a huge maxRows does not allocate up front.
constexpr size_t kMostReserved = 65536;

class StreamingCursor : public Cursor {
 public:
  explicit StreamingCursor(std::unique_ptr<RowStream> rows) : rows_(std::move(rows)) {}
  std::unique_ptr<Result> Fetch(size_t maxRows) override {
    if (!rows_) return std::make_unique<Result>();
    auto out = std::make_unique<Result>(rows_->columns());
    out->Reserve(std::min(maxRows, kMostReserved));
    rows_->Read(out.get(), maxRows);
    return out;
  }

 private:
  std::unique_ptr<RowStream> rows_;
};

}  // namespace

std::unique_ptr<Result> ReadAll(std::unique_ptr<RowStream> rows) {
  if (!rows) return std::make_unique<Result>();
  // No room reserved: the result grows from one row, chunk by chunk.
  auto out = std::make_unique<Result>(rows->columns());
  while (rows->Read(out.get(), SIZE_MAX) > 0) {
  }
  return out;
}

std::unique_ptr<Cursor> StreamCursor(std::unique_ptr<RowStream> rows) {
  return std::make_unique<StreamingCursor>(std::move(rows));
}

}  // namespace qv::sql
