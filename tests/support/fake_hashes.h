// The system's hash service, counting its calls and live objects and failing
// at a chosen call of each kind. Several digest lanes may share it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/hash.h"

namespace test_support {

// Each operation fails at its call of this index (0 is the first), or never (-1).
struct HashCalls {
  int acquire = -1, create = -1, addData = -1, getValue = -1;
};

// Each operation asks Fails first and reaches the system's service only when not chosen to fail.
// The contexts and objects handed out keep a reference to this service, so it must outlive them.
class CountingHashes final : public platform::HashService {
 public:
  // Read without the mutex, so it is to be set before several lanes share the service.
  HashCalls failAt;
  // Starts at zeros because the struct's own -1 would equal the "never" index and make the first
  // call of each kind fail.
  HashCalls calls{0, 0, 0, 0};
  int liveObjects = 0;
  std::function<void()> beforeFault;  // runs just before a call fails, if set

  platform::Result<std::unique_ptr<platform::HashContext>> AcquireContext(platform::HashAlgorithm algorithm) override {
    if (Fails(calls.acquire, failAt.acquire)) return kInjected;
    auto real = platform::SystemHashes().AcquireContext(algorithm);
    if (!real) return real.error();
    return std::make_unique<Context>(*this, std::move(*real));
  }

 private:
  class Object final : public platform::HashObject {
   public:
    Object(CountingHashes& service, std::unique_ptr<platform::HashObject> real)
        : service_(service), real_(std::move(real)) {
      std::lock_guard<std::mutex> hold(service_.mutex_);
      ++service_.liveObjects;
    }
    // The count drops before real_ is destroyed, since members go after the destructor's body.
    ~Object() override {
      std::lock_guard<std::mutex> hold(service_.mutex_);
      --service_.liveObjects;
    }
    platform::Result<void> AddData(const std::uint8_t* data, std::uint32_t length) override {
      if (service_.Fails(service_.calls.addData, service_.failAt.addData)) return kInjected;
      return real_->AddData(data, length);
    }
    platform::Result<std::uint32_t> GetValue(std::uint8_t* value, std::uint32_t capacity) override {
      if (service_.Fails(service_.calls.getValue, service_.failAt.getValue)) return kInjected;
      return real_->GetValue(value, capacity);
    }

   private:
    CountingHashes& service_;
    std::unique_ptr<platform::HashObject> real_;
  };

  class Context final : public platform::HashContext {
   public:
    Context(CountingHashes& service, std::unique_ptr<platform::HashContext> real)
        : service_(service), real_(std::move(real)) {}
    platform::Result<std::unique_ptr<platform::HashObject>> CreateObject() override {
      if (service_.Fails(service_.calls.create, service_.failAt.create)) return kInjected;
      auto real = real_->CreateObject();
      if (!real) return real.error();
      return std::make_unique<Object>(service_, std::move(*real));
    }

   private:
    CountingHashes& service_;
    std::unique_ptr<platform::HashContext> real_;
  };

  static constexpr platform::SystemError kInjected{0, platform::ErrorKind::Other};

  std::mutex mutex_;  // guards the counts

  // Counts the call, failing or not, and tells whether it is the chosen one. With `at` 2, calls
  // see 0, 1, 2: the third fails and later ones pass again.
  bool Fails(int& count, int at) {
    {
      // The inner scope frees the mutex before beforeFault runs; the mutex is not recursive, so a
      // hook that used this service or dropped an object would otherwise deadlock.
      std::lock_guard<std::mutex> hold(mutex_);
      if (count++ != at) return false;
    }
    if (beforeFault) beforeFault();
    return true;
  }
};

}  // namespace test_support
