/*
 * Reads simple HTML into a flat list of blocks, each one a run of text in one style or a picture.
 * Reader goes through the input once, handing tags to Tag and the decoded text between them to
 * Text; both work on the current style and the block being filled. Block tags, line breaks and
 * pictures call End, which stores the block if it has text and starts a new one. Read moves the
 * blocks out, so ReadHtml makes a new Reader for each input.
 */
#include "platform/reporttemplate/ReportHtml.h"

#include <cctype>
#include <cstdlib>

#include "base/uBase64.h"
#include "base/uUtf8.h"

namespace qv::reporttemplate {

namespace {

// The cast matters because tolower is undefined for negative values, which UTF-8 bytes can be in a
// signed char. The length stays the same, so offsets found in the result also fit the original.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string DecodeEntities(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t semi = text.find(';', i);
    // A semicolon more than 10 characters away is taken as unrelated, and the ampersand as plain
    // text.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    // Lower case lets one test for x cover both hexadecimal forms; the codes #65 and #x41 both
    // give A.
    const std::string name = Lower(text.substr(i + 1, semi - i - 1));
    std::string value;
    if (name == "nbsp") value = " ";
    else if (name == "amp") value = "&";
    else if (name == "lt") value = "<";
    else if (name == "gt") value = ">";
    else if (name == "quot") value = "\"";
    else if (name == "apos") value = "'";
    else if (name.size() > 1 && name[0] == '#')
      qv::AppendUtf8(value, static_cast<unsigned>(name[1] == 'x' ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                            : std::strtoul(name.c_str() + 1, nullptr, 10)));
    // For an unknown name only the ampersand is written and the scan goes on behind it, so the
    // rest follows unchanged.
    if (value.empty()) {
      out += '&';
      continue;
    }
    out += value;
    i = semi;
  }
  return out;
}

// The value of attribute `name` in a tag's text ("" when absent).
std::string Attribute(const std::string& tag, const std::string& name) {
  // The name is sought in lower case, but the value is cut from the original tag, because base64
  // data depends on its case.
  const std::string lower = Lower(tag);
  for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
    // The name must start the tag text or follow white space, so a search for src passes over
    // data-src.
    if (at > 0 && !std::isspace(static_cast<unsigned char>(lower[at - 1]))) continue;
    size_t p = at + name.size();
    while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && std::isspace(static_cast<unsigned char>(tag[p]))) ++p;
    if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
      const size_t end = tag.find(tag[p], p + 1);
      return tag.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    }
    size_t end = p;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
    return tag.substr(p, end - p);
  }
  return "";
}

// The pixels of "<property>: <n>px" in a style text (0 when absent).
double StylePixels(const std::string& style, const std::string& property) {
  const size_t at = Lower(style).find(property);
  if (at == std::string::npos) return 0;
  const size_t colon = style.find(':', at);
  // The conversion skips blanks and stops at the unit: "width: 120px" gives 120, and a value
  // without a number gives 0.
  return colon == std::string::npos ? 0 : std::strtod(style.c_str() + colon + 1, nullptr);
}

// The style in force. Nested tags raise the counters, and a value above zero means on; closing a
// tag restores the saved copy instead of counting down.
struct Style {
  int bold = 0, italic = 0, underline = 0, center = 0;
  double fontSize = 0;
};

class Reader {
 public:
  std::vector<HtmlBlock> Read(std::string_view html) {
    size_t i = 0;
    while (i < html.size()) {
      if (html[i] == '<') {
        const size_t end = html.find('>', i);
        // A tag that is never closed ends the reading; the text before it has already been taken.
        if (end == std::string_view::npos) break;
        Tag(std::string(html.substr(i + 1, end - i - 1)));
        i = end + 1;
        continue;
      }
      const size_t next = html.find('<', i);
      // Decoding comes after the split at tags, so an escaped less-than sign stays text.
      Text(DecodeEntities(html.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i)));
      i = next == std::string_view::npos ? html.size() : next;
    }
    // The last text may have no block tag after it.
    End();
    return std::move(blocks_);
  }

 private:
  void Tag(const std::string& tag) {
    const bool closing = !tag.empty() && tag[0] == '/';
    std::string name = Lower(tag.substr(closing ? 1 : 0));
    name = name.substr(0, name.find_first_of(" \t\r\n/"));
    const bool heading = name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
    const bool block = heading || name == "p" || name == "div" || name == "center";
    if (name == "br") {
      End();
      return;
    }
    if (name == "img" && !closing) {
      End();
      const std::string src = Attribute(tag, "src");
      const size_t comma = src.find(',');
      // Only pictures embedded as base64 data are taken; other sources give no block.
      if (Lower(src).rfind("data:", 0) == 0 && comma != std::string::npos &&
          Lower(src.substr(0, comma)).find(";base64") != std::string::npos) {
        HtmlBlock b;
        b.picture = FromBase64Text(std::string_view(src).substr(comma + 1));
        const std::string style = Attribute(tag, "style");
        b.pictureWidth = StylePixels(style, "width");
        b.pictureHeight = StylePixels(style, "height");
        // The size attributes count only where the style gives no size.
        if (b.pictureWidth == 0) b.pictureWidth = std::strtod(Attribute(tag, "width").c_str(), nullptr);
        if (b.pictureHeight == 0) b.pictureHeight = std::strtod(Attribute(tag, "height").c_str(), nullptr);
        b.center = style_.center > 0 || Lower(style).find("margin: 0 auto") != std::string::npos;
        if (!b.picture.empty()) blocks_.push_back(std::move(b));
      }
      return;
    }
    if (block) End();
    if (!closing) {
      // Saves the style from before the tag, so this must precede the changes below.
      stack_.push_back({name, style_});
      const std::string style = Lower(Attribute(tag, "style"));
      if (name == "b" || name == "strong" || heading) ++style_.bold;
      if (name == "i" || name == "em") ++style_.italic;
      if (name == "u") ++style_.underline;
      if (name == "center" || style.find("text-align: center") != std::string::npos ||
          style.find("text-align:center") != std::string::npos || Lower(Attribute(tag, "align")) == "center")
        ++style_.center;
      // Pixels become points at 0.75, so 16 gives 12. Without a size, headings run from 18 points
      // for h1 down in steps of two to 8 for h6.
      if (const double px = StylePixels(style, "font-size"); px > 0) style_.fontSize = px * 0.75;
      else if (heading) style_.fontSize = 18 - 2 * (name[1] - '1');
      return;
    }
    // Searches from the innermost tag outwards and also drops unclosed tags inside the match:
    // after b and i, closing b ends both. A closing tag without a match changes nothing.
    for (size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].first != name) continue;
      style_ = stack_[k].second;
      stack_.resize(k);
      break;
    }
  }

  void Text(const std::string& text) {
    std::string t;
    for (char c : text) {
      const char w = (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
      // Drops a blank at the start of a block or after another blank, also across pieces: "a "
      // followed by " b" gives "a b".
      if (w == ' ' && (current_.text.empty() && t.empty() ? true : (!t.empty() ? t.back() == ' ' : current_.text.back() == ' ')))
        continue;
      t += w;
    }
    if (t.empty()) return;
    if (t.find_first_not_of(' ') == std::string::npos) {  // blanks style nothing
      if (started_) current_.text += t;
      return;
    }
    // The first piece fixes centring and font size for the whole block; bold, italic and underline
    // can still be lost to later pieces.
    if (!started_) {
      current_.bold = style_.bold > 0;
      current_.italic = style_.italic > 0;
      current_.underline = style_.underline > 0;
      current_.center = style_.center > 0;
      current_.fontSize = style_.fontSize;
      started_ = true;
    } else {
      // A style holds for the block only when it covers all of it.
      current_.bold = current_.bold && style_.bold > 0;
      current_.italic = current_.italic && style_.italic > 0;
      current_.underline = current_.underline && style_.underline > 0;
    }
    current_.text += t;
  }

  void End() {
    while (!current_.text.empty() && current_.text.back() == ' ') current_.text.pop_back();
    if (!current_.text.empty()) blocks_.push_back(std::move(current_));
    // The block may have been moved from, so a new one restores a known state.
    current_ = HtmlBlock();
    started_ = false;
  }

  std::vector<HtmlBlock> blocks_;
  HtmlBlock current_;
  bool started_ = false;
  Style style_;
  std::vector<std::pair<std::string, Style>> stack_;
};

}  // namespace

std::vector<HtmlBlock> ReadHtml(std::string_view html) { return Reader().Read(html); }

}  // namespace qv::reporttemplate
