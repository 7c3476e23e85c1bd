// TDunmereEVAL: text files filled from format files, one file per query
// row, empty Word documents, stored images written out as files, image
// references, unique numbers, copyfile.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uDunmereEval_Packs.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uRequestFiles.h"
#include "platform/word/WordPackage.h"
#include "structure/uStructDef.h"
#include "transaction/uStoreData.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

using Ev = TDunmereEVAL;

// Drops the folders of a path: "out/a.txt" gives "a.txt". The service branches below use it so
// that a script's folder has no say in where a file goes.
std::string FileNamePart(const std::string& path) { return fs::path(NormalizePath(path)).filename().string(); }

std::vector<std::string> ReadLines(const std::string& file) {
  // Binary mode leaves line ends as stored, so the carriage return is removed by hand below:
  // "a\r\n" and "a\n" both give "a".
  std::ifstream in(file, std::ios::binary);
  if (!in) throw QvException("Cannot open file " + file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Moving `line` away is fine, because getline clears the string before it fills it again.
    lines.push_back(std::move(line));
  }
  return lines;
}

// Replaces an existing file. Each line, the last included, ends in CR LF on whatever platform this
// runs, and an empty list leaves an empty file.
void WriteLines(const std::string& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const std::string& l : lines) out << l << "\r\n";
  // A single test after the loop also catches a failed open: the stream stays in its failed state
  // and the writes do nothing.
  if (!out) throw QvException("Cannot write file " + file);
}

void MakeFolders(const std::string& folder) {
  // The empty case is a path without a folder part, for which create_directories would raise an
  // error. A folder that already exists is accepted.
  if (!folder.empty()) fs::create_directories(folder);
}

// A table name made of the form and field names; anything but letters,
// digits and "_" would let a script's text reach the statement.
std::string ImageTable(const std::string& transid, const std::string& fieldname) {
  // Spaces around the two parts are dropped, so "so " and "photo" give "sophoto"; a space inside a
  // part stays and is refused below.
  std::string table = Trim(transid) + Trim(fieldname);
  if (table.empty()) throw QvException("No image table given");
  // `unsigned char` matters: isalnum is undefined for the negative values a plain char can hold.
  for (unsigned char c : table)
    if (!std::isalnum(c) && c != '_') throw QvException("Invalid image table name " + table);
  return table;
}

// The lines of `format` for the current row of q: in each line the first
// "{column}" is replaced by that column's value.
void AppendRowLines(const std::vector<std::string>& format, TXDS& q, std::vector<std::string>& out) {
  // Each line is copied, because the format must stay unchanged for the next row of the query.
  for (std::string line : format) {
    const size_t open = line.find('{');
    // The search starts at the opening brace, so a "}" earlier in the line is ignored. With code
    // A1, "{code};{qty}" becomes "A1;{qty}"; a column the query lacks is replaced by nothing.
    const size_t close = open == std::string::npos ? open : line.find('}', open);
    if (close != std::string::npos) {
      const auto field = q.findfield(line.substr(open + 1, close - open - 1));
      line.replace(open, close - open + 1, field ? field->AsString() : std::string());
    }
    out.push_back(std::move(line));
  }
}

void BFileWrite(Ev& ev, TParamArray& p, std::string&) { ev.DoFileWrite(Arg(p, 1), Arg(p, 2), Arg(p, 3)); }
void BWriteToFile(Ev& ev, TParamArray& p, std::string&) { ev.WriteToFile(Arg(p, 1), Arg(p, 2)); }
void BBulkFileWrite(Ev& ev, TParamArray& p, std::string&) { ev.BulkFileWrite(Arg(p, 1), Arg(p, 2), Arg(p, 3)); }
void BCreateWordDoc(Ev& ev, TParamArray& p, std::string&) { ev.CreateWordDoc(Arg(p, 1)); }
void BSaveImage(Ev& ev, TParamArray& p, std::string&) {
  ev.SaveImage(Arg(p, 1), Arg(p, 2), NumArg(ev, p, 3), Arg(p, 4));
}
void BGetSourceImage(Ev& ev, TParamArray& p, std::string& r) {
  r = ev.GetSourceImage(Arg(p, 1), Arg(p, 2), NumArg(ev, p, 3));
}
void BRandomNo(Ev& ev, TParamArray&, std::string& r) { r = ev.RandomNo(); }

// Relative names resolve against the services' folder; the copy stays
// inside it. A failed copy is traced only.
void BCopyFile(Ev& ev, TParamArray& p, std::string&) {
  // Path errors are caught here too, so a script goes on after a copyfile that failed for whatever
  // reason.
  try {
    auto resolve = [&](const std::string& name) {
      const std::string n = NormalizePath(name);
      // With exepath "/srv/app", "out/a.txt" becomes "/srv/app/out/a.txt", while a name that
      // starts with "/" is kept. Both kinds pass SafePath.
      return ev.SafePath(!n.empty() && n[0] == '/' ? n : JoinPath(ev.gf().exepath, n));
    };
    if (!CopyFileTo(resolve(Arg(p, 1)), resolve(Arg(p, 2))))
      ev.Trace("   copyfile could not copy " + Arg(p, 1));
  } catch (const std::exception& e) {
    ev.Trace(std::string("   copyfile : ") + e.what());
  }
}

void BDoMassUpdate(Ev& ev, TParamArray&, std::string&) { ev.DoMassUpdate(); }

constexpr Ev::Builtin kPack[] = {
    {"filewrite", BFileWrite},           {"writetofile", BWriteToFile},
    {"bulkfilewrite", BBulkFileWrite},   {"createworddoc", BCreateWordDoc},
    {"saveimage", BSaveImage},           {"getsourceimage", BGetSourceImage},
    {"randomno", BRandomNo},             {"copyfile", BCopyFile},
    {"domassupdate", BDoMassUpdate},
};

}  // namespace

TFormPack FormFileBuiltins() { return kPack; }

// Fills the placeholders in place. The nth time a field name is met in the whole text, its value
// is taken from row n. With `expandGrids`, the first line that names a field of a grid is repeated
// once per row: for 3 rows "{item} {qty}" becomes three lines, which then read rows 1, 2 and 3.
void TDunmereEVAL::FillFormatLines(std::vector<std::string>& lines, bool expandGrids) {
  std::vector<int> expandedFrames;
  std::vector<std::string> namesMet;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t from = 0;
    while (true) {
      std::string& line = lines[i];
      const size_t open = line.find('{', from);
      if (open == std::string::npos) break;
      // An unclosed brace ends the work on this line, and the rest of it is kept as it stands.
      const size_t close = line.find('}', open);
      if (close == std::string::npos) break;
      const std::string name = line.substr(open + 1, close - open - 1);
      std::string value;
      // Variables are consulted only when no store is bound. With a store, a name that is not a
      // field of its structure is replaced by nothing.
      if (!fStoreData) {
        value = GetVarValue(name);
      } else {
        pFld f = fStoreData->structdef ? fStoreData->structdef->GetField(name) : nullptr;
        if (f && expandGrids && f->AsGrid &&
            std::find(expandedFrames.begin(), expandedFrames.end(), f->FrameNo) == expandedFrames.end()) {
          const int rows = fStoreData->GetRowCount(f->FrameNo);
          // Marks the frame as done before the copies are reached; otherwise each copy would be
          // expanded again. With 0 or 1 rows the line simply stays single.
          expandedFrames.push_back(f->FrameNo);
          // Has to be a copy: the insert below may move the vector's strings, and it must not read
          // from a reference into them.
          const std::string copy = line;
          if (rows > 1) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), static_cast<size_t>(rows - 1), copy);
        }
        if (f) {
          // Lower case lets "Qty" and "qty" share one count, so they move through the rows
          // together.
          namesMet.push_back(LowerCase(name));
          const int row = static_cast<int>(std::count(namesMet.begin(), namesMet.end(), namesMet.back()));
          value = fStoreData->GetFieldValue(name, row);
        }
      }
      // Goes through `lines[i]` again because `line` may be dangling after the insert. Position i
      // still holds the same text, as the inserted lines are identical copies.
      lines[i].replace(open, close - open + 1, value);
      // A value is data: braces it brings are not placeholders.
      from = open + value.size();
    }
  }
}

void TDunmereEVAL::DoFileWrite(const std::string& Formatfile, const std::string& TargetFile,
                               const std::string& /*Instructions*/) {
  // The format is read completely before the target is opened, so the truncation in WriteLines
  // cannot cost any of it.
  std::vector<std::string> lines = ReadLines(SafePath(Formatfile));
  FillFormatLines(lines, true);
  WriteLines(SafePath(TargetFile), lines);
}

void TDunmereEVAL::WriteToFile(const std::string& Formatfile, const std::string& TargetFile) {
  std::string source = Formatfile, target = TargetFile;
  // As a service, both names lose their folders and the target goes to exepath; otherwise the
  // names are used as given, subject to SafePath.
  if (gf().IsService) {
    source = FileNamePart(Formatfile);
    Trace("Format File Name : " + source);
    const std::string name = FileNamePart(TargetFile);
    // Collects names over several calls, each followed by a comma: "a.txt,b.txt,".
    FilesGeneratedByFunctions += name + ",";
    target = JoinPath(gf().exepath, name);
    Trace("Target File Name : " + target);
    MakeFolders(gf().exepath);
  }
  std::vector<std::string> lines = ReadLines(SafePath(source));
  // Grids are not expanded here, so the format file itself must hold one line for each row wanted.
  FillFormatLines(lines, false);
  // The services' folder holds the server's settings and secrets: the target
  // passes the gate there too.
  WriteLines(SafePath(target), lines);
}

void TDunmereEVAL::BulkFileWrite(const std::string& Formatfile, const std::string& TargetFile,
                                 const std::string& Sql) {
  // Cleared first, so that an early return does not leave the output of a previous call to be
  // taken for this one.
  BulkFileOutput.clear();
  try {
    // Every output stays in the working folder, in service mode as outside it.
    auto place = [&](const std::string& name) {
      if (!gf().IsService) return SafePath(name);
      MakeFolders(gf().StartPath);
      return RequestFile(gf(), FileNamePart(name), "The target file");
    };
    // An empty target selects the other mode: instead of one file with the lines of all rows, each
    // row gets a file named by its "filename" column.
    const std::string target = TargetFile.empty() ? std::string() : place(TargetFile);
    if (Formatfile.empty()) {
      Trace("source file not found");
      return;
    }
    const std::string formatPath = SafePath(Formatfile);
    const std::vector<std::string> format = ReadLines(formatPath);
    // Output files take the format file's extension: with the format "letter.xml", the target
    // "out" is written as "out.xml".
    std::string ext = fs::path(formatPath).extension().string();
    if (ext.empty()) ext = ".txt";
    Trace("Reading parameters from the source file");
    std::unique_ptr<TXDS> q = dbm().GetXDS();
    q->SetBuffered(true);
    q->SetSqlText(Sql);
    const std::vector<std::string> names = q->GetParamNames();
    for (size_t i = 0; i < names.size(); ++i) {
      // A parameter is looked up as a form field first, read from row 1 with the field's own type,
      // and as a variable only if there is no such field.
      pFld f = fStoreData && fStoreData->structdef ? fStoreData->structdef->GetField(names[i]) : nullptr;
      if (f) {
        q->AssignParam(static_cast<int>(i), fStoreData->GetFieldValue(names[i], 1), f->DataType);
      } else {
        // Kept as a statement of its own so that LastVarType is read after this lookup; inside one
        // call the order of the arguments would be open. An empty type counts as "c".
        const std::string value = GetVarValue(names[i]);
        q->AssignParam(static_cast<int>(i), value, LastVarType.empty() ? "c" : LastVarType);
      }
    }
    q->open();
    Trace("Executing Sql:" + Sql);
    std::vector<std::string> out;
    if (!target.empty()) {
      // The lines of all rows are gathered before the single write, so a query without rows still
      // produces an empty file.
      for (q->first(); !q->eof(); q->next()) AppendRowLines(format, *q, out);
      WriteLines(target + ext, out);
      Trace("File saved in :" + target + ext);
      BulkFileOutput = target + ext;
      return;
    }
    Trace("Writing file for each Row in Sql");
    for (q->first(); !q->eof(); q->next()) {
      const auto column = q->findfield("filename");
      const std::string name = column ? column->AsString() : std::string();
      if (name.empty()) {
        Trace("Target Filename not found :");
        // Just this row is skipped, and `out` is still empty for the next one.
        continue;
      }
      AppendRowLines(format, *q, out);
      const std::string file = place(name) + ext;
      WriteLines(file, out);
      Trace("File saved in :" + file);
      // Overwritten for each row, so after the loop it names the last file written.
      BulkFileOutput = file;
      out.clear();
    }
  } catch (const std::exception& e) {
    // The exception stops here; a caller recognises failure by the "error" prefix, which is
    // followed directly by the message. Files already written for earlier rows remain.
    BulkFileOutput = std::string("error") + e.what();
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uDunmereEval\\BulkFileWrite - " + e.what());
    Trace(std::string("Exception on file write :") + e.what());
  }
}

void TDunmereEVAL::CreateWordDoc(const std::string& FileName) {
  const std::string path = SafePath(FileName);
  // An existing document is kept untouched, so a second call with the same name does nothing.
  if (fs::exists(path)) return;  // the services open no program for it
  MakeFolders(fs::path(path).parent_path().string());
  // Only building and saving are covered: an error from SafePath or MakeFolders reaches the caller
  // with its own text.
  try {
    word::Package::BlankDocument().Save(path);
  } catch (const std::exception&) {
    throw QvException("Cannot create document " + FileName);
  }
}

void TDunmereEVAL::SaveImage(const std::string& transid, const std::string& fieldname, double recordid,
                             const std::string& filename) {
  Trace("   Executing SaveImage Procedure");
  try {
    const std::string table = ImageTable(transid, fieldname);
    // One condition serves both the type query and ReadBlob, so the extension and the image come
    // from the same record.
    const std::string condition = "recordid=" + NumToText(recordid);
    std::unique_ptr<TXDS> q = dbm().GetXDS();
    q->SetBuffered(true);
    q->SetSqlText("select ftype from " + table + " where " + condition);
    q->open();
    // No record means no file, and apart from the opening trace nothing tells the script so.
    if (q->isempty()) return;
    const std::string ftype = q->fieldbyname("ftype").AsString();
    const std::string path = SafePath(filename);
    const std::string folder = fs::path(path).parent_path().string();
    std::error_code ec;
    // The error_code form does not throw; the directory test below decides, so a failed creation
    // ends in a trace.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
      Trace("     Error in SaveImage. Filepath '" + folder + "' does not exist.");
      return;
    }
    // The stored type becomes the extension: "/img/logo" with type "png" is written to
    // "/img/logo.png".
    const std::string file = JoinPath(folder, fs::path(path).filename().string()) + "." + ftype;
    dbm().ReadBlob("img", table, condition, file);
    Trace("     Image has been saved to " + file);
  } catch (const std::exception& e) {
    gf().DoDebug.Log(gf().Qvp_logstr + "\\uDunmereEval\\SaveImage - " + e.what());
    Trace(std::string("     Error in SaveImage. ") + e.what());
  }
}

// Builds a reference text and reads no image. For "so", "photo" and 12 it is "so\photo,12" when
// QvpImagePath is not blank, otherwise "sophoto,12".
std::string TDunmereEVAL::GetSourceImage(const std::string& Transid, const std::string& ImgFldName,
                                         double Recid) {
  AddToVarsUsed(ImgFldName);
  const std::string id = Trim(NumToText(Recid));
  if (!Trim(GetVarValue("QvpImagePath")).empty()) return Transid + "\\" + ImgFldName + "," + id;
  return Transid + ImgFldName + "," + id;
}

std::string TDunmereEVAL::RandomNo() {
  // Pads with zeros but never cuts: at width 4, 12 gives "0012" and 12345 keeps its five digits.
  auto padded = [](long long v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
  };
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The struct counts years from 1900 and months from 0, hence the two corrections.
  const std::string stamp = padded(gf().SiteNo, gf().LenMaxSiteNo) + std::to_string(t.tm_year + 1900) +
                            padded(t.tm_mon + 1, 2) + padded(t.tm_mday, 2) + padded(t.tm_hour, 2) +
                            padded(t.tm_min, 2) + padded(t.tm_sec, 2);
  // The stamp changes once a second, so calls within the same second are told apart by this
  // counter: "0001", "0002" and so on, starting again at 1 with a new stamp. Both members must
  // survive between calls.
  nownum = stamp == lastRandomNo ? nownum + 1 : 1;
  lastRandomNo = stamp;
  return stamp + padded(nownum, 4) + padded(gf().SesCount, 4);
}

}  // namespace qv
