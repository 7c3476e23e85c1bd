// TFileClaim: a file name of a folder held by one writer while it writes the
// file and answers it to its client, so that two prints at once of one print
// form into one session folder never answer the same file. A claim takes the
// name asked for, or while another writer holds that, the first free of
// "<stem>-2<ext>", "<stem>-3<ext>" ... It is held by a lock on a marker file
// beside it (".<name>.claim"), so it holds across the processes that share
// the folder, and a writer that dies lets go of it. A claim that ends
// removes its marker; one a writer that died left is the next claim's. One
// claim belongs to one thread; claims of several threads and processes
// exclude each other.
#pragma once

#include <string>

namespace qv {

class TFileClaim {
 public:
  // Claims `file` (a path) or the first free name after it; raises
  // QvException when none of the first 99 is free or no marker can be made.
  explicit TFileClaim(const std::string& file);
  // Lets go of the name.
  ~TFileClaim();
  TFileClaim(const TFileClaim&) = delete;
  TFileClaim& operator=(const TFileClaim&) = delete;

  // The claimed file's path, and its file name.
  const std::string& Path() const { return path_; }
  std::string Name() const;

 private:
  std::string path_;
  std::string markerPath_;
  int marker_ = -1;
};

}  // namespace qv
