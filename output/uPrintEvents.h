// The events through which document output, the mail sender and the
// workflow runtime reach a print runner without holding one: loading a
// record to print, printing a print form into a file and making the PDF of a
// print form. The owner fills them (std::function); each is called on the
// owner's thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

// Loads the record `recid` as the one to print.
using TSetStoreData = std::function<void(double recid)>;
// Prints print form FormName of the loaded record into FileName (PrintMode
// on: print, off: preview); PrintType is part of the signature only.
using TOnPrintDocForm = std::function<void(bool PrintMode, const std::string& PrintType,
                                           const std::string& FormName,
                                           const std::string& FileName)>;
// Makes the PDF of print form FormName for record Recordid under FileName;
// answers the names of report-template output files ("" for a PDF layout).
using TOnPrintPDFaws = std::function<std::string(double Recordid, const std::string& FormName,
                                                 const std::string& FileName)>;
// Prints print form FormName of a report row into FileName for a mail:
// PrintMode, the grid row, and the document list (form, record id, print
// form, file; four entries per print form).
using TOnPrintDocForMail = std::function<void(bool PrintMode, int Row, const std::vector<std::string>& doclist)>;
// Makes a report-template print or a PDF layout FormName as FileName
// (without its extension).
using TOnPrintPDF = std::function<void(const std::string& FormName, const std::string& FileName)>;
// The file holding the record's images named by the two lists.
using TOnGetImagesForAttachment = std::function<std::string(const std::string& AttachedImages,
                                                            const std::string& ReferredImages)>;

}  // namespace qv
