// The REST server: its server classes and their published methods. A method
// takes one argument and answers one value: text in and out, or a JSON object
// in and a JSON value out. Every call gets a new instance of the class, so a
// class needs a default constructor and keeps no state between calls.
// Filled during start-up, then only read (safe across threads).
//
//   qv::rest::RestClass restClass("TNexoIViewREST");
//   restClass.Method("EchoString", &TNexoIViewREST::EchoString)
//            .Method("updateGetIView", &TNexoIViewREST::updateGetIView);
//   server.AddClass(std::move(restClass));
#pragma once

#include "base/uJsonFwd.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::rest {

using Json = qv::Json;

// The answer of a JSON-object method to a body it cannot take (not JSON, over
// a limit, a control byte in a name): the operation's own error form.
using RestRefusal = std::function<Json(const std::string& message)>;

struct RestMethod {
  std::string name;
  std::function<std::string(const std::string&)> text;  // set for a text method
  std::function<Json(const Json&)> json;                 // set for a JSON-object method
  RestRefusal refuse;  // empty: the dispatcher's own {"error":"<message>"}
};

class RestClass {
 public:
  explicit RestClass(std::string name) : name_(std::move(name)) {}

  template <class T>
  RestClass& Method(std::string name, std::string (T::*method)(const std::string&)) {
    methods_.push_back({std::move(name), [method](const std::string& arg) { return (T().*method)(arg); }, {}, {}});
    return *this;
  }
  template <class T>
  RestClass& Method(std::string name, Json (T::*method)(const Json&), RestRefusal refuse = {}) {
    methods_.push_back(
        {std::move(name), {}, [method](const Json& arg) { return (T().*method)(arg); }, std::move(refuse)});
    return *this;
  }

  const std::string& Name() const { return name_; }
  // The method named `name` (case-insensitive), or nullptr.
  const RestMethod* FindMethod(std::string_view name) const;
  // The published methods in the order they were added.
  const std::vector<RestMethod>& Methods() const { return methods_; }

 private:
  std::string name_;
  std::vector<RestMethod> methods_;
};

class RestServer {
 public:
  void AddClass(RestClass restClass) { classes_.push_back(std::move(restClass)); }
  // The class named `name` (case-insensitive), or nullptr.
  const RestClass* FindClass(std::string_view name) const;
  // The classes in the order they were added.
  const std::vector<RestClass>& Classes() const { return classes_; }

 private:
  std::vector<RestClass> classes_;
};

}  // namespace qv::rest
