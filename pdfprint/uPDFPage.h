// The page model of the PDF renderer: pages of five band panels holding the
// drawn controls (word-wrapped texts, one-line labels, rectangles, pictures
// and grid panels that repeat one row template with three print hooks), and
// their printing onto a qv::pdf::Document. Controls are placed by left and
// top inside their panel; panels by their top inside the page's 32-point
// margins. Not safe for concurrent use: one renderer owns its pages.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/PdfDocument.h"

namespace qv {

// The page margin on every side, in points.
inline constexpr int kPdfPageMargin = 32;

enum class TPdfAlignment { Left, Right, Center };

// A font as the layouts name it: "fnArial", "fnFixedWidth", "fnTimesRoman"
// (any other name draws as "fnArial").
struct TPdfFontSpec {
  std::string Name = "fnArial";
  double Size = 12;
  unsigned Colour = 0;  // 0xRRGGBB
  bool Bold = false;
  bool Italic = false;
};
qv::pdf::FontStyle FontStyleOf(const TPdfFontSpec& font);

// What printing needs: the document, the page being printed and the final
// form of every text (the page total is known only then).
struct TPdfCanvas {
  qv::pdf::Document& Doc;
  size_t Page = 0;
  std::function<std::string(const std::string&)> FinalText;
};

class TPdfControl {
 public:
  virtual ~TPdfControl() = default;
  // Draws the control with its parent's corner at (x, y) on the page.
  virtual void Print(TPdfCanvas& canvas, double x, double y) = 0;

  std::string Name;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
};

// A text: word-wrapped over its width, or one line aligned in it (a label).
class TPdfText : public TPdfControl {
 public:
  void Print(TPdfCanvas& canvas, double x, double y) override;
  std::string Text;
  TPdfFontSpec Font;
  bool WordWrap = false;
  TPdfAlignment Alignment = TPdfAlignment::Left;
};

// A rectangle's outline; one point wide or high it is a line. LineStyle: 0
// solid, 1 dashed, 2 dotted, 3 dash-dot, 4 dash-dot-dot, 5 no line.
class TPdfRect : public TPdfControl {
 public:
  void Print(TPdfCanvas& canvas, double x, double y) override;
  unsigned LineColour = 0;
  int LineWidth = 0;
  int LineStyle = 0;
};

// A picture, loaded into the document when the control is made, stretched
// over the control; none when Loaded is false.
class TPdfImage : public TPdfControl {
 public:
  void Print(TPdfCanvas& canvas, double x, double y) override;
  qv::pdf::Picture Picture;
  bool Loaded = false;
};

// A grid panel: its row template (the children, drawn in their order, the
// last in front) prints once per row, RowCount rows of Height / RowCount.
// BeforePrint runs before the first row, BeforePrintChild before each row,
// AfterPrint after the last.
class TPdfGridPanel : public TPdfControl {
 public:
  void Print(TPdfCanvas& canvas, double x, double y) override;
  // Adds a template child (owned); answers it.
  template <class T>
  T& AddChild(std::unique_ptr<T> child) {
    T& ref = *child;
    byName_[Lower(ref.Name)] = &ref;
    order_.push_back(&ref);
    children_.push_back(std::move(child));
    return ref;
  }
  // The child of that name (any case); nothing when none.
  TPdfControl* Child(const std::string& name) const;
  void BringToFront(TPdfControl* child);

  int RowCount = 1;
  int ColCount = 1;
  int Tag = 0;
  std::function<void(TPdfGridPanel&)> BeforePrint, BeforePrintChild, AfterPrint;

 private:
  static std::string Lower(const std::string& s);
  std::vector<std::unique_ptr<TPdfControl>> children_;
  std::vector<TPdfControl*> order_;
  std::map<std::string, TPdfControl*> byName_;
};

// A band panel: its controls print in the order they were added.
class TPdfPanel {
 public:
  // Adds a control (owned); raises QvException "A component named <name>
  // already exists." when `uniqueHere` and the panel has one of that name.
  template <class T>
  T& Add(std::unique_ptr<T> control, bool uniqueHere) {
    if (uniqueHere) Claim(control->Name);
    T& ref = *control;
    Controls.push_back(std::move(control));
    return ref;
  }
  void Claim(const std::string& name);
  void Print(TPdfCanvas& canvas, double pageX, double pageY) const;

  std::string Name;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  std::vector<std::unique_ptr<TPdfControl>> Controls;

 private:
  std::set<std::string> names_;
};

// A page and its five band panels; a removed panel is null.
class TPdfPage {
 public:
  void Print(TPdfCanvas& canvas) const;
  std::string Name;
  int Top = 0;
  std::array<std::unique_ptr<TPdfPanel>, 5> Panels;
};

// The names of the components owned by the document itself (boxes, images,
// grids and their cells), unique in any case.
class TPdfNames {
 public:
  // Raises QvException "A component named <name> already exists." for a
  // name taken before.
  void Claim(const std::string& name);

 private:
  std::set<std::string> names_;
};

}  // namespace qv
