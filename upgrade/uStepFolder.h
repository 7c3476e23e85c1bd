// TStepFolder: a private folder under the services' folder for the files an
// upgrade step writes on its way (documents, memo and image texts), removed
// with everything in it when the holder goes. Files are named by the step,
// never by stored data. One step's object, on its thread.
#pragma once

#include <string>
#include <string_view>

namespace qv {

class TGeneralFunctions;

class TStepFolder {
 public:
  // Makes StartPath/upgrade<number>/ (a fresh number of gf's counter).
  // Raises QvException when it cannot be made.
  explicit TStepFolder(TGeneralFunctions& gf);
  // Removes the folder and its files; never raises.
  ~TStepFolder();
  TStepFolder(const TStepFolder&) = delete;
  TStepFolder& operator=(const TStepFolder&) = delete;

  // The path of file `name` (a plain file name) inside the folder.
  std::string File(std::string_view name) const;

 private:
  std::string folder_;
};

}  // namespace qv
