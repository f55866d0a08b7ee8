#include "component/row_table.h"

#include <cstdint>

#include "component/com/raised_errors.h"

namespace tarnix {

RowTable::RowTable(std::size_t K, std::size_t N, const DescribedTable& input)
    : K_(K), N_(N), input_(input.facts()) {
  const std::size_t count = K_ * N_;
  inPlace_ = count != 0 && input_.elementType().kind == ElementKind::kDouble &&
             input_.elementCount() >= count &&
             reinterpret_cast<std::uintptr_t>(input_.array()->pvData) % alignof(double) == 0;
  if (!inPlace_) copy_.reset(new double[count]);
}

void RowTable::Read(VARIANT& work) {
  if (inPlace_) {
    const HRESULT hr = lock_.Lock(input_.array());
    if (FAILED(hr)) throw FetchError{hr};
    const ElementReader reader(input_, lock_);
    const double* doubles = reader.doubles();
    if (K_ * N_ <= reader.size() && doubles != nullptr &&
        reinterpret_cast<std::uintptr_t>(doubles) % alignof(double) == 0) {
      MakeRows(doubles);
      return;
    }
  }
  UseCopy(work);
}

bool RowTable::Overlaps(const double* begin, std::size_t count) const {
  if (cells_ == nullptr || count == 0 || K_ * N_ == 0) return false;
  const auto a = reinterpret_cast<std::uintptr_t>(cells_);
  const auto b = reinterpret_cast<std::uintptr_t>(begin);
  return a < b + count * sizeof(double) && b < a + K_ * N_ * sizeof(double);
}

void RowTable::UseCopy(VARIANT& work) {
  lock_.Unlock();
  inPlace_ = false;
  if (copy_ == nullptr) copy_.reset(new double[K_ * N_]);
  ReadElements(input_, K_ * N_, copy_.get(), work);
  MakeRows(copy_.get());
}

void RowTable::MakeRows(const double* cells) {
  cells_ = cells;
  rows_.resize(K_ != 0 ? N_ : 0);
  for (std::size_t obs = 0; obs < rows_.size(); ++obs) rows_[obs] = cells + obs * K_;
}

}  // namespace tarnix
