// TViewDef: one report ("iview") definition read into typed records: the
// report's own properties, its SQL statements, columns, parameters, sub-total
// blocks and buttons. Each column is registered as variables of the parser's
// own expression engine and its expressions are prepared there, so that every
// column record carries the handles of its variable and expressions. The
// structure import builds two of them (stored and new) and compares them.
// One object belongs to one call; not copyable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace qv {

class TQvProvider;
class TDunmereEVAL;

class TViewDef {
 public:
  // One report column. Kept in this scope: the foundation's report column of
  // the same name is another record.
  struct TColData {
    std::string columnname, datatype, alignment, ColumnHeading, colour, fontname, fontcolor, click,
        dblclick, beforefill, font, color;
    int displayexprn = -1, width = 0, columnno = 0, exprid = -1, decimals = 0, QIndex = -1, VIndex = -1,
        fontsize = 0, groupno = 0;
    bool RunningTotal = false, ComputePost = false, ZeroOff = false, SetFactor = false, norepeat = false,
         hidden = false, displaytotal = false, applycomma = false, fontbold = false, fontstrike = false,
         fontunderline = false, fontitalic = false, colseperator = false;
    std::string QuerySQLName, Expr, DisplayExpr, tablename, searchname, groupheading, actname;
    pugi::xml_node cellFont;  // never set
  };
  struct TSQL {
    std::string QueryName, SqlText, RelationField, SQLType, PrimaryField, SecondaryField;
  };
  struct TParam {
    std::string QueryName, Name, Caption, Datatype, SourceField, ParamValue;
    bool MultiSelect = false;
    std::string Expression, ValidateExpression;
    bool Hidden = false;
    std::string ParamSqlName;
    int Decimals = 0;
    bool SaveValue = false, DynamicParam = false;
    std::string ModeOfEntry;
    pugi::xml_node Deps;  // the a15 element when it has children
  };
  struct TSubTotal {
    std::string BlockedColumn, CaptionColumn, HeaderCaption, FooterCaption;
    bool LineSpace = false;
    std::string OPCaption, ClCaption;
    bool LineSeperator = false;
    std::string TotalOrder;
    bool PageSkip = false;
    pugi::xml_node Advanced;  // the "adv" element
    bool TotalOnTop = false;
  };
  struct TButton {
    std::string Caption;
    bool Hidden = false;
    std::string Details;
    bool OptionType = false, OptionValue = false;
  };
  using pColData = TColData*;
  using pSql = TSQL*;
  using pParam = TParam*;
  using pSubTotal = TSubTotal*;
  using pButton = TButton*;
  using Doc = std::shared_ptr<pugi::xml_document>;

  // Parses the definition stored in iviews under pName (or pCaption when the
  // name is empty). Provider and parse failures reach the caller.
  TViewDef(TQvProvider* qvprovide, const std::string& pName, const std::string& pCaption,
           const std::string& Purpose);
  // Parses x (shared with the caller) or, when x is null, the stored one.
  TViewDef(TQvProvider* qvprovide, const std::string& pName, const std::string& pcaption,
           const std::string& Purpose, Doc x);
  ~TViewDef();
  TViewDef(const TViewDef&) = delete;
  TViewDef& operator=(const TViewDef&) = delete;

  const Doc& XML() const { return fXML; }
  // Keeps doc and parses it on top of what is there: the lists grow, the view
  // properties are overwritten as far as its view node gives them.
  void SetXML(Doc doc);

  std::string Name, Caption, LoadTStruct;
  int TrailingSpace = 0, LinesPerPage = 0, Factor = 1;
  bool PrintPageTotal = false, RowSeparator = false, GrandTotal = false;
  std::string ExpressionSet, GroupField, Font, CaptionColumn, Folder, PrinterSettings, OptionType,
      TotalSeparator, DosGraphicMode;
  bool LineSpace = false, Condensed = false, ShowGraph = false, FitToPage = false, PrintLogo = false;
  std::string FilterExpression, RecordIdColumn;
  bool HeadingLineSpace = false, ReportStyle = false, PrintIndexPage = false;
  std::string NextQueryName, TransId, PrinterName;
  bool AbsoluteCheck = false;
  std::string HeadingColor, Heading1Font, Heading2Font, Heading3Font, HeadRowColor, HeadRowFont, OddColor,
      EvenColor, RowHeight, ReportHeading1, ReportHeading2, ReportHeading3, PageFooter1, PageFooter2,
      PageFooter3, ReportFooter1, ReportFooter2, ReportFooter3, PaperSize, PaperWidth, PaperLength, Source,
      NoOfCopies, Orientation, Left, Top, Right, Bottom, ShowPrinterDialog, OpeningCaption, ClosingCaption;
  bool DetailsInFooter = false;  // never read
  bool HideFirstCol = false, HideColumnLines = false, DisplayParamWin = false;
  std::string OpenForm, ExtractData, BeforeFill, Click, DBlClick;
  int FixedRows = 1;

  std::vector<std::unique_ptr<TSQL>> sqls;
  std::vector<std::unique_ptr<TColData>> cols;
  std::vector<std::unique_ptr<TParam>> params;
  std::vector<std::unique_ptr<TSubTotal>> subtotals;
  std::vector<std::unique_ptr<TButton>> buttons;
  pSql sql = nullptr;
  pColData coldata = nullptr;
  pParam param = nullptr;
  pSubTotal subtotal = nullptr;
  pButton button = nullptr;
  TQvProvider* qvprovider = nullptr;  // borrowed

  // The parser's engine, where the columns' variables and expressions live.
  TDunmereEVAL& Engine() { return *Parser; }

 private:
  void Build(const std::string& pName, const std::string& pcaption, Doc x);
  void ReadView(pugi::xml_node n);
  void ReadColumn(pugi::xml_node n, bool querycol);
  void ReadSql(pugi::xml_node n);
  void ReadParam(pugi::xml_node n);
  void ReadSubTotal(pugi::xml_node n);
  void ReadButton(pugi::xml_node n);
  void ReadFont(pugi::xml_node n, TColData& c);

  Doc fXML;
  std::string rPurpose;
  int QColNo = 0;
  std::unique_ptr<TDunmereEVAL> Parser;
};

}  // namespace qv
