// What a platform call gives: its value, or the error that stopped it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// The errors callers tell apart, and the causes of an open failure that
// users meet, which messages name in the same words on every platform;
// anything else is Other, which the system's own text describes (its code).
enum class ErrorKind : std::uint8_t {
  // No such file or folder, or a name the platform cannot hold (refused
  // before opening): what "--ignore-missing" passes over.
  Missing,
  AccessDenied,
  IsDirectory,
  NotADirectory,  // a folder of the name is a file: the file is not missing, the name is wrong
  NameTooLong,
  SymlinkLoop,
  NoDevice,     // a socket, or a device with nothing behind it
  DeviceError,  // the device or medium failed
  // No descriptor or handle left, for the process or the system: the file
  // opens once another closes.
  TooManyOpen,
  InUse,  // Windows: another program holds the file open without sharing it
  // Windows: a name never opened, since it would open something else than
  // the file it spells (a device, another file once trimmed). No such file
  // can be read, yet it is not missing: "--ignore-missing" does not pass over it.
  RefusedName,
  IsOutputFile,  // the file the run's output goes to (-o FILE), being written
  ReadFailed,
  Refused,  // a read the file's mode refuses (direct or uncached I/O): to be made again the ordinary way
  Other,
};

struct SystemError {
  // errno on Linux, the Win32 error code on Windows; 0 when there is none
  // (a check of our own, a library that keeps its errors elsewhere).
  std::int64_t code = 0;
  ErrorKind kind = ErrorKind::Other;
};

// The system's own words for an error, as a message shows them: without a
// final period or line break ("Resource temporarily unavailable").
std::u16string DescribeError(const SystemError& error);

template <typename T>
class Result;

// What a Result<T> takes as its value: a T, or what makes one (a derived
// class's pointer for a base's).
template <typename U, typename T>
concept ValueFor = std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, SystemError> &&
                   !std::is_same_v<std::remove_cvref_t<U>, Result<T>>;

// A value of T, or a SystemError.
template <typename T>
class [[nodiscard]] Result {
 public:
  // Never a Result: copies and moves stay the implicit ones (an enable_if, which
  // clang-tidy tells apart from a constructor that hides them).
  template <typename U = T, std::enable_if_t<ValueFor<U, T>, int> = 0>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(SystemError error) : state_(std::in_place_index<1>, error) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only when not ok().
  const SystemError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, SystemError> state_;
};

// Success, or a SystemError.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(SystemError error) : error_(error) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Only when not ok().
  const SystemError& error() const { return error_.value(); }

 private:
  std::optional<SystemError> error_;
};

}  // namespace platform
