/*
 * Supplies large zeroed arrays whose start and length suit 2 MiB pages. The advice is given before
 * the array is handed out, and so before its first touch.
 */
#include "indexer/grid_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace tessal {

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
}

void ADVISE_HUGE_PAGES(void* p, std::size_t bytes) {
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
  // The start is rounded up and the end down, so memory outside the caller's range is not advised;
  // a range without a whole huge page is left alone.
  const std::uintptr_t a = (begin + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t b = (begin + bytes) / kHugePage * kHugePage;
  if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);  // a hint only
}

template <class T>
HugeArray<T>::HugeArray(std::size_t count) : count_(count) {
  if (count == 0) return;
  const std::size_t bytes = (count * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
  // One huge page more than needed, so that the array can start on a huge-page boundary.
  mapped_ = bytes + kHugePage;
  void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    count_ = mapped_ = 0;
    throw std::bad_alloc();
  }
  // munmap needs the address mmap returned, which may lie below the aligned data_.
  base_ = p;
  const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) / kHugePage * kHugePage;
  data_ = reinterpret_cast<T*>(aligned);
  ::madvise(data_, bytes, MADV_HUGEPAGE);
}

template <class T>
void HugeArray<T>::Release() noexcept {
  if (base_ != nullptr) ::munmap(base_, mapped_);
  base_ = nullptr;
  data_ = nullptr;
  count_ = mapped_ = 0;
}

// These match the extern declarations in the header; another element type needs its own line in
// both places.
template class HugeArray<double>;
template class HugeArray<std::complex<double>>;

}  // namespace tessal
