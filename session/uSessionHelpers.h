// Small helpers of the session object: names that may become a folder or
// file, reading switch settings, cutting texts to column widths and the
// paths of the server's files, and the text of a call's time. Free
// functions; safe across threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/uDateTime.h"

namespace qv {

// True for a request value that may become one folder or file name: well-formed
// UTF-8 of at most 128 bytes, not "." or "..", without path separators,
// control characters, direction marks or the characters shells and markup
// take apart (< > : " ' | ? * ` $).
bool IsPlainName(std::string_view name);
// True for "t" or "true" in any case, blanks around ignored.
bool IsSettingOn(std::string_view text);
// TextToInt of the trimmed text (the message shows it trimmed); raises QvException
// "'<text>' is not a valid integer value" for anything else (also for "").
int IntegerText(std::string_view text);
// As IntegerText, `empty` for a blank text.
int IntegerTextOr(std::string_view text, int empty);
// At most `limit` bytes of `text`, never cutting a UTF-8 character in two.
std::string Utf8Prefix(std::string_view text, size_t limit);
// The path of the server's file or folder `name` in `folder`, joined once a
// thread while the folder stays: every call looks at the same few. Valid
// until the thread's next call of it.
const std::string& ServerFilePath(const std::string& folder, std::string_view name);
// JoinPath(JoinPath(folder, base), name) and the texts it was made of,
// shared with the thread's next ask of the same three: a session's folders
// are asked at each of its calls.
struct TSessionPath {
  std::string folder, base, name, path;
};
std::shared_ptr<const TSessionPath> SessionPath(const std::string& folder, std::string_view base,
                                                std::string_view name);
// DateTimeToText(value, fs), made once a thread for each second of the
// clock where the formats show no milliseconds: every call stamps a line
// with its time.
std::string CallTimeText(TDateTime value, const TFormatSettings& fs);

}  // namespace qv
