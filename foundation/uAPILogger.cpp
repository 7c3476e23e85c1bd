#include "foundation/uAPILogger.h"

#include <Poco/UUIDGenerator.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/uJson.h"

#include "base/uStrUtils.h"
#include "foundation/uSecrets.h"

namespace qv {

namespace {

// `n` random bytes from the library's generator; small draws come from a
// block drawn at a time per thread: each draw pays its locking and
// bookkeeping whatever its size (and, between calls, a cold cache), and a
// report call takes three GUIDs.
bool RandomBytes(unsigned char* out, size_t n) {
  thread_local std::array<unsigned char, 4096> block;
  thread_local size_t left = 0;
  if (n > 64) return RAND_bytes(out, static_cast<int>(n)) == 1;
  if (left < n) {
    if (RAND_bytes(block.data(), static_cast<int>(block.size())) != 1) return false;
    left = block.size();
  }
  unsigned char* from = block.data() + block.size() - left;
  std::memcpy(out, from, n);
  std::memset(from, 0, n);  // a byte handed out is not kept
  left -= n;
  return true;
}

constexpr size_t kGuidSize = 38;

// A random (version 4) GUID, braced, in upper case, written at `id`; false
// when the generator gave no bytes.
bool WriteNewGuid(char* id) {
  unsigned char b[16];
  if (!RandomBytes(b, sizeof b)) return false;
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // Each byte's two digits at once, at its fixed place between the dashes.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  static constexpr auto kPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kDigits[v >> 4], kDigits[v & 0xF]};
    return pairs;
  }();
  static constexpr unsigned char kPlaces[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 16; ++i) std::memcpy(id + kPlaces[i], kPairs[b[i]].data(), 2);
  id[0] = '{';
  id[9] = id[14] = id[19] = id[24] = '-';
  id[kGuidSize - 1] = '}';
  return true;
}

// Appends a new GUID as WriteNewGuid writes it: in place, as a call takes three of them.
void AppendNewGuid(std::string& out) {
  char id[kGuidSize];
  if (WriteNewGuid(id)) {
    out.append(id, kGuidSize);
    return;
  }
  const std::string made = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
  out += '{';
  out += UpperCase(made);
  out += '}';
}

std::string NewGuid() {
  std::string id;
  id.reserve(kGuidSize);
  AppendNewGuid(id);
  return id;
}

// Whether a header's value stays out of the log: its name holds
// "authorization" or "token", in any case. One reading of the name.
bool IsMaskedHeader(std::string_view name) {
  constexpr std::string_view kAuthorization = "authorization", kToken = "token";
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = static_cast<char>(name[i] | 0x20);
    if (c == 't' && name.size() - i >= kToken.size() && SameText(name.substr(i, kToken.size()), kToken)) return true;
    if (c == 'a' && name.size() - i >= kAuthorization.size() &&
        SameText(name.substr(i, kAuthorization.size()), kAuthorization))
      return true;
  }
  return false;
}

// "Name: value\r\n" for each header, a masked one's value "***". Sized
// first and written in place: a call writes two of them.
std::string HeaderText(const THeaderList& headers) {
  constexpr size_t kNoted = 64;  // headers whose masking is noted while sizing
  uint64_t masked = 0;
  size_t size = 0;
  for (size_t h = 0; h < headers.size(); ++h) {
    const auto& [name, value] = headers[h];
    const bool secret = IsMaskedHeader(name);
    if (secret && h < kNoted) masked |= uint64_t{1} << h;
    size += name.size() + 4 + (secret ? kSecretMask.size() : value.size());
  }
  std::string text(size, '\0');
  char* at = text.data();
  const auto put = [&](std::string_view part) {
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  };
  for (size_t h = 0; h < headers.size(); ++h) {
    const auto& [name, value] = headers[h];
    const bool secret = h < kNoted ? (masked >> h & 1) != 0 : IsMaskedHeader(name);
    put(name);
    put(": ");
    put(secret ? kSecretMask : std::string_view(value));
    put("\r\n");
  }
  return text;
}

std::string_view HeaderValue(const THeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (SameText(n, name)) return v;
  return {};
}

// The Date header's text changes once a second, and the host's name hardly
// ever: each thread works both out once a second rather than per answer.
struct TSecondTexts {
  std::time_t second = -1;
  std::string date;
  std::string server;
};

const TSecondTexts& SecondTexts() {
  thread_local TSecondTexts texts;
  const std::time_t t = std::time(nullptr);
  if (t == texts.second) return texts;
  std::tm utc{};
  gmtime_r(&t, &utc);
  TDateTime now = EncodeDateTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                 utc.tm_min, utc.tm_sec);
  texts.date = FormatDateTime("ddd, dd mmm yyyy hh:nn:ss \"GMT\"", now);
  char host[256] = {0};
  texts.server = gethostname(host, sizeof host - 1) != 0 || host[0] == 0 ? "UnknownServer/1.0"
                                                                         : std::string(host) + "/1.0";
  texts.second = t;
  return texts;
}

const std::string& HttpDateNow() { return SecondTexts().date; }

const std::string& ServerName() { return SecondTexts().server; }

// A value of the os-release file, without its quotes.
std::string OsReleaseValue(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// The operating system and its version ("Debian GNU/Linux 12"), not the
// kernel's: read once, it does not change while the process runs.
const std::string& PoweredBy() {
  static const std::string name = [] {
    std::stringstream text;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
      std::ifstream in(path);
      if (!in) continue;
      text << in.rdbuf();
      break;
    }
    const std::string os = OsReleaseValue(text.str(), "NAME");
    const std::string version = OsReleaseValue(text.str(), "VERSION_ID");
    if (os.empty()) return std::string("UnknownOS");
    return version.empty() ? os : os + " " + version;
  }();
  return name;
}

int64_t MillisecondsSince(TDateTime start) {
  return static_cast<int64_t>((Now() - start) * 86400000.0 + 0.5);
}

bool IsFailure(const qv::Json& object) {
  auto status = object.find("status");
  if (status != object.end() && status->is_string() && SameText(status->get<std::string>(), "failed"))
    return true;
  return object.contains("error");
}

// The request being served on this thread, and whether its row was handed
// to a store (its texts went with it).
thread_local std::unique_ptr<TAPIRequestRow> currentRequest;
thread_local bool currentRequestSaved = false;

}  // namespace

void TAPILoggingHandler::LogRequest(const IAPIRequest* Request, IAPIResponse* Response) {
  if (!Request || !Response) return;
  auto row = std::make_unique<TAPIRequestRow>();
  try {
    row->RequestID = NewGuid();
    row->requestReceivedTime = Now();
    const THeaderList& headers = Request->Headers();
    row->SourceFrom = HeaderValue(headers, "User-Agent");
    row->SourceMachineIP = Request->RemoteAddr();
    // The document the REST layer read, when it read one: masked by the
    // members' own names, which escapes in the text cannot hide.
    const Json* parsed = Request->ParsedContent();
    const std::string_view content = Request->Content();
    row->RequestString = parsed ? MaskedJsonText(*parsed) : MaskSecrets(content);
    row->Headers = HeaderText(headers);
    row->Params = MaskSecrets(Request->Query());
    row->Authz = HeaderValue(headers, "Authorization").empty() ? "" : std::string(kSecretMask);
    row->Host = Request->Host();
    row->Endpoint = Request->PathInfo();
    row->URL = row->Endpoint + (row->Params.empty() ? "" : "?" + row->Params);
    row->RequestMethod = UpperCase(Request->Method());
    row->ContentType = Request->ContentType();
    row->ContentLength = static_cast<int64_t>(content.size());
    row->APIName = row->Endpoint.substr(row->Endpoint.rfind('/') + 1);

    constexpr std::string_view kSessionIs = "dssession=", kExpires = ",dssessionexpires=1200000";
    std::string pragma;
    pragma.reserve(kSessionIs.size() + kGuidSize + kExpires.size());
    pragma += kSessionIs;
    AppendNewGuid(pragma);
    pragma += kExpires;
    Response->SetCustomHeader("Pragma", pragma);
    Response->SetCustomHeader("Server", ServerName());
    Response->SetCustomHeader("X-Powered-By", PoweredBy());
    Response->SetContentType("application/json");
    Response->SetCustomHeader("Date", HttpDateNow());
    row->ResponseHeader = HeaderText(Response->Headers());
  } catch (const std::exception& e) {
    row->AdditionalDetails = std::string("Error while logging the request: ") + e.what();
  } catch (...) {
    // Kept in the row: logging never fails the call it logs.
    row->AdditionalDetails = "Error while logging the request";
  }
  currentRequest = std::move(row);
  currentRequestSaved = false;
}

TAnswerState AnswerStateOf(const Json& answer) {
  TAnswerState state;
  if (!answer.is_object()) return state;
  state.object = true;
  state.failed = IsFailure(answer);
  auto result = answer.find("result");
  if (!state.failed && result != answer.end() && result->is_array() && !result->empty() &&
      result->front().is_object())
    state.failed = IsFailure(result->front());
  return state;
}

namespace {
std::atomic<size_t> answerLimit{65536};
}  // namespace

void SetAPILogAnswerLimit(size_t bytes) { answerLimit = bytes; }
size_t APILogAnswerLimit() { return answerLimit; }

std::string LoggedAnswerText(std::string_view answer) {
  const size_t limit = APILogAnswerLimit();
  if (answer.size() <= limit) return std::string(answer);
  const std::string tail = "... (" + std::to_string(answer.size()) + " bytes)";
  std::string text = MaskedJsonPrefix(answer, limit > tail.size() ? limit - tail.size() : 0);
  return text + tail;
}

int StatusOfAnswer(const TAnswerState& state) {
  if (!state.object) return 500;
  return state.failed ? 400 : 200;
}

void TAPILoggingHandler::PrepareServerResponse(IAPIResponse& Response, const TAnswerState& State) {
  // The statuses StatusOfAnswer names.
  if (!State.object) {
    Response.SetStatusCode(500);
    Response.SetReasonString("Internal Server Error");
    Response.SetContent("Invalid JSON response");
    Response.SetContentType("application/json");
    return;
  }
  if (State.failed) {
    Response.SetStatusCode(400);
    Response.SetReasonString("Bad Request");
  } else {
    Response.SetContentType("application/json");
  }
}

void TAPILoggingHandler::PrepareServerResponse(IAPIResponse& Response) {
  const auto json = qv::Json::parse(Response.Content(), nullptr, false);
  PrepareServerResponse(Response, json.is_discarded() ? TAnswerState{} : AnswerStateOf(json));
}

void TAPILoggingHandler::SaveRequestToDatabase(IAPILogStore& dbm) {
  if (!currentRequest || currentRequestSaved) return;
  // The row takes the record's texts; what the response row reads of them
  // is copied first and put back, whether the store took the row or not.
  TAPIRequestRow& kept = *currentRequest;
  std::string id, endpoint, method, answerHeaders;
  bool handed = false;
  try {
    kept.UserName = dbm.UserName();
    id = kept.RequestID;
    endpoint = kept.Endpoint;
    method = kept.RequestMethod;
    answerHeaders = kept.ResponseHeader;
    handed = currentRequestSaved = true;
    dbm.InsertAPIRequest(std::move(kept));
  } catch (const std::exception& e) {
    dbm.LogError(std::string("\\uAPILogger\\SaveRequestToDatabase - ") + e.what());
  }
  if (!handed) return;
  kept.RequestID = std::move(id);
  kept.Endpoint = std::move(endpoint);
  kept.RequestMethod = std::move(method);
  kept.ResponseHeader = std::move(answerHeaders);
}

void TAPILoggingHandler::SaveResponseToDatabase(IAPILogStore& dbm, std::string ResponseBody,
                                                const std::string& ErrorMsg, int64_t ResponseLength,
                                                int StatusCode) {
  try {
    TAPIResponseRow row;
    row.ResponseID = NewGuid();
    row.ContentLength = ResponseLength >= 0 ? ResponseLength : static_cast<int64_t>(ResponseBody.size());
    row.StatusCode = StatusCode;
    if (StatusCode == 0 && row.ContentLength == static_cast<int64_t>(ResponseBody.size())) {
      const Json answer = Json::parse(ResponseBody, nullptr, false);
      row.StatusCode = StatusOfAnswer(answer.is_discarded() ? TAnswerState{} : AnswerStateOf(answer));
    }
    if (ResponseBody.size() <= APILogAnswerLimit()) {
      // Kept whole: masked where the row is written, after the answer.
      // Shared: the row and the writer's copies of it hold one text.
      // Masked and made valid UTF-8 in one reading of the answer, which is
      // handed over (worked out once): an answer with nothing to mask is
      // kept as it is.
      row.ResponseText = [body = std::make_shared<std::string>(std::move(ResponseBody))] {
        return MaskSecretsAsValidUtf8(std::move(*body));
      };
      row.ResponseTextValid = true;
    } else {
      row.ResponseString = MaskSecrets(LoggedAnswerText(ResponseBody));
    }
    row.ErrorDetails = MaskSecrets(ErrorMsg);
    row.ContentType = "application/json";
    row.UserName = dbm.UserName();
    if (currentRequest) {
      // The request is answered: the row takes what it reads of the record.
      const std::unique_ptr<TAPIRequestRow> answered = std::move(currentRequest);
      row.RequestID = std::move(answered->RequestID);
      row.Endpoint = std::move(answered->Endpoint);
      row.RequestMethod = std::move(answered->RequestMethod);
      row.Headers = std::move(answered->ResponseHeader);
      row.ExecutionTimeMs = MillisecondsSince(answered->requestReceivedTime);
    }
    dbm.InsertAPIResponse(std::move(row));
  } catch (const std::exception& e) {
    dbm.LogError(std::string("\\uAPILogger\\SaveResponseToDatabase - ") + e.what());
  }
}

void TAPILoggingHandler::SaveHTTPRequestToDatabase(IAPILogStore& dbm, THTTPCallInfo& client,
                                                   const std::string& Method,
                                                   const std::string& RequestString) {
  try {
    client.RequestID = NewGuid();
    client.StartTime = Now();
    TAPIRequestRow row;
    row.RequestID = client.RequestID;
    row.requestReceivedTime = client.StartTime;
    row.SourceFrom = client.Source;
    row.RequestString = MaskSecrets(RequestString);
    row.ContentType = client.ContentType;
    row.ContentLength = client.ContentLength;
    row.Headers = MaskSecrets(client.Headers);
    row.Params = MaskSecrets(client.Params);
    row.Authz = client.Authorization.empty() ? "" : std::string(kSecretMask);
    row.Host = client.Host;
    row.URL = MaskSecrets(client.URL);
    row.Endpoint = client.Endpoint;
    row.RequestMethod = UpperCase(Method);
    row.APIName = client.APIName;
    row.UserName = dbm.UserName();
    dbm.InsertHTTPRequest(row);
  } catch (const std::exception& e) {
    dbm.LogError(std::string("\\uAPILogger\\SaveHTTPRequestToDatabase - ") + e.what());
  }
}

void TAPILoggingHandler::SaveHTTPResponseToDatabase(IAPILogStore& dbm, const THTTPCallInfo& client,
                                                    const std::string& RequestMethod,
                                                    const std::string& ResponseBody,
                                                    const std::string& ErrorMsg) {
  try {
    TAPIResponseRow row;
    row.ResponseID = NewGuid();
    row.RequestID = client.RequestID;
    row.StatusCode = client.StatusCode;
    row.ResponseString = MaskSecrets(ResponseBody);
    row.ContentType = client.ResponseContentType;
    row.ContentLength = client.ResponseContentLength;
    row.Headers = MaskSecrets(client.ResponseHeaders);
    row.ExecutionTimeMs = client.StartTime > 0 ? MillisecondsSince(client.StartTime) : 0;
    row.ErrorDetails = MaskSecrets(ErrorMsg);
    row.Endpoint = client.Endpoint;
    row.RequestMethod = UpperCase(RequestMethod);
    row.UserName = dbm.UserName();
    dbm.InsertHTTPResponse(row);
  } catch (const std::exception& e) {
    dbm.LogError(std::string("\\uAPILogger\\SaveHTTPResponseToDatabase - ") + e.what());
  }
}

IWebAPILogHandler& GetWebAPILogHandler() {
  static TAPILoggingHandler handler;  // initialisation is thread-safe
  return handler;
}

}  // namespace qv
