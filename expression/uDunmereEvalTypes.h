// The host-event signatures of the form evaluator: its built-ins hand work to
// the object hosting it (the form runtime, the transaction engine, the report
// engine, the action engine) through these. Procedure-type events answer
// through their in-out arguments.
#pragma once

#include <functional>
#include <string>

#include "foundation/uDateTime.h"

namespace pugi {
// Names the call signatures through which the form evaluator reaches its host, each a
// std::function that the host fills and a built-in calls. An unset one is empty, and calling it
// throws std::bad_function_call, so a caller tests it first. Answers come back as return values or
// through non-const references: TOnGetValue fills Value and IdValue, TOnGetLedgerDetails fills
// ResultStr. Aliases with equal signatures, such as TOnSelectNext and TOnSelectFirst or
// TOnSetValue and TOnWithTransSetValue, are one type, so the compiler cannot catch a handler
// assigned to the wrong event.
class xml_document;
// Forward declarations are enough because the signatures below take both pugi types by reference
// only; code that uses a node or document inside a handler must include the pugixml header itself.
// An xml_node is a light handle that does not own its tree, so the document behind the node given
// to TOnSendMail must outlive the call, and a handler that keeps the node depends on that document
// staying alive. TOnCallStoreDependency takes its document by non-const reference, so a handler
// may change the caller's document.
class xml_node;
}  // namespace pugi

namespace qv {

using TOnGetValue =
    std::function<void(const std::string& FieldName, int Rowno, std::string& Value, double& IdValue)>;
using TOnGetSubValue =
    std::function<std::string(const std::string& Fieldname, int RowNo, int ParentRowNo)>;
using TOnSetValue = std::function<void(const std::string& FieldName, int Rowno, const std::string& Value)>;
using TOnGetLedgerDetails = std::function<void(
    const std::string& Refno, TDateTime RefDt, const std::string& ChequeNo, TDateTime ChqDt,
    const std::string& BnkName, const std::string& t1narr, double trans1id, const std::string& Mname,
    std::string& ResultStr)>;
using TOnSetSequence = std::function<void(const std::string& sTransid, const std::string& FieldName,
                                          const std::string& Prefix)>;
using TOnReplaceTempTable = std::function<std::string(const std::string& s)>;
using TOnGetRCell = std::function<std::string(const std::string& ColName, int RowNo)>;
using TonHidecolumn = std::function<void(const std::string& columnname)>;
using TonActivateTotal = std::function<void(const std::string& ordno, const std::string& active)>;
using TOnGetCell = std::function<std::string(const std::string& ColName, const std::string& RColName,
                                             const std::string& Rvalue)>;
using TOnGetSubTotal = std::function<double(const std::string& DetFldName, int ParentRowNo)>;
using TOnGetSubDelimiterStr =
    std::function<std::string(const std::string& DetFldName, const std::string& Delimiter,
                              const std::string& Quoted, int ParentRowNo)>;
using TOnFill = std::function<void(const std::string& xmlstring)>;
using TOnBulkPrinting = std::function<void(const std::string& sqlstring)>;
using TOnGetSubRow =
    std::function<int(const std::string& Fieldname, const std::string& FieldValue, int ParentRowNo)>;
using TOnSubSumTill = std::function<double(
    const std::string& ClassificationFld, const std::string& ClassificationValue,
    const std::string& CumulationFld, int Rowno, int ParentRowNo)>;
using TOnSubSum = std::function<double(const std::string& ClassificationFld,
                                       const std::string& ClassificationValue,
                                       const std::string& CumulationFld, int ParentRowNo)>;
using TOnInitGrid = std::function<void(int FrameNo)>;
using TOnDoFillGrid = std::function<void(const std::string& FgName)>;
using TOnRefreshFrame = std::function<void(int FrmNo)>;
using TOnCreatePkt = std::function<void(const std::string& sTransid, const std::string& recid)>;
using TOnLoadAndSave = std::function<std::string(const std::string& pTransid, const std::string& pRecordid)>;
using TOnSaveTrans = std::function<std::string()>;
using TOnValidateTrans = std::function<std::string()>;
using TOnCopyTrans = std::function<void(double pRecordId)>;
using TOnCopyTransAndSave =
    std::function<void(const std::string& SrcTransid, double SrcRecid, const std::string& FldDets)>;
using TOnDupTrans = std::function<void(const std::string& sTransid, double sRecId,
                                       const std::string& tTransid, double tRecid)>;
using TOnLoadTrans = std::function<std::string(const std::string& Transid, double Recordid)>;
using TOnEndTrans = std::function<std::string()>;
using TOnWithTransSetValue =
    std::function<void(const std::string& FieldName, int Rowno, const std::string& Value)>;
using TOnSetValidValue = std::function<std::string(const std::string& FldName, int RowNo)>;
using TOnSetCaption = std::function<void(const std::string& FldName, const std::string& FldCaption)>;
using TOnRefreshField = std::function<std::string(const std::string& FldName, int RowNo)>;
using TOnNewTrans = std::function<void()>;
using TOnSetTabStop = std::function<void(const std::string& FldList)>;
using TOnSetFont = std::function<void(const std::string& Fieldname, const std::string& Condition,
                                      const std::string& TrueStr, const std::string& FalseStr)>;
using TOnSetFieldStatus = std::function<void(const std::string& FldDet)>;
using TOnSetFocus = std::function<void(const std::string& Ffld, int FRow)>;
using TOnSetBtnStatus = std::function<void(const std::string& BtnDet)>;
using TOnSetDcStatus = std::function<void(const std::string& DcDet)>;
using TOnSendMail = std::function<std::string(const pugi::xml_node& XmlString)>;
using TFillOnLoad = std::function<void(const std::string& SQLText)>;
using TOnCallStoreDependency =
    std::function<std::string(pugi::xml_document& SXML, const std::string& Transid)>;
using TOnShowReport = std::function<void()>;
using TOnSendToSign = std::function<std::string(const std::string& Transid, const std::string& FormName,
                                                const std::string& FieldName)>;
using TOnDupRow = std::function<void(int nFrmNo, int SrcRow, int TgtRow)>;
using TOnSelectNext = std::function<void(const std::string& FldName, int RowNo)>;
using TOnSelectFirst = std::function<void(const std::string& FldName, int RowNo)>;
using TPostRowDataFromIview = std::function<void(const std::string& pTransid, const std::string& primaryfield,
                                                 const std::string& mapstring)>;
using TReSendWorkFlowMail = std::function<void(const std::string& sTransid, double sRecid, int sAppLevel)>;
using TOnCreateIview = std::function<std::string(const std::string& ivName, const std::string& ivCap,
                                                 const std::string& sqltext, const std::string& paramtext)>;
using TOnSaveIview = std::function<std::string(const std::string& ivname, const std::string& defaultPage)>;
using TOnDeleteIview = std::function<std::string(const std::string& ivName)>;

}  // namespace qv
