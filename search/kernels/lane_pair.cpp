// PairBuffer's storage, and the one large block kept between its users.
#include "search/kernels/lane_pair.h"

#include <mutex>
#include <new>
#include <utility>

namespace tarnix::kernels::lanes {

namespace {

// Blocks of this many doubles or more (128 KB: the table of an order-11 solve of one pair
// and larger) are kept when let go; smaller ones come from the heap cheaply. The largest
// kept is the table of an order-13 solve of four pairs (1 MB), the most a solve asks for.
constexpr std::size_t kKeptFrom = std::size_t{1} << 14;
constexpr std::size_t kKeptUpTo = (std::size_t{1} << 17) + 2;

// One block for the whole process: taken by the first buffer that needs no more than it
// holds, given back when that buffer lets go. Freed when the process (or the DLL) ends.
class KeptBlocks {
 public:
  ~KeptBlocks() { delete[] block_; }
  // The kept block if it holds at least `doubles` (its size in `size`), else null.
  double* Take(std::size_t doubles, std::size_t& size) {
    std::lock_guard<std::mutex> hold(lock_);
    if (block_ == nullptr || size_ < doubles) return nullptr;
    size = size_;
    return std::exchange(block_, nullptr);
  }
  // Keeps `block` when it is larger than the one kept (which is then freed); frees it otherwise.
  void Give(double* block, std::size_t size) {
    if (size >= kKeptFrom && size <= kKeptUpTo) {
      std::lock_guard<std::mutex> hold(lock_);
      if (block_ == nullptr || size_ < size) {
        std::swap(block, block_);
        std::swap(size, size_);
      }
    }
    delete[] block;
  }

 private:
  std::mutex lock_;
  double* block_ = nullptr;
  std::size_t size_ = 0;
};

KeptBlocks& Kept() {
  static KeptBlocks kept;
  return kept;
}

}  // namespace

Pair* PairBuffer::Resize(std::size_t count) {
  const std::size_t doubles = 2 * count + 2;
  if (doubles > doubles_) {
    Release();
    std::size_t size = 0;
    double* block = doubles >= kKeptFrom ? Kept().Take(doubles, size) : nullptr;
    if (block == nullptr) {
      block = new double[doubles];
      size = doubles;
    }
    raw_ = block;
    doubles_ = size;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw_);
    data_ = reinterpret_cast<Pair*>((at + 15) & ~static_cast<std::uintptr_t>(15));
  }
  return data_;
}

void PairBuffer::Release() {
  if (raw_ != nullptr) Kept().Give(raw_, doubles_);
  raw_ = nullptr;
  doubles_ = 0;
  data_ = nullptr;
}

void PairBuffer::Swap(PairBuffer& other) noexcept {
  std::swap(raw_, other.raw_);
  std::swap(doubles_, other.doubles_);
  std::swap(data_, other.data_);
}

}  // namespace tarnix::kernels::lanes
