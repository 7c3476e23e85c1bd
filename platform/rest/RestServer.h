// The REST server: its server classes and their published methods. A method
// takes one argument and answers one value: text in and out, or a JSON object
// in and a JSON value (or JSON text it has written) out. Every call gets a new instance of the class, so a
// class needs a default constructor and keeps no state between calls.
// Filled during start-up, then only read (safe across threads).
//
//   qv::rest::RestClass restClass("TNexoIViewREST");
//   restClass.Method("EchoString", &TNexoIViewREST::EchoString)
//            .Method("updateGetIView", &TNexoIViewREST::updateGetIView);
//   server.AddClass(std::move(restClass));
#pragma once

#include "base/uJson.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::rest {

using Json = qv::Json;

// The answer of a JSON-object method to a body it cannot take (not JSON, over
// a limit, a control byte in a name): the operation's own error form.
using RestRefusal = std::function<Json(const std::string& message)>;

// What a JSON-object method answers: a JSON value, or one it has already
// written as JSON text (a large answer, written once where it was made, and
// sent as it is). A written answer comes with a small stand-in, which the
// format-result hook and the answer's readers see in its place: the members
// its status is read from ("status", "error").
struct RestAnswer {
  RestAnswer() = default;
  RestAnswer(Json answer) : value(std::move(answer)) {}  // NOLINT: a plain value answers as itself
  static RestAnswer Written(std::string text, Json standIn) {
    RestAnswer answer(std::move(standIn));
    answer.text = std::move(text);
    answer.written = true;
    return answer;
  }

  Json value;        // the answer, or the written answer's stand-in
  std::string text;  // the written answer
  bool written = false;
};

struct RestMethod {
  std::string name;
  std::function<std::string(const std::string&)> text;  // set for a text method
  std::function<RestAnswer(const Json&)> json;           // set for a JSON-object method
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
    methods_.push_back({std::move(name), {}, [method](const Json& arg) { return RestAnswer((T().*method)(arg)); },
                        std::move(refuse)});
    return *this;
  }
  template <class T>
  RestClass& Method(std::string name, RestAnswer (T::*method)(const Json&), RestRefusal refuse = {}) {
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
