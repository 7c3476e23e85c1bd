// An action test with the process's SMTP test server (see
// testsupport/SmtpTestServer.h), emptied before each test, and the local
// setting that lets TLS accept its self-signed certificate.
#pragma once

#include "actions/uActionTestFixture.h"
#include "testsupport/SmtpTestServer.h"

namespace qv::testing {

class MailServerTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_FALSE(Smtp().port.empty()) << "the SMTP server did not start (python3-aiosmtpd)";
    Smtp().Forget();
  }
  void AllowSelfSigned(bool allow) {
    settings.reset();
    settings.load_string(allow ? "<local><qvp_mailallowselfsigned>t</qvp_mailallowselfsigned></local>" : "<local/>");
    dbm->gf.LocalProps = settings.document_element();
  }
  pugi::xml_document settings;
};

}  // namespace qv::testing
