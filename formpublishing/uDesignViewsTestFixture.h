// The test fixture of the publishing object's builders on every test
// engine: a project with the designer views (testdata/definitions/publishing)
// and the documents built from them without publishing. Not safe for
// concurrent use.
#pragma once

#include <memory>
#include <string>

#include "base/uQvException.h"
#include "formpublishing/uCreateStructure.h"
#include "formpublishing/uPublishingTestFixture.h"
#include "metadata/uProviderTestFixture.h"

namespace qv::testing {

// A project with the designer views, and the documents built from them
// without publishing.
class DesignViewsTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (IsSkipped()) return;
    rows = std::make_unique<DesignRows>(*project);
  }
  void TearDown() override {
    rows.reset();
    ProviderTest::TearDown();
  }
  // The document of form `id` built without publishing; with skipActions
  // as the definition reader builds it.
  std::shared_ptr<pugi::xml_document> Build(const std::string& id, bool skipActions = false) {
    TCreateStructure builder(provider.get());
    builder.bSkipSaveStructureToDB = true;
    builder.bSkipActionNodePreparation = skipActions;
    builder.FName = id;
    builder.SaveStructure(id);
    return builder.fxml;
  }
  // The failure of building form `id` ("" when it built).
  std::string BuildFailure(const std::string& id) {
    try {
      Build(id);
      return {};
    } catch (const QvException& e) {
      return e.what();
    }
  }

  std::unique_ptr<DesignRows> rows;
};

}  // namespace qv::testing
