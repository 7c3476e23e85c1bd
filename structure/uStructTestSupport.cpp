#include "structure/uStructTestSupport.h"

#include <stdexcept>

#include "foundation/uFileUtils.h"

namespace qv::testing {

int StructTest::datasetsFreed = 0;
bool StructTest::failFree = false;

namespace {

// Datasets are never dereferenced by the definition: any address will do.
int datasetToken = 0;

void FreeFake(TXDS*) {
  ++StructTest::datasetsFreed;
  if (StructTest::failFree) throw std::runtime_error("close failed");
}

TXDSPtr FakeDataset() { return TXDSPtr(reinterpret_cast<TXDS*>(&datasetToken), {&FreeFake}); }

}  // namespace

void StructTest::SetUp() {
  datasetsFreed = 0;
  failFree = false;
  gf.DoDebug.writelog = true;
  gf.DoDebug.bWriteFlag = false;
  gf.DoDebug.SetActive(true);
  auto& links = StructDefLinks();
  links.ConnectionState = [this](TQvProvider*) { return &gf; };
  links.GetStructure = [this](TQvProvider*, const std::string& sname, const std::string& name,
                              const std::string&, const std::string&)
      -> std::unique_ptr<pugi::xml_document> {
    if (storeAnswersNothing || sname != "tstructs") return nullptr;
    auto doc = std::make_unique<pugi::xml_document>();
    auto it = store.find(name);
    if (it == store.end())
      doc->append_child("root");
    else
      doc->load_string(it->second.c_str());
    return doc;
  };
  links.NewSqlDataset = [this](TQvProvider*, const std::string& sql) {
    sqlDatasets.push_back(sql);
    return FakeDataset();
  };
  links.NewListDataset = [this](TQvProvider*, const std::vector<std::string>& values,
                                const std::string& cacheFile) {
    std::string joined;
    for (const auto& v : values) joined += v + ",";
    listDatasets.push_back(joined + "|" + cacheFile);
    return FakeDataset();
  };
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

void StructTest::TearDown() { StructDefLinks() = TStructDefLinks(); }

void StructTest::SetRules(const std::string& xml) {
  gf.QvRuleNode = std::make_unique<pugi::xml_document>();
  ASSERT_TRUE(gf.QvRuleNode->load_string(xml.c_str()));
}

TXmlDocPtr StructTest::Parse(const std::string& xml) {
  auto doc = std::make_shared<pugi::xml_document>();
  const pugi::xml_parse_result r = doc->load_string(xml.c_str());
  if (!r) ADD_FAILURE() << "bad test XML: " << r.description() << "\n" << xml;
  return doc;
}

TXmlDocPtr StructTest::Fixture(const std::string& file) {
  std::string text;
  const std::string path = JoinPath(JoinPath(QV_TESTDATA_DIR, "structures"), file);
  if (!ReadFileText(path, text)) ADD_FAILURE() << "cannot read " << path;
  return Parse(text);
}

std::string Form(const std::string& body, const std::string& header, const std::string& rootAttrs) {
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
