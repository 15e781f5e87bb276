#pragma once
// A value or a failure with a message text. Errors travel as values; no exceptions cross
// module borders.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace wendle {

struct Error {
  std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

// Reading the side a result does not hold is a bug in the caller: stop clearly in every build.
[[noreturn]] inline void result_misuse(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *std::get_if<0>(&checked_value()); }
  const T& value() const& { return *std::get_if<0>(&checked_value()); }
  T&& value() && { return std::move(*std::get_if<0>(&checked_value())); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const {
    if (ok()) result_misuse("Result::error() on a value");
    return std::get_if<1>(&v_)->message;
  }
  // The failure, to pass on: `if (!r) return r.failure();`
  Error failure() const { return Error{error()}; }

 private:
  std::variant<T, Error>& checked_value() {
    if (!ok()) result_misuse("Result::value() on a failure");
    return v_;
  }
  const std::variant<T, Error>& checked_value() const {
    if (!ok()) result_misuse("Result::value() on a failure");
    return v_;
  }
  std::variant<T, Error> v_;
};

// A result that carries no value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    if (ok()) result_misuse("Status::error() on success");
    return *error_;
  }
  Error failure() const { return Error{error()}; }

 private:
  std::optional<std::string> error_;
};

using Status = Result<void>;

}  // namespace wendle
