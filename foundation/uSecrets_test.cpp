#include "foundation/uSecrets.h"

#include <gtest/gtest.h>

#include "base/uJson.h"
#include "base/uUtf8.h"

namespace qv {
namespace {

struct MaskCase {
  const char *json, *masked;
};
const MaskCase kMaskCases[] = {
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
    // A text's own marks and escapes are read as the masking of any text reads
    // them; one without either is written as it stands.
    {R"({"a":"pwd:x","b":"token = y","c":"<seed>1</seed>","d":"p\\u0061ssword=x","e":"\\u0041b","f":"plain pwd"})",
     R"({"a":"pwd:***","b":"token = ***","c":"<seed>***</seed>","d":"password=***","e":"Ab","f":"plain pwd"})"},
    {R"({"n":[1,-2,3.5,true,null,[],{}],"s":"caf\u00e9 \u20ac","seed":[{"a":[1]}],"z":"e"})",
     "{\"n\":[1,-2,3.5,true,null,[],{}],\"s\":\"caf\xC3\xA9 \xE2\x82\xAC\",\"seed\":\"***\",\"z\":\"e\"}"},
};

TEST(Secrets, ParsedDocumentsAreMaskedByTheirOwnNames) {
  for (const MaskCase& c : kMaskCases) EXPECT_EQ(MaskedJsonText(Json::parse(c.json)), c.masked) << c.json;
}

TEST(Secrets, PrefixesAreThoseOfTheMaskedDocument) {
  // Every cut of every document: the same bytes as the whole masked text
  // cut there, never a cut character, whatever escapes the text holds.
  for (const MaskCase& c : kMaskCases) {
    const std::string masked = c.masked;
    for (size_t limit = 0; limit <= masked.size() + 2; ++limit) {
      std::string want = masked.substr(0, limit);
      while (!want.empty() && want.size() < masked.size() && (static_cast<unsigned char>(masked[want.size()]) & 0xC0) == 0x80)
        want.pop_back();
      EXPECT_EQ(MaskedJsonPrefix(c.json, limit), want) << c.json << " cut at " << limit;
    }
  }
  // A large answer is read only as far as its prefix: a broken end far
  // behind does not matter, and a secret near the start is masked.
  std::string large = R"({"row":[{"password":"hunter2","n":"1"})";
  for (int i = 0; i < 20000; ++i) large += R"(,{"n":"row )" + std::to_string(i) + R"("})";
  large += ",broken";
  EXPECT_EQ(MaskedJsonPrefix(large, 40), R"({"row":[{"password":"***","n":"1"},{"n":)");
  // No JSON at all: masked as text.
  EXPECT_EQ(MaskedJsonPrefix("password=hunter2&x=1", 100), "password=***&x=1");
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

TEST(Secrets, EveryNameIsOneWhateverItsCaseAndNoLongerOrShorterWord) {
  for (const char* name : {"password", "PWD", "DbPwd", "redispwd", "Seed", "token", "UserAuthKey", "appsessionkey",
                           "AUTHORIZATION", "wfMailLink"}) {
    const std::string word = name;
    EXPECT_TRUE(IsSecretName(word)) << word;
    EXPECT_FALSE(IsSecretName(word + "s")) << word;
    EXPECT_FALSE(IsSecretName(word.substr(1))) << word;
    EXPECT_FALSE(IsSecretName(word.substr(0, word.size() - 1))) << word;
  }
  EXPECT_FALSE(IsSecretName(""));
  EXPECT_FALSE(IsSecretName(std::string(40, 'a') + "password"));
}

TEST(Secrets, TextScanReadsEscapesFirst) {
  EXPECT_EQ(MaskSecrets(R"({"p\u0061ssword":"x","n":"\u0061"})"), R"({"password":"***","n":"a"})");
  EXPECT_EQ(MaskSecrets(R"(<root redispwd="r1"/>)"), R"(<root redispwd="***"/>)");
  EXPECT_EQ(MaskSecrets(R"({"q":"a\"b","pwd":"z"})"), R"({"q":"a\"b","pwd":"***"})");
  // Every name in any letter case; a longer name is not one of them.
  EXPECT_EQ(MaskSecrets("PASSWORD=a&Pwd=b&DBPWD=c&RedisPwd=d&Seed=e&TOKEN=f&UserAuthKey=g&"
                        "AppSessionKey=h&Authorization=i&WfMailLink=j&Passwords=k"),
            "PASSWORD=***&Pwd=***&DBPWD=***&RedisPwd=***&Seed=***&TOKEN=***&UserAuthKey=***&"
            "AppSessionKey=***&Authorization=***&WfMailLink=***&Passwords=k");
}

TEST(Secrets, TextScanFindsNamesOnlyAtTheStartOfAWord) {
  const std::pair<const char*, const char*> cases[] = {
      // A name inside a longer word, or with a name character after it, is none.
      {"apwd=1&pwd_x=2&pwd1=3&xtoken=4&tokens=5", "apwd=1&pwd_x=2&pwd1=3&xtoken=4&tokens=5"},
      // One right after a masked value, with nothing between.
      {R"({"pwd":"a","seed":"b"}pwd=c)", R"({"pwd":"***","seed":"***"}pwd=***)"},
      {"<pwd>x</pwd><seed>y</seed>", "<pwd>***</pwd><seed>***</seed>"},
      // At the very start and end of the text, a value left open, a name alone.
      {"token:abc", "token:***"},
      {R"(x "password" : "open)", R"(x "password" : "***)"},
      {"pwd", "pwd"},
      {"pwd=", "pwd=***"},
      // After bytes of other characters and punctuation that is no name character.
      {"caf\xC3\xA9&\xC3\xA9pwd=1&-pwd=2;.seed=3", "caf\xC3\xA9&\xC3\xA9pwd=***&-pwd=***;.seed=***"},
      {"price=1,route=2,users=3,token = 4", "price=1,route=2,users=3,token = ***"},
      // Names that share their last letters, side by side; words that end in
      // a name's last two letters but are none; bytes that are no letters
      // where a name's letters stand.
      {"pwd=1&dbpwd=2&redispwd=3&userauthkey=4&appsessionkey=5", "pwd=***&dbpwd=***&redispwd=***&userauthkey=***&appsessionkey=***"},
      {"wd=1&d=2&xdbpwd=3&ey=4&key=5&kkey=6&on=7&ion=8", "wd=1&d=2&xdbpwd=3&ey=4&key=5&kkey=6&on=7&ion=8"},
      {"p7d=1&se%d=2&tok\xC5n=3&p\xF7" "d=4", "p7d=1&se%d=2&tok\xC5n=3&p\xF7" "d=4"},
      {"d=1", "d=1"},
      {"wd:1", "wd:1"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(MaskSecrets(text), masked) << text;
}

TEST(Secrets, TextScanReadsTheNameBeforeEachMark) {
  // The name stands before ':' or '=' past one quote and spaces, or between
  // '<' and '>'; a mark inside a masked value, or one with other text
  // between it and a name, masks nothing more.
  const std::pair<const char*, const char*> cases[] = {
      {"pwd=token:x&seed=1", "pwd=***&seed=***"},
      {R"({"pwd":"x":"seed":"y"})", R"({"pwd":"***":"seed":"***"})"},
      {"pwd ' :1&seed' = 2", "pwd ' :1&seed' = ***"},
      {"Token' =  v", "Token' =  ***"},
      {R"(pwd"":1)", R"(pwd"":1)"},
      {" pwd>1&<seed>2</seed>", " pwd>1&<seed>***</seed>"},
      {"<pwd >x", "<pwd >x"},
      {"<pwd:x>y</pwd>", "<pwd:***</pwd>"},
      {"a:b=c>d", "a:b=c>d"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(MaskSecrets(text), masked) << text;
}

TEST(Secrets, TextScanEndsAValueAtTheQuoteThatClosesItsText) {
  // A secret at the end of a JSON text or an XML attribute keeps the closing
  // quote: the masked log text is still JSON or XML; a quote or backslash
  // escaped inside the secret is masked with it.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"note":"a=1&pwd=x","n":1})", R"({"note":"a=1&pwd=***","n":1})"},
      {R"({"note":"pwd=ab\"cd","n":1})", R"({"note":"pwd=***","n":1})"},
      {R"({"note":"pwd=ab\\","n":1})", R"({"note":"pwd=***","n":1})"},
      {R"({"note":"token=t\n","seed":"s"})", R"({"note":"token=***","seed":"***"})"},
      {R"(<root q="pwd=y" r="2"/>)", R"(<root q="pwd=***" r="2"/>)"},
      {R"(<root q="a=1&amp;token=y"/>)", R"(<root q="a=1&amp;token=***"/>)"},
      {"pwd=ab\\", "pwd=***"},
  };
  for (const auto& [text, masked] : cases) {
    EXPECT_EQ(MaskSecrets(text), masked) << text;
    if (text[0] == '{') {
      EXPECT_TRUE(Json::accept(MaskSecrets(text))) << text;
    }
  }
}

TEST(Secrets, MaskedTextIsTheDumpOfAMaskedCopy) {
  // Whatever a document holds: the text written directly is the compact
  // dump of a copy masked member by member, byte for byte.
  const char* const documents[] = {
      R"({"getiview":{"s":"sess1","qvpapp":"demo","name":"salesreport","params":{"reg":"%","password":"x"}}})",
      R"({"a":[{"token":{"deep":[1,2]}},"pwd=x&a=1",[[]],{}],"b":{"seed":null},"c":"<p><pwd>s</pwd></p>"})",
      R"({"f":[0.1,1e100,-0.0,3.0,1.5e-7,12345678901234567890,-9223372036854775808],"t":true,"n":null})",
      R"({"\u00e9t\u00e9":"\u20ac \u00fc","ctl":"a\u0001b\tc\n","q":"\"\\","k":"\u0070wd=1"})",
      R"([])",
      R"("password=secret")",
      R"(42)",
  };
  for (const char* text : documents) {
    const Json document = Json::parse(text);
    Json copy = document;
    MaskJsonSecrets(copy);
    EXPECT_EQ(MaskedJsonText(document), copy.dump(-1, ' ', false, Json::error_handler_t::replace)) << text;
  }
  // Bytes that are no UTF-8, in a name and in a value, are written as U+FFFD as the dump writes them.
  Json broken = Json::object();
  broken["k\xFF"] = "v\xC3(";
  broken["pwd"] = "\xFF";
  EXPECT_EQ(MaskedJsonText(broken), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD(\",\"pwd\":\"***\"}");
}

TEST(Secrets, TextScanMasksAsWellWhereverInTheTextTheNameStands) {
  // The scan stops at marks found sixteen bytes at a time: a name, a mark or
  // a value is read the same at every place, across a block's edge and in
  // the short tail, among other marks, escapes and bytes beyond ASCII.
  struct Part {
    const char *text, *masked;
  };
  const Part parts[] = {
      {R"("password":"s3cret",)", R"("password":"***",)"},
      {R"("Pwd" : "a:b=c>d",)", R"("Pwd" : "***",)"},
      {"pwd=1&", "pwd=***&"},
      {"<seed>x:y=z</seed>", "<seed>***</seed>"},
      {R"( token='t=1' )", R"( token='***' )"},
      {"Authorization: Basic x\r\n", "Authorization: ***\r\n"},
      {R"("p\u0061ssword":"x",)", R"("password":"***",)"},
      {"\"region\":\"S\xC3\xBC" "d\",", "\"region\":\"S\xC3\xBC" "d\","},
      // Names that are no secret's: kept whole.
      {R"("passwords":"kept","mytoken":"kept","id":"1",)", R"("passwords":"kept","mytoken":"kept","id":"1",)"},
      {"<pwd >x</pwd>", "<pwd >x</pwd>"},
      // The longest names, and longer words that end in one.
      {"AppSessionKey=1&authorization:2;", "AppSessionKey=***&authorization:***;"},
      {"xappsessionkey=1&xauthorization:2;", "xappsessionkey=1&xauthorization:2;"},
      {"averylongwordthatendsinpwd=1&<abcdefghijklmnopseed>x</abcdefghijklmnopseed>",
       "averylongwordthatendsinpwd=1&<abcdefghijklmnopseed>x</abcdefghijklmnopseed>"},
  };
  // Other marks and letters around, none of them a secret's name.
  const std::string filler = "{\"a\":\"b=\xC3\xA9>\",\"bb\" : \"a\",\"ab\":{\"b\":\"=a\"},";
  for (const Part& part : parts) {
    for (size_t before = 0; before <= 40; ++before) {
      const std::string head = filler.substr(0, before) + ",";
      const std::string tail = filler.substr(before % 7, 20);
      EXPECT_EQ(MaskSecrets(head + part.text + tail), head + part.masked + tail) << before << ": " << part.text;
    }
  }
  // Names side by side, so that the stops after a masked value jump ahead.
  std::string many, manyMasked;
  for (int i = 0; i < 12; ++i) {
    many += "pwd=" + std::string(static_cast<size_t>(i), 'x') + "&seed:" + std::string(static_cast<size_t>(i) * 3, ':') + ",";
    manyMasked += "pwd=***&seed:***,";
  }
  EXPECT_EQ(MaskSecrets(many), manyMasked);
}

TEST(Secrets, MaskingAsValidUtf8IsMaskingThenMendingTheBytes) {
  // One reading does what the mask and then ValidUtf8 did: secrets on either
  // side of a block's edge, broken bytes next to a name, in a value that is
  // masked away, after a mask, and a sequence cut by the text's end.
  const std::pair<std::string, std::string> known[] = {
      {"", ""},
      {"plain", "plain"},
      {"pwd=\xFF&x\xC3", "pwd=***&x\xEF\xBF\xBD"},
      {"\xFFpwd=1&", "\xEF\xBF\xBDpwd=***&"},
      {"\"password\":\"a\xFF\xFE\",\"n\":\"\xC3\xA9\"", "\"password\":\"***\",\"n\":\"\xC3\xA9\""},
      {"\"seed\":\"x\"\x80z", "\"seed\":\"***\"\xEF\xBF\xBDz"},
      {"p\xC3\xA9wd=1", "p\xC3\xA9wd=1"},
      {"x\xE2\x82pwd=1", "x\xEF\xBF\xBD\xEF\xBF\xBDpwd=***"},
      {"\"p\\u0061ssword\":\"\xFF\",\xF0\x9F\x98\x80\xED\xA0\x80", "\"password\":\"***\",\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [in, want] : known) {
    EXPECT_EQ(MaskSecretsAsValidUtf8(in), want) << in;
    EXPECT_EQ(MaskSecretsAsValidUtf8(in), ValidUtf8(MaskSecrets(in))) << in;
    // Handed over: the same text, whether it is returned itself or made anew.
    EXPECT_EQ(MaskSecretsAsValidUtf8(std::string(in)), want) << in;
  }
  const char* const parts[] = {
      R"("password":"s3cret",)", "pwd=\xFF\xFE&", "\xC3pwd=1&", "<seed>\xE2\x82</seed>", " token='t\xC3' ",
      "Authorization: Basic \xF5x\r\n", "\"region\":\"S\xC3\xBC" "d\",", "\xED\xA0\x80:", "\xC0\xAF=", "x\xF0\x9F\x98",
      R"("p\u0061ssword":"x",)",
  };
  const std::string filler = "{\"a\":\"b=\xC3\xA9>\",\"bb\" : \"\xFF\",\"ab\":{\"b\":\"=a\"},\xE2\x82\xAC";
  for (const char* part : parts)
    for (size_t before = 0; before <= 40; ++before) {
      const std::string text = filler.substr(0, before) + part + filler.substr(before % 7, 20) + part;
      EXPECT_EQ(MaskSecretsAsValidUtf8(text), ValidUtf8(MaskSecrets(text))) << before << ": " << part;
      EXPECT_EQ(MaskSecretsAsValidUtf8(std::string(text)), ValidUtf8(MaskSecrets(text))) << before << ": " << part;
    }
  // A long answer: whole, its secrets and broken bytes far apart.
  std::string longText;
  for (int i = 0; i < 20000; ++i)
    longText += i % 97 == 0 ? "\"pwd\":\"" + std::to_string(i) + "\"," : i % 89 == 0 ? "\"n\":\"\xFF\xC3\"," : "\"row\":\"d\xC3\xA9j\xC3\xA0\",";
  const std::string masked = MaskSecretsAsValidUtf8(longText);
  EXPECT_EQ(masked, ValidUtf8(MaskSecrets(longText)));
  EXPECT_EQ(masked.find("\"pwd\":\"97\""), std::string::npos);
  EXPECT_TRUE(IsValidUtf8(masked));
  EXPECT_EQ(MaskSecretsAsValidUtf8(std::string(longText)), masked);
}

}  // namespace
}  // namespace qv
