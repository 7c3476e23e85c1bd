// Where an HTTP request ends in the bytes read of its connection, so that
// the host can read a whole request (head and body) before a request thread
// takes it. Pure functions; safe across threads.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qv::host {

struct RequestFrame {
  enum class State {
    NeedMore,  // the request has not all come
    Complete,  // `length` bytes hold the whole request
    HandOver,  // a request thread must see it as it is: its body is over the limit (its handler refuses it)
    Refuse,    // its framing cannot be read one way only: answered 400 and the connection closed
  };
  State state = State::NeedMore;
  size_t headLength = 0;  // 0 until the head is complete
  size_t length = 0;      // of a complete request
  bool expectsContinue = false;  // its head asks for "100 Continue" before a body
  std::string_view target;       // of its request line, once the head is complete (a view of the bytes)
};

// The head of a request as the host reads it, its texts views of the bytes
// framed. `plain` says that the head reads exactly as the web library reads
// it and that nothing in it needs the library's own handling (a chunked
// body, "Expect", an encoded word, a limit of its reader reached), so that
// the host may serve it from these views; otherwise the library reads it.
struct RequestField {
  std::string_view name, value;  // the value without the blanks around it
};
struct RequestHead {
  std::string_view method, target, version;
  std::vector<RequestField> fields;  // in the order sent; at most kMostFields
  bool plain = false;
  bool keepAlive = false;  // as the client asks: its first Connection field, or else its version
  static constexpr size_t kMostFields = 99;
};

// The frame of the request at the start of `bytes` (blank lines before it
// count as its own), whose body may hold `maxBodyBytes`. A body comes by
// Content-Length (digits only; repeats of one value count as one) or by
// chunks (Transfer-Encoding "chunked", once, with no length beside it);
// without either there is none. A head whose framing another reader could
// take otherwise is refused: a folded line, a field name with blanks or
// none, another transfer coding, a length that is no number or differs
// from another, a chunk whose size line or end does not read as sent.
// With `head`, the same pass over the head fills it in as well (when the
// head is complete; `plain` is false otherwise).
RequestFrame FrameRequest(std::string_view bytes, size_t maxBodyBytes, RequestHead* head = nullptr);

}  // namespace qv::host
