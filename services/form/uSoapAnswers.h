// The answer forms both SOAP services share: the parsed request, the error
// form of a message (JSON or XML) and the application session key added to
// an answer. Free functions without state; safe across threads.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qv {

// A new document parsed from `text` within the request XML limits (those
// of the envelope); raises QvException "Invalid XML : " and the reader's
// message when the text is no well-formed XML or passes a limit, and "The
// request is not valid UTF-8" before that when it holds bytes that are no
// UTF-8 (which a database would refuse with its own text).
std::shared_ptr<pugi::xml_document> ParseRequestXML(const std::string& text);

// The message a failed operation `operation` answers for `failure`: for a
// database's own error text (which the call's failure line in the host's log
// keeps) the client gets "<operation> failed on the database"; paths in the
// message are made relative to `servicesFolder`.
std::string ClientFailureMessage(const std::exception& failure, const std::string& operation,
                                 const std::string& servicesFolder);

// The error form of `message`: <error>text</error> (text escaped) or
// {"error":[{"msg":"text"}]} (double quotes as "^^dq", backslashes and
// control characters escaped), with the member "errfld" after "msg" when
// the text ends in a validation's field suffix (foundation/uErrorField.h);
// the XML form leaves that suffix out. Either way "<error>" tags in the
// message go.
std::string FormatSoapError(const std::string& message, bool asXML);

// The members object of that JSON form: {"msg":"text"} or
// {"msg":"text" , "errfld" : "field,row"}.
std::string ErrorMembers(const std::string& text);

// The answer with application session key `key`: an attribute of doc's
// document element (the document's text, trimmed), else the key fragment
// {"appsessionkey":[{"value":"key"}]}, "#$#" and `reply`. An empty reply
// gives the fragment alone, or stays empty when `emptyStaysEmpty`.
std::string AddSessionKeyToAnswer(const std::string& key, pugi::xml_document* doc, const std::string& reply,
                                  bool emptyStaysEmpty);
// The key fragment, "#$#", `head` and `reply` in one text (the fragment
// alone when both are empty), as AddSessionKeyToAnswer writes it without a
// document.
std::string SessionKeyAnswer(const std::string& key, std::string_view head, std::string_view reply);

}  // namespace qv
