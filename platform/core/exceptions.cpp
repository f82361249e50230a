/*
 * Raises the platform's run-time errors and turns error numbers and caught exceptions into message
 * text.
 */
#include "platform/core/exceptions.h"

#include <cstring>
#include <new>

namespace plat {

void AbstractErrorProc() { throw EAbstractError(msg::AbstractError); }

void RaiseNotAvailable(const std::string& what) { throw ENotImplemented(what + " is not available in this build"); }

void RaiseNotStarted(const std::string& what, const std::string& startup) {
  throw ENotImplemented(what + " is not available in this build or was not started: call " + startup +
                        " at start-up");
}

std::string SysErrorMessage(int error) {
  char buf[256];
  // GNU strerror_r returns the message pointer, which may not be buf.
  const char* text = strerror_r(error, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error);
}

std::string ExceptionText(const std::exception& E) {
  // The cast also matches derived kinds such as std::bad_array_new_length.
  if (dynamic_cast<const std::bad_alloc*>(&E) != nullptr) return msg::OutOfMemory;
  return E.what();
}

void RethrowAsOwn() {
  try {
    // A bare throw needs an exception being handled; without one it calls std::terminate. Anything
    // but bad_alloc passes the handler below and leaves unchanged.
    throw;
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(msg::OutOfMemory);
  }
}

}  // namespace plat
