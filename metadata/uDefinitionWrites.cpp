/*
 * One mutex guards a process-wide map from project name to write count.
 */
#include "metadata/uDefinitionWrites.h"

#include <mutex>
#include <unordered_map>

namespace qv {

namespace {

std::mutex writesLock;
std::unordered_map<std::string, uint64_t> writes;  // project -> count

}  // namespace

void NoteDefinitionWritten(const std::string& project) {
  std::lock_guard<std::mutex> hold(writesLock);
  ++writes[project];
}

uint64_t DefinitionWrites(const std::string& project) {
  std::lock_guard<std::mutex> hold(writesLock);
  const auto it = writes.find(project);
  // Looked up with find, not operator[], so asking about an unknown project adds no entry.
  return it == writes.end() ? 0 : it->second;
}

}  // namespace qv
