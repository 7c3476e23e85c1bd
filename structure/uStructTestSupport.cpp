/*
 * Sets up what a structure test runs on: a real provider over the list backend, a fresh start
 * folder, and engine hooks that record into the fixture's own vectors. The hooks are process-wide,
 * so two live fixtures would overwrite each other's. The free functions build XML text that a test
 * hands to Parse.
 */
#include "structure/uStructTestSupport.h"

#include <random>

#include "foundation/uFileUtils.h"
#include "structure/uStructLinks.h"
#include "structure/uStructTestBackend.h"
#include "testsupport/TestData.h"

namespace qv::testing {

StructTest::StructTest() {
  AttachListBackend(dbm);
  provider = std::make_unique<TQvProvider>(&dbm);
}

StructTest::~StructTest() = default;

void StructTest::SetUp() {
  gf.DoDebug.writelog = true;
  gf.DoDebug.bWriteFlag = false;
  gf.DoDebug.SetActive(true);
  startPath = std::filesystem::temp_directory_path() /
              ("qvstruct" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(startPath);
  gf.StartPath = startPath.string() + "/";
  auto& links = StructDefLinks();
  // Handles count in tens, so the first expression gets 10 and the second 20, while variables
  // below number 1, 2, 3.
  links.Prepare = [this](TEVAL&, const std::string& expr) {
    prepared.push_back(expr);
    return static_cast<int>(prepared.size()) * 10;
  };
  links.RegisterVar = [this](TEVAL&, const std::string& name, const std::string& type,
                             const std::string&) {
    registered.push_back(name + ":" + type);
    return static_cast<int>(registered.size());
  };
}

void StructTest::TearDown() {
  // The hooks capture this fixture; left filled, they would write into a destroyed object.
  StructDefLinks() = TStructDefLinks();
  std::error_code ec;
  std::filesystem::remove_all(startPath, ec);
}

void StructTest::SetRules(const std::string& xml) {
  gf.QvRuleNode = std::make_unique<pugi::xml_document>();
  // A failed assertion leaves only this function; the calling test runs on, marked as failed.
  ASSERT_TRUE(gf.QvRuleNode->load_string(xml.c_str()));
}

TXmlDocPtr StructTest::Parse(const std::string& xml) {
  auto doc = std::make_shared<pugi::xml_document>();
  const pugi::xml_parse_result r = doc->load_string(xml.c_str());
  // The failure is not fatal: the caller still gets a document, never null.
  if (!r) ADD_FAILURE() << "bad test XML: " << r.description() << "\n" << xml;
  return doc;
}

TXmlDocPtr StructTest::Fixture(const std::string& file) {
  std::string text;
  const std::string path = JoinPath(JoinPath(qv::testing::TestDataDir(), "structures"), file);
  if (!ReadFileText(path, text)) ADD_FAILURE() << "cannot read " << path;
  return Parse(text);
}

std::string StructTest::ListValues(TXDS& ds) {
  std::string joined;
  // One empty value gives "," and no rows give "", so the two can be told apart.
  for (ds.first(); !ds.eof(); ds.next()) joined += ds.fieldbyname("lval").AsString() + ",";
  return joined;
}

std::string Form(const std::string& body, const std::string& header, const std::string& rootAttrs) {
  // Nothing is escaped, so the arguments may carry markup.
  return "<root " + rootAttrs + "><t1 cat=\"tstruct\">" + header + "</t1>" + body + "</root>";
}

std::string Dc(int no, const std::string& table, bool grid, const std::string& extra) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a1>dc" + n + "</a1><a3>" + n + "</a3><a5>" + table +
         "</a5><a6>" + (grid ? "True" : "False") + "</a6>" + extra + "</dc" + n + ">";
}

std::string Field(const std::string& name, const std::string& props, const std::string& attrs) {
  return "<" + name + " cat=\"field\" " + attrs + "><a1>" + name + "</a1>" + props + "</" + name +
         ">";
}

}  // namespace qv::testing
