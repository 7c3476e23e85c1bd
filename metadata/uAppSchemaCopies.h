// TAppSchemaCopies: while it lives, the provider's copies between schemas
// write into the application schema inside a transaction of their own that
// ends as the project connection's open transaction does: committed after
// its commit, rolled back with it. So a definition and its application copy
// are kept together or not at all. Without a second connection, or when the
// copies already have a target, it changes nothing. One per unit of work,
// on the call's thread; not copyable.
#pragma once

namespace qv {

class TDBManager;
class TQvProvider;

class TAppSchemaCopies {
 public:
  // Opens the application schema's connection and starts its transaction;
  // the project connection must hold an open one. Raises what GetDBM or
  // StartTransaction raise, with nothing changed.
  explicit TAppSchemaCopies(TQvProvider& provider);
  // Points the copies back where they pointed before; the transaction
  // stays with the project's.
  ~TAppSchemaCopies();
  TAppSchemaCopies(const TAppSchemaCopies&) = delete;
  TAppSchemaCopies& operator=(const TAppSchemaCopies&) = delete;

 private:
  TQvProvider& provider_;
  TDBManager* earlier_;
};

}  // namespace qv
