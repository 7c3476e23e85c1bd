/*
 * Loads a template from a file or from memory and copies it to the output in one pass, putting the
 * handler's text in place of each tag.
 */
#include "platform/web/PageProducer.h"

#include <fstream>
#include <sstream>

#include "base/uQvException.h"
#include "platform/web/WebApplication.h"

namespace qv::web {

namespace {

bool IsTagNameEnd(char c) { return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw QvException("Cannot open page template " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string ReplaceTags(const std::string& page,
                        const std::function<void(const std::string& tag, std::string& replacement)>& onTag) {
  std::string out;
  out.reserve(page.size());
  size_t pos = 0;
  while (true) {
    size_t open = page.find("<#", pos);
    // A failed first search is handed on, so the test below covers both a missing "<#" and a
    // missing ">".
    size_t close = open == std::string::npos ? open : page.find('>', open + 2);
    if (close == std::string::npos) {
      out.append(page, pos, std::string::npos);
      return out;
    }
    out.append(page, pos, open - pos);
    // The scan stops at "close" at the latest. In "a<#name x=1>b" open is 1 and nameEnd 7, which
    // gives the four letters "name".
    size_t nameEnd = open + 2;
    while (!IsTagNameEnd(page[nameEnd])) ++nameEnd;
    std::string replacement;
    if (onTag) onTag(page.substr(open + 2, nameEnd - open - 2), replacement);
    out += replacement;
    // Goes on behind the tag in the page, so tags inside a replacement are not expanded.
    pos = close + 1;
  }
}

std::string PageProducer::Content() const {
  const std::string page = htmlFile.empty() ? htmlDoc : ReadFile(ServicesPath(htmlFile));
  return ReplaceTags(page, onHTMLTag);
}

}  // namespace qv::web
