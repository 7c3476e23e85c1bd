#include "transaction/uRowBounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(RowBounds, ANameAnswersItsHighestRowInAnyCaseAndAnOtherNameNone) {
  TRowBounds b;
  EXPECT_EQ(b.Of("qty"), 0);
  b.Raise("Qty", 3);
  b.Raise("QTY", 2);
  b.Raise("qty", -1);  // a deleted row lowers nothing
  b.Raise("item", 1);
  struct Case {
    const char* name;
    int bound;
  } cases[] = {{"qty", 3}, {"QtY", 3}, {"item", 1}, {"ITEM", 1}, {"qt", 0}, {"qtyx", 0}, {"", 0}, {"amount", 0}};
  for (const Case& c : cases) EXPECT_EQ(b.Of(c.name), c.bound) << c.name;
}

TEST(RowBounds, AnOwnersRaiseFindsItsOwnNameOnlyAndNothingOfAnEmptiedTable) {
  TRowBounds b;
  const int field = 0, other = 0;
  b.Raise("qty", 2, &field);
  // The same owner with the name in another case, or with another name, is
  // the name's own entry, never the one the owner found last.
  b.Raise("QTY", 4, &field);
  b.Raise("item", 7, &field);
  EXPECT_EQ(b.Of("qty"), 4);
  EXPECT_EQ(b.Of("item"), 7);
  b.Raise("qty", 5, &other);
  b.Raise("qty", 1, &field);
  EXPECT_EQ(b.Of("qty"), 5);

  // Emptied, the table holds no bound; zeroed, each name answers 0 until raised.
  b.ZeroAll();
  EXPECT_EQ(b.Of("qty"), 0);
  b.Raise("qty", 2, &other);
  EXPECT_EQ(b.Of("qty"), 2);
  EXPECT_EQ(b.Of("item"), 0);
  b.Clear();
  EXPECT_EQ(b.Of("qty"), 0);
  // The owner's last place is forgotten with the names: its next name is its own.
  b.Raise("customer", 1, &other);
  EXPECT_EQ(b.Of("qty"), 0);
  EXPECT_EQ(b.Of("customer"), 1);
}

TEST(RowBounds, ManyNamesKeepTheirBoundsAsTheTableGrows) {
  TRowBounds b;
  std::string owners[300];
  for (int i = 0; i < 300; ++i) {
    owners[i] = "Field" + std::to_string(i);
    b.Raise(owners[i], i + 1, &owners[i]);
  }
  // Raised again through the owners after the places moved.
  for (int i = 0; i < 300; i += 2) b.Raise(owners[i], i + 1000, &owners[i]);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(b.Of("FIELD" + std::to_string(i)), i % 2 ? i + 1 : i + 1000) << i;
  EXPECT_EQ(b.Of("Field300"), 0);
}

// More owners than the table keeps places for, each raising its own name
// again after every zeroing, and some another name too: whichever owners'
// places are kept or taken over, each raise lands on its own name.
TEST(RowBounds, OwnersSharingPlacesRaiseOnlyTheirOwnNames) {
  TRowBounds b;
  constexpr int kOwners = 150;
  std::vector<std::string> names;
  for (int i = 0; i < kOwners; ++i) names.push_back("Field" + std::to_string(i));
  const char owners[kOwners] = {};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    b.ZeroAll();
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < kOwners; ++i) {
        b.Raise(names[i], i % 7 + round + pass, &owners[i]);
        if (i % 10 == 0) b.Raise("alias" + std::to_string(i), round + 1, &owners[i]);
      }
    for (int i = 0; i < kOwners; ++i) {
      EXPECT_EQ(b.Of("FIELD" + std::to_string(i)), i % 7 + round + 1) << i;
      EXPECT_EQ(b.Of("Alias" + std::to_string(i)), i % 10 == 0 ? round + 1 : 0) << i;
    }
  }
  b.Clear();
  b.Raise("alias0", 2, &owners[0]);
  EXPECT_EQ(b.Of("field0"), 0);
  EXPECT_EQ(b.Of("alias0"), 2);
}

}  // namespace
}  // namespace qv
