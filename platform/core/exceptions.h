// The platform's exception classes. Every exception of the system derives from
// plat::Exception, which carries the English message text.
#pragma once

#include <exception>
#include <string>

namespace plat {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  void SetMessage(std::string m) { message_ = std::move(m); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

#define PLAT_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {               \
   public:                                 \
    using Base::Base;                      \
  };

PLAT_DECLARE_EXCEPTION(EAbort, Exception)
PLAT_DECLARE_EXCEPTION(EInOutError, Exception)
PLAT_DECLARE_EXCEPTION(EStreamError, Exception)
PLAT_DECLARE_EXCEPTION(EFCreateError, EStreamError)
PLAT_DECLARE_EXCEPTION(EFOpenError, EStreamError)
PLAT_DECLARE_EXCEPTION(EReadError, EStreamError)
PLAT_DECLARE_EXCEPTION(EWriteError, EStreamError)
PLAT_DECLARE_EXCEPTION(EListError, Exception)
PLAT_DECLARE_EXCEPTION(EStringListError, Exception)
PLAT_DECLARE_EXCEPTION(EConvertError, Exception)
PLAT_DECLARE_EXCEPTION(EInvalidCast, Exception)
PLAT_DECLARE_EXCEPTION(EAbstractError, Exception)
PLAT_DECLARE_EXCEPTION(EOutOfMemory, Exception)
PLAT_DECLARE_EXCEPTION(EInvalidOperation, Exception)
PLAT_DECLARE_EXCEPTION(EInvalidPointer, Exception)
PLAT_DECLARE_EXCEPTION(EOSError, Exception)
PLAT_DECLARE_EXCEPTION(EThread, Exception)
PLAT_DECLARE_EXCEPTION(EComponentError, Exception)
PLAT_DECLARE_EXCEPTION(EInvalidArgument, Exception)
PLAT_DECLARE_EXCEPTION(ENotImplemented, Exception)

#undef PLAT_DECLARE_EXCEPTION

// The fixed English messages of the platform's run-time errors.
namespace msg {
inline constexpr const char* ReadError = "Stream read error";
inline constexpr const char* WriteError = "Stream write error";
inline constexpr const char* ListIndexError = "List index out of bounds (%d)";
inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* InvalidCast = "Invalid class typecast";
inline constexpr const char* AbstractError = "Abstract Error";
inline constexpr const char* FCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* FOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* InvalidFloat = "'%s' is not a valid floating point value";
}  // namespace msg

// Raised by base-class bodies that a subclass must override.
[[noreturn]] void AbstractErrorProc();
// Raises ENotImplemented ("<what> is not available in this build") for an
// operation this build does not provide.
[[noreturn]] void RaiseNotAvailable(const std::string& what);
// The same for a service that a higher unit installs at start-up, where the
// usual cause is a program that forgot to start that unit: "<what> is not
// available in this build or was not started: call <startup> at start-up".
[[noreturn]] void RaiseNotStarted(const std::string& what, const std::string& startup);
// The text of the last operating-system error (errno), as SysErrorMessage gives it.
std::string SysErrorMessage(int error);

// An exception's message as a caller shows it: msg::OutOfMemory for a
// failed allocation (std::bad_alloc and its kinds), what() otherwise.
std::string ExceptionText(const std::exception& E);
// Inside a handler: raises the exception being handled again, a failed
// allocation as EOutOfMemory (msg::OutOfMemory), so that the public entries
// raise only the errors they document.
[[noreturn]] void RethrowAsOwn();

}  // namespace plat
