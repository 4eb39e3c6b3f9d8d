// Outcome of a platform or engine call. A failure is an Error: the kind of
// failure, the system error behind it (errno) where there is one, the error
// number a caller of the original interfaces sees (a Windows runtime number,
// or a DAO or ADO number set by those facades) and a Spanish text. No
// exception crosses a service or an engine layer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/errors/runtime_errors.h"

namespace kov {

// Structured facts a layer attaches to a failure (the Jet engine's damage:
// page, object, kind; who holds a database open), kept as data until the
// failure is shown.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

enum class ErrorCode {
  kNotFound,
  kCorrupt,
  kIoError,
  kInUse,
  kInvalidArgument,
  kNotSupported,
};

// Whose numbering Error::number() follows.
enum class ErrorNumbering {
  kNone,
  kRuntime,  // the Windows runtime (53, 75, 429 ...)
  kDao,      // DAO (3044, 3204 ...)
  kAdo,      // ADO (3704, 3705 ...)
};

// A failure; there is no ok Error.
class [[nodiscard]] Error {
 public:
  // `message`: UTF-8 Spanish text for a person.
  Error(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}
  // A failure known by `number` of `numbering`.
  Error(ErrorCode code, ErrorNumbering numbering, int number, std::string message)
      : code_(code), message_(std::move(message)), numbering_(numbering), number_(number) {}

  // A failure known by its runtime error number; the text defaults to the
  // number's description.
  static Error runtime(int number, std::string message = {}) {
    Error e(codeForRuntimeError(number),
            message.empty() ? runtimeErrorDescription(number) : std::move(message));
    e.numbering_ = ErrorNumbering::kRuntime;
    e.number_ = number;
    return e;
  }

  // A failed system call: errno `systemError` during `operation`. The runtime
  // number is the one the table gives; the text defaults to its description.
  static Error system(int systemError, FileOperation operation, std::string message = {}) {
    Error e = runtime(runtimeErrorFor(systemError, operation), std::move(message));
    e.systemError_ = systemError;
    return e;
  }

  // The same failure under `number` of another numbering (the DAO and ADO
  // facades), described by `message`.
  Error withNumber(ErrorNumbering numbering, int number, std::string message) const {
    Error e = *this;
    e.numbering_ = numbering;
    e.number_ = number;
    e.message_ = std::move(message);
    return e;
  }

  ErrorCode code() const { return code_; }
  const std::string& message() const { return message_; }
  int systemError() const { return systemError_; }  // errno; 0 when none
  ErrorNumbering numbering() const { return numbering_; }
  int number() const { return number_; }  // 0 when none
  // number() when it is a runtime error number, else 0.
  int runtimeError() const { return numbering_ == ErrorNumbering::kRuntime ? number_ : 0; }
  // The structured facts of the failure, or null.
  const ErrorDetail* detail() const { return detail_.get(); }
  Error& setDetail(std::shared_ptr<const ErrorDetail> detail) {
    detail_ = std::move(detail);
    return *this;
  }

 private:
  static ErrorCode codeForRuntimeError(int number) {
    switch (number) {
      case kErrFileNotFound:
      case kErrPathNotFound:
        return ErrorCode::kNotFound;
      case kErrPermissionDenied:
        return ErrorCode::kInUse;
      case kErrInvalidCall:
      case kErrBadFileName:
        return ErrorCode::kInvalidArgument;
      default:
        return ErrorCode::kIoError;
    }
  }

  ErrorCode code_;
  std::string message_;
  int systemError_ = 0;
  ErrorNumbering numbering_ = ErrorNumbering::kNone;
  int number_ = 0;
  std::shared_ptr<const ErrorDetail> detail_;
};

// Ok, or an Error.
class [[nodiscard]] Status {
 public:
  Status() = default;                                   // ok
  Status(Error error) : error_(std::move(error)) {}     // NOLINT: implicit by design

  static Status OK() { return Status(); }

  bool ok() const { return !error_.has_value(); }
  // Requires: !ok().
  const Error& error() const& { return error_.value(); }
  Error&& error() && { return std::move(error_).value(); }

  // The failure's fields; empty or 0 when ok.
  std::optional<ErrorCode> code() const {
    return error_ ? std::optional<ErrorCode>(error_->code()) : std::nullopt;
  }
  const std::string& message() const {
    static const std::string kNone;
    return error_ ? error_->message() : kNone;
  }
  int systemError() const { return error_ ? error_->systemError() : 0; }
  int number() const { return error_ ? error_->number() : 0; }
  int runtimeError() const { return error_ ? error_->runtimeError() : 0; }
  const ErrorDetail* detail() const { return error_ ? error_->detail() : nullptr; }

 private:
  std::optional<Error> error_;
};

// A value, or the Error that says why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit by design
  // A Status may be ok, so it never makes a Result: pass status.error().
  Result(Status) = delete;

  bool ok() const { return std::holds_alternative<T>(v_); }
  // Requires: ok().
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // Requires: !ok().
  const Error& error() const& { return std::get<Error>(v_); }
  Error&& error() && { return std::get<Error>(std::move(v_)); }
  // The failure, or ok when there is a value.
  Status status() const { return ok() ? Status() : Status(std::get<Error>(v_)); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace kov

// Returns the failure of `expr` (a Status) from a function returning Status
// or Result<T>.
#define KOV_RETURN_IF_ERROR(expr)                                 \
  do {                                                            \
    ::kov::Status kov_status_ = (expr);                           \
    if (!kov_status_.ok()) return std::move(kov_status_).error(); \
  } while (0)
