// Memory of the periodograms' large arrays (up to 8388608 grid points, fine grids of up to 2^24
// complex cells): fresh memory is taken from the allocator already zeroed and never written with
// zeros again, and the kernel is asked to back it with huge pages.
//
// Why huge pages: the FFT's column passes and the read-out of the sums stride through these
// arrays, which with 4 KiB pages misses the TLB on nearly every access, and the first touch of
// fresh memory costs a page fault (and a page cleared by the kernel) per 4 KiB instead of per
// 2 MiB. Either kind of array hands out zeros: calloc and anonymous mappings get their pages
// from the kernel cleared, and calloc clears only memory it hands out again.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessal {

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with huge pages. A hint:
// it must come before the memory is first touched, and without it the pages are small.
void ADVISE_HUGE_PAGES(void* p, std::size_t bytes);

// Zeroed memory from calloc. A value-initialised element (vector(n), resize(n)) is left as the
// allocator gave it, all bits zero, which is the value 0 of the arithmetic types: so a vector
// of n zeros costs no writes. Memory a vector keeps after shrinking is not cleared again;
// where zeros are wanted, take a fresh vector (v = GridValues(n)).
template <class T>
struct ZeroedAllocator {
  static_assert(std::is_arithmetic_v<T>, "all bits zero must be the value 0");
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    ADVISE_HUGE_PAGES(p, n * sizeof(T));
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <class U>
  void construct(U*) noexcept {}  // value-initialisation: the memory is zero already
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept {
    return true;
  }
};

// Values at the points of the volume grid: the grid itself, the periodograms and their sums.
using GridValues = std::vector<double, ZeroedAllocator<double>>;

// A fixed-size array of zeros in an anonymous mapping of its own, starting on a 2 MiB boundary
// (so 64-byte aligned, as the FFTW plans want it) and backed by huge pages where the kernel
// has them. Pages are cleared by the kernel where they are first touched, by the thread that
// touches them.
template <class T>
class HugeArray {
 public:
  HugeArray() = default;
  explicit HugeArray(std::size_t count);
  ~HugeArray() { Release(); }
  HugeArray(const HugeArray&) = delete;
  HugeArray& operator=(const HugeArray&) = delete;
  HugeArray(HugeArray&& o) noexcept { *this = std::move(o); }
  HugeArray& operator=(HugeArray&& o) noexcept {
    if (this != &o) {
      Release();
      std::swap(count_, o.count_);
      std::swap(mapped_, o.mapped_);
      std::swap(base_, o.base_);
      std::swap(data_, o.data_);
    }
    return *this;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return count_; }

 private:
  void Release() noexcept;
  std::size_t count_ = 0;
  std::size_t mapped_ = 0;
  void* base_ = nullptr;
  T* data_ = nullptr;
};

extern template class HugeArray<double>;
extern template class HugeArray<std::complex<double>>;

}  // namespace tessal
