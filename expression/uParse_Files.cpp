// TEVAL: file, folder and spreadsheet functions and the enciphering of
// texts. Every path stays inside the services' folder.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "expression/uParse_Packs.h"
#include "expression/uSpreadsheet.h"
#include "expression/uXlsWorkbook.h"
#include "foundation/uAES.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "foundation/uSettings.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

const char kTooLong[] =
    "The file name (filepath+filename) is larger than is supported by the file system.It should have less";

bool HasFolderPart(std::string_view path) { return NormalizePath(path).find('/') != std::string::npos; }

std::string ParentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

std::string Extension(const std::string& path) { return LowerCase(fs::path(path).extension().string()); }

void MakeFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw QvException(ec.message());
}

std::string WithoutTrailingSlash(std::string s) {
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

void BuiltinCreateFile(TEVAL& ev, TParamArray& p, std::string&) { ev.CreateFile(Arg(p, 1), Arg(p, 2), Arg(p, 3)); }
void BuiltinRemoveFile(TEVAL& ev, TParamArray& p, std::string&) { ev.RemoveFile(Arg(p, 1)); }
void BuiltinCloneFile(TEVAL& ev, TParamArray& p, std::string&) { ev.CloneFile(Arg(p, 1), Arg(p, 2), Arg(p, 3)); }
void BuiltinCloneDir(TEVAL& ev, TParamArray& p, std::string&) { ev.CloneDir(Arg(p, 1), Arg(p, 2)); }
void BuiltinXCopy(TEVAL& ev, TParamArray& p, std::string&) { ev.XCopy(Arg(p, 1), Arg(p, 2), Arg(p, 3)); }
void BuiltinXCopyDir(TEVAL& ev, TParamArray& p, std::string&) { ev.XCopyDir(Arg(p, 1), Arg(p, 2)); }
void BuiltinDeleteDir(TEVAL& ev, TParamArray& p, std::string&) { ev.DeleteDir(Arg(p, 1)); }
void BuiltinGetCsvHeader(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.GetCsvHeader(Arg(p, 1)); }
void BuiltinConvertFile(TEVAL& ev, TParamArray& p, std::string&) { ev.ConvertFile(Arg(p, 1), Arg(p, 2), Arg(p, 3)); }
void BuiltinConvertExcelToCSVFile(TEVAL& ev, TParamArray& p, std::string&) {
  ev.ConvertExcelToCSVFile(Arg(p, 1), Arg(p, 2), Arg(p, 3), Arg(p, 4));
}
void BuiltinEncryptStr(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.EncryptStr(Arg(p, 1)); }
void BuiltinDecryptStr(TEVAL& ev, TParamArray& p, std::string& r) { r = ev.DecryptStr(Arg(p, 1)); }

constexpr TEVAL::Builtin kPack[] = {
    {"createfile", BuiltinCreateFile},
    {"removefile", BuiltinRemoveFile},
    {"clonefile", BuiltinCloneFile},
    {"clonedir", BuiltinCloneDir},
    {"xcopyfile", BuiltinXCopy},
    {"xcopydir", BuiltinXCopyDir},
    {"deletedir", BuiltinDeleteDir},
    {"getcsvheader", BuiltinGetCsvHeader},
    {"convertfile", BuiltinConvertFile},
    {"convertexceltocsvfile", BuiltinConvertExcelToCSVFile},
    {"encryptstr", BuiltinEncryptStr},
    {"decryptstr", BuiltinDecryptStr},
};

}  // namespace

TEvalPack FileBuiltins() { return kPack; }

std::string TEVAL::ArgValue(const std::string& arg) {
  return !arg.empty() && arg[0] == ':' ? GetVarValue(arg.substr(1)) : arg;
}

std::string TEVAL::SafePath(std::string_view path) const {
  // A script's folders are its definition's; what a request sets into its
  // variables passes the same gate.
  const std::string full = RequestFile(gf_, path, "The path", TFileReach::Services);
  return fs::weakly_canonical(fs::absolute(full)).string();
}

void TEVAL::CreateFile(std::string file, std::string text, std::string overwrite) {
  try {
    file = ArgValue(file), text = ArgValue(text), overwrite = LowerCase(ArgValue(overwrite));
    const std::string path = SafePath(file);
    MakeFolder(ParentOf(path));
    if (fs::exists(path) && TGeneralFunctions::IsFileInUse(path))
      throw QvException(file + " File is being accessed by some other process.");
    std::ofstream out(path, std::ios::binary | (overwrite == "true" ? std::ios::trunc : std::ios::app));
    out << text << "\r\n";
    if (!out) throw QvException("Cannot write " + path);
  } catch (const std::exception& e) {
    LogError("CreateFile", std::string("Error in CreateFile : ") + e.what());
    Trace(std::string("Error in CreateFile : ") + e.what());
  }
}

void TEVAL::RemoveFile(std::string file) {
  try {
    const std::string path = SafePath(ArgValue(file));
    if (!fs::exists(path)) return;
    std::error_code ec;
    if (!fs::remove(path, ec) || ec) throw QvException(ec.message());
  } catch (const std::exception& e) {
    gf_.DoDebug.Log(std::string("Error in RemoveFile : ") + e.what());
    Trace(std::string("Error in RemoveFile : ") + e.what());
  }
}

void TEVAL::CloneFile(std::string source, std::string target, std::string keep) {
  try {
    source = ArgValue(source), target = ArgValue(target), keep = LowerCase(ArgValue(keep));
    const std::string from = SafePath(source);
    if (!fs::is_regular_file(from)) throw QvException("Source file :" + source + " deos not exits");
    const std::string to = SafePath(target);
    if (HasFolderPart(target)) MakeFolder(ParentOf(to));
    if (target.size() > 255) throw QvException(std::string(kTooLong) + "s than 255 characters.");
    std::error_code ec;
    fs::copy_file(from, to, keep == "true" ? fs::copy_options::none : fs::copy_options::overwrite_existing, ec);
    if (ec) throw QvException(ec.message());
  } catch (const std::exception& e) {
    LogError("CloneFile", std::string("Error in CloneFile : ") + e.what());
    Trace(std::string("Error in CloneFile : ") + e.what());
  }
}

void TEVAL::CloneDir(std::string source, std::string target) {
  source = WithoutTrailingSlash(ArgValue(source));
  target = WithoutTrailingSlash(ArgValue(target));
  const std::string from = SafePath(source), to = SafePath(target);
  if (!fs::is_directory(from)) throw QvException("Source directory does not found.");
  MakeFolder(to);
  std::vector<std::string> written;  // files the copy created; only these go on failure
  try {
    for (const auto& entry : fs::directory_iterator(from)) {
      if (!entry.is_regular_file()) continue;
      const fs::path dest = fs::path(to) / entry.path().filename();
      const bool existed = fs::exists(dest);
      fs::copy_file(entry.path(), dest, fs::copy_options::overwrite_existing);
      if (!existed) written.push_back(dest.string());
    }
  } catch (const std::exception& e) {
    std::error_code ec;
    for (const std::string& f : written) fs::remove(f, ec);
    LogError("CloneDir", std::string("Error in CloneDir : ") + e.what());
    Trace(std::string("Error in CloneDir : ") + e.what());
  }
}

void TEVAL::XCopy(std::string source, std::string target, std::string flag) {
  source = ArgValue(source), target = ArgValue(target), flag = LowerCase(ArgValue(flag));
  const std::string to = SafePath(target);
  if (HasFolderPart(target)) MakeFolder(ParentOf(to));
  try {
    const std::string from = SafePath(source);
    if (!fs::exists(from)) {
      const std::string message = "Error in XCopy : Source file (" + source + ") does not exists.";
      gf_.DoDebug.Log(message);
      Trace(message);
      return;
    }
    // The move replaces an existing target only with the flag "false".
    if (fs::exists(to) && flag != "false") return;
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
      fs::remove(from);
    } else if (ec) {
      throw QvException(ec.message());
    }
  } catch (const std::exception& e) {
    LogError("XCopy", std::string("Error in XCopy : ") + e.what());
    Trace(std::string("Error in XCopy : ") + e.what());
  }
}

void TEVAL::XCopyDir(std::string source, std::string target) {
  std::string entryName;
  source = ArgValue(source), target = ArgValue(target);
  try {
    if (source.empty() || !fs::is_directory(SafePath(source)))
      throw QvException("SourceDir (" + source + ") does not exist.");
    if (target.empty()) throw QvException("TargetDir (" + target + ") does not exist.");
    const std::string from = SafePath(source), to = SafePath(target);
    MakeFolder(to);
    for (const auto& entry : fs::directory_iterator(from)) {
      entryName = entry.path().filename().string();
      const std::string dest = JoinPath(to, entryName);
      try {
        if (JoinPath(target, entryName).size() > 255) throw QvException(std::string(kTooLong) + " than 255 characters.");
        std::error_code ec;
        if (fs::is_regular_file(dest)) fs::remove(dest, ec);
        fs::rename(entry.path(), dest, ec);
        if (ec) throw QvException(ec.message());
      } catch (const std::exception& e) {
        Trace(JoinPath(source, entryName) + " file is not Moved to " + JoinPath(target, entryName));
        Trace(std::string("XCopyDir Error : ") + e.what());
        gf_.DoDebug.Log(std::string("XCopyDir Error : ") + e.what());
      }
    }
  } catch (const std::exception& e) {
    Trace(JoinPath(source, entryName) + " file is not Moved to " + JoinPath(target, entryName));
    Trace(std::string("XCopyDir Error : ") + e.what());
    gf_.DoDebug.Log(std::string("XCopyDir Error : ") + e.what());
  }
}

void TEVAL::DeleteDir(std::string folder) {
  try {
    const std::string path = SafePath(WithoutTrailingSlash(ArgValue(folder)));
    if (!fs::exists(path)) return;
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) throw QvException(ec.message());
  } catch (const std::exception& e) {
    LogError("DeleteDir", std::string("DeleteDir Error : ") + e.what());
    Trace(std::string("DeleteDir Error : ") + e.what());
  }
}

std::string TEVAL::GetCsvHeader(const std::string& file) {
  try {
    std::ifstream in(SafePath(file), std::ios::binary);
    if (!in) throw QvException("Cannot open " + file);
    std::string line;
    std::getline(in, line);
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  } catch (const std::exception& e) {
    LogError("GetCsvHeader", std::string("GetCsvHeader Error : ") + e.what());
    Trace(std::string("GetCsvHeader Error : ") + e.what());
    return {};
  }
}

void TEVAL::ConvertFile(const std::string& source, const std::string& target, const std::string& overwrite) {
  try {
    if (Trim(source).empty() || Trim(target).empty()) throw QvException("SourceFile/TargetFile can not be left empty");
    const std::string from = SafePath(Trim(source)), to = SafePath(Trim(target));
    const std::string se = Extension(from), te = Extension(to);
    if (se.empty()) throw QvException("SourceFile should be given with extension");
    if (te.empty()) throw QvException("TargetFile should be given with extension");
    const std::string flag = LowerCase(overwrite);
    const bool replace = flag == "true" || flag == "t";
    if (fs::exists(to)) {
      Trace("File " + target + " found.");
      if (!replace) return;
    }
    if ((se == ".xls" || se == ".xlsx") && te == ".csv") {
      ConvertExcelToCSVFile(ParentOf(from), fs::path(from).filename().string(), ParentOf(to),
                            fs::path(to).filename().string());
    } else if (se == ".csv" && (te == ".xls" || te == ".xlsx")) {
      try {
        CsvFileToWorkbook(from, to);
      } catch (const std::exception& e) {
        LogError("ConvertCSVToExcelFile", std::string("ConvertCSVToExcelFile Error : ") + e.what());
        Trace(std::string("ConvertCSVToExcelFile Error : ") + e.what());
      }
    } else if ((se == ".csv" && te == ".txt") || (se == ".txt" && te == ".csv")) {
      std::error_code ec;  // a failed copy is ignored
      fs::copy_file(from, to, replace ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing, ec);
    }
  } catch (const std::exception& e) {
    LogError("ConvertFile", std::string("ConvertFile Error : ") + e.what());
    Trace(std::string("ConvertFile Error : ") + e.what());
  }
}

void TEVAL::ConvertExcelToCSVFile(std::string sourceFolder, const std::string& sourceFile,
                                  std::string targetFolder, const std::string& targetFile) {
  try {
    const std::string from = SafePath(JoinPath(sourceFolder, sourceFile));
    const std::string to = SafePath(JoinPath(targetFolder, targetFile));
    WorkbookToCsvFile(from, to);
  } catch (const std::exception& e) {
    LogError("ConvertExcelToCSVFile", std::string("ConvertExcelToCSVFile Error : ") + e.what());
    Trace(std::string("ConvertExcelToCSVFile Error : ") + e.what());
  }
}

std::string TEVAL::EncryptStr(std::string text) { return AESEncryptToHex(ArgValue(text), FieldEncryptionKey()); }

std::string TEVAL::DecryptStr(std::string text) {
  return Trim(AESDecryptFromHex(ArgValue(text), FieldEncryptionKey()));
}

}  // namespace qv
