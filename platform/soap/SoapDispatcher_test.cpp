/*
 * Runs SOAP calls straight through SoapDispatcher::Invoke, with envelopes built as strings and no
 * web request involved. Register fills a registry local to the test, Call wraps parameters in an
 * envelope, and the free function Invoke sends it and parses the reply into an Answer for
 * comparison. The registry is also tested on its own, for the names it completes and the
 * registrations it refuses. The dispatcher borrows its registry, so each test declares the
 * registry first and keeps it alive for as long as calls are made.
 */
#include "platform/soap/SoapDispatcher.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/uQvException.h"

namespace qv::soap {
namespace {

// The operations differ in what they ask of the invoker: two arguments, none, an exception, two
// parameters fed by one element, and more parameters than the eight whose sources the dispatcher
// tracks on the stack.
class Greeter : public Invokable {
 public:
  virtual std::string Greet(const std::string& name, const std::string& greeting) = 0;
  virtual std::string Count() = 0;
  virtual std::string Fail(const std::string& message) = 0;
  virtual std::string Both(const std::string& first, const std::string& second) = 0;
  using S = const std::string&;
  virtual std::string Ten(S a, S b, S c, S d, S e, S f, S g, S h, S i, S j) = 0;
};

class GreeterImpl : public Greeter {
 public:
  std::string Greet(const std::string& name, const std::string& greeting) override { return greeting + ", " + name; }
  std::string Count() override { return std::to_string(++calls_); }  // 1 on a fresh instance
  // The exception leaves through the bound invoke function and is caught in the dispatcher, where
  // its message becomes the text of a Server fault.
  std::string Fail(const std::string& message) override { throw QvException(message); }
  std::string Both(const std::string& first, const std::string& second) override { return first + "|" + second; }
  // The bar before the last value sets it apart: j is registered as "A" and, with no such element
  // sent, takes the text of "a", so the values 1 to 9 give "123456789|1".
  std::string Ten(S a, S b, S c, S d, S e, S f, S g, S h, S i, S j) override {
    return a + b + c + d + e + f + g + h + i + "|" + j;
  }

 private:
  // Kept per instance and not static: an instance reused between calls would answer 2 to the
  // second Count.
  int calls_ = 0;
};

// Has neither operations nor a registered class. A call in its namespace resolves to it and then
// fails on the operation lookup, before an instance is asked for.
class Idle : public Invokable {};

void Register(InvokeRegistry& registry) {
  registry.RegisterInvokableClass<Greeter, GreeterImpl>();  // before the interface: order must not matter
  // The names listed are the elements looked up in the call, in the order of the method's
  // parameters. "value" and "Value", like "a" and "A", differ in case only, so that two parameters
  // can end up at one element.
  registry.RegisterInterface(InterfaceDefinition<Greeter>("Greeter", "uGreeter")
                                 .Operation("Greet", {"name", "greeting"}, &Greeter::Greet)
                                 .Operation("Count", {}, &Greeter::Count)
                                 .Operation("Fail", {"message"}, &Greeter::Fail)
                                 .Operation("Both", {"value", "Value"}, &Greeter::Both)
                                 .Operation("Ten", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "A"}, &Greeter::Ten));
  // The third argument replaces the default namespace, which would be "urn:uIdle-Idle".
  registry.RegisterInterface(InterfaceDefinition<Idle>("Idle", "uIdle", "urn:idle"));
}

// `params` is inserted as raw XML, so its text must already be escaped. An empty `ns` makes the
// dispatcher see no namespace, which leaves the choice of interface to the path.
std::string Call(const std::string& operation, const std::string& params, const std::string& ns = "urn:uGreeter-Greeter") {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><n:" + operation +
         " xmlns:n=\"" + ns + "\">" + params + "</n:" + operation + "></soap:Body></soap:Envelope>";
}

// Either `returned` or the two fault fields are filled, depending on the reply; the others stay
// empty.
struct Answer {
  int status;
  std::string returned;    // the "return" text of an answer
  std::string faultcode;   // of a fault
  std::string faultstring;
};

Answer Invoke(const SoapDispatcher& dispatcher, const std::string& envelope, const std::string& path = "/soap",
              const std::string& soapAction = "") {
  std::string text;
  Answer answer{dispatcher.Invoke(envelope, path, text, soapAction), {}, {}, {}};
  pugi::xml_document doc;
  // A reply that does not parse is reported without stopping the test: pugixml's null nodes then
  // read as empty strings below.
  EXPECT_TRUE(doc.load_string(text.c_str())) << text;
  pugi::xml_node body = doc.document_element().child("SOAP-ENV:Body").first_child();
  // Told apart by the element and not by the status, so that the status remains a separate check.
  // pugixml does not resolve namespaces, hence the literal prefix.
  if (std::string(body.name()) == "SOAP-ENV:Fault") {
    answer.faultcode = body.child_value("faultcode");
    answer.faultstring = body.child_value("faultstring");
  } else {
    answer.returned = body.child_value("return");
  }
  return answer;
}

TEST(InvokeRegistry, CompletesNamespacesAndActions) {
  InvokeRegistry registry;
  Register(registry);
  const InterfaceInfo* greeter = registry.FindInterface("greeter");
  // Stops the test here, as the next lines dereference the pointer.
  ASSERT_NE(greeter, nullptr);
  EXPECT_EQ(greeter->nameSpace, "urn:uGreeter-Greeter");
  EXPECT_EQ(greeter->FindOperation("Greet")->soapAction, "urn:uGreeter-Greeter#Greet");
  EXPECT_EQ(registry.FindByNamespace("urn:idle"), registry.FindInterface("Idle"));
  // The name alone causes the refusal: the default namespace of this second definition differs
  // from "urn:idle".
  EXPECT_THROW(registry.RegisterInterface(InterfaceDefinition<Idle>("Idle", "uIdle")), QvException);
  // One name against two parameters: Operation itself throws, before a registry is involved.
  EXPECT_THROW(InterfaceDefinition<Greeter>("G", "u").Operation("Greet", {"name"}, &Greeter::Greet), QvException);
}

TEST(SoapDispatcher, AnswersCallsAndFaults) {
  InvokeRegistry registry;
  Register(registry);
  SoapDispatcher dispatcher(registry);
  struct Case {
    std::string envelope;
    std::string path;
    int status;
    std::string returned;
    std::string faultcode;
    std::string faultstring;
  };
  // The urn:idle call on /soap/Greeter is refused although both interfaces exist, because
  // namespace and path must agree; on plain /soap the same namespace is accepted and only the
  // operation is missing.
  const Case cases[] = {
      {Call("Greet", "<name>Ann &amp; Bo</name><greeting>Hi</greeting>"), "/soap", 200, "Hi, Ann & Bo", "", ""},
      {Call("Greet", "<greeting>Hi</greeting>"), "/soap", 200, "Hi, ", "", ""},  // missing parameter reads empty
      {Call("Count", ""), "/soap", 200, "1", "", ""},
      {Call("Count", ""), "/soap", 200, "1", "", ""},  // a new instance for every call
      {Call("Count", "", ""), "/soap/Greeter", 200, "1", "", ""},  // no namespace: the path's interface
      {Call("Greet", "<name>x</name><greeting>y</greeting>", "urn:other"), "/soap", 500, "", "SOAP-ENV:Client",
       "The operation Greet is in namespace urn:other, which is not this service's"},
      {Call("Count", "", "urn:other"), "/soap/Greeter", 500, "", "SOAP-ENV:Client",
       "The operation Count is in namespace urn:other, which is not this service's (urn:uGreeter-Greeter)"},
      {Call("Count", "", "urn:idle"), "/soap/Greeter", 500, "", "SOAP-ENV:Client",
       "The operation Count is in namespace urn:idle, which is not this service's (urn:uGreeter-Greeter)"},
      {Call("Fail", "<message>it broke</message>"), "/soap", 500, "", "SOAP-ENV:Server", "it broke"},
      // Both parameters read the one element: each gets its text.
      {Call("Both", "<value>x</value>"), "/soap", 200, "x|x", "", ""},
      {Call("Both", "<value>x</value><Value>y</Value>"), "/soap", 200, "x|y", "", ""},
      // More parameters than most operations have, the last reading the first's element.
      {Call("Ten", "<a>1</a><b>2</b><c>3</c><d>4</d><e>5</e><f>6</f><g>7</g><h>8</h><i>9</i>"), "/soap", 200,
       "123456789|1", "", ""},
      {Call("Nope", ""), "/soap", 500, "", "SOAP-ENV:Client", "No operation Nope is offered here"},
      {"<soap:Envelope><soap:Body>", "/soap", 500, "", "SOAP-ENV:Client", ""},
      {Call("Anything", "", "urn:idle"), "/soap", 500, "", "SOAP-ENV:Client", "No operation Anything is offered here"},
  };
  for (const Case& c : cases) {
    Answer answer = Invoke(dispatcher, c.envelope, c.path);
    EXPECT_EQ(answer.status, c.status) << c.envelope;
    EXPECT_EQ(answer.returned, c.returned) << c.envelope;
    EXPECT_EQ(answer.faultcode, c.faultcode) << c.envelope;
    // An empty expected text leaves the fault's wording unchecked, as for the truncated envelope.
    if (!c.faultstring.empty()) {
      EXPECT_EQ(answer.faultstring, c.faultstring) << c.envelope;
    }
  }
  EXPECT_NE(Invoke(dispatcher, "<soap:Envelope><soap:Body>").faultstring.find("Unreadable SOAP envelope"),
            std::string::npos);
}

TEST(SoapDispatcher, TheSoapActionMustNameTheOperationOrBeEmpty) {
  InvokeRegistry registry;
  Register(registry);
  SoapDispatcher dispatcher(registry);
  const std::string greet = Call("Greet", "<name>x</name><greeting>y</greeting>");
  struct Case {
    std::string action;
    bool accepted;
  };
  // Blanks are trimmed first, then one pair of quotes, so a quoted empty action counts as empty.
  // What remains is compared exactly: "#greet" fails on case, and a bare "Greet" fails for want of
  // the namespace.
  const Case cases[] = {
      {"", true},
      {"\"\"", true},
      {"  \"urn:uGreeter-Greeter#Greet\" ", true},
      {"urn:uGreeter-Greeter#Greet", true},
      {"\"urn:uGreeter-Greeter#Count\"", false},
      {"\"urn:uGreeter-Greeter#greet\"", false},
      {"\"urn:other#Greet\"", false},
      {"Greet", false},
  };
  for (const Case& c : cases) {
    Answer answer = Invoke(dispatcher, greet, "/soap/Greeter", c.action);
    if (c.accepted) {
      // The returned text shows that the operation ran, not merely that no fault came back.
      EXPECT_EQ(answer.returned, "y, x") << c.action;
    } else {
      EXPECT_EQ(answer.status, 500) << c.action;
      EXPECT_EQ(answer.faultcode, "SOAP-ENV:Client") << c.action;
      EXPECT_NE(answer.faultstring.find("does not name the operation urn:uGreeter-Greeter#Greet"), std::string::npos)
          << c.action << ": " << answer.faultstring;
    }
  }
}

TEST(SoapDispatcher, InterfaceWithoutClassFaults) {
  InvokeRegistry registry;
  // The interface is registered without a factory, so resolving the operation succeeds and only
  // creating the instance fails. That happens after the call was accepted, hence a Server fault
  // and not a Client one.
  registry.RegisterInterface(InterfaceDefinition<Greeter>("Greeter", "uGreeter").Operation("Count", {}, &Greeter::Count));
  Answer answer = Invoke(SoapDispatcher(registry), Call("Count", ""));
  EXPECT_EQ(answer.faultcode, "SOAP-ENV:Server");
  EXPECT_EQ(answer.faultstring, "No class implements interface Greeter");
}

}  // namespace
}  // namespace qv::soap
