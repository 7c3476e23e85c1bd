// The kinds of a form's prints, each kept in a table of its own.
#pragma once

namespace qv {

enum class TPrintKind {
  PdfLayout,       // pdfprops, by name, of the form's transid
  PrintForm,       // prints (the Word, text, HTML or Excel template), sname "t" + form
  ReportTemplate,  // linked to the form in qvfastlink, by caption
};

}  // namespace qv
