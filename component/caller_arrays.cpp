#include "component/caller_arrays.h"

#include <cstdint>

#include "component/com/raised_errors.h"

namespace tarnix {

namespace {

// The bytes an array's data covers, or an empty range when it has none that can be read.
struct DataRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

DataRange RangeOf(const ArrayFacts& facts) {
  const SAFEARRAY* array = facts.array();
  if (array == nullptr || array->pvData == nullptr || !facts.plausible()) return {};
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(array->pvData);
  return {begin, begin + static_cast<std::uintptr_t>(facts.elementCount() * facts.elementSize())};
}

bool Overlap(const ArrayFacts& a, const ArrayFacts& b) {
  if (a.array() == nullptr || b.array() == nullptr) return false;
  if (a.array() == b.array()) return true;
  const DataRange x = RangeOf(a), y = RangeOf(b);
  return x.begin < x.end && y.begin < y.end && x.begin < y.end && y.begin < x.end;
}

}  // namespace

SearchArrays::SearchArrays(const SearchArrayArguments& arguments) {
  input.DescribeArray(arguments.input, L"pInput");
  targets.DescribeArray(arguments.targets, L"pTargets");
  weights.DescribeArray(arguments.weights, L"pWgts");
  forecasts.DescribeArray(arguments.forecasts, L"forecast_array");
  columns.DescribeArray(arguments.columns, L"col_nums");
}

CallerArrays::CallerArrays(const SearchArrays& arrays)
    : input_(arrays.input.facts().array()),
      targets_(arrays.targets.facts().array()),
      weights_(arrays.weights.facts().array()),
      forecasts_(arrays.forecasts.facts().array()),
      columns_(arrays.columns.facts().array()),
      arrays_(arrays) {
  const ArrayFacts& targets = arrays_.targets.facts();
  if (targets.HasDimensions(1)) {
    targetCount_ = targets.extent(0).count;
    targetsUnreadable_ =
        targets.elementType().kind == ElementKind::kUnsupported || !targets.plausible();
  }
  const ArrayFacts& input = arrays_.input.facts();
  if (input.HasDimensions(2)) {
    inputColumns_ = input.extent(0).count;
    inputObservations_ = input.extent(1).count;
    if (SUCCEEDED(inputLock_.Lock(input_))) {
      try {
        reader_.emplace(input, inputLock_);
      } catch (const FetchError&) {
        inputLock_.Unlock();  // unreadable element type: fetch element by element
      }
    }
  }
}

bool CallerArrays::FetchInput(std::int32_t column, std::int32_t observation, double& value) {
  try {
    if (reader_ && column >= 0 && observation >= 0 &&
        static_cast<ULONG>(column) < inputColumns_ &&
        static_cast<ULONG>(observation) < inputObservations_) {
      const std::size_t position =
          static_cast<std::size_t>(observation) * inputColumns_ + static_cast<std::size_t>(column);
      value = reader_->Read(position, work_.get());
    } else {
      value = FetchStrict(input_, static_cast<ULONG>(column),
                          static_cast<ULONG>(observation), work_.get());
    }
    return true;
  } catch (const FetchError&) {
    return false;
  } catch (const ConversionError&) {
    return false;
  }
}

const double* CallerArrays::InputInPlace() {
  if (!reader_) return nullptr;
  const double* cells = reader_->doubles();
  const std::uint64_t count = static_cast<std::uint64_t>(inputColumns_) * inputObservations_;
  if (cells == nullptr || reader_->size() < count ||
      reinterpret_cast<std::uintptr_t>(cells) % alignof(double) != 0)
    return nullptr;
  return cells;
}

bool CallerArrays::FetchTarget(std::int32_t i, double& value) {
  if (targetsUnreadable_ && i >= 0 && static_cast<ULONG>(i) < targetCount_) return false;
  try {
    value = FetchLenient(targets_, static_cast<ULONG>(i), work_.get());
    return true;
  } catch (const ConversionError&) {
    return false;
  }
}

void CallerArrays::StoreForecast(std::int32_t i, double value) {
  StoreDouble(forecasts_, static_cast<ULONG>(i), value, work_.get());
}

void CallerArrays::StoreWeight(std::int32_t i, double value) {
  StoreDouble(weights_, static_cast<ULONG>(i), value, work_.get());
}

void CallerArrays::StoreColumnNumber(std::int32_t i, std::int32_t value) {
  StoreInt32(columns_, static_cast<ULONG>(i), value, work_.get());
}

void CallerArrays::StoreTarget(std::int32_t i, double value) {
  StoreDouble(targets_, static_cast<ULONG>(i), value, work_.get());
}

bool CallerArrays::StoresCanChangeReads() const {
  // The column numbers are stored after the last read.
  for (const DescribedTable* stored : {&arrays_.weights, &arrays_.forecasts}) {
    if (Overlap(stored->facts(), arrays_.targets.facts()) ||
        Overlap(stored->facts(), arrays_.input.facts()))
      return true;
  }
  return false;
}

}  // namespace tarnix
