#pragma once
// Scratch memory of the calling thread for the bindings' string conversions, kept between
// calls: fresh megabytes for every call would cost more in page faults than the minification.
// Buffers above 16 MiB are let go after the call (trim).

#include <cstddef>
#include <memory>

namespace dazuzed::capi {

template <class T>
struct Scratch {
  std::unique_ptr<T[]> p;
  size_t cap = 0;
  T* get(size_t n) {
    if (n > cap) {
      p.reset(new T[n]);
      cap = n;
    }
    return p.get();
  }
  void trim() {
    if (cap > (size_t{16} << 20) / sizeof(T)) {
      p.reset();
      cap = 0;
    }
  }
};

}  // namespace dazuzed::capi
