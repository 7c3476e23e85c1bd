// What a reset build asks of each of its fields: whether it still holds the
// kept build's values.
#include "structure/uStructRecords.h"

#include "structure/uSameMembers.h"

namespace qv {

namespace {

using T = TFldTexts;
using TextMembers = same_members::TMembers<
    &T::FieldName, &T::Tablename, &T::DataType, &T::ModeofEntry, &T::Caption, &T::LinkField, &T::SourceField,
    &T::Sourcetable, &T::SourceTransid, &T::CField, &T::sgwidth, &T::ComponentType, &T::SelType, &T::SQL,
    &T::SearchSQL, &T::displaydetail, &T::prefixflds, &T::Dependents, &T::DispName, &T::Mask, &T::Pattern, &T::Hint,
    &T::DetTransid, &T::DetCondition, &T::DepFrames, &T::DependentTypes, &T::RefOnChngFlds, &T::cexp, &T::cvalexp,
    &T::QvRule_cvalexp, &T::QvRule_ValOnSave_cvalexp, &T::QSelectRecipe, &T::listvals, &T::deps, &T::detmap,
    &T::pickfields, &T::pickcaptions, &T::DataRows, &T::SequenceNode, &T::FontStr, &T::ColorStr, &T::CustType,
    &T::Separator, &T::Kind, &T::PickListDef, &T::FldUX>;
static_assert(TextMembers::kSize == sizeof(TFldTexts), "a member of TFldTexts is missing from TextMembers");
// Every value stands in one of the two parts.
static_assert(sizeof(TFldDef) == sizeof(TFldScalars) + sizeof(TFldTexts));

}  // namespace

bool SameTexts(const TFldTexts& a, const TFldTexts& b) { return TextMembers::Same(a, b); }

bool SameValues(const TFldDef& a, const TFldDef& b) {
  return same_members::SameBytes<TFldScalars>(a, b) && TextMembers::Same<TFldTexts>(a, b);
}

}  // namespace qv
