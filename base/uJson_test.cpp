#include "base/uJson.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qv {
namespace {

std::string ObjectText(int members, const std::string& prefix = "p") {
  std::string text = "{";
  for (int i = 0; i < members; ++i) text += (i ? "," : "") + ("\"" + prefix + std::to_string(i) + "\":" + std::to_string(i));
  return text + "}";
}

// The wire form must stay what nlohmann's ordered type wrote: same order,
// same handling of repeated names, same number and string texts.
TEST(Json, ReadsAndWritesAsTheOrderedTypeDid) {
  const std::string cases[] = {
      R"({"b":1,"a":{"z":[1,2.5,-3e2,"x\u0001y"],"y":null},"c":true})",
      R"({"k":1,"j":2,"k":3})",  // a repeated name keeps its first place, the last value
      ObjectText(40),            // large enough for the index
      R"({"k":1,)" + ObjectText(40).substr(1, ObjectText(40).size() - 2) + R"(,"k":"again"})",
      R"(["\u00e9",1.0,0.1,1e300,18446744073709551615,-9223372036854775808])",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(Json::parse(text).dump(), nlohmann::ordered_json::parse(text).dump()) << text;
    EXPECT_EQ(Json::parse(text).dump(2), nlohmann::ordered_json::parse(text).dump(2)) << text;
  }
}

TEST(Json, FindsMembersOfLargeObjectsThroughEveryChange) {
  Json j = Json::parse(ObjectText(100));
  EXPECT_EQ(j["p57"], 57);
  EXPECT_EQ(j.count("p99"), 1u);
  EXPECT_FALSE(j.contains("p100"));
  j.erase("p10");
  EXPECT_FALSE(j.contains("p10"));
  EXPECT_EQ(j.at("p11"), 11);
  EXPECT_EQ(j.begin().key(), "p0");
  EXPECT_EQ(std::next(j.begin(), 10).key(), "p11");  // order kept after the erase
  j["new"] = "n";
  EXPECT_EQ(j.back(), "n");
  EXPECT_EQ(j.find("new").key(), "new");

  // Appended through the vector itself, as the report engine does with
  // repeated names: the first of a name is found, the appended ones too.
  auto& members = j.get_ref<Json::object_t&>();
  members.emplace_back("p0", "second p0");
  members.emplace_back("tail", 1);
  const Json& view = j;
  EXPECT_EQ(view["p0"], 0);
  EXPECT_EQ(view["tail"], 1);
  EXPECT_EQ(j["tail"], 1);

  const Json copy = j;
  EXPECT_EQ(copy.dump(), j.dump());
  EXPECT_EQ(copy["p57"], 57);
  Json moved = std::move(j);
  EXPECT_EQ(moved["p57"], 57);
  for (auto it = moved.begin(); it != moved.end();) it = it.key().starts_with("p") ? moved.erase(it) : std::next(it);
  EXPECT_EQ(moved.dump(), R"({"new":"n","tail":1})");
}

// An object that grows moves its members' values to the new storage: a
// large member already in place (a report's column heading, a parsed
// request's part) is not copied again each time a member is added.
TEST(Json, GrowsWithoutCopyingTheValuesItHolds) {
  Json j = Json::object();
  j["held"] = Json::array({"a long enough text to live on the heap, not in the string itself"});
  const Json::array_t* held = &j["held"].get_ref<Json::array_t&>();
  auto& members = j.get_ref<Json::object_t&>();
  const std::string& text = members.front().second.front().get_ref<const std::string&>();
  const char* textBytes = text.data();
  // Every road that appends a member: the map's own, the value's, the
  // vector's (as the report engine writes repeated names), parsing.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "m" + std::to_string(i);
    switch (i % 4) {
      case 0: j[name] = i; break;
      case 1: j.emplace(name, i); break;
      case 2: members.emplace_back(name, i); break;
      default: j.push_back({name, i}); break;
    }
    ASSERT_EQ(&j["held"].get_ref<Json::array_t&>(), held) << "after " << name;
  }
  EXPECT_EQ(j["held"][0].get_ref<const std::string&>().data(), textBytes);
  EXPECT_EQ(j.size(), 41u);
  EXPECT_EQ(j["m39"], 39);
  EXPECT_EQ(std::next(j.begin(), 3).key(), "m2");  // the order kept

  Json parsed = Json::parse(R"({"a":[1,2,3],"b":{"c":[4]},"d":5,"e":6,"f":7,"g":8,"h":9})");
  EXPECT_EQ(parsed.dump(), R"({"a":[1,2,3],"b":{"c":[4]},"d":5,"e":6,"f":7,"g":8,"h":9})");
}

TEST(Json, ReadsOutsideTextWithinItsLimits) {
  const JsonLimits limits{.maxBytes = 4096, .maxDepth = 8, .maxMembers = 50};
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string text;
    std::string error;  // "" when it reads
  };
  const Case cases[] = {
      {nested(8), ""},
      {nested(9), "The request is nested deeper than 8 levels"},
      {std::string(100000, '['), "The request is larger than 4096 bytes"},
      {R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":1}}}}}}}})", ""},
      {R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{}}}}}}}}})", "The request is nested deeper than 8 levels"},
      {ObjectText(50), ""},
      {ObjectText(51), "An object in the request has more than 50 members"},
      {R"({"x":)" + ObjectText(51) + "}", "An object in the request has more than 50 members"},
      {R"({"a":1)", "The request is not valid JSON"},
      {"", "The request is not valid JSON"},
  };
  for (const Case& c : cases) {
    Json value;
    std::string error;
    const JsonRead read = ParseJsonWithin(c.text, limits, value, error);
    const JsonRead expected = c.error.empty()                                   ? JsonRead::kRead
                              : c.error.starts_with("The request is not valid") ? JsonRead::kNotJson
                                                                                : JsonRead::kOverLimit;
    EXPECT_EQ(read, expected) << c.text.substr(0, 80);
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text.substr(0, 80);
    if (read == JsonRead::kRead) {
      EXPECT_EQ(value.dump(), Json::parse(c.text).dump());
    }
  }
}

// Same kinds and values all the way down: an unsigned number is not a
// signed one, and members stand in the same order.
bool SameValue(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !SameValue(i.value(), j.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!SameValue(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

// Whatever the text, the reader answers as nlohmann's own parse of it does,
// within the limits: the request's common form and every form beside it
// (escapes, other bytes, numbers of every kind, repeated names, broken
// texts), and each of them with one byte changed.
TEST(Json, ReadsEveryTextAsTheFullParseDoes) {
  const JsonLimits limits{.maxBytes = 4096, .maxDepth = 40, .maxMembers = 50};
  const std::string nested33 = std::string(33, '[') + std::string(33, ']');
  const std::string texts[] = {
      R"({"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","sqlpagination":"true","pageno":"1","pagesize":"10","params":{"reg":"%"}}})",
      " \t\r\n{ \"a\" : [ 1 , 22 , 333 ] , \"b\" : { } , \"c\" : [ ] } \n",
      R"({"k":1,"j":{"x":[1]},"k":{"y":2},"j":null})",
      R"([{"a":[{"b":{}},[],[[1,{"c":[]}]]],"c":"d"},{"a":1,"a":[2,{"e":"f"}],"g":{"h":{"i":{"j":[0]}}}},[],{}])",
      R"([true,false,null,0,7,123456789012345678,1234567890123456789,18446744073709551616])",
      R"([-1,0.5,1e3,1E3,2.,01,00,-0,0x1])",
      R"({"a":"x\"y","b":"\u0041","c":"\\","d":"tab	in"})",
      "{\"caf\xc3\xa9\":\"\xe2\x82\xac\",\"del\":\"\x7f\"}",
      "\xef\xbb\xbf{\"a\":1}",
      R"({"a":1,})",
      R"({"a" 1})",
      R"([1 2])",
      R"({"a":1}x)",
      R"({"a":1}{"b":2})",
      R"({"a":tru})",
      R"({"a":nul})",
      R"({"a":"open)",
      R"({'a':1})",
      R"({"a":1)",
      "[",
      "",
      "   ",
      "\"alone\"",
      "42",
      std::string("{\"a\":\"x\0y\"}", 11),
      nested33,
      std::string(40, '[') + std::string(40, ']'),
      std::string(41, '[') + std::string(41, ']'),
      ObjectText(50),
      ObjectText(51),
      R"({"k":1,"k":2,)" + ObjectText(48).substr(1),
      R"({"k":1,"k":2,)" + ObjectText(49).substr(1),
  };
  auto check = [&limits](const std::string& text) {
    Json value;
    std::string error;
    const JsonRead read = ParseJsonWithin(text, limits, value, error);
    const Json expected = Json::parse(text, nullptr, false);
    if (expected.is_discarded()) {
      // Refused: as no JSON, or for a limit passed before the fault.
      EXPECT_NE(read, JsonRead::kRead) << text;
      EXPECT_FALSE(error.empty()) << text;
      return;
    }
    // A text that nlohmann reads is refused only for a limit it passes.
    if (read == JsonRead::kOverLimit) {
      EXPECT_TRUE(error.starts_with("The request is nested deeper") || error.starts_with("An object in the request"))
          << text << ": " << error;
      return;
    }
    ASSERT_EQ(read, JsonRead::kRead) << text << ": " << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(SameValue(value, expected)) << text << "\nread " << value.dump() << "\nwant " << expected.dump();
  };
  std::mt19937 random(20270101);
  const std::string bytes = "{}[]\":,\\ 0123456789-.eEtrufalsn\x01\x7f\xc3";
  for (const std::string& text : texts) {
    check(text);
    for (int i = 0; i < 200 && !text.empty(); ++i) {
      std::string changed = text;
      changed[random() % changed.size()] = bytes[random() % bytes.size()];
      check(changed);
    }
  }
  // Each limit is told as the full reader tells it, also where the common
  // form would otherwise read.
  Json value;
  std::string error;
  EXPECT_EQ(ParseJsonWithin(std::string(41, '[') + std::string(41, ']'), limits, value, error), JsonRead::kOverLimit);
  EXPECT_EQ(error, "The request is nested deeper than 40 levels");
  EXPECT_EQ(ParseJsonWithin(ObjectText(51), limits, value, error), JsonRead::kOverLimit);
  EXPECT_EQ(error, "An object in the request has more than 50 members");
  EXPECT_EQ(ParseJsonWithin(nested33, JsonLimits{.maxDepth = 8}, value, error), JsonRead::kOverLimit);
  EXPECT_EQ(error, "The request is nested deeper than 8 levels");
}

TEST(Json, StopsAtTheFirstLevelTooDeep) {
  // 100,000 levels: refused without building them (the old reader's stack ran out).
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Json value;
  std::string error;
  EXPECT_EQ(ParseJsonWithin(deep, JsonLimits{.maxBytes = 1u << 20}, value, error), JsonRead::kOverLimit);
  EXPECT_EQ(error, "The request is nested deeper than 64 levels");
}

TEST(Json, ReleasesEveryValueItHoldsHoweverDeep) {
  // Nested containers of every kind, and a value nested far deeper than the
  // release goes itself (its stack would run out there): each left null.
  Json value = Json::parse(R"({"a":[1,{"b":{"c":["x","y",[[[]]]]}},{}],"d":"e","f":{"g":null}})");
  ReleaseJson(value);
  EXPECT_TRUE(value.is_null());
  Json deep = Json::array();
  Json* at = &deep;
  for (int i = 0; i < 100000; ++i) {
    at->push_back(Json::object());
    at = &at->back();
    (*at)["k"] = Json::array();
    at = &(*at)["k"];
  }
  at->push_back("leaf");
  ReleaseJson(deep);
  EXPECT_TRUE(deep.is_null());
  // A value released and then given new members holds just those.
  Json reused = Json::parse(R"({"a":{"b":[1,2]}})");
  ReleaseJson(reused);
  reused["z"] = 1;
  EXPECT_EQ(reused.dump(), R"({"z":1})");
  Json scalar = "text";
  ReleaseJson(scalar);
  EXPECT_TRUE(scalar.is_null());
}

}  // namespace
}  // namespace qv
