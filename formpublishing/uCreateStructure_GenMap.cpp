// TCreateStructure: the generation maps of a frame, each posting into a
// transaction of another form, with one row element per mapped target
// field. A row's attributes follow from the source side (the frames and
// fields already in the document) and the target side (the target form's
// designer rows).
#include "base/uQvException.h"
#include "base/uStrUtils.h"
#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uCreateStructure_Internal.h"
#include "foundation/uGeneralFunctions.h"
#include "metadata/uQvProvider.h"

namespace qv {

namespace {

// Positions count from 1. Mappings use "$" between items and "," between the parts of one item.
std::string Piece(const std::string& text, int n, char separator) {
  return TGeneralFunctions::GetNthString(text, n, separator);
}

// The letter of `letters` kept for entry `index` of its list; ' ' for an
// entry that is not found.
char LetterOf(const std::string& letters, int index) {
  // A negative index, as for a field missing from its list, is caught before the cast. The blank
  // matches none of the letters the callers test for (t, T and N), so an unknown field simply
  // fails those tests.
  return index >= 0 && static_cast<size_t>(index) < letters.size() ? letters[index] : ' ';
}

// The first character of a text lower-cased; ' ' for an empty one, so that
// the per-entry letters stay in step with their list.
char FirstLower(const std::string& text) {
  return text.empty() ? ' ' : LowerCase(text.substr(0, 1))[0];
}

}  // namespace

// Hands AddFrameComponents the code that fills one map from its row. tarTRANSID and the text of a4
// must be set before AddGenMapRows runs, which reads the target form from the one and the base
// frame from the other.
void TCreateStructure::AddGenMapNodes(const std::string& frame) {
  AddFrameComponents("v_genmap", frame, "genmap", "Generation map", "GenMap", [this](TXDS& ds, pugi::xml_node map) {
    SetChild(map, "a2", Column(ds, "caption"));
    tarTRANSID = Column(ds, "targettrasid");
    SetChild(map, "a3", tarTRANSID);
    SetChild(map, "a4", Column(ds, "basedondc"));
    SetChild(map, "a5", Column(ds, "controlfieldname"));
    SetChild(map, "a6", TrueFalse(Column(ds, "active")));
    SetChild(map, "a7", Column(ds, "schemaoftarget"));
    SetChild(map, "a59", Trim(Column(ds, "purpose")));
    SetChild(map, "a17", TrueFalse(Column(ds, "onapprove")));
    SetChild(map, "a18", TrueFalse(Column(ds, "onreject")));

    // The list is a member reused from map to map; without the clear, row controls of the previous
    // map would apply to this one.
    RowCtrlFlds->Clear();
    const std::string rowControl = Column(ds, "rowcontrol");
    if (!Trim(rowControl).empty()) {
      for (int i = 1;; ++i) {
        // "1,qty$2,rate" is stored as 1=qty and 2=rate. An item with a blank half is skipped,
        // while an empty item ends the list.
        const std::string item = Piece(rowControl, i, '$');
        if (item.empty()) break;
        const std::string row = Trim(Piece(item, 1, ','));
        const std::string control = Trim(Piece(item, 2, ','));
        if (!row.empty() && !control.empty()) RowCtrlFlds->Add(row + "=" + control);
      }
    }
    // The form service's older maps carry no group field.
    AddGenMapRows(map, Column(ds, "mapping"), FormService() ? std::string() : Column(ds, "groupfield"));
    // Written just when the template supplied an a9; none is added for it here.
    if (pugi::xml_node a9 = map.child("a9")) SetText(a9, Column(ds, "onpost"));
  });
}

// Loads the field lists of both sides, then turns each "$" item of the mapping into a row element
// named after its target field. The two loads must come first, because they also build the letter
// strings that the grid, key and type tests index by list position.
void TCreateStructure::AddGenMapRows(pugi::xml_node map, const std::string& mapping, const std::string& group) {
  GetGenMapSourceFields(*gensrclist);
  GetGenMapTargetFields(*gentarlist, tarTRANSID);
  pugi::xml_node a8 = map.child("a8");
  if (!a8) a8 = map.append_child("a8");
  const bool basedOnFrame = !std::string(map.child("a4").text().get()).empty();
  for (int i = 1;; ++i) {
    const std::string item = Piece(mapping, i, '$');
    if (item.empty()) break;
    // One slot more than needed, so that the index equals the part's position in the item, counted
    // from 1; slot 0 is unused.
    std::string piece[7];
    for (int n = 1; n <= 6; ++n) piece[n] = Piece(item, n, ',');
    const std::string kind = LowerCase(piece[1]);
    const std::string& targetRow = piece[6];
    CheckElementName("Generation map target", piece[5]);
    pugi::xml_node row = a8.append_child(piece[5].c_str());
    row.append_attribute("trow") = targetRow.c_str();

    const int source = gensrclist->IndexOf(piece[3]);
    const int target = gentarlist->IndexOf(piece[5]);
    std::string control, ord;
    // Row controls matter just for a target field that lies on a grid. With 1=qty and 2=rate, a
    // target row of 2 gives control rate and ord 2. The first match wins, and without one both
    // attributes are written empty.
    if (LetterOf(mAsGrid, target) == 't') {
      for (size_t k = 0; k < RowCtrlFlds->Count(); ++k) {
        if (RowCtrlFlds->Names(k) != targetRow) continue;
        control = RowCtrlFlds->ValueFromIndex(k);
        ord = std::to_string(k + 1);
        break;
      }
    }

    // Null means that no rule applied, and the attribute is then left out. That happens for a map
    // based on a frame when the kind is not field, id or value.
    const char* srow = nullptr;
    auto onGrid = [&](const std::string& field) { return LetterOf(tasgrid, gensrclist->IndexOf(field)) == 't'; };
    if (basedOnFrame) {
      if (kind == "field")
        srow = onGrid(piece[3]) ? "0" : "1";
      else if (kind == "id")
        srow = "1";
    } else if (targetRow != "0") {
      srow = "1";
    } else if (kind == "value") {
      srow = "0";
    } else if (kind == "field") {
      srow = onGrid(piece[2]) ? "0" : "1";
    } else {
      srow = "1";
    }
    // For a fixed value this has the last word, whatever the branches above chose: part 4 equal to
    // "t" gives 0, anything else 1.
    if (kind == "value") srow = LowerCase(piece[4]) == "t" ? "0" : "1";
    if (srow) row.append_attribute("srow") = srow;

    row.append_attribute("control") = control.c_str();
    row.append_attribute("group") = group.c_str();
    row.append_attribute("type") = kind.c_str();
    row.append_attribute("ord") = ord.c_str();
    // True needs three things together: a mapping of kind field, a target marked as source key,
    // and a source whose type begins with a capital N. The id entries that GetGenMapSourceFields
    // adds for frames carry that N, so they can qualify.
    const bool id = kind == "field" && LetterOf(sourcekeys, target) == 'T' && LetterOf(tFldTypes, source) == 'N';
    row.append_attribute("id") = id ? "True" : "False";
    SetText(row, kind == "field" ? piece[3] : piece[2]);
  }
}

// Reads the source side from the document, not the database, so the frames and fields must already
// be there. Each Add comes with one letter in tFldTypes and one in tasgrid; a missing letter would
// shift the answers for the fields after it.
void TCreateStructure::GetGenMapSourceFields(TStringList& list) {
  list.Clear();
  tasgrid.clear();
  tFldTypes.clear();
  char frameGrid = ' ';
  for (pugi::xml_node node : enode.children()) {
    const pugi::xml_attribute cat = node.attribute("cat");
    if (!cat) continue;
    const std::string_view kind = cat.value();
    if (kind == "dc") {
      // A frame contributes an entry made of its table name and "id": the table orders gives
      // ordersid.
      list.Add(std::string(node.child("a5").text().get()) + "id");
      tFldTypes += 'N';
      frameGrid = FirstLower(node.child("a6").text().get());
      tasgrid += frameGrid;
    } else if (kind == "field") {
      // Skipped before the Add, so neither the list nor the letters get an entry for it.
      if (LowerCase(node.name()) == "qvp_attach") continue;
      list.Add(node.name());
      const std::string type = node.child("a3").text().get();
      tFldTypes += type.empty() ? ' ' : type[0];
      tasgrid += frameGrid;
    }
  }
}

// Lists the target form's fields frame by frame, with sourcekeys and mAsGrid holding one letter
// per field in the same order. A form without frames is an error; a frame without fields adds
// nothing.
void TCreateStructure::GetGenMapTargetFields(TStringList& list, const std::string& target) {
  list.Clear();
  mAsGrid.clear();
  sourcekeys.clear();
  try {
    const std::string& L = gf().SQLLower;
    std::unique_ptr<TXDS> frames = Qvp->dbm->GetXDS();
    frames->SetBuffered(true);
    OpenBound(*frames, "select name,asgrid from vw_dc where " + L + "(transid) = :transid", {LowerCase(target)});
    if (frames->isempty()) throw QvException("Post to tstruct/form (" + target + ") is not available.");
    // A second dataset, reopened for each frame while the first one keeps its place in the frame
    // list.
    std::unique_ptr<TXDS> fields = Qvp->dbm->GetXDS();
    fields->SetBuffered(true);
    for (frames->first(); !frames->eof(); frames->next()) {
      const char grid = FirstLower(Column(*frames, "asgrid"));
      OpenBound(*fields,
                "select name,sourcekey,savenormalized from vw_field_informations where " + L +
                    "(transid) = :transid and " + L + "(dcname) = :dcname order by sordno",
                {LowerCase(target), LowerCase(Column(*frames, "name"))});
      for (fields->first(); !fields->eof(); fields->next()) {
        list.Add(Column(*fields, "name"));
        sourcekeys += LowerCase(Column(*fields, "sourcekey")) == "true" ? 'T' : 'F';
        // A field takes the grid letter of its frame, so a frame with asgrid "True" gives t for
        // its fields.
        mAsGrid += grid;
      }
      fields->close();
    }
    frames->close();
  } catch (...) {
    errstr = CutMessage(NamedFailure(CurrentFailureText(), "The target form's fields"));
    // Whatever was caught leaves here as a QvException, with the detail of the first failure kept.
    throw QvException(errstr, CurrentFailureDetail());
  }
}

}  // namespace qv
