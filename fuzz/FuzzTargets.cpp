#include "fuzz/FuzzTargets.h"

#include <string>

#include "base/uJson.h"
#include "base/uXmlRead.h"
#include "foundation/uSecrets.h"
#include "platform/soap/SoapEnvelope.h"
#include "services/report/uNexoIViewRestObj.h"
#include "session/uNexoCommonObj.h"

namespace qv::fuzz {

namespace {

std::string_view Text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

}  // namespace

int ReportRequest(const uint8_t* data, size_t size) {
  Json body;
  std::string error;
  if (ParseJsonWithin(Text(data, size), JsonLimits{}, body, error) != JsonRead::kRead || !body.is_object()) return 0;
  (void)MaskedJsonText(body);
  const std::string key = body.empty() ? "" : body.begin().key();
  for (const char* name : {"s", "qvpapp", "name", "pageno", "params"}) (void)TNexoIViewObj::GetJSONValue(body, key, name);
  (void)TNexoIViewObj::NameWithControlByte(body, key);
  TNexoIViewObj worker;
  worker.NexoCommonObj = std::make_unique<TNexoCommonObj>();
  try {
    if (auto doc = worker.ConvertJSONToXML(body)) (void)MaskedXmlText(doc->document_element());
  } catch (const std::exception&) {
    // A request over the XML limits fails the call: an answer, not a crash.
  }
  return 0;
}

int SoapEnvelope(const uint8_t* data, size_t size) {
  try {
    (void)soap::ReadSoapCall(Text(data, size));
  } catch (const std::exception&) {
    // Answered as a SOAP fault.
  }
  return 0;
}

int RequestXml(const uint8_t* data, size_t size) {
  pugi::xml_document doc;
  std::string error;
  if (LoadXmlWithin(doc, Text(data, size), XmlLimits{}, error) && doc.document_element())
    (void)MaskedXmlCopy(doc.document_element());
  return 0;
}

int MaskedText(const uint8_t* data, size_t size) {
  (void)MaskSecrets(Text(data, size));
  return 0;
}

const NamedTarget* Targets(size_t& count) {
  static const NamedTarget targets[] = {
      {"report_request", ReportRequest,
       R"({"getiview":{"s":"sess1","qvpapp":"proj","name":"r","pageno":"1","params":{"p":"x"},)"
       R"("proj":"<proj><pwd>p</pwd></proj>","password":"x"},"qvprops":"<qvprops><a>1</a></qvprops>"})"},
      {"soap_envelope", SoapEnvelope,
       R"(<?xml version="1.0"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)"
       R"(<soap:Body><q:Echo xmlns:q="urn:u-I"><s>a &amp; b</s></q:Echo></soap:Body></soap:Envelope>)"},
      {"request_xml", RequestXml, R"(<root password="p" user="u"><proj><pwd>x</pwd></proj><t>token=1</t></root>)"},
      {"masked_text", MaskedText, R"({"p\u0061ssword":"x","q":"a=1&pwd=2","x":"<seed>s</seed>"})"},
      {"form_request", FormRequest,
       R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)"
       R"(<soap:Body><q1:SaveData xmlns:q1="urn:uNexoTStruct-NexoTStruct"><xml>&lt;root sessionid="fs1" )"
       R"(username="admin" appsessionkey="$KEY$" qvpapp="proj"&gt;&lt;globalvars&gt;&lt;fyear&gt;2024&lt;/fyear&gt;)"
       R"(&lt;/globalvars&gt;&lt;data transid="fdord"&gt;&lt;qvp_recid1&gt;0&lt;/qvp_recid1&gt;&lt;docno&gt;F-1&lt;/docno&gt;)"
       R"(&lt;customer id="1"&gt;Alpha Stores&lt;/customer&gt;&lt;amount&gt;1,250.50&lt;/amount&gt;)"
       R"(&lt;docdate&gt;05/03/2024&lt;/docdate&gt;&lt;remarks&gt;a&amp;amp;b&lt;/remarks&gt;&lt;qvp_recid2&gt;0&lt;/qvp_recid2&gt;)"
       R"(&lt;item rowno="1"&gt;bolt&lt;/item&gt;&lt;qty rowno="1"&gt;2&lt;/qty&gt;&lt;/data&gt;&lt;/root&gt;</xml>)"
       R"(<sxml></sxml></q1:SaveData></soap:Body></soap:Envelope>)",
       true},
      {"action_request", ActionRequest,
       R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)"
       R"(<soap:Body><q1:RemoteDoAction xmlns:q1="urn:uNexoAction-NexoAction"><S>&lt;root sessionid="fs1" )"
       R"(username="admin" appsessionkey="$KEY$" qvpapp="proj" stype="tstructs" sname="fdord" actname="saveorder"&gt;)"
       R"(&lt;varlist&gt;&lt;row&gt;&lt;qvp_recid1&gt;0&lt;/qvp_recid1&gt;&lt;docno&gt;R-1&lt;/docno&gt;)"
       R"(&lt;amount&gt;12&lt;/amount&gt;&lt;docdate&gt;05/03/2024&lt;/docdate&gt;&lt;remarks&gt;r&lt;/remarks&gt;)"
       R"(&lt;qvp_recid2&gt;0&lt;/qvp_recid2&gt;&lt;item rowno="1"&gt;nut&lt;/item&gt;&lt;qty rowno="1"&gt;5&lt;/qty&gt;)"
       R"(&lt;/row&gt;&lt;/varlist&gt;&lt;/root&gt;</S><sxml></sxml></q1:RemoteDoAction></soap:Body></soap:Envelope>)",
       true},
  };
  count = sizeof targets / sizeof targets[0];
  return targets;
}

}  // namespace qv::fuzz

#ifdef QV_FUZZ_TARGET
// One libFuzzer binary per entry point.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return qv::fuzz::QV_FUZZ_TARGET(data, size); }
#endif
