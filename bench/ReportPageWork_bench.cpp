// Two steps of a report page's own work per call, each beside its anchor,
// the way the step was done before, on the same input:
// - writing the page's heading (the "headrow" object of N columns, eight
//   members a column, and the page's counters) into the answer's buffer:
//   the objects, arrays and texts written by hand, against the dump's writer
//   made for the value;
// - the heading made, its entries moved, written and freed: its entries
//   written as text when made, against made as objects;
// - whether the heading's texts are all UTF-8, told by the writer as it
//   writes them, against a walk of the object's texts before it is written;
// - whether a definition of N columns names a numeric column's grand total
//   ("tot<column>", here named nowhere, so that every column is looked for):
//   one pass over the definition's print that tries the names only where
//   the prefix they share stands, against the pass that tried every name at
//   every byte that starts one;
//   and that search read off the print part by part as it is written,
//   against the print made into one text and then searched;
// - the page's header and footer lines (h1 and f1, as the load's report has
//   them, or every line) added to the heading: straight into the JSON
//   object, against writing them into an XML node first and copying that
//   node's properties into the object; and each line written as text when
//   made, against made as an object; and each section written as one text,
//   against each line as a text of its own;
// - the second fill of N columns' variables (each column's own and its
//   twelve totals'), once the parameters are bound: emptied in place where
//   the first fill noted them, against registering them again by name;
// - the codes a fill reads of N columns' nodes: each code's text read once
//   where the pass over the node's children finds it, against the text read
//   from the code's node at every read; and the nodes kept as the library's
//   node records, zeroed at once, against its node handles made for every
//   code;
// - a page's data rows written whole into the rows' buffer: each member's
//   separator, name and colon written as one text made when the names were
//   last seen, against writing the separator and the colon byte by byte;
// - a page's heading entries taken as written objects: the text's bytes
//   copied at once, against one at a time from its characters;
// - a page's start registering N numeric columns' totals (grand, group and
//   one level) and keeping their indexes: as registering answers them,
//   against looking each name up again;
// - a numeric variable emptied (each of N columns' own and its twelve
//   totals'): "0" written in place, against a made zero assigned;
// - a page's three value lists of N columns started: one made and copied at
//   its size, against each made by appends;
// - the master's codes, heading and footing codes and the root's named nodes
//   a page's open reads: each node's children passed once for all the names,
//   against a search of the children per name;
// - a column's name and type read from its codes, read once for the fill
//   that follows, against each read by a search of the node's children
//   before the fill reads the codes;
// - a page's opening of N columns: the columns taken from the thread's last
//   fill of the same stored text, against filled from the definition;
// - a page's opening of N columns taken from the thread's fill and the run's
//   take of them: the fill shared for the run, against a copy of the
//   columns kept by the opening;
// - a page's engine made and freed: without the XML output's document,
//   against with it made at once;
// - a page's heading of N columns after a page of the same report: each
//   entry's text as the last page wrote it, against written again.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "expression/uDunmereEval.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uXmlText.h"
#include "reports/uColumnCodes.h"
#include "reports/uDunmereQuery.h"
#include "reports/uReportHeadFoot.h"
#include "reports/uReportJson.h"
#include "reports/uReportNode.h"
#include "reports/uWebJsonRows.h"
#include "metadata/uQvProvider.h"
#include "bench/EngineProject.h"
#include "foundation/uJsonEscape.h"
#include "foundation/uNumberText.h"
#include "foundation/uStringList.h"

namespace {

using Clock = std::chrono::steady_clock;

// The step's mean time and its anchor's, in microseconds, and their ratio.
void SetTimes(benchmark::State& state, double ours, double anchor) {
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ours / n * 1e6;
  state.counters["anchor_us"] = anchor / n * 1e6;
  state.counters["anchor/ours"] = anchor / ours;
}

qv::Json Heading(int columns) {
  qv::Json head = qv::JsonObjectWithRoom(static_cast<size_t>(columns) + 8);
  qv::JsonAdd(head, "pivotghead", qv::Json::object());
  qv::JsonAdd(head, "rowno", qv::Json::object({{"hide", "false"}}));
  for (int i = 0; i < columns; ++i) {
    const std::string name = "column" + std::to_string(i);
    qv::Json& column = qv::JsonAdd(head, name, qv::JsonObjectWithRoom(8));
    qv::JsonAdd(column, name, "Caption of " + name);
    for (const char* member : {"hide", "width", "dec", "ordno", "runningtotal", "type", "align"})
      qv::JsonAdd(column, member, std::string(member) + " value");
  }
  for (const char* counter : {"reccount", "pagesize", "totalrows", "datarows"}) qv::JsonAdd(head, counter, "10");
  return head;
}

void DumpedByTheWriter(std::string& out, const qv::Json& value) {
  nlohmann::detail::serializer<qv::Json> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                                qv::Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

void BM_PageHeadingText(benchmark::State& state) {
  const qv::Json head = Heading(static_cast<int>(state.range(0)));
  double ours = 0, anchor = 0;
  std::string text, before;
  for (auto _ : state) {
    auto start = Clock::now();
    text = "{\"headrow\":";
    qv::AppendReportJsonText(text, head);
    benchmark::DoNotOptimize(text.data());
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    before = "{\"headrow\":";
    DumpedByTheWriter(before, head);
    benchmark::DoNotOptimize(before.data());
    anchor += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (text != before) state.SkipWithError("the texts differ");
  SetTimes(state, ours, anchor);
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_PageHeadingText)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_PageHeadingCheckedAndWritten(benchmark::State& state) {
  const qv::Json head = Heading(static_cast<int>(state.range(0)));
  double ours = 0, anchor = 0;
  std::string text, before;
  bool utf8 = false, utf8Before = false;
  for (auto _ : state) {
    auto start = Clock::now();
    text = "{\"headrow\":";
    utf8 = qv::AppendReportJsonText(text, head);
    benchmark::DoNotOptimize(text.data());
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    before = "{\"headrow\":";
    utf8Before = qv::JsonTextsAreUtf8(head);
    if (utf8Before) qv::AppendReportJsonText(before, head);
    benchmark::DoNotOptimize(before.data());
    anchor += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (text != before || utf8 != utf8Before) state.SkipWithError("the texts or the checks differ");
  SetTimes(state, ours, anchor);
}
BENCHMARK(BM_PageHeadingCheckedAndWritten)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// The page heading of N columns as the JSON answer makes it: its entries
// made, each column's "hide" moved to its end, the page's counts added,
// written into the answer's buffer and freed. The entries written as text
// when made, against made as objects (the way it was done).
std::string HeadingMade(int columns, bool written) {
  qv::Json head = qv::JsonObjectWithRoom(static_cast<size_t>(columns) + 8);
  qv::JsonAdd(head, "pivotghead", qv::Json::object());
  auto meta = [written](const char* font, const char* fontText) {
    if (written) {
      qv::TJsonWrittenObject m;
      if (font) m.Add(font, fontText);
      for (const auto& [n, t] : {std::pair{"hide", "true"}, {"width", "80"}, {"dec", "0"}, {"type", "c"}}) m.Add(n, t);
      return m.Take();
    }
    qv::Json m = qv::JsonObjectWithRoom(5);
    if (font) qv::JsonAdd(m, font, fontText);
    for (const auto& [n, t] : {std::pair{"hide", "true"}, {"width", "80"}, {"dec", "0"}, {"type", "c"}}) qv::JsonAdd(m, n, t);
    return m;
  };
  qv::JsonAdd(head, "rowno", written ? qv::TJsonWrittenObject::OfText(R"({"hide":"false"})")
                                      : qv::Json::object({{"hide", "false"}}));
  qv::JsonAdd(head, "qvrowtype", meta(nullptr, nullptr));
  qv::JsonAdd(head, "qvp__font", meta("qvp__font", "qvp__fontdetails"));
  for (int i = 0; i < columns; ++i) {
    const std::string name = "column" + std::to_string(i);
    const std::pair<std::string, std::string> members[] = {
        {name, "Caption of " + name}, {"hide", "false"}, {"width", "60"}, {"dec", "2"},
        {"align", "right"}, {"ordno", std::to_string(i + 1)}, {"runningtotal", "False"}, {"type", "n"}};
    if (written) {
      qv::TJsonWrittenObject e;
      for (const auto& [n, t] : members) e.Add(n, t);
      qv::JsonAdd(head, name, e.Take());
    } else {
      qv::Json& e = qv::JsonAdd(head, name, qv::JsonObjectWithRoom(12));
      for (const auto& [n, t] : members) qv::JsonAdd(e, n, t);
    }
  }
  for (const char* counter : {"reccount", "totalrows", "datarows"}) qv::JsonAdd(head, counter, "10");
  for (int i = 0; i < columns; ++i)
    if (qv::Json* e = qv::JsonFind(head, "column" + std::to_string(i))) qv::JsonReplace(*e, "hide", "false");
  qv::JsonRemove(head, "pivotghead");
  std::string text = "{\"headrow\":";
  qv::AppendReportJsonText(text, head);
  return text;
}

void BM_PageHeadingWritten(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  double ours = 0, anchor = 0;
  std::string text, before;
  for (auto _ : state) {
    auto start = Clock::now();
    text = HeadingMade(columns, true);
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    before = HeadingMade(columns, false);
    anchor += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (text != before) state.SkipWithError("the texts differ");
  SetTimes(state, ours, anchor);
}
BENCHMARK(BM_PageHeadingWritten)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

std::string Definition(int columns) {
  std::string xml = "<root><report cat=\"iview\"><a0>report</a0><a2>A report</a2><a32>1</a32>"
                    "<b1>Verdana</b1><b9>Sales report</b9></report>"
                    "<sql1 cat=\"sql\"><a1>sql1</a1><a2>select * from sales where region like :reg</a2></sql1>"
                    "<reg cat=\"params\"><a0>reg</a0><a4>Character</a4><a6>{%}</a6></reg>";
  for (int i = 0; i < columns; ++i) {
    const std::string name = "amount" + std::to_string(i);
    xml += "<" + name + " cat=\"querycol\"><a1>sql1</a1><a2>" + name + "</a2><a3>Amount " + std::to_string(i) +
           "</a3><a4>n</a4><a5>2</a5><a17>60</a17></" + name + ">";
  }
  return xml + "<comps><title cat=\"txt\" caption=\"Region :reg\"/><btnnew hint=\"New\"/></comps></root>";
}

// The search as it was made on the print: one pass, lowered as it is read,
// every name tried where its first byte stands.
bool PrintHolds(const pugi::xml_node& node, const std::vector<std::string>& words) {
  const std::string text = qv::XmlText(node);
  const auto lowered = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (size_t at = 0; at < text.size(); ++at)
    for (const std::string& word : words) {
      if (word[0] != lowered(text[at]) || word.size() > text.size() - at) continue;
      size_t i = 1;
      while (i < word.size() && lowered(text[at + i]) == word[i]) ++i;
      if (i == word.size()) return true;
    }
  return false;
}

// The search of N columns' grand-total names beside `anchorHolds`, on the
// same definition.
template <class Anchor>
void GrandTotalSearchBeside(benchmark::State& state, Anchor&& anchorHolds) {
  const int columns = static_cast<int>(state.range(0));
  pugi::xml_document doc;
  doc.load_string(Definition(columns).c_str());
  std::vector<std::string> names;
  for (int i = 0; i < columns; ++i) names.push_back("totnet" + std::to_string(i));
  double ours = 0, anchor = 0;
  bool found = true, printedFound = true;
  for (auto _ : state) {
    auto start = Clock::now();
    found = qv::LoweredXmlTextHolds(doc, names);
    benchmark::DoNotOptimize(found);
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    printedFound = anchorHolds(doc, names);
    benchmark::DoNotOptimize(printedFound);
    anchor += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (found != printedFound) state.SkipWithError("the answers differ");
  SetTimes(state, ours, anchor);
}

void BM_DefinitionNamesGrandTotal(benchmark::State& state) { GrandTotalSearchBeside(state, PrintHolds); }
BENCHMARK(BM_DefinitionNamesGrandTotal)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// The same search read off the print part by part as it is written, against
// the print made into one text first and that text searched.
void BM_DefinitionSearchedAsPrinted(benchmark::State& state) {
  GrandTotalSearchBeside(state, [](const pugi::xml_node& node, const std::vector<std::string>& words) {
    return qv::LoweredTextHolds(qv::XmlText(node), words);
  });
}
BENCHMARK(BM_DefinitionSearchedAsPrinted)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

qv::ReportHeadFoot HeadFootLines(bool everyLine) {
  qv::ReportHeadFoot parts;
  parts.hidesSet = true;
  auto line = [&parts](bool footer, const char* name, const char* alignName, const char* text, const char* font,
                       const char* align) {
    qv::ReportHeadFoot::Line& l = parts.lines.emplace_back();
    l.footer = footer;
    l.name = name;
    l.alignName = alignName;
    l.text = text;
    l.font = font;
    if (align) l.align = align;
  };
  line(false, "h1", "header_aline", "  Sales report", "clBlack,12,Verdana,T", "center");
  if (everyLine) {
    line(false, "h2", "", "  Second line", "clBlack,10,Verdana,T", nullptr);
    line(false, "h3", "", "  Third line", "clBlack,8,Verdana,T", nullptr);
  }
  line(true, "f1", "footer_aline", "  End of report", "clBlack,8,Verdana,F", "left");
  if (everyLine) line(true, "f2", "", "  Printed here", "clBlack,8,Verdana,F", nullptr);
  return parts;
}

// The lines added to a heading by `add`, written and freed: the text, its
// time added to `seconds`.
template <class Add>
std::string HeadFootText(const qv::ReportHeadFoot& parts, Add&& add, double& seconds) {
  const auto start = Clock::now();
  std::string text;
  {
    qv::Json head = qv::Json::object();
    add(head, parts);
    qv::AppendReportJsonText(text, head);
  }
  seconds += std::chrono::duration<double>(Clock::now() - start).count();
  return text;
}

// The lines added straight, beside adding them by `anchorAdd`.
template <class Add>
void HeadFootBeside(benchmark::State& state, Add&& anchorAdd) {
  const qv::ReportHeadFoot parts = HeadFootLines(state.range(0) != 0);
  double ours = 0, anchor = 0;
  bool same = true;
  const auto straight = [](qv::Json& head, const qv::ReportHeadFoot& p) { qv::AddReportHeadFootJson(head, p); };
  for (auto _ : state) same = HeadFootText(parts, straight, ours) == HeadFootText(parts, anchorAdd, anchor) && same;
  if (!same) state.SkipWithError("the texts differ");
  SetTimes(state, ours, anchor);
}

void BM_PageHeaderFooter(benchmark::State& state) {
  HeadFootBeside(state, [](qv::Json& head, const qv::ReportHeadFoot& parts) {
    auto node = std::make_unique<pugi::xml_document>();
    pugi::xml_node root = node->append_child("root");
    qv::WriteReportHeadFootXml(root, parts);
    qv::AddNodeProperties(head, root);
  });
}
BENCHMARK(BM_PageHeaderFooter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The lines added each to its section, made as an object, by `addLine`.
template <class AddLine>
void AddLinesEach(qv::Json& target, const qv::ReportHeadFoot& parts, AddLine addLine) {
  qv::JsonAdd(target, "hideprojname", "@" + parts.hideProj);
  qv::JsonAdd(target, "hidereportdate", "@" + parts.hideDate);
  for (const bool footer : {false, true}) {
    qv::Json* section = nullptr;
    for (const qv::ReportHeadFoot::Line& l : parts.lines) {
      if (l.footer != footer) continue;
      if (!section) section = &qv::JsonAdd(target, footer ? "footer" : "header", qv::JsonObjectWithRoom(3));
      addLine(*section, l);
    }
  }
}

// Each line written as text when it is made, against the lines made as
// objects (the way it was done).
void AddLinesAsObjects(qv::Json& target, const qv::ReportHeadFoot& parts) {
  AddLinesEach(target, parts, [](qv::Json& section, const qv::ReportHeadFoot::Line& l) {
    qv::Json& o = qv::JsonAdd(section, l.name, qv::JsonObjectWithRoom(3));
    if (l.font) qv::JsonAdd(o, "font", "@" + *l.font);
    if (l.align) qv::JsonAdd(o, l.alignName, "@" + *l.align);
    if (l.text) qv::JsonAddText(o, "text", *l.text);
  });
}

void BM_PageHeaderFooterWritten(benchmark::State& state) { HeadFootBeside(state, AddLinesAsObjects); }
BENCHMARK(BM_PageHeaderFooterWritten)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Each section written as one text, against each line written as a text of
// its own in a section made as an object (the way it was done).
void AddLinesWrittenEach(qv::Json& target, const qv::ReportHeadFoot& parts) {
  AddLinesEach(target, parts, [](qv::Json& section, const qv::ReportHeadFoot::Line& l) {
    qv::TJsonWrittenObject written;
    if (l.font) written.Add("font", "@" + *l.font);
    if (l.align) written.Add(l.alignName, "@" + *l.align);
    if (l.text) written.AddText("text", *l.text);
    qv::JsonAdd(section, l.name, written.Take());
  });
}

void BM_PageHeaderFooterSections(benchmark::State& state) { HeadFootBeside(state, AddLinesWrittenEach); }
BENCHMARK(BM_PageHeaderFooterSections)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ColumnVarsFilledAgain(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ours(nullptr, gf), anchor(nullptr, gf);
  std::vector<std::string> names;
  std::vector<qv::TColumnVarSlots> slots(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    names.push_back("amount" + std::to_string(i));
    const char type = i % 2 ? 'c' : 'n';
    ours.RegisterColumnVars(names.back(), type, slots[static_cast<size_t>(i)]);
    anchor.RegisterColumnVars(names.back(), type);
  }
  double oursTime = 0, anchorTime = 0;
  bool allReset = true;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < columns; ++i)
      allReset = ours.ResetColumnVars(names[static_cast<size_t>(i)], i % 2 ? 'c' : 'n', slots[static_cast<size_t>(i)]) && allReset;
    benchmark::DoNotOptimize(ours.ValueList.data());
    oursTime += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < columns; ++i) anchor.RegisterColumnVars(names[static_cast<size_t>(i)], i % 2 ? 'c' : 'n');
    benchmark::DoNotOptimize(anchor.ValueList.data());
    anchorTime += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (!allReset || ours.Varlist != anchor.Varlist || ours.ValueList != anchor.ValueList)
    state.SkipWithError("the tables differ");
  SetTimes(state, oursTime, anchorTime);
}
BENCHMARK(BM_ColumnVarsFilledAgain)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

// The codes as the fill read them before: the nodes found in one pass, each
// text read from its node at every read.
class TColumnNodes {
 public:
  explicit TColumnNodes(pugi::xml_node column) {
    for (pugi::xml_node child : column.children()) {
      const std::string_view name = child.name();
      if (name.size() < 2 || name.size() > 3 || name[0] != 'a' || (name[1] == '0' && name.size() > 2)) continue;
      int n = 0;
      bool digits = true;
      for (char ch : name.substr(1)) digits = digits && ch >= '0' && ch <= '9', n = n * 10 + (ch - '0');
      if (digits && n < 70 && !nodes_[static_cast<size_t>(n)]) nodes_[static_cast<size_t>(n)] = child;
    }
  }
  pugi::xml_node Node(int n) const { return nodes_[static_cast<size_t>(n)]; }
  std::string Text(int n) const { return Node(n).text().get(); }
  bool IsTrue(int n) const { return qv::SameText(Node(n).text().get(), "true"); }

 private:
  std::array<pugi::xml_node, 70> nodes_{};
};

// The codes as they were read before they were kept as the library's node
// records: its node handles made for every code, found or not.
class TColumnCodeHandles {
 public:
  explicit TColumnCodeHandles(pugi::xml_node column) {
    texts_.fill("");
    for (pugi::xml_node child : column.children())
      if (const int n = CodeNumber(child.name()); n >= 0 && !nodes_[static_cast<size_t>(n)]) {
        nodes_[static_cast<size_t>(n)] = child;
        texts_[static_cast<size_t>(n)] = child.text().get();
      }
  }
  pugi::xml_node Node(int n) const { return nodes_[static_cast<size_t>(n)]; }
  const char* Chars(int n) const { return texts_[static_cast<size_t>(n)]; }
  bool IsTrue(int n) const { return qv::SameText(Chars(n), "true"); }

 private:
  static int CodeNumber(std::string_view name) {
    if (name.size() < 2 || name.size() > 3 || name[0] != 'a' || (name[1] == '0' && name.size() > 2)) return -1;
    int n = 0;
    for (char ch : name.substr(1)) {
      if (ch < '0' || ch > '9') return -1;
      n = n * 10 + (ch - '0');
    }
    return n < 70 ? n : -1;
  }
  std::array<pugi::xml_node, 70> nodes_{};
  std::array<const char*, 70> texts_;
};

std::string CodeText(const qv::TColumnCodes& codes, int n) { return codes.Chars(n); }
std::string CodeText(const TColumnNodes& codes, int n) { return codes.Text(n); }
std::string CodeText(const TColumnCodeHandles& codes, int n) { return codes.Chars(n); }

// The codes a column's fill reads, in its order, into one text each.
template <class Codes>
size_t ReadColumnCodes(pugi::xml_node column, std::vector<std::string>& texts) {
  const Codes codes(column);
  texts.clear();
  for (int n : {2, 1, 4, 18, 17, 6, 5, 14, 54, 55, 3, 9, 12, 58, 59, 61, 62, 55}) texts.push_back(CodeText(codes, n));
  size_t flags = 0;
  for (int n : {7, 19, 16, 11, 13, 21, 8, 10}) flags = flags * 2 + (codes.IsTrue(n) ? 1 : 0);
  for (int n : {15, 69, 22}) flags = flags * 2 + (codes.Node(n) ? 1 : 0);
  return flags;
}

// The column nodes of a definition of N columns, loaded into doc.
std::vector<pugi::xml_node> QueryColumns(pugi::xml_document& doc, int columns) {
  doc.load_string(Definition(columns).c_str());
  std::vector<pugi::xml_node> nodes;
  for (pugi::xml_node n : doc.document_element().children())
    if (std::string_view(n.attribute("cat").value()) == "querycol") nodes.push_back(n);
  return nodes;
}

template <class Anchor>
void ColumnCodesBeside(benchmark::State& state) {
  pugi::xml_document doc;
  const std::vector<pugi::xml_node> nodes = QueryColumns(doc, static_cast<int>(state.range(0)));
  std::vector<std::string> ours, anchor;
  double oursTime = 0, anchorTime = 0;
  size_t oursFlags = 0, anchorFlags = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (pugi::xml_node n : nodes) oursFlags += ReadColumnCodes<qv::TColumnCodes>(n, ours);
    benchmark::DoNotOptimize(ours.data());
    oursTime += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (pugi::xml_node n : nodes) anchorFlags += ReadColumnCodes<Anchor>(n, anchor);
    benchmark::DoNotOptimize(anchor.data());
    anchorTime += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (ours != anchor || oursFlags != anchorFlags) state.SkipWithError("the codes read differ");
  SetTimes(state, oursTime, anchorTime);
}
void BM_ColumnCodesRead(benchmark::State& state) { ColumnCodesBeside<TColumnNodes>(state); }
BENCHMARK(BM_ColumnCodesRead)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
void BM_ColumnCodesKeptAsRecords(benchmark::State& state) { ColumnCodesBeside<TColumnCodeHandles>(state); }
BENCHMARK(BM_ColumnCodesKeptAsRecords)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// The rows' buffer as the whole-row write filled it before: the names
// checked against those last seen and their quoted texts kept, the
// separators and colons written a byte at a time, each row's place noted.
struct TRowsByBytes {
  struct Row {
    size_t where = 0, length = 0;
    int rowno = 0;
    bool hasRowno = false;
  };
  std::string text;
  std::vector<std::pair<std::string, std::string>> quoted;
  std::vector<Row> rows;
  void Add(std::string_view rowno, const std::vector<std::string_view>& names,
           const std::vector<std::string>& values) {
    bool same = quoted.size() == names.size() + 1;
    for (size_t m = 0; same && m < names.size(); ++m) same = quoted[m + 1].first == names[m];
    if (!same) {
      quoted.assign(names.size() + 1, {});
      quoted[0].first = "rowno";
      for (size_t m = 0; m < names.size(); ++m) quoted[m + 1].first = names[m];
      for (auto& [name, text] : quoted) qv::AppendJsonStringAsDumped(text, name);
    }
    if (!rows.empty()) text += ',';
    const size_t begin = text.size();
    text += '{';
    for (size_t m = 0; m <= names.size(); ++m) {
      if (m > 0) text += ',';
      text += quoted[m].second;
      text += ':';
      qv::AppendJsonStringAsDumped(text, m == 0 ? rowno : std::string_view(values[m - 1]));
    }
    text += '}';
    Row& row = rows.emplace_back();
    row.hasRowno = qv::TryTextToInt(rowno, row.rowno);
    row.where = begin;
    row.length = text.size() - begin;
  }
};

// A page's rows of three columns: their numbers, values and the cells as
// the whole-row write gives them.
struct PageRows {
  std::vector<std::string_view> names = {"id", "region", "amount"};
  std::vector<std::string> rownos;
  std::vector<std::vector<std::string>> values;
  std::vector<std::vector<std::string_view>> cells;
  explicit PageRows(int rowCount) {
    for (int n = 1; n <= rowCount; ++n) {
      rownos.push_back(std::to_string(n));
      values.push_back({std::to_string(n), n % 2 ? "North" : "South", std::to_string(n * 7) + ".50"});
    }
    for (const auto& row : values) cells.emplace_back(row.begin(), row.end());
  }
  // The first row made as its members and written from them.
  void AddFirstAsMembers(qv::TWebJsonRows& rows) const {
    qv::TWebJsonRows::Members& first = rows.Open(rows.Add(rownos[0]));
    for (size_t k = 0; k < names.size(); ++k) qv::AddMember(first, names[k], values[0][k]);
    rows.WriteOpenRows([](size_t) { return false; });
  }
  // The rows from `from` on written whole; false when one was not.
  bool AddWrittenFrom(qv::TWebJsonRows& rows, size_t from) const {
    bool written = true;
    for (size_t r = from; r < rownos.size(); ++r) written = rows.AddWritten(static_cast<int>(r + 1), names, cells[r]) && written;
    return written;
  }
};

void BM_WholeRowsWritten(benchmark::State& state) {
  const int rowCount = static_cast<int>(state.range(0));
  const PageRows page(rowCount);
  const auto& names = page.names;
  const auto& rownos = page.rownos;
  const auto& values = page.values;
  // The first row writes the names' texts (there through its members): the
  // rows after it are timed.
  std::string ours, anchor;
  double oursTime = 0, anchorTime = 0;
  for (auto _ : state) {
    {
      qv::TWebJsonRows rows;
      rows.ExpectRows(static_cast<size_t>(rowCount));
      page.AddFirstAsMembers(rows);
      const auto start = Clock::now();
      const bool written = page.AddWrittenFrom(rows, 1);
      oursTime += std::chrono::duration<double>(Clock::now() - start).count();
      if (!written) state.SkipWithError("a row was not written whole");
      ours = rows.TakeText(true);
    }
    {
      TRowsByBytes rows;
      rows.rows.reserve(static_cast<size_t>(rowCount));
      rows.Add(rownos[0], names, values[0]);
      const auto start = Clock::now();
      for (size_t r = 1; r < rownos.size(); ++r) rows.Add(rownos[r], names, values[r]);
      anchorTime += std::chrono::duration<double>(Clock::now() - start).count();
      anchor = "[" + rows.text + "]";
    }
  }
  if (ours != anchor) state.SkipWithError("the rows' texts differ");
  SetTimes(state, oursTime, anchorTime);
}
BENCHMARK(BM_WholeRowsWritten)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// A page's rows from its first: the first row written whole too, taking
// its names there, against the first row made as its members and written
// from them (the way it was done), the rows after it written whole in both.
void BM_PageRowsFromTheFirst(benchmark::State& state) {
  const int rowCount = static_cast<int>(state.range(0));
  const PageRows page(rowCount);
  std::string ours, anchor;
  double oursTime = 0, anchorTime = 0;
  for (auto _ : state) {
    {
      const auto start = Clock::now();
      qv::TWebJsonRows rows;
      rows.ExpectRows(static_cast<size_t>(rowCount));
      const bool written = page.AddWrittenFrom(rows, 0);
      ours = rows.TakeText(true);
      oursTime += std::chrono::duration<double>(Clock::now() - start).count();
      if (!written) state.SkipWithError("a row was not written whole");
    }
    {
      const auto start = Clock::now();
      qv::TWebJsonRows rows;
      rows.ExpectRows(static_cast<size_t>(rowCount));
      page.AddFirstAsMembers(rows);
      page.AddWrittenFrom(rows, 1);
      anchor = rows.TakeText(true);
      anchorTime += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  if (ours != anchor) state.SkipWithError("the rows' texts differ");
  SetTimes(state, oursTime, anchorTime);
}
BENCHMARK(BM_PageRowsFromTheFirst)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// A page's heading entries (their texts as the load's report writes them)
// taken as written objects: the text's bytes copied at once, against copied
// one at a time from the text's characters (the way it was done).
void BM_WrittenEntriesTaken(benchmark::State& state) {
  const std::vector<std::string> texts = {
      R"({"hide":"false"})",
      R"({"hide":"true","width":"80","dec":"0","type":"c"})",
      R"({"qvp__font":"qvp__fontdetails","hide":"true","width":"80","dec":"0","type":"c"})",
      R"({"id":"Id","hide":"false","width":"20","dec":"0","ordno":"1","runningtotal":"False","type":"n"})",
      R"({"region":"Region","hide":"false","width":"80","dec":"0","ordno":"2","runningtotal":"False","type":"c"})",
      R"({"amount":"Amount","hide":"false","width":"60","dec":"2","ordno":"3","runningtotal":"False","type":"n"})"};
  double ours = 0, anchor = 0;
  bool same = true;
  for (auto _ : state) {
    auto start = Clock::now();
    std::vector<qv::Json> taken;
    for (const std::string& t : texts) taken.push_back(qv::TJsonWrittenObject::OfText(t));
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    std::vector<qv::Json> byBytes;
    for (const std::string& t : texts)
      byBytes.push_back(qv::Json::binary(std::vector<std::uint8_t>(t.begin(), t.end()), taken[0].get_binary().subtype()));
    anchor += std::chrono::duration<double>(Clock::now() - start).count();
    same = same && taken == byBytes;
  }
  if (!same) state.SkipWithError("the entries differ");
  SetTimes(state, ours, anchor);
}
BENCHMARK(BM_WrittenEntriesTaken)->Unit(benchmark::kMicrosecond);

void BM_TotalVarsIndexed(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ours(nullptr, gf), anchor(nullptr, gf);
  std::vector<std::string> names;
  for (int i = 0; i < columns; ++i) names.push_back("amount" + std::to_string(i));
  std::vector<int> oursGrand(names.size()), oursLevel(names.size()), anchorGrand(names.size()),
      anchorLevel(names.size());
  double oursTime = 0, anchorTime = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (size_t k = 0; k < names.size(); ++k) {
      oursGrand[k] = ours.RegisterVar("Tot" + names[k], 'n', "0");
      ours.RegisterVar("Group" + names[k], 'n', "0");
      oursLevel[k] = ours.RegisterVar("Tot1" + names[k], 'n', "");
    }
    benchmark::DoNotOptimize(oursGrand.data());
    oursTime += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (const std::string& name : names) {
      anchor.RegisterVar("Tot" + name, 'n', "0");
      anchor.RegisterVar("Group" + name, 'n', "0");
      anchor.RegisterVar("Tot1" + name, 'n', "");
    }
    for (size_t k = 0; k < names.size(); ++k) anchorGrand[k] = anchor.VarIndex("Tot" + qv::Trim(names[k]));
    for (size_t k = 0; k < names.size(); ++k) anchorLevel[k] = anchor.VarIndex("Tot1" + names[k]);
    benchmark::DoNotOptimize(anchorGrand.data());
    anchorTime += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (oursGrand != anchorGrand || oursLevel != anchorLevel) state.SkipWithError("the indexes differ");
  SetTimes(state, oursTime, anchorTime);
}
BENCHMARK(BM_TotalVarsIndexed)->Arg(2)->Arg(20)->Unit(benchmark::kMicrosecond);

// The zero the evaluator's clean-up made for an empty number, a text made
// and returned out of line.
[[gnu::noinline]] std::string MadeZero(std::string_view value) { return value.empty() ? "0" : std::string(value); }

void BM_NumberVarsEmptied(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  qv::TGeneralFunctions gf;
  qv::TDunmereEVAL ev(nullptr, gf);
  std::vector<qv::TColumnVarSlots> slots(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) ev.RegisterColumnVars("amount" + std::to_string(i), 'n', slots[static_cast<size_t>(i)]);
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const qv::TColumnVarSlots& s : slots)
      for (int idx : s.at) ev.ValueList[static_cast<size_t>(idx)].assign(1, '0');
    benchmark::DoNotOptimize(ev.ValueList.data());
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (const qv::TColumnVarSlots& s : slots)
      for (int idx : s.at) ev.ValueList[static_cast<size_t>(idx)] = MadeZero("");
    benchmark::DoNotOptimize(ev.ValueList.data());
    anchor += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (ev.GetVarValue("tot10amount0") != "0") state.SkipWithError("an emptied number is no longer 0");
  SetTimes(state, ours, anchor);
}
BENCHMARK(BM_NumberVarsEmptied)->Arg(3)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_PageValueListsStarted(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  std::vector<std::string> types;
  for (int i = 0; i < columns; ++i) types.push_back(i % 2 ? "c" : "n");
  const auto init = [&](qv::TStringList& list) {
    for (const std::string& t : types) list.Add(t == "n" ? "0" : "");
  };
  // Made and freed as a page makes and frees them.
  const auto copied = [&](qv::TStringList& oldValues, qv::TStringList& newValues, qv::TStringList& grand) {
    init(oldValues);
    newValues = oldValues;
    grand = oldValues;
  };
  const auto appended = [&](qv::TStringList& oldValues, qv::TStringList& newValues, qv::TStringList& grand) {
    init(oldValues);
    init(newValues);
    init(grand);
  };
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      qv::TStringList a, b, c;
      copied(a, b, c);
      benchmark::DoNotOptimize(c.Items().data());
    }
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    {
      qv::TStringList a, b, c;
      appended(a, b, c);
      benchmark::DoNotOptimize(c.Items().data());
    }
    anchor += std::chrono::duration<double>(Clock::now() - start).count();
  }
  qv::TStringList a, b, c, x, y, z;
  copied(a, b, c);
  appended(x, y, z);
  if (!(a == x && b == y && c == z)) state.SkipWithError("the lists differ");
  SetTimes(state, ours, anchor);
}
BENCHMARK(BM_PageValueListsStarted)->Arg(3)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_MasterCodesRead(benchmark::State& state) {
  pugi::xml_document doc;
  doc.load_string(Definition(3).c_str());
  const pugi::xml_node root = doc.document_element();
  const pugi::xml_node master = root.child("report");
  std::string ours, anchor;
  double oursTime = 0, anchorTime = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      ours.clear();
      for (const pugi::xml_node& n :
           qv::FirstChildrenNamed<8>(master, {"a0", "a2", "a11", "a63", "a64", "a60", "a10", "a50"}))
        ours += n.text().get();
      for (const pugi::xml_node& n : qv::FirstChildrenNamed<7>(master, {"b9", "b10", "b11", "b36", "b37", "b2", "b1"}))
        ours += n.text().get();
      for (const pugi::xml_node& n : qv::FirstChildrenNamed<4>(root, {"actions", "fontcolor", "popupmenu", "splview"}))
        ours += n.name();
      benchmark::DoNotOptimize(ours.data());
    }
    oursTime += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    {
      anchor.clear();
      for (const char* code : {"a0", "a2", "a11", "a63", "a64", "a60", "a10", "a50"}) anchor += master.child(code).text().get();
      for (const char* code : {"b9", "b10", "b11", "b36", "b37", "b2", "b1"}) anchor += master.child(code).text().get();
      for (const char* name : {"actions", "fontcolor", "popupmenu", "splview"}) anchor += root.child(name).name();
      benchmark::DoNotOptimize(anchor.data());
    }
    anchorTime += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (ours != anchor) state.SkipWithError("the codes differ");
  SetTimes(state, oursTime, anchorTime);
}
BENCHMARK(BM_MasterCodesRead)->Unit(benchmark::kMicrosecond);

void BM_ColumnNameTypeRead(benchmark::State& state) {
  pugi::xml_document doc;
  const std::vector<pugi::xml_node> nodes = QueryColumns(doc, static_cast<int>(state.range(0)));
  std::string ours, anchor;
  double oursTime = 0, anchorTime = 0;
  for (auto _ : state) {
    ours.clear();
    anchor.clear();
    auto start = Clock::now();
    for (pugi::xml_node n : nodes) {
      const qv::TColumnCodes codes(n);
      ours += qv::LowerCase(codes.Chars(2));
      ours += codes.Chars(4)[0];
      ours += codes.Chars(17);  // the fill's first read
    }
    benchmark::DoNotOptimize(ours.data());
    oursTime += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (pugi::xml_node n : nodes) {
      anchor += qv::LowerCase(qv::ReportCode(n, "a2"));
      anchor += qv::ReportCode(n, "a4")[0];
      const qv::TColumnCodes codes(n);
      anchor += codes.Chars(17);
    }
    benchmark::DoNotOptimize(anchor.data());
    anchorTime += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (ours != anchor) state.SkipWithError("the columns read differ");
  SetTimes(state, oursTime, anchorTime);
}
BENCHMARK(BM_ColumnNameTypeRead)->Arg(3)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

// The manager of PostgreSQL's scratch project, set as the report service
// sets its own (an engine needs a connected manager; no statement runs);
// null, the benchmark skipped, without the server.
qv::TDBManager* ServiceManager(benchmark::State& state) {
  qv::bench::EngineProject* project = qv::bench::EngineProjectFor("postgre", state, false, [](auto&) {});
  if (!project) return nullptr;
  qv::TGeneralFunctions& g = project->dbm->gf;
  g.IsService = true;
  g.MobileWSFlag = true;
  g.Applanguage = "english";
  return project->dbm.get();
}

// An opening of `text` as a report-data call opens it, its time added to
// `seconds` (none: not timed); `fromText` names the text it was parsed from.
std::unique_ptr<qv::TDunmereQuery> OpenedReport(qv::TQvProvider& provider, qv::TDBManager& dbm, const std::string& text,
                                                bool fromText, double* seconds) {
  auto q = std::make_unique<qv::TDunmereQuery>(&provider);
  q->dbm = &dbm;
  q->xml = qv::ParseXmlText(text);
  q->ShowAsJson = true;
  q->DefinitionKept = true;
  if (fromText) q->DefinitionText = text;
  const auto start = Clock::now();
  q->SetQueryName("report");
  if (seconds) *seconds += std::chrono::duration<double>(Clock::now() - start).count();
  return q;
}

// What an opening made of the columns, to tell two ways' answers apart.
std::string ColumnsMade(const qv::TDunmereQuery& q) {
  std::string made = std::to_string(q.totColWidth) + q.ColTypes;
  for (const auto& c : q.Cols)
    made += c->columnname + std::to_string(c->VIndex) + c->ColumnHeading + std::to_string(c->decimals) + ";";
  return made;
}

// Openings of a report of N columns: `made(provider, manager, text, true,
// ours)` timed beside `made(..., false, anchor)`, after the thread's fill of
// the text; the two must make the same columns.
template <class Made>
void OpeningsBeside(benchmark::State& state, Made&& made) {
  qv::TDBManager* const manager = ServiceManager(state);
  if (!manager) return;
  qv::TQvProvider provider(manager);
  const std::string text = Definition(static_cast<int>(state.range(0)));
  OpenedReport(provider, *manager, text, true, nullptr);
  double ours = 0, anchor = 0;
  bool same = true;
  for (auto _ : state)
    same = made(provider, *manager, text, true, ours) == made(provider, *manager, text, false, anchor) && same;
  if (!same) state.SkipWithError("the columns differ");
  SetTimes(state, ours, anchor);
}

// A page's opening of a report of N columns (a report-data call's first fill
// of them, and the rest of the opening): the columns taken from the thread's
// last fill of the same stored text, against filled from the definition (the
// way it was done). No statement runs.
void BM_OpeningColumnsFromText(benchmark::State& state) {
  OpeningsBeside(state, [](qv::TQvProvider& provider, qv::TDBManager& dbm, const std::string& text, bool fromText,
                           double& seconds) {
    return ColumnsMade(*OpenedReport(provider, dbm, text, fromText, &seconds));
  });
}
BENCHMARK(BM_OpeningColumnsFromText)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// A page's opening of a report of N columns taken from the thread's fill of
// the same text: the columns' variables put into the new table as the first
// take after that fill put them (ours), against registered name by name, as
// each take did before (anchor: the first take after a fill, which also notes
// what it did, a copy the way before did not make). No statement runs.
void BM_OpeningColumnVarsTaken(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  qv::TDBManager* const manager = ServiceManager(state);
  if (!manager) return;
  qv::TDBManager& dbm = *manager;
  qv::TQvProvider provider(&dbm);
  const std::string definition = Definition(columns);
  auto opened = [&](const std::string& text, double* seconds) {
    const auto q = OpenedReport(provider, dbm, text, true, seconds);
    std::string made;
    for (size_t i = 0; i < q->parser->VarCount(); ++i) made += q->parser->Varlist[i] + "=" + q->parser->ValueList[i] + ";";
    return made;
  };
  double ours = 0, anchor = 0;
  bool same = true;
  size_t round = 0;
  for (auto _ : state) {
    // A text of its own each round: its first opening fills the columns,
    // the next takes them and registers their variables, the third takes both.
    const std::string text = definition + "<!--" + std::to_string(++round) + "-->";
    opened(text, nullptr);
    const std::string first = opened(text, &anchor);
    same = opened(text, &ours) == first && same;
  }
  if (!same) state.SkipWithError("the tables differ");
  SetTimes(state, ours, anchor);
}
BENCHMARK(BM_OpeningColumnVarsTaken)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// A page's opening of N columns taken from the thread's fill of the same
// text and its run's take of them: the opening sharing that fill for the
// run, which copies the columns back from it into their own strings (ours),
// against the opening keeping a copy of its own of the columns, names and
// types it took (the way before; here beside the same take). No statement
// runs.
void BM_OpeningColumnsSharedForTheRun(benchmark::State& state) {
  OpeningsBeside(state, [](qv::TQvProvider& provider, qv::TDBManager& dbm, const std::string& text, bool shared,
                           double& seconds) {
    const auto start = Clock::now();
    const auto again = OpenedReport(provider, dbm, text, true, nullptr);
    if (!shared) {
      qv::TFilledColumns copy;
      copy.cols.reserve(again->Cols.size());
      for (const auto& c : again->Cols) copy.cols.push_back(*c);
      copy.names = again->ColNames;
      copy.types = again->ColTypes;
      benchmark::DoNotOptimize(copy);
    }
    again->FillColumnsForRun();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return ColumnsMade(*again);
  });
}
BENCHMARK(BM_OpeningColumnsSharedForTheRun)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// A page's engine made and freed, as a run answering JSON makes it: without
// the XML output's document (ours), against with it made at once, the way
// the engine was made before. No statement runs.
void BM_EngineMadeWithoutItsXmlOutput(benchmark::State& state) {
  qv::TDBManager* const manager = ServiceManager(state);
  if (!manager) return;
  qv::TQvProvider provider(manager);
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    for (const bool xmlMade : {false, true}) {
      const auto start = Clock::now();
      {
        qv::TDunmereQuery q(&provider);
        if (xmlMade) benchmark::DoNotOptimize(q.DataDoc());
      }
      (xmlMade ? anchor : ours) += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  SetTimes(state, ours, anchor);
}
BENCHMARK(BM_EngineMadeWithoutItsXmlOutput)->Unit(benchmark::kMicrosecond);

// A page's header and footer captions without braces (the load's report's
// lines), against the placeholder pass the caption went through before: its
// texts cut out and joined again around an empty value.
std::string CaptionPassed(qv::TDunmereQuery& q, const std::string& heading, const std::string& caption) {
  const size_t s = caption.find('{'), e = caption.find('}');
  const std::string prefix = s == std::string::npos ? std::string() : caption.substr(0, s);
  const size_t after = e == std::string::npos ? 0 : e + 1;
  const std::string suffix = caption.substr(std::min(after, caption.size()), 100);
  const std::string name = s == std::string::npos ? std::string() : caption.substr(s + 1, e - s - 1);
  const int c = q.GetColNo(name);
  std::string value;
  const qv::TStringList& values = heading == "footercaption" ? q.OldValues : q.NewValues;
  if ((heading == "footercaption" || heading == "headercaption") && c > 0 && static_cast<size_t>(c) <= values.Count())
    value = qv::Trim(values[static_cast<size_t>(c - 1)]);
  if (qv::LowerCase(name) == "factor") value = " in Actuals";
  std::string result = !prefix.empty() || !suffix.empty() ? prefix + " " + value + " " + suffix : value;
  if (result.empty() && heading == "columncaption") result = q.ResolveParentVar(name);
  return result;
}

void BM_PlainCaptionsPlaced(benchmark::State& state) {
  qv::TDBManager* const manager = ServiceManager(state);
  if (!manager) return;
  qv::TQvProvider provider(manager);
  auto q = OpenedReport(provider, *manager, Definition(3), false, nullptr);
  const std::pair<std::string, std::string> lines[] = {{"headercaption", "Sales report"},
                                                       {"footercaption", "End of report"}};
  double ours = 0, anchor = 0;
  std::string placed, passed;
  for (auto _ : state) {
    placed.clear();
    passed.clear();
    auto start = Clock::now();
    for (const auto& [heading, caption] : lines) placed += q->RePlaceCaption(heading, caption);
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (const auto& [heading, caption] : lines) passed += CaptionPassed(*q, heading, caption);
    anchor += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (placed != passed) state.SkipWithError("the captions differ");
  SetTimes(state, ours, anchor);
}
BENCHMARK(BM_PlainCaptionsPlaced)->Unit(benchmark::kMicrosecond);

// A page's heading of N columns (CreateColumnsJSON) after a page of the same
// report on the thread: each entry's text taken as the last page wrote it,
// against written again, as every page wrote it before, here made so by a
// page of another report (other captions at the same places) between: the
// anchor also keeps what it writes for the next page, a copy the way before
// did not make.
void BM_HeadingAfterTheSameReport(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  qv::TDBManager* const manager = ServiceManager(state);
  if (!manager) return;
  qv::TDBManager& dbm = *manager;
  qv::TQvProvider provider(&dbm);
  const std::string text = Definition(columns);
  std::string other = text;
  for (size_t at = other.find("Amount "); at != std::string::npos; at = other.find("Amount ", at)) other[at] = 'a';
  auto opened = [&](const std::string& definition) {
    auto q = std::make_unique<qv::TDunmereQuery>(&provider);
    q->dbm = &dbm;
    q->ShowAsJson = true;
    q->InitJsonVars();
    q->xml = qv::ParseXmlText(definition);
    q->SetQueryName("report");
    return q;
  };
  auto heading = [](qv::TDunmereQuery& q, double& seconds) {
    const auto start = Clock::now();
    q.CreateColumnsJSON();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    return qv::ReportJsonText(*q.JsonData);
  };
  double ours = 0, anchor = 0, unused = 0;
  std::string taken, written;
  for (auto _ : state) {
    state.PauseTiming();
    auto first = opened(text), again = opened(text), between = opened(other), last = opened(text);
    state.ResumeTiming();
    heading(*first, unused);
    taken = heading(*again, ours);
    heading(*between, unused);
    written = heading(*last, anchor);
  }
  if (taken != written) state.SkipWithError("the headings differ");
  SetTimes(state, ours, anchor);
}
BENCHMARK(BM_HeadingAfterTheSameReport)->Arg(3)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
