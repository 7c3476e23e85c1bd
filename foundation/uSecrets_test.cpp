#include "foundation/uSecrets.h"

#include <gtest/gtest.h>

#include "base/uJson.h"

namespace qv {
namespace {

TEST(Secrets, ParsedDocumentsAreMaskedByTheirOwnNames) {
  struct Case {
    const char *json, *masked;
  };
  const Case cases[] = {
      {R"({"a":{"password":"p\"w","seed":"1"}})", R"({"a":{"password":"***","seed":"***"}})"},
      {R"({"a":{"password":98765,"seed":-1.5}})", R"({"a":{"password":"***","seed":"***"}})"},
      {R"({"a":{"seed":true,"password":{"x":"1"}}})", R"({"a":{"seed":"***","password":"***"}})"},
      // Escapes and letter case do not hide a name.
      {R"({"a":{"p\u0061ssword":"x","PWD":"y","RedisPwd":"z","AppSessionKey":"k"}})",
       R"({"a":{"password":"***","PWD":"***","RedisPwd":"***","AppSessionKey":"***"}})"},
      {R"([{"token":"t"},{"Authorization":"Basic x"},{"userauthkey":"1"},{"dbpwd":"d"}])",
       R"([{"token":"***"},{"Authorization":"***"},{"userauthkey":"***"},{"dbpwd":"***"}])"},
      // A text member holding a connection entry or a query is masked as text.
      {R"({"proj":"<proj><dbuser>u</dbuser><pwd>secret</pwd></proj>","q":"a=1&password=x"})",
       R"({"proj":"<proj><dbuser>u</dbuser><pwd>***</pwd></proj>","q":"a=1&password=***"})"},
      {R"({"passwords":"kept","mytoken":"kept"})", R"({"passwords":"kept","mytoken":"kept"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskedJsonText(Json::parse(c.json)), c.masked) << c.json;
}

TEST(Secrets, XmlIsMaskedByNodeNames) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(R"(<root password="pw" seed="s" user="u" PWD="x">)"
                              R"(<proj><pwd>p1<b>deep</b></pwd><dbuser>u</dbuser></proj>)"
                              R"(<note>token=abc</note></root>)"));
  auto masked = MaskedXmlCopy(doc.document_element());
  std::ostringstream out;
  masked->save(out, "", pugi::format_raw | pugi::format_no_declaration);
  EXPECT_EQ(out.str(), R"(<root password="***" seed="***" user="u" PWD="***"><proj><pwd>***</pwd>)"
                       R"(<dbuser>u</dbuser></proj><note>token=***</note></root>)");
}

TEST(Secrets, TextScanReadsEscapesFirst) {
  EXPECT_EQ(MaskSecrets(R"({"p\u0061ssword":"x","n":"\u0061"})"), R"({"password":"***","n":"a"})");
  EXPECT_EQ(MaskSecrets(R"(<root redispwd="r1"/>)"), R"(<root redispwd="***"/>)");
  EXPECT_EQ(MaskSecrets(R"({"q":"a\"b","pwd":"z"})"), R"({"q":"a\"b","pwd":"***"})");
}

}  // namespace
}  // namespace qv
