// A page producer: an HTML template whose "<#name ...>" tags are replaced by
// what its tag handler gives. Holds only settings; Content() may run on
// several threads at once when the handler allows it.
#pragma once

#include <functional>
#include <string>

namespace qv::web {

class PageProducer {
 public:
  // The template's file; a relative name resolves under the services' folder,
  // and "\" reads as "/". When empty, htmlDoc is the template.
  std::string htmlFile;
  std::string htmlDoc;
  // Gives the replacement of one tag (its name as written, without "<#" and
  // parameters); `replacement` starts empty. Without a handler tags vanish.
  std::function<void(const std::string& tag, std::string& replacement)> onHTMLTag;

  // The page with every tag replaced. Throws QvException when htmlFile cannot be read.
  std::string Content() const;
};

// `page` with every "<#name ...>" replaced through `onTag`; an unterminated
// "<#" stays as written.
std::string ReplaceTags(const std::string& page,
                        const std::function<void(const std::string& tag, std::string& replacement)>& onTag);

}  // namespace qv::web
