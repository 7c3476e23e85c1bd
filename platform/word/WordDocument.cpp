/*
 * Loads the main part of a .docx package into a pugixml tree and edits that tree in place: it
 * finds "~" markers in paragraph text, replaces them with values, reshapes tables, and reads the
 * page setup of the sections. Positions are byte offsets into a paragraph's joined text, which is
 * gathered afresh from the tree's text, tab and break elements, so an offset holds only until that
 * paragraph changes in front of it. Every w:t that receives a value is remembered in written_, and
 * the marker search masks those texts so that a "~" inside a value is never taken for a marker.
 * Load has to run before anything else, because it sets body_, on which most methods rely; Open
 * and Blank both do so. The tree goes back into a package only in Save, while changes to the
 * settings go straight into package_.
 */
#include "platform/word/WordDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string_view>

#include "base/uQvException.h"
#include "base/uStrUtils.h"

namespace qv::word {

namespace {

// One piece of a paragraph's text: a w:t (its text), a tab or a line break.
struct Piece {
  pugi::xml_node node;
  // Byte offset into the paragraph's joined text. Pieces follow one another without gaps, so start
  // + length is the start of the next piece.
  size_t start = 0;
  size_t length = 0;
  bool isText = false;
};

// Compares the full name with its prefix. A null node has an empty name and so matches none of the
// names used here.
bool Named(pugi::xml_node n, const char* name) { return std::string_view(n.name()) == name; }

// A flag element that is present and not switched off.
bool IsOn(pugi::xml_node flag) {
  if (!flag) return false;
  // A missing w:val reads as an empty string and counts as on: a bare w:titlePg is on, one with
  // w:val="0" is off.
  const std::string_view v = flag.attribute("w:val").value();
  return v.empty() || (v != "0" && v != "false" && v != "off");
}

// `at` is the running offset, shared by all levels of the recursion. "ab", a tab and "c" give the
// starts 0, 2 and 3, even when they lie in different runs or hyperlinks. HoldsTilde walks by the
// same element rules, so a change here belongs there too.
void CollectPieces(pugi::xml_node n, std::vector<Piece>& out, size_t& at) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (Named(c, "w:t")) {
      // Counted in bytes of UTF-8, as std::string offsets are, not in characters.
      const size_t len = std::string_view(c.child_value()).size();
      out.push_back({c, at, len, true});
      at += len;
    } else if (Named(c, "w:tab") || Named(c, "w:br") || Named(c, "w:cr")) {
      // Length 1 has to agree with the single character PieceText gives for it; otherwise the
      // offsets of all later pieces would be off.
      out.push_back({c, at, 1, false});
      at += 1;
    } else if (!Named(c, "w:pPr") && !Named(c, "w:rPr") && !Named(c, "w:p") && !Named(c, "w:tbl")) {
      CollectPieces(c, out, at);
    }
  }
}

std::vector<Piece> Pieces(pugi::xml_node paragraph) {
  std::vector<Piece> out;
  size_t at = 0;
  CollectPieces(paragraph, out, at);
  return out;
}

std::string PieceText(const Piece& p) {
  if (p.isText) return p.node.child_value();
  return Named(p.node, "w:tab") ? "\t" : "\n";
}

// Bytes from 0x80 up count as word characters, so a letter that takes several bytes in UTF-8 is
// never split by a word end.
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

void SetText(pugi::xml_node t, const std::string& text) {
  t.text().set(text.c_str());
  // Without xml:space="preserve" Word drops spaces at the ends of the text, which splitting a text
  // at a marker often leaves there.
  if (!t.attribute("xml:space")) t.append_attribute("xml:space") = "preserve";
}

// Removes the characters [from, to) of a paragraph's text, whose pieces
// `pieces` are.
void Erase(const std::vector<Piece>& pieces, size_t from, size_t to) {
  // The offsets were taken before any change, and each piece is cut in its own coordinates, so
  // earlier cuts do not shift later ones. With the pieces "ab~n" (0 to 4) and "ame c" (4 to 9),
  // erasing [2, 7) cuts [2, 4) from the first and [0, 3) from the second, leaving "ab" and " c".
  for (const Piece& p : pieces) {
    const size_t s = std::max(from, p.start), e = std::min(to, p.start + p.length);
    if (s >= e) continue;
    if (!p.isText) {
      p.node.parent().remove_child(p.node);
      continue;
    }
    std::string text = p.node.child_value();
    text.erase(s - p.start, e - s);
    // A w:t stays in the tree even when its text becomes empty. Write depends on this, as it goes
    // on using the node the marker began in.
    SetText(p.node, text);
  }
}

void Erase(pugi::xml_node paragraph, size_t from, size_t to) { Erase(Pieces(paragraph), from, to); }

// Climbs from n to the direct child of the body that holds it; null when n does not lie below the
// body.
pugi::xml_node BodyChildOf(pugi::xml_node body, pugi::xml_node n) {
  while (n && n.parent() != body) n = n.parent();
  return n;
}

// Leaves the cell with its properties, its first paragraph with that paragraph's properties, and
// one empty run carrying the formatting of the cell's first formatted run. SetCellText relies on
// this exact shape.
void EmptyCell(pugi::xml_node cell) {
  pugi::xml_node runProps = FirstRunProperties(cell);
  // The formatting is copied into a document of its own, because the run it belongs to is removed
  // further down.
  pugi::xml_document keep;
  if (runProps) keep.append_copy(runProps);
  pugi::xml_node first = cell.child("w:p");
  for (pugi::xml_node c = cell.first_child(); c;) {
    // The next sibling is fetched first, since a removed node no longer leads to one.
    pugi::xml_node next = c.next_sibling();
    if (!Named(c, "w:tcPr") && c != first) cell.remove_child(c);
    c = next;
  }
  // A table cell must hold at least one paragraph to be valid for Word.
  if (!first) first = cell.append_child("w:p");
  for (pugi::xml_node c = first.first_child(); c;) {
    pugi::xml_node next = c.next_sibling();
    if (!Named(c, "w:pPr")) first.remove_child(c);
    c = next;
  }
  pugi::xml_node run = first.append_child("w:r");
  if (keep.first_child()) run.append_copy(keep.first_child());
}

}  // namespace

// Searches depth-first, so the result is the first match in document order. The node itself is not
// tested.
pugi::xml_node FirstDescendant(pugi::xml_node node, const char* name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (Named(c, name)) return c;
    if (pugi::xml_node inner = FirstDescendant(c, name)) return inner;
  }
  return {};
}

// Runs without formatting are passed over in favour of a later one that has some. The content of a
// run is not searched, so formatting inside its text boxes does not count.
pugi::xml_node FirstRunProperties(pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (Named(c, "w:r")) {
      if (pugi::xml_node props = c.child("w:rPr")) return props;
    } else if (pugi::xml_node inner = FirstRunProperties(c)) {
      return inner;
    }
  }
  return {};
}

namespace {

// The first paragraph of the text boxes of a paragraph's runs (drawings, VML
// shapes, objects and their alternatives), also inside its hyperlinks,
// fields and content controls; null when it has none.
pugi::xml_node FirstBoxParagraph(pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = c.name();
    if (name == "w:pPr" || name == "w:rPr" || name == "w:t" || name == "w:tab" || name == "w:br") continue;
    if (name == "w:drawing" || name == "w:pict" || name == "w:object" || name == "mc:AlternateContent") {
      // Searches all the alternatives of mc:AlternateContent in order; NextParagraph reaches the
      // paragraphs of the later ones as it climbs back out.
      if (pugi::xml_node inner = FirstDescendant(c, "w:p")) return inner;
    } else if (pugi::xml_node inner = FirstBoxParagraph(c)) {
      return inner;
    }
  }
  return {};
}

}  // namespace

pugi::xml_node NextParagraph(pugi::xml_node body, pugi::xml_node p) {
  // Depth-first: a paragraph's own paragraphs are those of its text boxes.
  if (pugi::xml_node inner = FirstBoxParagraph(p)) return inner;
  // Looks through the following siblings, then those of each ancestor, up to but not beyond
  // `body`. From the last paragraph of a cell this leads to the next cell, then the next row, then
  // what follows the table; from a text box it leads back to the rest of the paragraph that holds
  // the box. Any ancestor may be given as `body` to limit the walk, as IsCellEmpty does with a
  // cell.
  pugi::xml_node n = p;
  while (n && n != body) {
    for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling()) {
      if (Named(s, "w:p")) return s;
      if (pugi::xml_node inner = FirstDescendant(s, "w:p")) return inner;
    }
    n = n.parent();
  }
  return {};
}

// Tabs appear as '\t' and breaks as '\n'. Written values are included in full, unlike in
// SearchText.
std::string ParagraphText(pugi::xml_node paragraph) {
  std::string text;
  for (const Piece& p : Pieces(paragraph)) text += PieceText(p);
  return text;
}

std::unique_ptr<Document> Document::Open(const std::string& file, const std::string& shownName) {
  // Tested before the package is read, so an old binary document ends in this message.
  if (IsCompoundFile(file))
    throw QvException("The template " + shownName +
                      " is a Word 97-2003 document: only .docx templates can be filled");
  std::unique_ptr<Document> doc(new Document());
  doc->package_ = Package::Read(file, shownName);
  if (!doc->package_.Has("word/document.xml"))
    throw QvException("The file " + shownName + " is not a Word document (.docx)");
  doc->Load(doc->package_.Part("word/document.xml"), shownName);
  return doc;
}

std::unique_ptr<Document> Document::Blank() {
  std::unique_ptr<Document> doc(new Document());
  doc->package_ = Package::BlankDocument();
  doc->Load(doc->package_.Part("word/document.xml"), "");
  return doc;
}

void Document::Load(const std::string& xml, const std::string& shownName) {
  // parse_ws_pcdata keeps texts that consist only of white space. By default pugixml drops them,
  // and a w:t holding just the space between two words would lose it.
  if (!xml_.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata))
    throw QvException("The document of " + shownName + " is not well-formed XML");
  // body_ is a handle into xml_ and is valid only as long as that tree stays loaded.
  body_ = xml_.document_element().child("w:body");
  if (!body_) throw QvException("The document of " + shownName + " has no body");
}

// The paragraph is null when the body has none; FindMarker then finds nothing.
Position Document::Start() const {
  pugi::xml_node first = FirstDescendant(body_, "w:p");
  return {first, 0};
}

// A text is known by the address of its tree node, not by its content. A copy of a written w:t is
// a different node and counts as written only once it is entered itself.
bool Document::IsWritten(pugi::xml_node text) const { return written_.count(text.internal_object()) > 0; }

// Drops the "~", so "~Total" and "~ total" both give "total". Callers compare names in lower case.
std::string Marker::Name() const { return LowerCase(Trim(text.substr(1))); }

namespace {

// Where the marker whose "~" stands at `at` of a paragraph's search text
// ends ("~*>": the shortest text after the tilde that ends at the end of a
// word); npos when that "~" begins none. Written text ('\x01') ends a search.
size_t MarkerEnd(const std::string& text, size_t at) {
  // j is the exclusive end and starts at at + 2, so at least one character follows the tilde. In
  // "~ total:" the search passes the space and stops at 7, after the "l", because ":" is no word
  // character; "~first name" ends after "first".
  for (size_t j = at + 2; j <= text.size(); ++j) {
    const unsigned char last = static_cast<unsigned char>(text[j - 1]);
    // Keeps a marker from running on into a value that was written right behind it.
    if (last == '\x01') return std::string::npos;
    if (IsWordChar(last) && (j == text.size() || !IsWordChar(static_cast<unsigned char>(text[j])))) return j;
  }
  return std::string::npos;
}

// A node counts as inside itself. With a null `within` the answer is false, which is why
// FindMarker tests for null first.
bool IsInside(pugi::xml_node node, pugi::xml_node within) {
  for (pugi::xml_node n = node; n; n = n.parent())
    if (n == within) return true;
  return false;
}

// The first paragraph of `within` (itself when it is one).
pugi::xml_node FirstParagraphOf(pugi::xml_node within) {
  return Named(within, "w:p") ? within : FirstDescendant(within, "w:p");
}

}  // namespace

std::string Document::SearchText(pugi::xml_node paragraph) const {
  std::string text;
  // A written text is replaced by as many '\x01' bytes as it is long: "Bob" becomes three of them.
  // Offsets therefore stay the same as in ParagraphText and in the pieces.
  for (const Piece& piece : Pieces(paragraph))
    text += piece.isText && IsWritten(piece.node) ? std::string(piece.length, '\x01') : PieceText(piece);
  return text;
}

// Skips the same elements as CollectPieces, so a paragraph turned down here has no unwritten "~"
// in its search text.
bool Document::HoldsTilde(pugi::xml_node node) const {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (Named(c, "w:t")) {
      if (std::strchr(c.child_value(), '~') && !IsWritten(c)) return true;
    } else if (!Named(c, "w:pPr") && !Named(c, "w:rPr") && !Named(c, "w:p") && !Named(c, "w:tbl") && HoldsTilde(c)) {
      return true;
    }
  }
  return false;
}

// A marker may spread over several runs, as the text is searched joined, but not over two
// paragraphs. A null `within` means the search goes on to the end of the body.
std::optional<Marker> Document::FindMarker(Position from, pugi::xml_node within) const {
  for (pugi::xml_node p = from.paragraph; p && (!within || IsInside(p, within)); p = NextParagraph(body_, p)) {
    if (!HoldsTilde(p)) continue;  // most paragraphs hold no marker: their text is not built
    const std::string text = SearchText(p);
    // The offset belongs to the starting paragraph only; later ones are searched from their
    // beginning.
    size_t at = p == from.paragraph ? from.offset : 0;
    while ((at = text.find('~', at)) != std::string::npos) {
      const size_t end = MarkerEnd(text, at);
      if (end != std::string::npos) return Marker{p, at, end, text.substr(at, end - at)};
      // This "~" begins no marker; the search goes on behind it.
      ++at;
    }
  }
  return std::nullopt;
}

std::vector<Marker> Document::MarkersIn(pugi::xml_node within) const {
  std::vector<Marker> found;
  Position at{FirstParagraphOf(within), 0};
  while (auto m = FindMarker(at, within)) {
    // Goes on behind the marker just found, as the document is not changed and the same one would
    // be found again.
    at = {m->paragraph, m->end};
    found.push_back(std::move(*m));
  }
  return found;
}

// Returns the whole text of the first paragraph with a "~" that begins no marker, as in "5 ~ "
// where no word follows; empty when there is none. The search runs on the masked text, but the
// returned text shows written values as they are.
std::string Document::StrayTilde(pugi::xml_node within) const {
  for (pugi::xml_node p = FirstParagraphOf(within); p && IsInside(p, within); p = NextParagraph(body_, p)) {
    const std::string text = SearchText(p);
    for (size_t at = text.find('~'); at != std::string::npos; at = text.find('~', at)) {
      const size_t end = MarkerEnd(text, at);
      if (end == std::string::npos) return ParagraphText(p);
      // MarkerEnd returns at least at + 2, so the loop moves forward.
      at = end;
    }
  }
  return {};
}

// Handles the markers in document order, one at a time, because each Write changes the offsets
// behind it.
void Document::WriteMarkers(pugi::xml_node within,
                            const std::function<std::optional<std::string>(const std::string& name)>& valueOf) {
  Position at{FirstParagraphOf(within), 0};
  while (auto m = FindMarker(at, within)) {
    const std::optional<std::string> value = valueOf(m->Name());
    // A name without a value leaves its marker in the text, and the search goes on behind it. An
    // empty value is different: it removes the marker.
    at = value ? Write(*m, *value) : Position{m->paragraph, m->end};
  }
}

// Puts a new run right behind `after`, in the same parent. Each '\n' of the value becomes a w:br
// and '\r' is dropped, so "a\r\nb" gives the text "a", a break and the text "b".
pugi::xml_node Document::NewRun(pugi::xml_node after, pugi::xml_node runProps, const std::string& value) {
  pugi::xml_node run = after ? after.parent().insert_child_after("w:r", after) : pugi::xml_node();
  // The properties have to be the first child of a run, so they go in before any text.
  if (runProps) run.append_copy(runProps);
  std::string line;
  bool first = true;
  auto flush = [&] {
    // The break stands before every line but the first, so n lines get n - 1 breaks.
    if (!first) run.append_child("w:br");
    first = false;
    pugi::xml_node t = run.append_child("w:t");
    SetText(t, line);
    // From here on SearchText masks this text.
    written_.insert(t.internal_object());
    line.clear();
  };
  for (char c : value) {
    if (c == '\r') continue;
    if (c == '\n') flush();
    else line += c;
  }
  // The last line has no '\n' behind it. An empty last line still gets its own w:t.
  flush();
  return run;
}

// Returns the position just behind the value, where a search can go on. The value takes the
// formatting of the run in which the "~" stands, even when the marker spreads over differently
// formatted runs.
Position Document::Write(const Marker& marker, const std::string& value) {
  // The text piece the marker begins in takes the value, split around it.
  pugi::xml_node host;
  size_t k = 0;
  const std::vector<Piece> pieces = Pieces(marker.paragraph);
  for (const Piece& p : pieces)
    if (p.isText && p.start <= marker.start && marker.start < p.start + p.length) {
      host = p.node;
      // Offset of the marker within the host's own text. Erase does not change it, because only
      // text from here on is cut.
      k = marker.start - p.start;
      break;
    }
  Erase(pieces, marker.start, marker.end);
  // Counts the value as it will read in the paragraph: '\r' is dropped by NewRun, and a '\n'
  // becomes a break of length 1.
  const size_t shown = static_cast<size_t>(std::count_if(value.begin(), value.end(), [](char c) { return c != '\r'; }));
  if (value.empty()) return {marker.paragraph, marker.start};
  if (!host || !Named(host.parent(), "w:r")) {
    pugi::xml_node para = marker.paragraph;
    // Without a text directly inside a run there is nothing to split. The value then goes behind
    // the paragraph's last child, formatted like the paragraph mark.
    pugi::xml_node props = para.child("w:pPr").child("w:rPr");
    pugi::xml_node last = para.last_child();
    // A paragraph with no content gets an empty run for NewRun to stand behind, which also keeps
    // the value after w:pPr.
    if (!last || Named(last, "w:pPr")) last = para.append_child("w:r");
    NewRun(last, props, value);
    return {marker.paragraph, marker.start + shown};
  }
  pugi::xml_node run = host.parent();
  // The text now has the marker cut out, and k is the seam. "Dear ~name, hi" has become "Dear ,
  // hi" with k = 5; with the value "Ann" the runs become "Dear ", "Ann" and ", hi", and the
  // returned offset is 5 + 3 = 8.
  const std::string text = host.child_value();
  pugi::xml_node valueRun = NewRun(run, run.child("w:rPr"), value);
  // What followed the marker in its run (the rest of its text, breaks, tabs
  // and further texts) follows the value.
  if (k < text.size() || host.next_sibling()) {
    // Copied whole to keep the attributes of the run, then emptied so that it can be filled from
    // the split point on.
    pugi::xml_node tail = run.parent().insert_copy_after(run, valueRun);
    // The tail run: the run's formatting and what followed the split point.
    for (pugi::xml_node c = tail.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      tail.remove_child(c);
      c = next;
    }
    if (pugi::xml_node props = run.child("w:rPr")) tail.append_copy(props);
    bool after = false;
    for (pugi::xml_node c = run.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      if (c == host) {
        // When nothing follows the marker in its own text, the tail gets no empty w:t and begins
        // with the next sibling.
        if (k < text.size()) SetText(tail.append_child("w:t"), text.substr(k));
        SetText(c, text.substr(0, k));
        after = true;
      } else if (after) {
        // Whatever stood behind the host leaves the original run, since it would otherwise show
        // before the value.
        tail.append_copy(c);
        run.remove_child(c);
      }
      c = next;
    }
  }
  return {marker.paragraph, marker.start + shown};
}

// Finds "~footer" in any letter case from `from` on, then the next "~footerend" behind it, in the
// same paragraph or a later one. Nothing is changed and false is returned unless both are found.
bool Document::RemoveFooterBlock(Position from) {
  // Lower-cases byte by byte, which keeps the length, so offsets found in the copy also fit the
  // original text.
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  pugi::xml_node first, last;
  size_t begin = 0, to = 0;
  for (pugi::xml_node p = from.paragraph; p && !last; p = NextParagraph(body_, p)) {
    const std::string text = lower(ParagraphText(p));
    size_t at = p == from.paragraph ? from.offset : 0;
    if (!first) {
      at = text.find("~footer", at);
      if (at == std::string::npos) continue;
      first = p;
      begin = at;
      // Steps over the 7 characters of "~footer".
      at += 7;
    }
    const size_t end = text.find("~footerend", at);
    if (end != std::string::npos) {
      last = p;
      // The closing marker, 10 characters long, is removed too.
      to = end + 10;
    }
  }
  if (!first || !last) return false;
  if (first == last) {
    Erase(first, begin, to);
    return true;
  }
  // The two paragraphs may lie in tables or text boxes, so the removal works on the body's direct
  // children that hold them.
  pugi::xml_node a = BodyChildOf(body_, first), b = BodyChildOf(body_, last);
  for (pugi::xml_node n = a.next_sibling(); n && n != b;) {
    pugi::xml_node next = n.next_sibling();
    body_.remove_child(n);
    n = next;
  }
  // Only text is cut here: both paragraphs stay, with what stood before the opening and behind the
  // closing marker.
  Erase(first, begin, ParagraphText(first).size());
  Erase(last, 0, to);
  // A table that holds one of the markers goes as a whole.
  for (pugi::xml_node n : {a, b})
    if (Named(n, "w:tbl")) body_.remove_child(n);
  return true;
}

// Tables inside other tables, text boxes or content controls are not listed; TableNumber counts by
// the same rule.
std::vector<pugi::xml_node> Document::Tables() const {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : body_.children("w:tbl")) out.push_back(c);
  return out;
}

// Gives the innermost table around the node, or the node itself when it is one. BodyTableOf climbs
// further, to the table that stands directly in the body.
pugi::xml_node Document::TableOf(pugi::xml_node node) {
  for (pugi::xml_node n = node; n; n = n.parent())
    if (Named(n, "w:tbl")) return n;
  return {};
}

pugi::xml_node Document::BodyTableOf(pugi::xml_node node) const {
  for (pugi::xml_node n = node; n; n = n.parent())
    if (Named(n, "w:tbl") && n.parent() == body_) return n;
  return {};
}

// Counts from 1; 0 means that the table does not stand directly in the body.
int Document::TableNumber(pugi::xml_node table) const {
  int n = 0;
  for (pugi::xml_node c : body_.children("w:tbl")) {
    ++n;
    if (c == table) return n;
  }
  return 0;
}

int Document::RowCount(pugi::xml_node table) {
  int n = 0;
  for (pugi::xml_node r = table.child("w:tr"); r; r = r.next_sibling("w:tr")) ++n;
  return n;
}

// The grid is preferred because cells can span several of its columns: a row with one cell over
// three columns and one plain cell has 2 cells but 4 columns. Only without a grid does the row
// with the most cells decide.
int Document::ColumnCount(pugi::xml_node table) {
  int grid = 0;
  for (pugi::xml_node g = table.child("w:tblGrid").child("w:gridCol"); g; g = g.next_sibling("w:gridCol")) ++grid;
  if (grid > 0) return grid;
  int most = 0;
  for (pugi::xml_node r = table.child("w:tr"); r; r = r.next_sibling("w:tr")) {
    int cells = 0;
    for (pugi::xml_node c = r.child("w:tc"); c; c = c.next_sibling("w:tc")) ++cells;
    most = std::max(most, cells);
  }
  return most;
}

// Rows count from 1. Null when the number is below 1 or beyond the last row.
pugi::xml_node Document::Row(pugi::xml_node table, int row) {
  if (row < 1) return {};
  pugi::xml_node r = table.child("w:tr");
  for (int i = 1; r && i < row; ++i) r = r.next_sibling("w:tr");
  return r;
}

// The column counts the cells of the row, not grid columns, so a cell that spans several counts
// once.
pugi::xml_node Document::Cell(pugi::xml_node table, int row, int column) {
  pugi::xml_node r = Row(table, row);
  return r ? CellOfRow(r, column) : pugi::xml_node();
}

// Paragraphs are joined by '\r', which keeps them apart from the '\n' of a line break within one.
// The text of nested tables is left out.
std::string Document::CellText(pugi::xml_node cell) {
  std::string text;
  bool first = true;
  for (pugi::xml_node p = cell.child("w:p"); p; p = p.next_sibling("w:p")) {
    if (!first) text += '\r';
    first = false;
    text += ParagraphText(p);
  }
  return text;
}

// Each cell is followed by a tab, the last one too: "a" and "b" give "a\tb\t".
std::string Document::RowText(pugi::xml_node row) {
  std::string text;
  for (pugi::xml_node c = row.child("w:tc"); c; c = c.next_sibling("w:tc")) text += CellText(c) + '\t';
  return text;
}

// 0 stands for an automatic height or none, 1 for at least the given height, 2 for exactly that
// height.
int Document::HeightRule(pugi::xml_node row) {
  pugi::xml_node h = row.child("w:trPr").child("w:trHeight");
  if (!h) return 0;
  const std::string rule = h.attribute("w:hRule").value();
  if (rule == "exact") return 2;
  if (rule == "auto") return 0;
  return 1;  // a height without a rule is a least height
}

void Document::SetRowHeight(pugi::xml_node row, double points) {
  pugi::xml_node props = row.child("w:trPr");
  if (!props) {
    // The row properties have to stand before the cells, but behind the row's table property
    // exceptions if it has any.
    pugi::xml_node exceptions = row.child("w:tblPrEx");
    props = exceptions ? row.insert_child_after("w:trPr", exceptions) : row.prepend_child("w:trPr");
  }
  pugi::xml_node height = props.child("w:trHeight");
  if (!height) {
    // In the schema's order: after cantSplit, before tblHeader and the rest.
    pugi::xml_node after;
    for (pugi::xml_node c = props.first_child(); c; c = c.next_sibling()) {
      const std::string_view name = c.name();
      if (name == "w:tblHeader" || name == "w:tblCellSpacing" || name == "w:jc" || name == "w:hidden") break;
      after = c;
    }
    height = after ? props.insert_child_after("w:trHeight", after) : props.prepend_child("w:trHeight");
  }
  // An existing height loses its old value and rule, as appending would otherwise double the
  // attributes.
  height.remove_attributes();
  // The file holds twentieths of a point: 12.5 points become 250. A remaining fraction is cut off.
  height.append_attribute("w:val") = static_cast<long long>(points * 20);
  height.append_attribute("w:hRule") = "atLeast";
}

void Document::SetCellText(pugi::xml_node cell, const std::string& text) {
  EmptyCell(cell);
  pugi::xml_node run = cell.child("w:p").child("w:r");
  // The empty run stays in place, so the cell keeps its text formatting for a later call.
  if (text.empty()) return;
  NewRun(run, run.child("w:rPr"), text);
  // The run left by EmptyCell served only as the anchor and the source of the formatting.
  run.parent().remove_child(run);
}

// The target keeps its own w:tcPr, such as width and borders, and takes everything else from the
// source. The two must be different cells, because the target is emptied before anything is
// copied.
void Document::CopyCellContent(pugi::xml_node from, pugi::xml_node cell) {
  for (pugi::xml_node c = cell.first_child(); c;) {
    pugi::xml_node next = c.next_sibling();
    if (!Named(c, "w:tcPr")) cell.remove_child(c);
    c = next;
  }
  for (pugi::xml_node c : from.children())
    if (!Named(c, "w:tcPr")) cell.append_copy(c);
}

// A picture or object makes a cell non-empty even without text. Paragraphs in nested tables and
// text boxes are looked at as well, and white space alone counts as empty.
bool Document::IsCellEmpty(pugi::xml_node cell) {
  for (const char* shown : {"w:drawing", "w:pict", "w:object"})
    if (FirstDescendant(cell, shown)) return false;
  for (pugi::xml_node p = FirstDescendant(cell, "w:p"); p && IsInside(p, cell); p = NextParagraph(cell, p))
    if (!Trim(ParagraphText(p)).empty()) return false;
  return true;
}

// The new row is a copy of row `before`, so it takes over that row's layout and formatting but not
// its content.
pugi::xml_node Document::InsertRowBefore(pugi::xml_node table, int before) {
  return InsertRowCopy(table, before, before, true);
}

// `before` may be one past the last row, which appends: with 3 rows, 4 is accepted and 5 throws.
// Both rows are looked up before the insertion, which shifts the numbers behind it.
pugi::xml_node Document::InsertRowCopy(pugi::xml_node table, int before, int source, bool emptied) {
  pugi::xml_node from = Row(table, source);
  pugi::xml_node at = Row(table, before);
  if (!from || (!at && before != RowCount(table) + 1))
    throw QvException("The table has no row " + std::to_string(from ? before : source));
  pugi::xml_node copy = at ? table.insert_copy_before(from, at) : table.insert_copy_after(from, table.last_child());
  if (emptied)
    for (pugi::xml_node c = copy.child("w:tc"); c; c = c.next_sibling("w:tc")) EmptyCell(c);
  return copy;
}

pugi::xml_node Document::CellOfRow(pugi::xml_node row, int column) {
  if (column < 1) return {};
  pugi::xml_node c = row.child("w:tc");
  for (int i = 1; c && i < column; ++i) c = c.next_sibling("w:tc");
  return c;
}

// The inverse of Row: the first row gives 1.
int Document::RowNumber(pugi::xml_node row) {
  int n = 1;
  for (pugi::xml_node r = row.previous_sibling("w:tr"); r; r = r.previous_sibling("w:tr")) ++n;
  return n;
}

void Document::DeleteRow(pugi::xml_node table, int row) {
  pugi::xml_node r = Row(table, row);
  if (!r) throw QvException("The table has no row " + std::to_string(row));
  table.remove_child(r);
}

void Document::DeleteTable(pugi::xml_node table) { table.parent().remove_child(table); }

pugi::xml_node Document::SplitTable(pugi::xml_node table, int row) {
  // Row 1 is refused, since the first table would be left without rows.
  pugi::xml_node from = row > 1 ? Row(table, row) : pugi::xml_node();
  if (!from) throw QvException("The table cannot be split before its row " + std::to_string(row));
  pugi::xml_node part = table.parent().insert_child_after("w:tbl", table);
  // Both parts need the same properties and column grid to look alike, and these must come before
  // the rows.
  for (const char* kept : {"w:tblPr", "w:tblGrid"})
    if (pugi::xml_node n = table.child(kept)) part.append_copy(n);
  for (pugi::xml_node n = from; n;) {
    pugi::xml_node next = n.next_sibling();
    // The rows are moved, not copied, so handles to them and their entries in written_ stay valid.
    part.append_move(n);
    n = next;
  }
  return part;
}

// Places the copy before `element`, which need not be next to the original.
pugi::xml_node Document::InsertTableCopy(pugi::xml_node table, pugi::xml_node element) {
  pugi::xml_node copy = element.parent().insert_copy_before(table, element);
  // The copy's texts pair with the original's in document order.
  std::vector<pugi::xml_node> from, to;
  for (pugi::xpath_node n : table.select_nodes(".//w:t")) from.push_back(n.node());
  for (pugi::xpath_node n : copy.select_nodes(".//w:t")) to.push_back(n.node());
  for (size_t i = 0; i < from.size() && i < to.size(); ++i)
    if (IsWritten(from[i])) written_.insert(to[i].internal_object());
  return copy;
}

// Gives a paragraph 1 point high: an exact line of 20 twentieths and a font size of 2 half-points,
// without spacing around it. The properties are put in as a new first child, so the paragraph
// should not have any yet. They are added in the order the schema asks for.
void Document::MakeThinParagraph(pugi::xml_node p, bool newPage) {
  pugi::xml_node props = p.prepend_child("w:pPr");
  if (newPage) props.append_child("w:pageBreakBefore");
  pugi::xml_node spacing = props.append_child("w:spacing");
  spacing.append_attribute("w:before") = "0";
  spacing.append_attribute("w:after") = "0";
  spacing.append_attribute("w:line") = "20";
  spacing.append_attribute("w:lineRule") = "exact";
  props.append_child("w:rPr").append_child("w:sz").append_attribute("w:val") = "2";
}

pugi::xml_node Document::InsertThinParagraph(pugi::xml_node element, bool newPage) {
  pugi::xml_node p = element.parent().insert_child_before("w:p", element);
  MakeThinParagraph(p, newPage);
  return p;
}

void Document::AppendPageBreak() {
  // The body's own w:sectPr has to stay its last child, so new content goes in front of it.
  pugi::xml_node sect = body_.child("w:sectPr");
  pugi::xml_node p = sect ? body_.insert_child_before("w:p", sect) : body_.append_child("w:p");
  p.append_child("w:r").append_child("w:br").append_attribute("w:type") = "page";
}

// The copy lives in a document of its own and is not touched by later changes to the body. The
// final section properties are left out; those inside paragraphs are copied along with them.
void Document::CopyBody(BodyCopy& copy) const {
  copy.nodes.reset();
  for (pugi::xml_node c : body_.children())
    if (!Named(c, "w:sectPr")) copy.nodes.append_copy(c);
}

void Document::AppendBody(const BodyCopy& copy) {
  pugi::xml_node sect = body_.child("w:sectPr");
  for (pugi::xml_node c : copy.nodes.children()) {
    // Inserting each node before the same w:sectPr keeps them in their order.
    if (sect) body_.insert_copy_before(c, sect);
    else body_.append_copy(c);
  }
}

// A w:sectPr inside a paragraph closes the section that ends there, and the body's own one
// describes the last. The last section is added even without a w:sectPr, so the result is never
// empty.
std::vector<Document::Section> Document::Sections() const {
  bool evenPages = false;
  if (package_.Has("word/settings.xml")) {
    pugi::xml_document settings;
    const std::string& text = package_.Part("word/settings.xml");
    if (settings.load_buffer(text.data(), text.size()))
      evenPages = IsOn(settings.document_element().child("w:evenAndOddHeaders"));
  }
  // The file measures in twentieths of a point: 11906 becomes 595.3. A missing attribute keeps the
  // default of PageSetup.
  auto points = [](pugi::xml_attribute a, double fallback) { return a ? a.as_double() / 20.0 : fallback; };
  std::vector<Section> sections;
  auto add = [&](pugi::xml_node sect, pugi::xml_node end) {
    Section s;
    // Headers and footers a section does not name are its predecessor's.
    if (!sections.empty()) {
      s.headers = sections.back().headers;
      s.footers = sections.back().footers;
    }
    s.end = end;
    PageSetup& page = s.page;
    if (pugi::xml_node size = sect.child("w:pgSz")) {
      page.width = points(size.attribute("w:w"), page.width);
      page.height = points(size.attribute("w:h"), page.height);
    }
    if (pugi::xml_node m = sect.child("w:pgMar")) {
      // A negative top or bottom margin marks a fixed distance that the header or footer cannot
      // push away; its size is the absolute value.
      page.top = std::abs(points(m.attribute("w:top"), page.top));
      page.bottom = std::abs(points(m.attribute("w:bottom"), page.bottom));
      page.left = points(m.attribute("w:left"), page.left);
      page.right = points(m.attribute("w:right"), page.right);
      page.header = points(m.attribute("w:header"), page.header);
      page.footer = points(m.attribute("w:footer"), page.footer);
    }
    page.titlePage = IsOn(sect.child("w:titlePg"));
    page.evenPages = evenPages;
    s.start = sect.child("w:type").attribute("w:val").value();
    if (s.start.empty()) s.start = "nextPage";
    for (const bool footer : {false, true})
      for (pugi::xml_node ref : sect.children(footer ? "w:footerReference" : "w:headerReference")) {
        const std::string type = ref.attribute("w:type").value();
        // Index 0 holds the default, 1 the first-page and 2 the even-page reference. PagePart
        // chooses by the same numbers.
        const size_t kind = type == "first" ? 1 : type == "even" ? 2 : 0;
        (footer ? s.footers : s.headers)[kind] = ref.attribute("r:id").value();
      }
    sections.push_back(std::move(s));
  };
  for (pugi::xml_node c : body_.children("w:p"))
    if (pugi::xml_node sect = c.child("w:pPr").child("w:sectPr")) add(sect, c);
  // The null end marks the last section, which no paragraph closes.
  add(body_.child("w:sectPr"), pugi::xml_node());
  return sections;
}

Document::PageSetup Document::Page() const { return Sections().back().page; }

std::unique_ptr<pugi::xml_document> Document::PagePart(const Section& section, bool footer, int pageOfSection,
                                                       int page) const {
  const PageSetup& setup = section.page;
  // The first page of a section wins over an even page number: with both settings on, page 4 gives
  // 1 when it opens its section and 2 otherwise. Without evenPages it gives 0 there.
  const size_t kind = setup.titlePage && pageOfSection == 1 ? 1 : setup.evenPages && page % 2 == 0 ? 2 : 0;
  const std::string& id = (footer ? section.footers : section.headers)[kind];
  const std::string relsPart = "word/_rels/document.xml.rels";
  // A kind without a reference gives no part; the default one does not stand in for it.
  if (id.empty() || !package_.Has(relsPart)) return nullptr;
  pugi::xml_document rels;
  const std::string& relsText = package_.Part(relsPart);
  if (!rels.load_buffer(relsText.data(), relsText.size())) return nullptr;
  std::string target = rels.document_element().find_child_by_attribute("Id", id.c_str()).attribute("Target").value();
  if (target.empty()) return nullptr;
  // A target is relative to the document's folder, or absolute in the package.
  target = target[0] == '/' ? target.substr(1) : "word/" + target;
  if (!package_.Has(target)) return nullptr;
  auto part = std::make_unique<pugi::xml_document>();
  const std::string& text = package_.Part(target);
  if (!part->load_buffer(text.data(), text.size()) || !part->document_element()) return nullptr;
  return part;
}

namespace {

// The returned node points into `styles`, so the caller has to keep that document alive while
// using it. Any missing step on the way gives a null node.
pugi::xml_node DefaultRunProps(const Package& package, pugi::xml_document& styles) {
  if (!package.Has("word/styles.xml")) return {};
  const std::string& text = package.Part("word/styles.xml");
  if (!styles.load_buffer(text.data(), text.size())) return {};
  return styles.document_element().child("w:docDefaults").child("w:rPrDefault").child("w:rPr");
}

}  // namespace

// Empty when the styles name no default font.
std::string Document::DefaultFontFace() const {
  pugi::xml_document styles;
  return DefaultRunProps(package_, styles).child("w:rFonts").attribute("w:ascii").value();
}

// w:sz counts half-points, so 21 gives 10.5. The result is 0 when no default size is set.
double Document::DefaultFontSize() const {
  pugi::xml_document styles;
  return DefaultRunProps(package_, styles).child("w:sz").attribute("w:val").as_double() / 2.0;
}

std::string Document::Xml() const {
  std::ostringstream out;
  // Raw output adds no indentation or line breaks between the elements.
  xml_.save(out, "", pugi::format_raw);
  return out.str();
}

namespace {

constexpr char kMainNs[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kSettingsType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";

// The settings' elements that stand before w:documentProtection, in the
// order the schema gives them.
constexpr const char* kBeforeProtection[] = {
    "w:writeProtection", "w:view", "w:zoom", "w:removePersonalInformation", "w:removeDateAndTime",
    "w:doNotDisplayPageBoundaries", "w:displayBackgroundShape", "w:printPostScriptOverText",
    "w:printFractionalCharacterWidth", "w:printFormsData", "w:embedTrueTypeFonts", "w:embedSystemFonts",
    "w:saveSubsetFonts", "w:saveFormsData", "w:mirrorMargins", "w:alignBordersAndEdges",
    "w:bordersDoNotSurroundHeader", "w:bordersDoNotSurroundFooter", "w:gutterAtTop", "w:hideSpellingErrors",
    "w:hideGrammaticalErrors", "w:activeWritingStyle", "w:proofState", "w:formsDesign", "w:attachedTemplate",
    "w:linkStyles", "w:stylePaneFormatFilter", "w:stylePaneSortMethod", "w:documentType", "w:mailMerge",
    "w:revisionView", "w:trackRevisions", "w:doNotTrackMoves", "w:doNotTrackFormatting"};

std::string XmlOf(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

}  // namespace

// Lets users fill in only the form fields. This changes the settings part in package_, not the
// document tree, and takes effect in the file with the next Save.
void Document::ProtectForForms() {
  const std::string settingsPart = "word/settings.xml";
  pugi::xml_document settings;
  if (package_.Has(settingsPart)) {
    if (!settings.load_string(package_.Part(settingsPart).c_str()))
      throw QvException("The settings of the Word document cannot be read");
  } else {
    pugi::xml_node root = settings.append_child("w:settings");
    root.append_attribute("xmlns:w") = kMainNs;
    // The package learns of the new part: its type and the document's link to it.
    pugi::xml_document types;
    types.load_string(package_.Part("[Content_Types].xml").c_str());
    // Without a content type and a relationship of its own, Word would not recognise the new part.
    pugi::xml_node over = types.document_element().append_child("Override");
    over.append_attribute("PartName") = "/word/settings.xml";
    over.append_attribute("ContentType") = "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
    package_.SetPart("[Content_Types].xml", XmlOf(types));
    const std::string relsPart = "word/_rels/document.xml.rels";
    pugi::xml_document rels;
    if (package_.Has(relsPart)) rels.load_string(package_.Part(relsPart).c_str());
    // The root is made here when the document has no relationships yet.
    if (!rels.document_element()) {
      rels.append_child("Relationships").append_attribute("xmlns") =
          "http://schemas.openxmlformats.org/package/2006/relationships";
    }
    // Takes the lowest free number: with rId1, rId2 and rId4 in use, it is rId3.
    int id = 1;
    while (rels.document_element().find_child_by_attribute("Id", ("rId" + std::to_string(id)).c_str())) ++id;
    pugi::xml_node rel = rels.document_element().append_child("Relationship");
    rel.append_attribute("Id") = ("rId" + std::to_string(id)).c_str();
    rel.append_attribute("Type") = kSettingsType;
    // Relative to the folder of the document part, so this means word/settings.xml.
    rel.append_attribute("Target") = "settings.xml";
    package_.SetPart(relsPart, XmlOf(rels));
  }
  pugi::xml_node root = settings.document_element();
  while (pugi::xml_node old = root.child("w:documentProtection")) root.remove_child(old);
  pugi::xml_node after;
  // Ends with the last child that must precede the protection, since later matches replace earlier
  // ones. With no such child the protection becomes the first element.
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
    for (const char* name : kBeforeProtection)
      if (std::string_view(child.name()) == name) after = child;
  pugi::xml_node protection = after ? root.insert_child_after("w:documentProtection", after)
                                    : root.prepend_child("w:documentProtection");
  protection.append_attribute("w:edit") = "forms";
  // Word applies the restriction only when enforcement is switched on.
  protection.append_attribute("w:enforcement") = "1";
  package_.SetPart(settingsPart, XmlOf(settings));
}

void Document::Save(const std::string& file) const {
  // Works on a copy, so saving leaves the document unchanged, and it can be edited further and
  // saved again.
  Package package = package_;
  package.SetPart("word/document.xml", Xml());
  package.Save(file);
}

}  // namespace qv::word
