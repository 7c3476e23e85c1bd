#include "actions/uXCallClient.h"

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <pugixml.hpp>

#include "base/uQvException.h"
#include "base/uXmlEscape.h"
#include "expression/uHttpSend.h"

namespace qv {

namespace {

struct TPort {
  std::string address;
  std::string action;
  std::string ns;
};

std::string LocalName(std::string_view qualified) {
  const size_t colon = qualified.find(':');
  return std::string(colon == std::string_view::npos ? qualified : qualified.substr(colon + 1));
}

pugi::xml_node Find(pugi::xml_node scope, const std::string& xpath) {
  return scope.select_node(xpath.c_str()).node();
}

TPort ReadDescription(const std::string& location, const std::string& text) {
  pugi::xml_document wsdl;
  if (!wsdl.load_buffer(text.data(), text.size()))
    throw QvException("The service description at " + location + " is no XML");
  const pugi::xml_node definitions = wsdl.document_element();
  const pugi::xml_node port = Find(
      definitions, "*[local-name()='service'][@name='Service']/*[local-name()='port'][@name='ServiceSoap']");
  if (!port)
    throw QvException("The service description at " + location +
                      " has no port ServiceSoap of the service Service");
  TPort found;
  found.address = Find(port, "*[local-name()='address']").attribute("location").value();
  const std::string binding = LocalName(port.attribute("binding").value());
  const pugi::xml_node operation =
      Find(definitions, "*[local-name()='binding'][@name='" + binding +
                            "']/*[local-name()='operation'][@name='XCallMain']");
  if (!operation || found.address.empty())
    throw QvException("The service description at " + location + " has no operation XCallMain");
  found.action = Find(operation, "*[local-name()='operation']").attribute("soapAction").value();
  // The request element's namespace is that of the schema declaring it.
  const pugi::xml_node schema = Find(
      definitions, ".//*[local-name()='schema'][*[local-name()='element'][@name='XCallMain']]");
  found.ns = schema ? schema.attribute("targetNamespace").value()
                    : definitions.attribute("targetNamespace").value();
  Poco::URI base(location);
  base.resolve(found.address);
  // The definition names the service's host; its description may not send
  // the call elsewhere (another server, or one only this host reaches).
  if (Poco::icompare(base.getHost(), Poco::URI(location).getHost()) != 0)
    throw QvException("The service description at " + location + " names an address on another host (" +
                      base.getHost() + ")");
  found.address = base.toString();
  return found;
}

std::string ReadAnswer(const THttpResponse& response) {
  pugi::xml_document answer;
  const pugi::xml_node body = answer.load_buffer(response.body.data(), response.body.size())
                                  ? Find(answer, "*[local-name()='Envelope']/*[local-name()='Body']")
                                  : pugi::xml_node();
  if (!body)
    throw QvException("The service answered " + std::to_string(response.status) + " " +
                      response.reason + " without a SOAP answer");
  if (const pugi::xml_node fault = Find(body, "*[local-name()='Fault']"))
    throw QvException(Find(fault, "*[local-name()='faultstring']").text().get());
  const pugi::xml_node result = Find(body, ".//*[local-name()='XCallMainResult']");
  if (!result) throw QvException("The service's answer holds no XCallMainResult");
  return result.text().get();
}

}  // namespace

std::string CallXCallMain(const std::string& location, const std::string& request,
                          const THttpCallSettings& settings) {
  try {
    const THttpResponse description = SendHttp({"GET", location, {}, {}}, settings, nullptr);
    if (description.status != 200)
      throw QvException("The service description at " + location + " answered " +
                        std::to_string(description.status) + " " + description.reason);
    const TPort port = ReadDescription(location, description.body);
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><XCallMain xmlns=\"" +
        XmlEscaped(port.ns) + "\"><a>" + XmlEscaped(request) +
        "</a></XCallMain></soap:Body></soap:Envelope>";
    THttpRequest call{"POST", port.address,
                      {{"Content-Type", "text/xml; charset=utf-8"},
                       {"SOAPAction", "\"" + port.action + "\""}},
                      envelope};
    return ReadAnswer(SendHttp(call, settings, nullptr));
  } catch (const Poco::Exception& e) {
    throw QvException(e.displayText());
  }
}

}  // namespace qv
