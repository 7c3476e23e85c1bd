/*
 * Publishes the registered SOAP interfaces over HTTP, as one WSDL document per interface or as an
 * HTML page listing them all. A request's path decides which: the text after its second slash
 * names the interface, and an empty name gives the page. The WSDL is built front to back in one
 * string, its sections tied together by names that must agree. The page links to paths in the same
 * form that the dispatcher takes apart.
 */
#include "platform/soap/WsdlPublisher.h"

#include "base/uXmlEscape.h"

namespace qv::soap {

namespace {

constexpr const char* kEncoding = "http://schemas.xmlsoap.org/soap/encoding/";

// Used for both input and output of an operation, so the two always state the same encoding and
// namespace.
void AppendBody(std::string& out, const std::string& nameSpace) {
  out += "<soap:body use=\"encoded\" encodingStyle=\"";
  out += kEncoding;
  out += "\" namespace=\"";
  AppendXmlEscaped(out, nameSpace);
  out += "\"/>";
}

// The suffixes "Request" and "Response" are repeated in the portType, which refers to these
// messages by name; change them in both places. Every parameter is declared a string, and the
// answer's single part "return" is the element that WriteSoapResponse writes.
void AppendMessages(std::string& out, const OperationInfo& operation) {
  out += "<message name=\"" + operation.name + "Request\">";
  for (const std::string& param : operation.params) {
    out += "<part name=\"";
    AppendXmlEscaped(out, param);
    out += "\" type=\"xs:string\"/>";
  }
  out += "</message><message name=\"" + operation.name + "Response\"><part name=\"return\" type=\"xs:string\"/></message>";
}

std::string SoapAddress(const web::WebRequest& request, const std::string& interfaceName) {
  std::string host = request.Host();
  if (host.empty()) host = request.serverName + ":" + std::to_string(request.serverPort);
  return "http://" + host + request.scriptName + "/soap/" + interfaceName;
}

}  // namespace

std::string WriteWsdl(const InterfaceInfo& info, const std::string& targetNamespace, const std::string& soapAddress) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  out += "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" ";
  out += "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:soapenc=\"";
  out += kEncoding;
  out += "\" name=\"" + info.name + "service\" targetNamespace=\"";
  AppendXmlEscaped(out, targetNamespace);
  // The tns prefix must stand for the same URI as targetNamespace, or the "tns:" references below
  // would not resolve to the definitions in this document.
  out += "\" xmlns:tns=\"";
  AppendXmlEscaped(out, targetNamespace);
  out += "\">";
  for (const OperationInfo& operation : info.operations) AppendMessages(out, operation);

  out += "<portType name=\"" + info.name + "\">";
  for (const OperationInfo& operation : info.operations) {
    out += "<operation name=\"" + operation.name + "\"><input message=\"tns:" + operation.name +
           "Request\"/><output message=\"tns:" + operation.name + "Response\"/></operation>";
  }
  out += "</portType>";

  // The references form a chain: port to binding, binding to portType, portType to messages. For
  // "IFoo" the names are "IFoobinding", "IFooservice" and "IFooPort".
  out += "<binding name=\"" + info.name + "binding\" type=\"tns:" + info.name + "\">";
  out += "<soap:binding style=\"rpc\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>";
  for (const OperationInfo& operation : info.operations) {
    out += "<operation name=\"" + operation.name + "\"><soap:operation soapAction=\"";
    AppendXmlEscaped(out, operation.soapAction);
    out += "\" style=\"rpc\"/><input>";
    // The namespace given for the call's body is the interface's own, which is separate from the
    // target namespace of the WSDL.
    AppendBody(out, info.nameSpace);
    out += "</input><output>";
    AppendBody(out, info.nameSpace);
    out += "</output></operation>";
  }
  out += "</binding>";

  out += "<service name=\"" + info.name + "service\"><port name=\"" + info.name + "Port\" binding=\"tns:" +
         info.name + "binding\"><soap:address location=\"";
  AppendXmlEscaped(out, soapAddress);
  out += "\"/></port></service></definitions>";
  return out;
}

std::string WriteServiceInfoPage(const InvokeRegistry& registry, const std::string& scriptName) {
  std::string out =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Service information</title></head><body>"
      "<h1>Service information</h1><table border=\"1\"><tr><th>Interface</th><th>Operations</th><th>WSDL</th></tr>";
  // An empty registry still gives a complete page, with only the header row in its table.
  for (const InterfaceInfo& info : registry.Interfaces()) {
    out += "<tr><td>";
    AppendXmlEscaped(out, info.name);
    out += "</td><td>";
    for (size_t i = 0; i < info.operations.size(); ++i) {
      if (i > 0) out += ", ";
      AppendXmlEscaped(out, info.operations[i].name);
    }
    out += "</td><td><a href=\"";
    // Escaped as one string, since the whole link stands inside an attribute value.
    AppendXmlEscaped(out, scriptName + "/wsdl/" + info.name);
    out += "\">WSDL</a></td></tr>";
  }
  out += "</table></body></html>";
  return out;
}

WsdlPublisher::WsdlPublisher(const InvokeRegistry& registry) : registry_(registry) { pathInfo = "wsdl*"; }

bool WsdlPublisher::DispatchRequest(web::WebRequest& request, web::WebResponse& response) {
  // "/wsdl" or "/wsdl/" lists the interfaces; "/wsdl/<Interface>" is one WSDL.
  std::string_view path = request.pathInfo;
  // The search starts at 1 to pass over the leading slash. "/wsdl/IFoo" has its next slash at 5
  // and gives "IFoo"; "/wsdl" has none and "/wsdl/" has nothing after it, so both give an empty
  // name. Anything after that slash belongs to the name, further slashes included.
  size_t slash = path.find('/', 1);
  std::string_view name = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  bool handled = true;
  if (name.empty()) {
    ServiceInfo(request, response, handled);
    return handled;
  }
  const InterfaceInfo* info = registry_.FindInterface(name);
  // An unknown interface still counts as handled, so the 404 is the final answer. It is plain
  // text, so the name needs no XML escaping.
  if (!info) {
    response.statusCode = 404;
    response.contentType = "text/plain; charset=utf-8";
    response.content = "No interface " + std::string(name) + " is published here";
    return true;
  }
  response.contentType = "text/xml; charset=utf-8";
  // The address uses the registered name, not the text taken from the path.
  response.content = WriteWsdl(*info, targetNamespace, SoapAddress(request, info->name));
  return true;
}

// Sets no status code, so the page goes out with the one the response already had.
void WsdlPublisher::ServiceInfo(web::WebRequest& request, web::WebResponse& response, bool& handled) const {
  response.contentType = "text/html; charset=utf-8";
  response.content = WriteServiceInfoPage(registry_, request.scriptName);
  handled = true;
}

}  // namespace qv::soap
