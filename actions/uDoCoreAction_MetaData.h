// Helpers that the catalogue and the applying of a metadata document share
// (uDoCoreAction_MetaData.cpp). Pure functions; safe across threads.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The engine whose catalogue queries, type letters and key rules a
// connection takes: "mariadb" reads the same information schema as "mysql".
std::string CatalogueDbType(const std::string& dbType);
// The schema of a connection: its project name up to its first backslash,
// lower-cased.
std::string SchemaOfProject(const std::string& projectName);
// A name that may stand in a schema statement as it is: letters, digits, "_"
// and "$" ("#" opens a comment on MySQL and MariaDB).
bool IsMetaDataName(std::string_view name);
// The comma list of table names as an SQL list of lower-cased quoted names;
// raises for a name that IsMetaDataName refuses.
std::string QuotedTableList(const std::string& tables);
// A document default as the engine writes it: now() as Oracle's and MS
// SQL's current date, PostgreSQL's "::character varying" casts removed on
// the others.
std::string DefaultForEngine(const std::string& dbType, const std::string& value);

}  // namespace qv
