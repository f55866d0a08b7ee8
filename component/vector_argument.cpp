#include "component/vector_argument.h"

#include "component/com/raised_errors.h"

namespace tarnix {

bool VectorArgument::Accepts(const DescribedTable& array, std::uint64_t length) {
  const ArrayFacts& facts = array.facts();
  if (facts.array() == nullptr || !facts.plausible()) return false;
  const ElementKind kind = facts.elementType().kind;
  if (kind != ElementKind::kDouble && kind != ElementKind::kVariant) return false;
  return facts.elementCount() >= length;
}

HRESULT VectorArgument::Lock() {
  const HRESULT hr = lock_.Lock(facts_.array());
  if (FAILED(hr)) return hr;
  if (InPlace()) {
    data_ = static_cast<double*>(lock_.data());
  } else {
    buffer_.assign(length_, 0.0);
    data_ = buffer_.data();
  }
  return hr;
}

void VectorArgument::Load(VARIANT& work) {
  if (InPlace()) return;
  ElementReader(facts_, lock_).ReadRun(length_, buffer_.data(), work);
}

void VectorArgument::Store(std::size_t count, VARIANT& work) {
  if (InPlace()) return;
  if (count > buffer_.size()) count = buffer_.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Position i of the array in storage order; for the one-dimensional vectors that the
    // methods write, the position in its only dimension.
    StoreDouble(facts_.array(), static_cast<ULONG>(i), buffer_[i], work);
  }
}

}  // namespace tarnix
