// Where an HTTP request ends in the bytes read of its connection, so that
// the host can read a whole request (head and body) before a request thread
// takes it. Pure functions; safe across threads.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv::host {

struct RequestFrame {
  enum class State {
    NeedMore,  // the request has not all come
    Complete,  // `length` bytes hold the whole request
    HandOver,  // a request thread must see it as it is: its body is over the limit, or its framing is unreadable
  };
  State state = State::NeedMore;
  size_t headLength = 0;  // 0 until the head is complete
  size_t length = 0;      // of a complete request
  bool expectsContinue = false;  // its head asks for "100 Continue" before a body
  std::string_view target;       // of its request line, once the head is complete (a view of the bytes)
};

// The frame of the request at the start of `bytes` (blank lines before it
// count as its own), whose body may hold `maxBodyBytes`. A body comes by
// Content-Length or chunks; without either there is none.
RequestFrame FrameRequest(std::string_view bytes, size_t maxBodyBytes);

}  // namespace qv::host
