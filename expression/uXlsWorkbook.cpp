/*
 * Converts between binary Excel workbooks and rows of text, reading through FreeXL and writing the
 * records and their compound document directly. Reading first unpacks the workbook stream to weigh
 * the cells its sheets claim, then gives FreeXL a scratch copy in a plain layout built by the same
 * header and table functions the writer uses. Writing sends cell records to a temporary file while
 * distinct texts gather in memory, because the string table stands ahead of the sheet and is
 * complete only after the last row. Close therefore comes once, after all rows, and it alone
 * creates the workbook. Reading picks the format by the first bytes, writing by the file
 * extension.
 */
#include "expression/uXlsWorkbook.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <freexl.h>

#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "foundation/uFileUtils.h"
#include "foundation/uNumberText.h"
#include "platform/richtext/RichText.h"

namespace qv {

namespace {

// The literal carries a ninth, closing zero byte, so its users pass the length 8 themselves.
const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Little-endian fields of records and of the compound document.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// memcpy takes the bits of the double unchanged; the low half goes out first, like the bytes
// within each half.
void PutDouble(std::string& out, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  Put32(out, static_cast<uint32_t>(bits));
  Put32(out, static_cast<uint32_t>(bits >> 32));
}

// The length field has 16 bits and leaves out the 4 bytes of type and length. Splitting a body
// longer than kRecordMax is up to the caller.
std::string RecordOf(uint16_t type, const std::string& body) {
  std::string out;
  Put16(out, type);
  Put16(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// Lengths in the format count UTF-16 units, so a character beyond U+FFFF counts as two. U+1F600
// less 0x10000 is 0xF600, which splits into D83D and DE00.
std::u16string Utf16Of(const std::string& utf8) {
  std::u16string units;
  for (char32_t c : richtext::ToCodePoints(utf8)) {
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      c -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (c >> 10));
      units += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return units;
}

void PutUnits(std::string& out, const std::u16string& units, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) Put16(out, units[i]);
}

// A text of Latin-1 letters alone is stored in one byte a letter (the
// "compressed" form), as spreadsheet programs store it.
bool IsLatin1(const std::u16string& units) {
  return std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x100; });
}

// compressed may be true only where IsLatin1 holds for the text, since the cast keeps just the low
// byte of each unit.
void PutLetters(std::string& out, const std::u16string& units, size_t from, size_t count, bool compressed) {
  if (!compressed) return PutUnits(out, units, from, count);
  for (size_t i = from; i < from + count; ++i) out += static_cast<char>(units[i]);
}

constexpr size_t kRecordMax = 8224;  // the longest record body BIFF8 allows
constexpr uint32_t kMaxRows = 65536, kMaxColumns = 256, kMaxChars = 32767;
constexpr uint16_t kCellXf = 15;  // the first cell format, after the 15 style formats

// The workbook's global records up to the sheet list: code page, window,
// date system, fonts, cell formats and the Normal style.
std::string GlobalsHead() {
  std::string out;
  std::string bof;
  for (uint32_t v : {0x0600u, 0x0005u, 0x0DBBu, 0x07CCu}) Put16(bof, v);
  Put32(bof, 0);
  Put32(bof, 0x06);
  out += RecordOf(0x0809, bof);
  std::string codepage;
  Put16(codepage, 1200);  // UTF-16
  out += RecordOf(0x0042, codepage);
  std::string window;
  for (uint32_t v : {0u, 0u, 0x4000u, 0x2000u, 0x0038u, 0u, 0u, 1u, 0x0258u}) Put16(window, v);
  out += RecordOf(0x003D, window);
  out += RecordOf(0x0022, std::string(2, '\0'));  // dates count from 1900
  std::string font;
  for (uint32_t v : {200u, 0u, 0x7FFFu, 400u, 0u}) Put16(font, v);
  font += std::string(4, '\0');
  font += static_cast<char>(5);
  font += '\0';
  font += "Arial";
  for (int i = 0; i < 4; ++i) out += RecordOf(0x0031, font);
  static const unsigned char styleXf[20] = {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
  static const unsigned char cellXf[20] = {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
  // The number of style formats fixes the index of the cell format after them, which every cell
  // record names as kCellXf.
  for (int i = 0; i < kCellXf; ++i) out += RecordOf(0x00E0, std::string(reinterpret_cast<const char*>(styleXf), 20));
  out += RecordOf(0x00E0, std::string(reinterpret_cast<const char*>(cellXf), 20));
  out += RecordOf(0x0293, std::string("\x00\x80\x00\xFF", 4));
  return out;
}

// The length of the record depends on the name alone, not on the offset. Close relies on that when
// it measures the entry with offset 0 before the real one is known. The name's length must fit one
// byte, which the writer's limit of 31 ensures.
std::string SheetEntry(uint32_t sheetOffset, const std::u16string& name) {
  std::string body;
  Put32(body, sheetOffset);
  body += std::string(2, '\0');  // visible worksheet
  body += static_cast<char>(name.size());
  body += IsLatin1(name) ? '\0' : '\1';
  PutLetters(body, name, 0, name.size(), IsLatin1(name));
  return RecordOf(0x0085, body);
}

// The shared-string table, starting at `base` in the stream, with its index
// (EXTSST) of every `perBucket`-th string. A string that does not fit in a
// record goes on in a CONTINUE record, which starts with its option byte
// again. (FreeXL 1.0.6 misreads a text spread over more than two records;
// Excel, xlrd and Gnumeric read it.)
std::string StringTable(const std::vector<const std::string*>& strings, uint32_t total, uint32_t base) {
  std::string out, body;
  uint16_t type = 0x00FC;
  // The first count is of cells that use a string, the second of distinct strings.
  Put32(body, total);
  Put32(body, static_cast<uint32_t>(strings.size()));
  // Ends the pending record; whatever follows the first one goes out as CONTINUE.
  const auto flush = [&] {
    out += RecordOf(type, body);
    body.clear();
    type = 0x003C;
  };
  // Keeps the index to 128 entries at most: 10,000 strings give a step of 79 and so 127 entries,
  // while a short table uses a step of 8.
  const size_t perBucket = std::max<size_t>(8, (strings.size() + 127) / 128);
  std::string index;
  Put16(index, static_cast<uint32_t>(perBucket));
  for (size_t i = 0; i < strings.size(); ++i) {
    const std::u16string units = Utf16Of(*strings[i]);
    // A string's length and option byte (3 bytes) and its first letter (up to 2) must share a
    // record. This has to run before the index entry is made, which points into the record that
    // will hold the string.
    if (body.size() + 5 > kRecordMax) flush();
    if (i % perBucket == 0) {
      // The position in the whole stream: the finished records, then the 4-byte head of the
      // pending record, then what its body holds so far. The next field is the same place counted
      // from the start of that record.
      Put32(index, base + static_cast<uint32_t>(out.size() + 4 + body.size()));
      Put16(index, static_cast<uint32_t>(4 + body.size()));
      Put16(index, 0);
    }
    const bool compressed = IsLatin1(units);
    const char flags = compressed ? '\0' : '\1';
    const size_t width = compressed ? 1 : 2;
    Put16(body, static_cast<uint32_t>(units.size()));
    body += flags;
    for (size_t at = 0; at < units.size();) {
      // Counted in whole letters, so a two-byte letter is never cut. With 8221 bytes used, one
      // wide letter still fits; the odd byte after it stays unused and the next pass opens a new
      // record.
      const size_t room = (kRecordMax - body.size()) / width;
      if (room == 0) {
        flush();
        body += flags;
        continue;
      }
      const size_t take = std::min(room, units.size() - at);
      PutLetters(body, units, at, take, compressed);
      at += take;
    }
  }
  // Runs even with no strings at all, as the body then still holds the two counts.
  flush();
  return out + RecordOf(0x00FF, index);
}

// The compound document around one stream named "Workbook": 512-byte
// sectors, the stream first, then the directory, the allocation table and,
// for a table of more than 109 sectors, its continuation (DIFAT).
struct TContainer {
  uint32_t streamSectors = 0, fatSectors = 0, difatSectors = 0;
  uint32_t Directory() const { return streamSectors; }
  uint32_t FirstFat() const { return streamSectors + 1; }
  uint32_t FirstDifat() const { return FirstFat() + fatSectors; }
};

constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD, kDifatSector = 0xFFFFFFFC;

// The allocation table also has to list its own sectors, so the counts are worked out again until
// they settle. 127 stream sectors and the directory make 128, which one table sector covers; that
// sector makes 129, so two are needed, and 130 still fit in two. Each table sector lists 128
// sectors; the header names 109 of them and each continuation sector 127 more.
TContainer ContainerFor(uint64_t streamSize) {
  TContainer c;
  c.streamSectors = static_cast<uint32_t>((streamSize + 511) / 512);
  for (;;) {
    const uint32_t all = c.streamSectors + 1 + c.fatSectors + c.difatSectors;
    const uint32_t fat = (all + 127) / 128;
    const uint32_t difat = fat > 109 ? (fat - 109 + 126) / 127 : 0;
    if (fat == c.fatSectors && difat == c.difatSectors) return c;
    c.fatSectors = fat;
    c.difatSectors = difat;
  }
}

// Must come to exactly 512 bytes, 76 of fields and 109 table positions of 4, because sector 0
// begins right after it. WorkbookStream reads the same fields back at offsets 44, 48, 56, 60 and
// 68.
std::string Header(const TContainer& c) {
  std::string h(kSignature, 8);
  h += std::string(16, '\0');
  for (uint32_t v : {0x003Eu, 0x0003u, 0xFFFEu, 0x0009u, 0x0006u}) Put16(h, v);
  h += std::string(6, '\0');
  Put32(h, 0);
  Put32(h, c.fatSectors);
  Put32(h, c.Directory());
  Put32(h, 0);
  Put32(h, 0x1000);
  Put32(h, kEnd);
  Put32(h, 0);
  Put32(h, c.difatSectors ? c.FirstDifat() : kEnd);
  Put32(h, c.difatSectors);
  for (uint32_t i = 0; i < 109; ++i) Put32(h, i < c.fatSectors ? c.FirstFat() + i : kFree);
  return h;
}

// Each entry is 128 bytes, so the four that Tables writes fill the one directory sector. The name
// takes a fixed 64 bytes, and its stored length is in bytes with the closing zero: 18 for
// "Workbook".
std::string DirectoryEntry(const std::u16string& name, uint8_t kind, uint32_t child, uint32_t start, uint32_t size) {
  std::string e;
  PutUnits(e, name, 0, name.size());
  e += std::string(64 - 2 * name.size(), '\0');
  Put16(e, name.empty() ? 0 : static_cast<uint32_t>(2 * name.size() + 2));
  e += static_cast<char>(kind);
  e += static_cast<char>(kind ? 1 : 0);  // black
  Put32(e, kFree);
  Put32(e, kFree);
  Put32(e, child);
  e += std::string(36, '\0');
  Put32(e, start);
  Put32(e, size);
  Put32(e, 0);
  return e;
}

// The parts must be joined in the order TContainer places them: directory, allocation table,
// continuation.
std::string Tables(const TContainer& c, uint32_t streamSize) {
  std::string dir = DirectoryEntry(u"Root Entry", 5, 1, kEnd, 0);
  dir += DirectoryEntry(u"Workbook", 2, kFree, 0, streamSize);
  dir += DirectoryEntry(u"", 0, kFree, 0, 0);
  dir += DirectoryEntry(u"", 0, kFree, 0, 0);
  std::string fat;
  // Each stream sector names its successor and the last one ends the chain: 8 sectors give 1 to 7,
  // then kEnd.
  for (uint32_t i = 0; i < c.streamSectors; ++i) Put32(fat, i + 1 == c.streamSectors ? kEnd : i + 1);
  Put32(fat, kEnd);
  for (uint32_t i = 0; i < c.fatSectors; ++i) Put32(fat, kFatSector);
  for (uint32_t i = 0; i < c.difatSectors; ++i) Put32(fat, kDifatSector);
  // Bytes of 0xFF read as kFree, so the unused rest of the last table sector is marked free.
  fat.resize(static_cast<size_t>(c.fatSectors) * 512, '\xFF');
  std::string difat;
  for (uint32_t k = 0; k < c.difatSectors; ++k) {
    for (uint32_t i = 0; i < 127; ++i) {
      // The header already lists the first 109, so continuation sector 0 starts at 109 and sector
      // 1 at 236. The 128th slot of each links to the next.
      const uint32_t at = 109 + k * 127 + i;
      Put32(difat, at < c.fatSectors ? c.FirstFat() + at : kFree);
    }
    Put32(difat, k + 1 < c.difatSectors ? c.FirstDifat() + k + 1 : kEnd);
  }
  return dir + fat + difat;
}

// A null text, or a cell type not listed here, becomes an empty text, which the reader leaves out
// of the row.
std::string CellText(const FreeXL_CellValue& v) {
  switch (v.type) {
    case FREEXL_CELL_INT:
      return std::to_string(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return FloatToText(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TIME:
      return v.value.text_value ? v.value.text_value : "";
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
      return v.value.text_value ? SheetDateText(v.value.text_value) : "";
    default:
      return {};
  }
}

// ---- What the first sheet declares, read before FreeXL, which sets aside
// room for every cell the sheets' dimensions claim: a file of a few kilobytes
// could claim 65,536 rows of 256 columns (a quarter gigabyte).

constexpr uint64_t kCellsReadAlways = 4u << 20;

uint32_t Get32(const std::string& d, size_t at) {
  // Compared by subtraction after the first test, so that a huge offset cannot wrap round and
  // pass.
  if (at > d.size() || d.size() - at < 4) throw QvException("The workbook is damaged");
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(d[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
uint32_t Get16(const std::string& d, size_t at) {
  if (at > d.size() || d.size() - at < 2) throw QvException("The workbook is damaged");
  return static_cast<uint32_t>(static_cast<unsigned char>(d[at])) | static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8;
}

// The sectors of a chain through `table`, each once.
std::vector<uint32_t> Chain(uint32_t start, const std::vector<uint32_t>& table) {
  std::vector<uint32_t> sectors;
  // Values from 0xFFFFFFFA up are markers and end the chain. The test in the body comes before the
  // step reads table[s], and a chain longer than the table must be running in a circle.
  for (uint32_t s = start; s < 0xFFFFFFFA; s = table[s]) {
    if (s >= table.size() || sectors.size() >= table.size()) throw QvException("The workbook is damaged");
    sectors.push_back(s);
  }
  return sectors;
}

// The workbook stream of the compound document `d`.
std::string WorkbookStream(const std::string& d) {
  // The header gives the sector size as a power of two: 9 for 512 bytes, 12 for 4096.
  const uint32_t shift = Get16(d, 30);
  if (shift != 9 && shift != 12) throw QvException("The workbook is damaged");
  const size_t size = size_t{1} << shift;
  const auto sector = [&](uint32_t s) {
    // The header takes the place of one sector, so sector s starts at (s + 1) * size.
    const size_t at = (static_cast<size_t>(s) + 1) * size;
    if (at > d.size() || d.size() - at < size) throw QvException("The workbook is damaged");
    return d.substr(at, size);
  };
  const uint32_t fatCount = Get32(d, 44);
  std::vector<uint32_t> fatSectors;
  for (uint32_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(Get32(d, 76 + 4 * i));
  for (uint32_t next = Get32(d, 68), hops = 0; next < 0xFFFFFFFA && fatSectors.size() < fatCount; ++hops) {
    // A chain cannot have more links than the file has sectors, so one that runs in a circle ends
    // here.
    if (hops > d.size() / size) throw QvException("The workbook is damaged");
    const std::string part = sector(next);
    // Stops one short of the end, because the last 4 bytes of the sector are the link to the next.
    for (size_t i = 0; i + 1 < size / 4 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(Get32(part, 4 * i));
    next = Get32(part, size - 4);
  }
  std::vector<uint32_t> fat;
  for (uint32_t s : fatSectors) {
    const std::string part = sector(s);
    for (size_t i = 0; i < size / 4; ++i) fat.push_back(Get32(part, 4 * i));
  }
  const auto read = [&](uint32_t start) {
    std::string out;
    for (uint32_t s : Chain(start, fat)) out += sector(s);
    return out;
  };
  const std::string dir = read(Get32(d, 48));
  // Goes through the entries in stored order, not along their tree links; the first stream of
  // either name is taken.
  for (size_t e = 0; e + 128 <= dir.size(); e += 128) {
    const std::u16string name = [&] {
      std::u16string n;
      for (size_t i = 0; i < 31 && Get16(dir, e + 2 * i); ++i) n += static_cast<char16_t>(Get16(dir, e + 2 * i));
      return n;
    }();
    if (dir[e + 66] != 2 || (name != u"Workbook" && name != u"Book")) continue;
    const uint32_t start = Get32(dir, e + 116), length = Get32(dir, e + 120);
    std::string stream;
    if (length < Get32(d, 56)) {
      // A small stream lies in the small-sector area, kept in the root's stream.
      const std::string area = read(Get32(dir, 116)), table = read(Get32(d, 60));
      std::vector<uint32_t> small;
      for (size_t i = 0; i + 4 <= table.size(); i += 4) small.push_back(Get32(table, i));
      for (uint32_t s : Chain(start, small)) {
        if (static_cast<size_t>(s) * 64 + 64 > area.size()) throw QvException("The workbook is damaged");
        stream += area.substr(static_cast<size_t>(s) * 64, 64);
      }
    } else {
      stream = read(start);
    }
    // A chain yields whole sectors, so the stream is normally longer than its stated length and is
    // cut to it. One that comes out shorter is refused.
    if (stream.size() < length) throw QvException("The workbook is damaged");
    stream.resize(length);
    return stream;
  }
  throw QvException("The file holds no workbook");
}

// The most cells any sheet's dimensions claim.
uint64_t DeclaredCells(const std::string& stream) {
  uint64_t most = 0;
  bool inSheet = false;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const uint32_t type = Get16(stream, at), length = Get16(stream, at + 2);
    // The second word of a BOF record tells what follows; only a worksheet's dimensions are
    // counted.
    if (type == 0x0809) inSheet = Get16(stream, at + 6) == 0x0010;
    if (type == 0x0200 && inSheet && length >= 14)
      most = std::max<uint64_t>(most, uint64_t{Get32(stream, at + 8)} * Get16(stream, at + 14));
    at += 4 + length;
  }
  return most;
}

}  // namespace

// A file that cannot be opened, or has fewer than 8 bytes, gives false, so ReadWorkbookFirstSheet
// passes it on to the open XML reader.
bool HasXlsSignature(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char head[8] = {};
  return in.read(head, 8) && std::memcmp(head, kSignature, 8) == 0;
}

TSheetRows ReadXlsFirstSheet(const std::string& xlsFile) {
  std::string bytes;
  if (!ReadFileText(xlsFile, bytes)) throw QvException("The workbook cannot be read");
  // A sheet may be sparse, so a large claim is read where the file is large too.
  const uint64_t cells = DeclaredCells(WorkbookStream(bytes));
  // Both limits must be exceeded: a claim of 16,777,216 cells is refused in a file of 10 KB, yet
  // read in one with at least that many bytes.
  if (cells > kCellsReadAlways && cells > bytes.size())
    throw QvException("The workbook claims " + std::to_string(cells) + " cells in a file of " + std::to_string(bytes.size()) +
                      " bytes; it is refused as damaged");
  // FreeXL misreads a workbook kept in the small-sector area (xlrd reads
  // it), so it reads the stream from a document laid out as this writer lays
  // one out: regular sectors, the stream first.
  std::string stream = WorkbookStream(bytes);
  bytes.clear();
  // The header built below sets the small-stream limit at 4096 bytes, so a shorter stream would be
  // looked for in an area this layout does not have.
  if (stream.size() < 4096) stream.resize(4096, '\0');
  const TContainer container = ContainerFor(stream.size());
  std::string temp = (std::filesystem::temp_directory_path() / "qvxls-XXXXXX").string();
  // mkstemp writes the final name into temp. Only the name is wanted, as the file is opened again
  // below.
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw QvException("The workbook cannot be read: no scratch file");
  close(fd);
  // Declared before book so that it is destroyed after it: FreeXL closes the file first, then the
  // file is removed, on a throw as well.
  const std::unique_ptr<std::string, void (*)(std::string*)> removeTemp(&temp, [](std::string* f) { std::remove(f->c_str()); });
  {
    // The block ends the stream's life, so its buffer reaches the file before FreeXL opens it by
    // name.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << Header(container) << stream << std::string(static_cast<size_t>(container.streamSectors) * 512 - stream.size(), '\0')
        << Tables(container, static_cast<uint32_t>(stream.size()));
    if (!out) throw QvException("The workbook cannot be read: the scratch file cannot be written");
  }
  stream.clear();
  const void* handle = nullptr;
  const int opened = freexl_open(temp.c_str(), &handle);
  // Takes the handle before the result is tested, so that a failed open which still set one closes
  // it too.
  std::unique_ptr<const void, int (*)(const void*)> book(handle, freexl_close);
  if (opened != FREEXL_OK) throw QvException("The workbook cannot be read as an Excel 97-2003 workbook (" + std::to_string(opened) + ")");
  unsigned int info = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    throw QvException("The workbook is protected by a password");
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0)
    throw QvException("The workbook has no sheet");
  TSheetRows result;
  const char* name = nullptr;
  if (freexl_get_worksheet_name(handle, 0, &name) == FREEXL_OK && name) result.name = name;
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK || freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
    throw QvException("The first sheet of the workbook cannot be read");
  for (unsigned int r = 0; r < rows; ++r) {
    TSheetRow row;
    // Keeps the sheet's own row number, counted from 1, since rows without text are left out of
    // the result.
    row.number = r + 1;
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue value;
      if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK)
        throw QvException("Row " + std::to_string(r + 1) + " of the workbook cannot be read");
      std::string text = CellText(value);
      if (!text.empty()) row.cells.push_back({c, std::move(text)});
    }
    // As in the open XML reader, a row without a text is no row.
    if (!row.cells.empty()) result.rows.push_back(std::move(row));
  }
  return result;
}

TSheetRows ReadWorkbookFirstSheet(const std::string& file) {
  return HasXlsSignature(file) ? ReadXlsFirstSheet(file) : ReadXlsxFirstSheet(file);
}

void WorkbookToCsvFile(const std::string& workbook, const std::string& csvFile) {
  WriteSheetAsCsv(ReadWorkbookFirstSheet(workbook), csvFile);
}

void CsvFileToWorkbook(const std::string& csvFile, const std::string& workbook) {
  // Any extension but .xls, in upper or lower case, goes to the open XML writer.
  if (LowerCase(std::filesystem::path(workbook).extension().string()) != ".xls") return CsvFileToXlsx(csvFile, workbook);
  std::string text;
  if (!ReadFileText(csvFile, text)) throw QvException("The file " + csvFile + " cannot be read");
  // If a row is refused, the exception leaves before Close and no workbook appears under the
  // target name.
  TXlsWriter book(workbook, "Sheet1");
  for (const auto& row : ReadCsvRows(text)) book.AddRowWithNumbers(row);
  book.Close();
}

// Does not touch the target file; rows go to an unnamed temporary file that vanishes when it is
// closed. The limit on the name counts UTF-16 units, not bytes.
TXlsWriter::TXlsWriter(const std::string& file, const std::string& sheetName) : file_(file), sheetName_(sheetName) {
  if (Utf16Of(sheetName_).size() > 31) throw QvException("The sheet name " + sheetName + " is longer than 31 characters");
  cells_ = std::tmpfile();
  if (!cells_) throw QvException("The workbook " + FileNameOfPath(file) + " cannot be created");
}

TXlsWriter::~TXlsWriter() {
  if (cells_) std::fclose(cells_);
}

// The running size lets Close work out the whole layout before it copies a single cell.
void TXlsWriter::Record(uint16_t type, const std::string& body) {
  const std::string record = RecordOf(type, body);
  if (std::fwrite(record.data(), 1, record.size(), cells_) != record.size())
    throw QvException("Row " + std::to_string(row_) + " cannot be written to the workbook");
  cellBytes_ += record.size();
}

void TXlsWriter::StartRow(size_t width) {
  // row_ counts from 0, so row 65,536 arrives as 65535 and passes; the next one is refused.
  if (row_ >= kMaxRows)
    throw QvException("An Excel 97-2003 sheet holds at most 65536 rows; row " + std::to_string(row_ + 1) + " does not fit");
  if (width > kMaxColumns)
    throw QvException("An Excel 97-2003 sheet holds at most 256 columns; row " + std::to_string(row_ + 1) + " has " + std::to_string(width));
  width_ = static_cast<uint16_t>(std::max<size_t>(width_, width));
}

// Each distinct text is kept once and cells refer to it by number: the same text in two cells
// makes one string and two text cells. strings_ points at the key inside index_, so entries of
// index_ must neither move nor be erased before Close has run.
void TXlsWriter::Text(uint16_t col, const std::string& text) {
  auto found = index_.find(text);
  if (found == index_.end()) {
    if (Utf16Of(text).size() > kMaxChars)
      throw QvException("An Excel 97-2003 cell holds at most 32767 characters; row " + std::to_string(row_ + 1) + " has a longer text");
    found = index_.emplace(text, static_cast<uint32_t>(strings_.size())).first;
    strings_.push_back(&found->first);
  }
  std::string body;
  for (uint32_t v : {row_, static_cast<uint32_t>(col), static_cast<uint32_t>(kCellXf)}) Put16(body, v);
  Put32(body, found->second);
  Record(0x00FD, body);
  ++textCells_;
}

void TXlsWriter::Number(uint16_t col, double value) {
  std::string body;
  for (uint32_t v : {row_, static_cast<uint32_t>(col), static_cast<uint32_t>(kCellXf)}) Put16(body, v);
  PutDouble(body, value);
  Record(0x0203, body);
}

// Every cell is written as text, an empty one as an empty string, unlike AddRowWithNumbers, which
// writes no record for it.
void TXlsWriter::AddRow(const std::vector<std::string>& cells) {
  StartRow(cells.size());
  for (size_t c = 0; c < cells.size(); ++c) Text(static_cast<uint16_t>(c), cells[c]);
  ++row_;
}

void TXlsWriter::AddRowWithNumbers(const std::vector<std::string>& cells) {
  StartRow(cells.size());
  for (size_t c = 0; c < cells.size(); ++c) {
    double number = 0;
    if (cells[c].empty()) continue;
    // A text that parses as infinity or not-a-number stays text.
    if (TryTextToFloat(cells[c], number) && std::isfinite(number)) Number(static_cast<uint16_t>(c), number);
    else Text(static_cast<uint16_t>(c), cells[c]);
  }
  ++row_;
}

// Lays the stream out as globals, sheet entry, string table and sheet. The string table needs its
// own position but not the sheet's, so it is built first, and its size then gives the sheet offset
// that the entry must hold.
void TXlsWriter::Close() {
  const std::u16string sheetName = Utf16Of(sheetName_);
  const std::string head = GlobalsHead();
  const uint32_t sstAt = static_cast<uint32_t>(head.size() + SheetEntry(0, sheetName).size());
  const std::string tail = StringTable(strings_, textCells_, sstAt) + RecordOf(0x000A, "");
  const uint32_t sheetAt = sstAt + static_cast<uint32_t>(tail.size());
  std::string sheetHead;
  {
    std::string bof;
    for (uint32_t v : {0x0600u, 0x0010u, 0x0DBBu, 0x07CCu}) Put16(bof, v);
    Put32(bof, 0);
    Put32(bof, 0x06);
    sheetHead += RecordOf(0x0809, bof);
    std::string dims;
    Put32(dims, 0);
    // The limits are one past the last row and column, so the plain counts fit: 3 rows, numbered 0
    // to 2, are declared as 3.
    Put32(dims, row_);
    Put16(dims, 0);
    Put16(dims, width_);
    Put16(dims, 0);
    sheetHead += RecordOf(0x0200, dims);
  }
  std::string sheetTail;
  {
    std::string window;
    for (uint32_t v : {0x06B6u, 0u, 0u, 0x40u, 0u, 0u, 0u, 0u}) Put16(window, v);
    window.resize(18, '\0');
    sheetTail += RecordOf(0x023E, window) + RecordOf(0x000A, "");
  }
  const uint64_t used = sheetAt + sheetHead.size() + cellBytes_ + sheetTail.size();
  if (used > 0x7FFFFFFF) throw QvException("The workbook " + FileNameOfPath(file_) + " is too large for the Excel 97-2003 format");
  // A stream under 4096 bytes would belong in the small-stream area; padding
  // it keeps the document to one kind of sector.
  const uint32_t streamSize = static_cast<uint32_t>(std::max<uint64_t>(used, 4096));
  const TContainer container = ContainerFor(streamSize);

  static std::atomic<unsigned> serial{0};
  // Stands beside the target so that the rename stays on one file system. The process number and
  // the counter keep writers running at the same time apart.
  const std::string temp = file_ + "." + std::to_string(getpid()) + "." + std::to_string(++serial) + ".tmp";
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << Header(container);
    out << head << SheetEntry(sheetAt, sheetName) << tail << sheetHead;
    // Needed between writing and reading one C stream; it also puts the position back at the first
    // cell.
    std::rewind(cells_);
    std::vector<char> buffer(1 << 16);
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), cells_)) > 0;) out.write(buffer.data(), static_cast<std::streamsize>(n));
    // Fills up from used, not from streamSize, so the 4096 minimum is covered too: 1000 bytes used
    // take 8 sectors and get 3096 zeros.
    out << sheetTail << std::string(static_cast<size_t>(container.streamSectors) * 512 - used, '\0');
    out << Tables(container, streamSize);
    // Closed before the test, so that an error in the last flush is seen as well.
    out.close();
    ok = static_cast<bool>(out) && !std::ferror(cells_);
  }
  std::fclose(cells_);
  // Keeps the destructor from closing the file again. The cells are gone now, so Close cannot be
  // called twice.
  cells_ = nullptr;
  // The target is replaced only by this rename; after a failure an earlier file of that name is
  // still there and the partial one is removed.
  if (!ok || std::rename(temp.c_str(), file_.c_str()) != 0) {
    std::remove(temp.c_str());
    throw QvException("The workbook " + FileNameOfPath(file_) + " cannot be written");
  }
}

// Sets exactly one of the two writers; the other methods choose by testing xls_ alone.
TSheetFileWriter::TSheetFileWriter(const std::string& file, const std::string& sheetName) {
  if (LowerCase(std::filesystem::path(file).extension().string()) == ".xls")
    xls_ = std::make_unique<TXlsWriter>(file, sheetName);
  else
    xlsx_ = std::make_unique<TXlsxTextWriter>(file, sheetName);
}

void TSheetFileWriter::AddRow(const std::vector<std::string>& cells) {
  if (xls_) xls_->AddRow(cells);
  else xlsx_->AddRow(cells);
}

void TSheetFileWriter::Close() {
  if (xls_) xls_->Close();
  else xlsx_->Close();
}

}  // namespace qv
