// A project's connection entry (a child of qvapps.xml, or the connection
// document's element) read into a TConnection: engine, version, driver, user,
// schema, password and the connect texts of the client libraries. Free
// functions; safe across threads.
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

#include "database/uDBManager.h"

namespace qv {

// Fills `c` from the entry's elements: db (DbType, normalised), version
// (MsDBverno), driver ("ado" or "dbx"; by default "dbx" for PostgreSQL and
// MySQL/MariaDB, "ado" for the others), dbuser (ProjectName; its part before
// "\" the schema, after it the login user), pwd (`dbpwd` overrides it) and
// dbcon. dbcon is a DSN name, or "key=value;" pairs: host (server, data
// source), port, database (dbname, initial catalog), socket, siteno, timeout
// (dbtimeout), connecttimeout, and for ODBC the driver (ODBC driver name),
// dsn, uid, pwd and any other key, passed on unchanged. Engines reached
// through ODBC ("oracle", "ms sql", "access", and any engine with driver
// "ado") get their ODBC connection text in Spec.odbcConnection (see the
// .cpp for its form per engine), with dbtimeout as the query time-out.
// Raises QvException when the entry names no engine.
// The trimmed text of the entry's child element `name` ("" when absent).
std::string EntryText(pugi::xml_node entry, const char* name);

void ReadConnectionEntry(pugi::xml_node entry, const std::string& dbpwd, TConnection& c);

// Gives `to` every field ReadConnectionEntry sets, as `from` holds them: a
// connection made new and given a copy of an entry's reading is the one
// ReadConnectionEntry makes of that entry.
void CopyEntryReading(const TConnection& from, TConnection& to);

// True when both entries reach the same engine, database and user: db,
// dbuser and the pairs of dbcon that say where it connects (timeouts, the
// site number and passwords do not).
bool SameConnectionTarget(pugi::xml_node a, pugi::xml_node b);

// What the entry connects to as one text: the engine, dbuser in lower case
// (`dbuser` in its place when given) and the items of dbcon that say where
// it connects (the pairs SameConnectionTarget compares, and a DSN name),
// each preceded by its length, so that no two targets give one text.
std::string ConnectionTargetText(pugi::xml_node entry, const std::string* dbuser = nullptr);

// The server's connection entry `name` (any case) of the qvapps.xml in
// gf.exepath (or StartPath), copied into a document of its own, when the
// request's entry `requested` reaches the same target; otherwise raises
// "The connection entry <name> does not match the server's qvapps.xml".
std::unique_ptr<pugi::xml_document> ServerEntryMatching(const TGeneralFunctions& gf, const std::string& name,
                                                        pugi::xml_node requested);

}  // namespace qv
