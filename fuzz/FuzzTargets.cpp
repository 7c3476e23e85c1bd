/*
 * Runs arbitrary bytes through the request parsers and secret maskers, and lists these entry
 * points with their seeds in one table. An entry point here views the bytes as text, passes them
 * to the code under test, drops the result and returns 0, so refused input is an ordinary outcome.
 * What counts is that the call comes back: an exception that is not caught here ends the process.
 * The table also takes in the two service targets from FuzzServiceRequest.cpp.
 */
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

// Borrows the bytes without a copy, so the view lasts only as long as the caller's buffer, and
// nothing promises a closing zero byte.
std::string_view Text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

}  // namespace

int ReportRequest(const uint8_t* data, size_t size) {
  Json body;
  std::string error;
  // Valid JSON that is an array or a bare value stops here too, since key() below needs an object.
  if (ParseJsonWithin(Text(data, size), JsonLimits{}, body, error) != JsonRead::kRead || !body.is_object()) return 0;
  (void)MaskedJsonText(body);
  // An empty object has no first member to ask for its key. With the seed the key is "getiview".
  const std::string key = body.empty() ? "" : body.begin().key();
  // These lookups stand outside the try below, so an exception from them is not taken for a
  // refusal.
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
  // A text can load and still have no root element, hence the second test before the copy.
  if (LoadXmlWithin(doc, Text(data, size), XmlLimits{}, error) && doc.document_element())
    (void)MaskedXmlCopy(doc.document_element());
  return 0;
}

int MaskedText(const uint8_t* data, size_t size) {
  (void)MaskSecrets(Text(data, size));
  return 0;
}

const NamedTarget* Targets(size_t& count) {
  // Static, because the caller keeps the pointer after the return. Rows that leave out the last
  // field have servers false, so the driver's "all" runs them.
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
       "SaveData\n"
       R"(<root sessionid="fs1" username="admin" appsessionkey="$KEY$" qvpapp="proj"><globalvars><fyear>2024</fyear>)"
       R"(</globalvars><data transid="fdord"><qvp_recid1>0</qvp_recid1><docno>F-1</docno><customer id="1">Alpha)"
       R"( Stores</customer><amount>1,250.50</amount><docdate>05/03/2024</docdate><remarks>a&amp;b</remarks>)"
       R"(<qvp_recid2>0</qvp_recid2><item rowno="1">bolt</item><qty rowno="1">2</qty></data></root>)",
       true},
      {"action_request", ActionRequest,
       "RemoteDoAction\n"
       R"(<root sessionid="fs1" username="admin" appsessionkey="$KEY$" qvpapp="proj" stype="tstructs" sname="fdord")"
       R"( actname="saveorder"><varlist><row><qvp_recid1>0</qvp_recid1><docno>R-1</docno><amount>12</amount>)"
       R"(<docdate>05/03/2024</docdate><remarks>r</remarks><qvp_recid2>0</qvp_recid2><item rowno="1">nut</item>)"
       R"(<qty rowno="1">5</qty></row></varlist></root>)"
       "\f<root/>",
       true},
  };
  // Taken from the array itself, so a new row is counted without a change here.
  count = sizeof targets / sizeof targets[0];
  return targets;
}

}  // namespace qv::fuzz

#ifdef QV_FUZZ_TARGET
// One libFuzzer binary per entry point.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return qv::fuzz::QV_FUZZ_TARGET(data, size); }
#endif
