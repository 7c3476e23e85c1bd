// The printing settings of the process. Each is read once from the
// environment unless the host sets it first. Safe across threads.
#pragma once

#include <string>

namespace qv::print {

// The code page of the text files written for line printers and of the page
// stream files (QV_TEXT_CODEPAGE, as iconv names it); "WINDOWS-1252" when not set.
std::string TextCodePage();
void SetTextCodePage(std::string name);

// The CUPS destination that prints go to (QV_PRINT_QUEUE); "" when not set,
// which means no printer: a print then fails and opens no job.
std::string PrintQueue();
void SetPrintQueue(std::string queue);

}  // namespace qv::print
