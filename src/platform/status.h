// Outcome of a platform or engine call: ok, or a code with a message.
// Platform services also carry the Windows runtime error number the windows
// test (53 file not found, 75 path/file access error ...) and its Spanish
// description. No exception crosses a service or an engine layer.
#pragma once

#include <cassert>
#include <memory>
#include <source_location>
#include <string>
#include <utility>
#include <variant>

namespace kov {

// Structured facts a layer attaches to a failure (the Jet engine's damage:
// page, object, kind), kept as data until the failure is shown.
class StatusDetail {
 public:
  virtual ~StatusDetail() = default;
};

class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk,
    kNotFound,
    kCorrupt,
    kIoError,
    kInUse,
    kInvalidArgument,
    kNotSupported,
  };

  Status() = default;  // ok

  static Status ok() { return Status(); }
  // `message` is UTF-8, in Spanish when it may reach a person.
  static Status error(Code code, std::string message, int runtimeError = 0,
                      std::source_location where = std::source_location::current()) {
    Status s;
    s.code_ = code;
    s.message_ = std::move(message);
    s.runtimeError_ = runtimeError;
    s.where_ = where;
    return s;
  }
  // A failure known by its Windows runtime error number (53, 68, 70, 75, 76 ...).
  static Status runtime(int number, std::string description,
                        std::source_location where = std::source_location::current()) {
    return error(codeForRuntimeError(number), std::move(description), number, where);
  }

  bool isOk() const { return code_ == Code::kOk; }
  explicit operator bool() const { return isOk(); }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  int runtimeError() const { return runtimeError_; }  // 0 when none applies
  const std::source_location& where() const { return where_; }
  // The structured facts of the failure, or null.
  const StatusDetail* detail() const { return detail_.get(); }
  Status& setDetail(std::shared_ptr<const StatusDetail> detail) {
    detail_ = std::move(detail);
    return *this;
  }

 private:
  static Code codeForRuntimeError(int number) {
    switch (number) {
      case 53: case 76: return Code::kNotFound;
      case 70: return Code::kInUse;
      case 5: case 52: return Code::kInvalidArgument;
      default: return Code::kIoError;
    }
  }

  Code code_ = Code::kOk;
  std::string message_;
  int runtimeError_ = 0;
  std::source_location where_;
  std::shared_ptr<const StatusDetail> detail_;
};

// A value, or the Status that says why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}            // NOLINT: implicit by design
  Result(Status status) : v_(std::move(status)) {      // NOLINT: implicit by design
    assert(!std::get<Status>(v_).isOk());
  }

  bool isOk() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return isOk(); }
  // Requires: isOk().
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // The failure, or ok when there is a value.
  Status status() const { return isOk() ? Status::ok() : std::get<Status>(v_); }

 private:
  std::variant<T, Status> v_;
};

}  // namespace kov

#define KOV_RETURN_IF_ERROR(expr)          \
  do {                                     \
    ::kov::Status kov_status_ = (expr);    \
    if (!kov_status_.isOk()) return kov_status_; \
  } while (0)
