// The SQL texts of the sequence-number draw, by engine. Internal to
// expression/ (and its tests).
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The condition on a sequence row, its values bound as :qv_t (form), :qv_f
// (field) and :qv_p (prefix): the active row, or the row of the prefix.
std::string SequenceCondition(std::string_view lower, bool active, bool withPrefixOnly);
// The read of the sequence row under the engine's row lock (none on Access).
std::string SequenceLockSql(std::string_view dbType, std::string_view forupdate, std::string_view schema,
                            std::string_view condition);

}  // namespace qv
