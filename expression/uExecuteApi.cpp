// TExecuteApi: the arguments of executeapi turned into one HTTP exchange, the
// job row, the API logger's rows and the PDF download.
#include "expression/uExecuteApi.h"
#include "expression/uProjectSettings.h"
#include "foundation/uSecrets.h"

#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/StringPartSource.h>
#include <Poco/URI.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/uHex.h"
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uAPILogStore.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "expression/uHttpSend.h"
#include "foundation/uAPILogger.h"
#include "base/uBase64.h"
#include "foundation/uFileUtils.h"
#include "foundation/uGeneralFunctions.h"
#include "foundation/uNumberText.h"
#include "foundation/uRequestFiles.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMask = "*****";

// "name=value" split at the first "="; an item without one is all name.
std::pair<std::string, std::string> NameValue(std::string_view item) {
  const size_t eq = item.find('=');
  if (eq == std::string_view::npos) return {std::string(item), {}};
  return {std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))};
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> items;
  for (size_t start = 0;;) {
    const size_t at = text.find(separator, start);
    items.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return items;
    start = at + separator.size();
  }
}

// Items of a delimited text: commas and blanks separate, double quotes keep
// an item whole (a doubled quote inside stands for one).
std::vector<std::string> DelimitedItems(std::string_view text) {
  std::vector<std::string> items;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || static_cast<unsigned char>(text[i]) < ' ')) ++i;
    if (i >= text.size()) break;
    std::string item;
    if (text[i] == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') item += text[++i];
        else if (text[i] == '"') break;
        else item += text[i];
      }
      ++i;
      while (i < text.size() && text[i] != ',' && text[i] != ' ') ++i;
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != ' ') item += text[i++];
    }
    items.push_back(item);
    if (i < text.size() && text[i] == ',') ++i;
  }
  return items;
}

std::string WithoutTabsAndLineFeeds(std::string s) {
  std::erase_if(s, [](char ch) { return ch == '\t' || ch == '\n'; });
  return s;
}

bool IsContentTypeName(std::string_view name) {
  return SameText(name, "contenttype") || SameText(name, "content-type");
}

std::string FileContentType(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".pdf", "application/pdf"}, {".json", "application/json"}, {".xml", "application/xml"},
      {".txt", "text/plain"},      {".csv", "text/csv"},          {".htm", "text/html"},
      {".html", "text/html"},      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".gif", "image/gif"},         {".zip", "application/zip"}};
  const std::string ext = LowerCase(fs::path(path).extension().string());
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

// The body read as lines, each ending with CR LF (a UTF-8 byte-order mark dropped).
std::string AsLines(std::string body) {
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
  std::string out;
  size_t i = 0;
  while (i < body.size()) {
    const size_t end = body.find_first_of("\r\n", i);
    out += body.substr(i, end - i) + "\r\n";
    if (end == std::string::npos) break;
    i = end + (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1);
  }
  return out;
}

// Query parameters as the URL carries them: blanks, controls, non-ASCII bytes
// and the characters a URL may not hold percent-encoded; the separators stay.
std::string EncodeParams(std::string_view params) {
  std::string out;
  for (unsigned char ch : params) {
    if (ch <= 0x20 || ch >= 0x7F || std::string_view("\"<>\\^`{|}").find(static_cast<char>(ch)) != std::string_view::npos) {
      out += '%';
      AppendHexByte(out, ch);
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

std::string HeaderValue(const THttpHeaders& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (SameText(n, name)) return v;
  return {};
}

void SetHeader(THttpHeaders& headers, const std::string& name, const std::string& value) {
  for (auto& [n, v] : headers)
    if (SameText(n, name)) {
      v = value;
      return;
    }
  headers.emplace_back(name, value);
}

std::string HeadersText(const THttpHeaders& headers) {
  std::string text;
  for (const auto& [n, v] : headers) text += n + ": " + v + "\r\n";
  return text;
}

// The request's headers as the logs keep them: a credential's value masked.
std::string MaskedHeadersText(const THttpHeaders& headers) {
  std::string text;
  for (const auto& [n, v] : headers) text += n + ": " + (IsCredentialHeader(n) ? std::string(kMask) : v) + "\r\n";
  return text;
}

}  // namespace

struct TExecuteApi::TResponse : THttpResponse {};

THttpCallSettings THttpCallSettings::FromLocalProps(const TGeneralFunctions& gf) {
  THttpCallSettings s;
  const std::string connect = Trim(gf.GetRegistry("qvp_httpconnecttimeout"));
  const std::string read = Trim(gf.GetRegistry("qvp_httpreadtimeout"));
  if (!connect.empty()) s.ConnectTimeoutMs = TextToInt(connect);
  if (!read.empty()) s.ReadTimeoutMs = TextToInt(read);
  s.AllowSelfSigned = LowerCase(Trim(gf.GetRegistry("qvp_httpallowselfsigned"))) == "t";
  return s;
}

void THttpCallSettings::TakeRequestTimeOut(const std::string& text) {
  // Within bounds: 0 would wait for ever, a large value hold the caller's place.
  if (!text.empty()) ConnectTimeoutMs = ReadTimeoutMs = BoundedOutsideCallTimeoutMs(TextToInt(text));
}

TApiCall TApiCall::FromArgs(const std::vector<std::string>& args) {
  TApiCall c;
  std::string* fields[] = {&c.ReqId,     &c.UrlStr,   &c.ServiceName,  &c.ServiceMethod,
                           &c.ParamStr,  &c.HeaderStr, &c.ReqStr,      &c.ScrptName,
                           &c.BodyParamStr, &c.AuthStr, &c.FormDataStr, &c.FormDataFiles};
  for (size_t i = 0; i < args.size() && i < std::size(fields); ++i) *fields[i] = args[i];
  return c;
}

TExecuteApi::TExecuteApi(TDBManager& dbm, TVarLookup varValue, std::string& filesGeneratedByFunctions)
    : Logger(&GetWebAPILogHandler()), dbm_(dbm), varValue_(std::move(varValue)), files_(filesGeneratedByFunctions) {
  Settings = THttpCallSettings::FromLocalProps(dbm.gf);
}

void TExecuteApi::Trace(const std::string& line) const { dbm_.gf.DoDebug.Msg(line); }

void TExecuteApi::LogError(const std::string& routine, const std::string& message) const {
  dbm_.gf.DoDebug.Log(dbm_.gf.Qvp_logstr + "\\uDunmereEval\\" + routine + " - " + message);
  Trace(message);
}

std::string TExecuteApi::BodyParamsToFormText(const std::string& BodyParamStr, std::string* contentType) {
  std::string form;
  for (const std::string& item : DelimitedItems(BodyParamStr)) {
    const auto [name, value] = NameValue(item);
    if (IsContentTypeName(name)) {
      if (contentType) *contentType = value;
      continue;
    }
    form += (form.empty() ? "" : "&") + item;
  }
  return form;
}

std::string TExecuteApi::MaskedHeaderStr(const std::string& HeaderStr) {
  std::string out;
  for (const std::string& item : SplitText(HeaderStr, ",")) {
    const std::string name = NameValue(item).first;
    const std::string masked = IsCredentialHeader(Trim(name)) ? name + "=" + kMask : item;
    out += (out.empty() ? "" : ",") + masked;
  }
  return out;
}

std::string TExecuteApi::MaskedAuthStr(const std::string& AuthStr) {
  std::string out;
  for (const std::string& item : SplitText(AuthStr, ",")) {
    const std::string name = NameValue(item).first;
    const std::string masked = SameText(Trim(name), "password") ? name + "=" + kMask : item;
    out += (out.empty() ? "" : ",") + masked;
  }
  return out;
}

std::string MaskedUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", from);
  const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < from) return url;
  const size_t colon = url.find(':', from);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + kMask + url.substr(at);
}

void TExecuteApi::StoreAPIDetails(const TApiCall& c) {
  try {
    const std::string now = FormatDateTime("dd/mm/yyyy hh:nn:ss", dbm_.GetServerDateTime());
    auto q = dbm_.GetXDS();
    q->Append("QvAPIJobDetails");
    const std::pair<const char*, std::string> cols[] = {
        {"jobid", c.ReqId},           {"requestid", c.ReqId},
        {"Sessionid", dbm_.gf.SessionId}, {"username", dbm_.gf.username},
        {"context", "Web"},           {"Act_Script_Name", c.ScrptName},
        {"url", MaskedUrl(c.UrlStr)},            {"ServiceName", c.ServiceName},
        {"Method", LowerCase(c.ServiceMethod)}, {"Params", c.ParamStr},
        {"BParams", c.BodyParamStr},  {"Header", MaskedHeaderStr(c.HeaderStr)},
        {"Requeststr", c.ReqStr},     {"AuthStr", MaskedAuthStr(c.AuthStr)}};
    for (const auto& [name, value] : cols) q->Submit(name, value, "c");
    q->Submit("starttime", now, "d");
    std::string error;
    if (!dbm_.TryUnderSavepoint([&] { q->Post(); }, &error)) throw QvException(error);
  } catch (const std::exception& e) {
    LogError("StoreAPIDetails", e.what());
  }
}

void TExecuteApi::UpdateResponse(const std::string& ReqId, const std::string& Result,
                                 const std::string& Status) {
  try {
    const std::string now = FormatDateTime("dd/mm/yyyy hh:nn:ss", dbm_.GetServerDateTime());
    auto q = dbm_.GetXDS();
    q->Edit("QvAPIJobDetails", "requestid=:requestid", {{"requestid", qv::sql::ParamType::Text, ReqId}});
    q->Submit("responsestr", Result, "c");
    q->Submit("status", Status, "c");
    q->Submit("endtime", now, "d");
    std::string error;
    if (!dbm_.TryUnderSavepoint([&] { q->Post(); }, &error)) throw QvException(error);
  } catch (const std::exception& e) {
    LogError("UpdateResponse", e.what());
  }
}

std::string TExecuteApi::ArgOrVariable(const std::string& value) const {
  if (!value.empty() && value[0] == ':') return varValue_ ? varValue_(value.substr(1)) : std::string();
  return value;
}

std::string TExecuteApi::DownloadDocumentIfExists(const TResponse& response, const TApiCall& c,
                                                  const THttpHeaders& headers) {
  Trace("DownloadDocumentIfExists starts...");
  Trace("DownloadDocumentIfExists/Response ContentType : " + response.contentType);
  const std::string type = LowerCase(response.contentType);
  if (type.substr(0, type.find(';')) != "application/pdf") {
    Trace("DownloadDocumentIfExists ends.");
    return {};
  }
  std::string copyFolder;
  const std::string pathHeader = HeaderValue(headers, "qvdownloadfilepath");
  if (!pathHeader.empty()) {
    Trace("Custom DownloadPath Variable : " + pathHeader);
    copyFolder = ArgOrVariable(pathHeader);
    if (!copyFolder.empty() && copyFolder.back() != '/' && copyFolder.back() != '\\') copyFolder += '/';
  }
  Trace("DownloadDocumentIfExists/Custom DownloadPath : " + copyFolder);
  // Only a plain name: a name from the request never places the file elsewhere.
  std::string fileName = fs::path(NormalizePath(ArgOrVariable(HeaderValue(headers, "qvdownloadfilename")))).filename().string();
  Trace("DownloadDocumentIfExists/Custom DownloadFileName : " + fileName);
  if (Trim(fileName).empty()) {
    std::string service = c.ServiceName;
    std::erase_if(service, [](char ch) { return std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos; });
    fileName = service + "_" + c.ReqId + ".pdf";
  }
  // The document goes into the caller's session folder, and its copy too:
  // a folder or a name a request sets goes through the file gate, so that
  // nothing outside that folder is made or overwritten.
  const TGeneralFunctions& g = dbm_.gf;
  const std::string file = RequestFile(g, JoinPath("API Downloads", fileName), "The downloaded document");
  const std::string copy =
      copyFolder.empty() ? std::string() : RequestFile(g, JoinPath(copyFolder, fileName), "The document's copy");
  const fs::path folder = fs::path(file).parent_path();
  fs::create_directories(folder);
  Trace("DownloadDocumentIfExists/DownloadPath : " + folder.string() + "/");
  Trace("DownloadDocumentIfExists/Download FileName : " + fileName);
  {
    std::ofstream out(file, std::ios::binary);
    out << response.body;
    if (!out) throw QvException("Unable to write " + NameInFolder(file, g.StartPath));
  }
  if (!copy.empty()) {
    std::error_code ec;
    fs::create_directories(fs::path(copy).parent_path(), ec);
    Trace("DownloadDocumentIfExists/Target Download File : " + copyFolder + fileName);
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    Trace(ec ? "Error copying file" : "File copied successfully");
  }
  const std::string result = "API Downloads\\\\" + fileName;
  files_ += result + ",";
  bIsDocTypeResponse = true;
  Trace("DownloadDocumentIfExists/ Result : " + result);
  Trace("DownloadDocumentIfExists ends.");
  return result;
}

namespace {

// The multipart body of a form call: its fields as JSON parts, its files
// (NAME=path, or a bare path named "file"); a "contenttype" field sets
// `formContentType` instead of making a part.
std::string MultipartBody(const TGeneralFunctions& g, const TApiCall& c, std::string& boundary,
                          std::string& formContentType) {
  Poco::Net::HTMLForm form;
  form.setEncoding(Poco::Net::HTMLForm::ENCODING_MULTIPART);
  for (const std::string& item : SplitText(c.FormDataStr, "~~")) {
    if (item.empty()) continue;
    auto [name, value] = NameValue(item);
    name = LowerCase(name);
    value = WithoutTabsAndLineFeeds(value);
    if (IsContentTypeName(name)) {
      formContentType = value;
      continue;
    }
    form.addPart(name, new Poco::Net::StringPartSource(value, "application/json; charset=utf-8"));
  }
  for (const std::string& item : SplitText(c.FormDataFiles, "~~")) {
    if (item.empty()) continue;
    const bool named = item.find('=') != std::string::npos;
    const auto [name, path] = named ? NameValue(item) : std::pair{std::string("file"), item};
    const std::string file = WithoutTabsAndLineFeeds(path);
    // What leaves the server passes the file gate: never its own files.
    std::ifstream in(RequestFile(g, file, "The file to send", TFileReach::Services), std::ios::binary);
    if (!in) throw QvException("Cannot open file \"" + file + "\"");
    std::stringstream bytes;
    bytes << in.rdbuf();
    form.addPart(LowerCase(name),
                 new Poco::Net::StringPartSource(bytes.str(), named ? FileContentType(file) : "application/octet-stream",
                                                 fs::path(file).filename().string()));
  }
  std::ostringstream body;
  form.write(body);
  boundary = form.boundary();
  return body.str();
}

// What the API log keeps of a request as it goes out.
THTTPCallInfo RequestInfo(const THttpRequest& r, const TApiCall& c) {
  THTTPCallInfo info;
  info.Source = "Quvex";
  info.ContentType = HeaderValue(r.headers, "Content-Type");
  info.ContentLength = static_cast<int64_t>(r.body.size());
  info.Headers = MaskedHeadersText(r.headers);
  info.Params = c.ParamStr;
  info.Authorization = HeaderValue(r.headers, "Authorization");
  info.URL = MaskedUrl(r.url);
  // Host and end point without user information or query: they are logged.
  const Poco::URI uri(r.url);
  info.Host = uri.getHost() + (uri.getSpecifiedPort() ? ":" + std::to_string(uri.getSpecifiedPort()) : "");
  info.Endpoint = uri.getScheme() + "://" + info.Host + uri.getPath();
  info.APIName = c.ServiceName;
  return info;
}

}  // namespace

void TExecuteApi::SetRequestHeaders(const TApiCall& c, THttpRequest& request, std::string& contentType) const {
  request.headers = {{"Cache-Control", "no-cache"}, {"Accept", "*/*"}, {"User-Agent", "Quvex"}};
  if (!Trim(c.AuthStr).empty()) {
    Trace("Setting authorization properties");
    std::string type, user, password;
    for (const std::string& item : SplitText(c.AuthStr, ",")) {
      const auto [name, value] = NameValue(item);
      if (SameText(Trim(name), "type")) type = LowerCase(Trim(value));
      else if (SameText(Trim(name), "username")) user = value;
      else if (SameText(Trim(name), "password")) password = value;
    }
    if (type == "basic auth") {
      Trace("Authorization type-basic auth");
      SetHeader(request.headers, "Authorization", "Basic " + Base64Text(user + ":" + password));
    }
    Trace("Setting authorization properties completed");
  }
  if (!c.HeaderStr.empty())
    for (const std::string& item : SplitText(c.HeaderStr, ",")) {
      const auto [name, value] = NameValue(item);
      if (SameText(name, "contenttype")) contentType = value;
      else if (SameText(name, "accept")) SetHeader(request.headers, "Accept", value);
      else if (!name.empty()) request.headers.emplace_back(name, value);
    }
}

bool TExecuteApi::SetMethodAndBody(const TApiCall& c, THttpRequest& request, std::string& contentType) const {
  const bool formData = !c.FormDataStr.empty() || !c.FormDataFiles.empty();
  bool linesAnswer = false;
  if (c.ServiceMethod == "get") {
    request.method = "GET";
    linesAnswer = true;
  } else if (formData) {
    request.method = "POST";
    std::string boundary;
    request.body = MultipartBody(dbm_.gf, c, boundary, contentType);
    contentType = "multipart/form-data; boundary=" + boundary;
    linesAnswer = true;
  } else {
    request.method = c.ServiceMethod == "put" ? "PUT" : c.ServiceMethod == "patch" ? "PATCH" : "POST";
    request.body = c.ReqStr;
    if (!c.BodyParamStr.empty()) {
      if (SameText(Trim(contentType), "application/json")) {
        request.body = c.BodyParamStr;
      } else {
        std::string formType;
        request.body = BodyParamsToFormText(c.BodyParamStr, &formType);
        if (!formType.empty()) contentType = formType;
        if (contentType.empty()) contentType = "application/x-www-form-urlencoded";
      }
    }
  }
  if (!formData && !contentType.empty() && !ContainsText(contentType, "charset"))
    contentType += "; charset=utf-8";
  if (!contentType.empty()) SetHeader(request.headers, "Content-Type", contentType);
  return linesAnswer;
}

std::string TExecuteApi::ExecuteAPI(const TApiCall& call) {
  Trace("ExecuteAPI started");
  files_.clear();
  bIsDocTypeResponse = false;
  TApiCall c = call;
  c.ServiceMethod = LowerCase(c.ServiceMethod);
  std::string result, error, errorBody;
  bool protocolError = false;
  THTTPCallInfo info;
  TAPILogStore store(dbm_);
  try {
    Trace("Creating HTTP component");
    THttpCallSettings settings = Settings;
    settings.TakeRequestTimeOut(varValue_ ? varValue_("Qvp_RequestTimeOut") : std::string());
    const bool formData = !c.FormDataStr.empty() || !c.FormDataFiles.empty();
    THttpRequest request;
    std::string contentType;
    SetRequestHeaders(c, request, contentType);
    if (contentType.empty() && c.BodyParamStr.empty() && !formData) contentType = "application/json";
    Trace("Http component created");
    StoreAPIDetails(c);

    request.url = c.UrlStr + (c.ParamStr.empty() ? std::string() : "?" + EncodeParams(c.ParamStr));
    const bool linesAnswer = SetMethodAndBody(c, request, contentType);
    const auto onSend = [&](const THttpRequest& r) {
      info = RequestInfo(r, c);
      if (Logger) Logger->SaveHTTPRequestToDatabase(store, info, r.method, r.body);
    };
    TResponse response;
    ++dbm_.gf.OutsideCalls;
    static_cast<THttpResponse&>(response) = SendHttp(request, settings, onSend);
    info.StatusCode = response.status;
    info.ResponseContentType = response.contentType;
    info.ResponseContentLength = static_cast<int64_t>(response.body.size());
    info.ResponseHeaders = HeadersText(response.headers);
    if (response.status >= 400) {
      protocolError = true;
      errorBody = response.body;
      throw QvException("HTTP/1.1 " + std::to_string(response.status) + " " + response.reason);
    }
    if (linesAnswer) result = DownloadDocumentIfExists(response, c, request.headers);
    if (result.empty()) result = linesAnswer ? AsLines(response.body) : response.body;
    if (formData) Trace("result " + result);
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "Error";
  }
  if (Logger)
    Logger->SaveHTTPResponseToDatabase(store, info, c.ServiceMethod,
                                       error.empty() ? result : protocolError ? errorBody : "", error);
  std::string status = "Success";
  if (!error.empty()) {
    result = error == "HTTP/1.1 400 Bad Request" ? "Invalid request" : error;
    status = "Fail";
  }
  UpdateResponse(c.ReqId, result, status);
  Trace("ExecuteAPI completed");
  return result;
}

}  // namespace qv
