// The records the expression evaluator works with: the argument array of one
// call, the call and registry record, and the host-event signatures that the
// built-ins raise. Plain values; not safe for concurrent use.
#pragma once

#include <array>
#include <functional>
#include <string>

namespace qv {

// The arguments of one call by position (position 1 in element 0).
constexpr int kMaxParams = 20;
using TParamArray = std::array<std::string, kMaxParams>;

// One registered built-in (only Fname and FType are used) or one call being
// collected.
struct TFunctions {
  // TFunctionRegistry::Add fills this with the lowered name, so "IsEmpty" is stored as "isempty".
  // The registry finds records through its own list of names and not through this field, so
  // changing Fname on a stored record would leave it reachable under the old name only. When a
  // name is registered twice, both records carry the same Fname and a lookup gives the first.
  std::string Fname;  // lower case
  // The built-in table uses the letters n, c, d, s and v: Power has n, Upper has c, CTOD has d,
  // IIF has v. Add overwrites the default with the letter it is given and does not check it.
  // CallFunction does not consult the letter, and handlers hand back text whatever it is, so
  // MakeDate, registered with d, still yields a string.
  char FType = 's';   // result type letter
  // Position 20, the last one, is element 19. An index has to be within range before it is used,
  // because operator[] on std::array does no check. The array holds the strings themselves, so
  // copying a TFunctions copies twenty strings; the lookups avoid that by returning pointers to
  // records, and CallFunction takes the array by reference.
  TParamArray FParam;
  // Zero here does not mean a call without arguments, so it cannot bound a loop over FParam.
  // CallFunction ignores the count passed to it as well and goes through the whole array. Unfilled
  // slots are empty strings, so a handler sees no difference between an argument left out and one
  // given as empty text.
  int FParamCount = 0;  // the parser leaves it at 0
  // The next argument belongs in FParam[FParamIndex - 1]: 1 means element 0 and 3 means element 2.
  // Values 1 to 20 name a slot; at 21 the array is full, and storing one more would write past its
  // end. A record reused for another call needs this back at 1 and the old strings cleared, or
  // arguments of the earlier call stay visible.
  int FParamIndex = 1;  // 1-based position of the next argument
};
using PFunctions = TFunctions*;

// Host events: built-ins hand work to the object that hosts the evaluator.
// Procedure-type events answer through their in-out text argument.
using TOnSQLGet = std::function<void(const std::string& SQLName, const std::string& FieldName,
                                     std::string& ResultStr)>;
using TOnFireSql = std::function<void(const std::string& SQLName, const std::string& SqlText)>;
using TOnFindRecord =
    std::function<void(const std::string& SQLName, const std::string& SearchField,
                       const std::string& SearchValue, std::string& found)>;
using TOnSetProgress = std::function<void(const std::string& s)>;
using TOnDOMRP = std::function<void(const std::string& sdate, const std::string& edate)>;
using TOnDisplayMessage = std::function<void(const std::string& s, const std::string& HideStatusBar)>;
using TOnSQLPost =
    std::function<std::string(const std::string& SQLText, const std::string& Target,
                              const std::string& GroupField, const std::string& PrimaryField,
                              const std::string& SQLName)>;
using TOnExportSQL =
    std::function<void(const std::string& SQLText, const std::string& FormatString,
                       const std::string& FileName, const std::string& Delimiter,
                       const std::string& withheader)>;
using TOnPostFromIview =
    std::function<std::string(const std::string& Target, const std::string& GroupField,
                              const std::string& PrimaryField, const std::string& Map)>;
using TOnDownLoadAttachment =
    std::function<void(const std::string& Transid, const std::string& RecordId,
                       const std::string& AttachmentNames, const std::string& FilePath)>;
using TCreateTStruct = std::function<std::string(const std::string& transid)>;
using TDeleteTStructure = std::function<std::string(const std::string& sname)>;
using TOnDeleteStructureWithDC = std::function<std::string(const std::string& sname)>;
using TOnCopyFileFromTableToFolder =
    std::function<void(const std::string& TblName, const std::string& FolderName)>;
using TOnOpenTstruct =
    std::function<std::string(const std::string& pName, const std::string& pShowing,
                              const std::string& pVisible, const std::string& pFieldValues)>;
using TOnOpenIview =
    std::function<std::string(const std::string& pName, const std::string& pShowIn,
                              const std::string& pVisible, const std::string& pFieldValues)>;
using TOnSave = std::function<std::string(const std::string& tName)>;
using TOnPdf = std::function<std::string(
    const std::string& Source, const std::string& formname, const std::string& pdffilename,
    const std::string& showpdf, const std::string& dsign, const std::string& printpdf,
    const std::string& savetodb)>;
using TOnShowMessage = std::function<std::string(const std::string& msg, const std::string& conresult)>;
using TOnPrintForm =
    std::function<std::string(const std::string& Source, const std::string& PrintFormName)>;
using TOnPreviewForm =
    std::function<std::string(const std::string& Source, const std::string& PreviewFormName,
                              const std::string& PFormFileName, const std::string& SavetoDB)>;
using TOnCancelTransaction = std::function<std::string(
    const std::string& tsanme, const std::string& pRecordid, const std::string& rem)>;
using TOnDeleteTransaction =
    std::function<std::string(const std::string& pTStructName, const std::string& pRecordID)>;
using TOnLoadTransaction = std::function<std::string(
    const std::string& pName, const std::string& pCaption, const std::string& pShowin,
    const std::string& pVisible, const std::string& pFieldValues)>;
using TOnViewAttachment = std::function<std::string(const std::string& AttachmentFormName)>;
using TOnImportIntoGrid =
    std::function<std::string(const std::string& ImpTsName, const std::string& FieldValues,
                              const std::string& Separator, const std::string& MapinFile)>;
using TOnCSVImporting = std::function<std::string(
    const std::string& name, const std::string& primaryfield, const std::string& groupfield,
    const std::string& fieldvalues, const std::string& mapinfile, const std::string& separator)>;
using TOnPost = std::function<std::string(const std::string& name, const std::string& groupcol,
                                          const std::string& FieldValue)>;
using TOnReadTStructDef = std::function<std::string(const std::string& sTransid)>;
using TOnWriteTStructDef =
    std::function<std::string(const std::string& sTransid, const std::string& sXML)>;
using TOnDeleteTStructDef = std::function<std::string(
    const std::string& sTransId, bool bIsAppSchema, const std::string& sDelTransTables)>;
using TOnReadIviewDef = std::function<std::string(const std::string& sTransid)>;
using TOnDeleteIviewDef = std::function<std::string(const std::string& sTransid, bool bIsAppSchema)>;
using TOnReadQvGloDef = std::function<std::string()>;
using TOnDoSaveAsStructure = std::function<std::string(
    const std::string& sType, const std::string& OldTransId, const std::string& NewTransId,
    const std::string& NewTransCaption)>;
using TOnNotify = std::function<std::string(const std::string& NotifyTo,
                                            const std::string& NotifyTitle,
                                            const std::string& NotifyText,
                                            const std::string& OnClickData)>;

}  // namespace qv
