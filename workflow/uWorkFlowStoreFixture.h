// A definition store over the workflow tests' project (uWorkflowTestFixture.h),
// used by a designer session of its own. Not safe for concurrent use.
#pragma once

#include <memory>

#include "workflow/uWorkFlow.h"
#include "workflow/uWorkflowTestFixture.h"

namespace qv::testing {

class WorkflowStoreFixture : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    if (IsSkipped()) return;
    designer = &As("head1", "head");
    store = std::make_unique<TWorkflow>(designer->p.get());
  }
  void TearDown() override {
    store.reset();
    WorkflowTest::TearDown();
  }
  Actor* designer = nullptr;
  std::unique_ptr<TWorkflow> store;
};

}  // namespace qv::testing
