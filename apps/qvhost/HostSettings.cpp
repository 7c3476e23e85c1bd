/*
 * Turns the argument list into one HostSettings record, or throws a QvException whose text ends
 * with the usage. ParseHostSettings starts from the record's defaults and parts each option from
 * its value; numbers then pass through Number and the listen address through SetListen before they
 * are stored. Failed checks end in Refuse, so a caller gets a record only when the whole command
 * line was accepted. What depends on several options waits until the loop has read them all.
 */
#include "apps/qvhost/HostSettings.h"

#include <charconv>
#include <filesystem>

#include "base/uQvException.h"

namespace qv::host {

namespace {

// Being noreturn, it lets callers carry on below a failed check without a return of their own.
[[noreturn]] void Refuse(const std::string& why) { throw QvException(why + "\n" + HostUsage()); }

long long Number(const std::string& option, const std::string& text, long long low, long long high) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no blanks, takes no plus sign and stops at the first character it cannot use,
  // so the end check is what refuses 80x. Empty or overflowing text comes back as an error.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    Refuse("Bad value for " + option + ": " + text);
  }
  return value;
}

void SetListen(HostSettings& settings, const std::string& text) {
  // The last colon parts host from port, because an IPv6 host holds colons itself: [::1]:0 splits
  // into [::1] and 0.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) Refuse("--listen wants ADDR:PORT, not " + text);
  std::string host = text.substr(0, colon);
  // The host is stored bare, so [::1] becomes ::1.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  settings.listenHost = host;
  settings.listenPort = static_cast<int>(Number("--listen", text.substr(colon + 1), 0, 65535));
}

}  // namespace

std::string HostUsage() {
  return "usage: qvhost --extension PATH [--extension PATH ...] [--listen ADDR:PORT]\n"
         "              [--services-dir DIR] [--max-body-bytes N] [--request-timeout-ms N]\n"
         "              [--min-request-rate N] [--read-timeout-ms N]\n"
         "              [--answer-timeout-ms N] [--min-answer-rate N] [--stop-timeout-ms N]\n"
         "              [--max-connections-per-client N] [--reserve N]\n"
         "              [--malloc-arenas N] [--trim-after-bytes N]\n"
         "  --extension PATH   a service library (libNexoIViewRest.so, libNexoTStruct.so,\n"
         "                     libNexoAction.so), served at /<Name>/ and /<Name>.dll/\n"
         "  --listen ADDR:PORT the address to serve (127.0.0.1:8080)\n"
         "  --services-dir DIR the services' folder: qvapps.xml, qvprops.xml, traces\n"
         "                     (default: the first library's folder)\n"
         "  the others bound requests and memory; see the README's limits";
}

HostSettings ParseHostSettings(const std::vector<std::string>& args) {
  HostSettings settings;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::string value;
    // The first equals sign splits, so --services-dir=/a=b gives /a=b, and this form uses up no
    // further argument.
    if (size_t equals = option.find('='); option.starts_with("--") && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, even another option's name; the
      // increment keeps the loop from reading it again as an option.
      value = args[++i];
    } else {
      Refuse("Missing value for " + option);
    }
    if (option == "--listen") {
      SetListen(settings, value);
    } else if (option == "--services-dir") {
      settings.servicesDir = value;
    } else if (option == "--extension") {
      // Repeated extensions add up in the order given, whereas a repeat of another option
      // overwrites the earlier value.
      settings.extensions.push_back(value);
    } else if (option == "--max-body-bytes") {
      settings.maxBodyBytes = static_cast<size_t>(Number(option, value, 0, 1LL << 40));
    } else if (option == "--request-timeout-ms" || option == "--header-timeout-ms") {
      settings.requestTimeout = std::chrono::milliseconds(Number(option, value, 1, 3600000));
    } else if (option == "--min-request-rate") {
      settings.minRequestRate = static_cast<size_t>(Number(option, value, 1, 1LL << 40));
    } else if (option == "--read-timeout-ms") {
      settings.readTimeout = std::chrono::milliseconds(Number(option, value, 1, 3600000));
    } else if (option == "--answer-timeout-ms") {
      settings.answerTimeout = std::chrono::milliseconds(Number(option, value, 1, 3600000));
    } else if (option == "--min-answer-rate") {
      settings.minAnswerRate = static_cast<size_t>(Number(option, value, 1, 1LL << 40));
    } else if (option == "--stop-timeout-ms") {
      settings.stopTimeout = std::chrono::milliseconds(Number(option, value, 1, 3600000));
    } else if (option == "--max-connections-per-client") {
      settings.maxConnectionsPerClient = static_cast<size_t>(Number(option, value, 1, 1000000));
    } else if (option == "--reserve") {
      // The upper bound is 63 of the 64 request threads, which leaves at least one that a single
      // address may take.
      settings.reserve = static_cast<size_t>(Number(option, value, 0, kRequestThreads - 1));
    } else if (option == "--malloc-arenas") {
      settings.mallocArenas = static_cast<int>(Number(option, value, 0, 1024));
    } else if (option == "--trim-after-bytes") {
      settings.trimAfterBytes = static_cast<size_t>(Number(option, value, 0, 1LL << 40));
    } else {
      Refuse("Unknown option " + option);
    }
  }
  if (settings.extensions.empty()) Refuse("No --extension given");
  if (settings.servicesDir.empty()) {
    // The path is made absolute first because a bare a.so has an empty parent path; this way it
    // yields the working directory.
    settings.servicesDir = std::filesystem::absolute(settings.extensions.front()).parent_path().string();
  }
  return settings;
}

}  // namespace qv::host
