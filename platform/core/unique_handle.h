#pragma once
// One owner for every kind of handle. A handle's traits say what it is, which
// of its values means "none" and how it is closed, so each kind of handle is a
// type of its own: a folder's handle cannot be written to as a file, a search
// handle cannot be closed as a kernel handle, and each is closed exactly once,
// on every way out, by whoever holds it last.
//
// Traits:
//   using Value = ...;           the handle as its maker hands it out
//   static Value Invalid();      the value that stands for no handle
//   using Closer = ...;          called with a valid Value to close it; it
//                                may carry what closing needs (the services
//                                that opened the handle)

#include <utility>

template <typename Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;
  using Closer = typename Traits::Closer;

  UniqueHandle() noexcept : value_(Traits::Invalid()), closer_() {}
  explicit UniqueHandle(Value value, Closer closer = Closer()) noexcept : value_(value), closer_(closer) {}
  ~UniqueHandle() { Reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.Release()), closer_(other.closer_) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset(other.Release());
      closer_ = other.closer_;
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  bool IsValid() const noexcept { return value_ != Traits::Invalid(); }
  Value Get() const noexcept { return value_; }

  // Hands the handle over to the caller, who closes it; the owner is empty.
  Value Release() noexcept { return std::exchange(value_, Traits::Invalid()); }

  // Closes the handle held, if any, and takes `value` instead.
  void Reset(Value value = Traits::Invalid()) noexcept {
    const Value old = std::exchange(value_, value);
    if (old != Traits::Invalid()) closer_(old);
  }

 private:
  Value value_;
  Closer closer_;
};
