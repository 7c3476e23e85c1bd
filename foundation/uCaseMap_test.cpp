#include "foundation/uCaseMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// The hash a case map places a name by is the byte-wise one of the name with
// "A".."Z" lowered and nothing else, at every length around the eight bytes
// folded at once and for every byte at every place, from any start.
TEST(CaseMap, TheHashIsTheByteWiseHashOfTheLoweredName) {
  const auto byteWise = [](uint64_t x, const std::string& s) {
    for (const char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 'A' && u <= 'Z') u = static_cast<unsigned char>(u + 32);
      x = (x ^ u) * 1099511628211ull;
    }
    return static_cast<size_t>(x);
  };
  std::vector<std::string> names = {"", "@", "[", "`", "{", "\x80", std::string("A\0b", 3)};
  for (size_t n = 1; n <= 25; ++n) {
    std::string name;
    for (size_t i = 0; i < n; ++i) name += static_cast<char>("@AZ[`az{_09\x7f\xc0\xda\xfa"[i % 15]);
    names.push_back(name);
  }
  for (const std::string& name : names) {
    EXPECT_EQ(TCaseHash{}(name), byteWise(TCaseHash::kEmpty, name)) << name;
    EXPECT_EQ(TCaseHash::Extend(12345, name), byteWise(12345, name)) << name;
    for (size_t i = 0; i < name.size(); ++i)
      for (int c = 0; c < 256; ++c) {
        std::string other = name;
        other[i] = static_cast<char>(c);
        ASSERT_EQ(TCaseHash{}(other), byteWise(TCaseHash::kEmpty, other)) << name << " at " << i << " with " << c;
      }
  }
}

}  // namespace
}  // namespace qv
