// ComputeMatrix: the caller's arrays described once, checked, read, fitted, written back.
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "component/matrix_methods.h"
#include "component/method_arguments.h"
#include "component/method_messages.h"
#include "component/module_state.h"
#include "component/com/array_descriptions.h"
#include "component/com/output_writes.h"
#include "component/com/raised_errors.h"
#include "component/com/size_limits.h"
#include "component/com/variant_conversion.h"
#include "component/row_table.h"
#include "component/table/described_table.h"
#include "component/trace_location.h"
#include "component/vector_argument.h"
#include "engine/fit_and_score.h"

namespace tarnix {

namespace {

constexpr const wchar_t* kTableNeed = L"a two-dimensional array (input columns, observations)";
constexpr const wchar_t* kVectorNeed = L"a one-dimensional array";

// Whether the row table that the method makes for K columns and N observations fits one
// block of this process.
bool RowTableFits(std::uint64_t K, std::uint64_t N) {
  if (K == 0 || N == 0) return true;
  return K * sizeof(double) + sizeof(double*) <= kMaxBlockBytes / N;
}

// One ComputeMatrix call, in the order of its steps (Run). A step that refuses the call
// sets the error object and returns the failure; S_OK lets the next step run. The input
// table is described first; the three vectors only once the table has been read (reading
// it may run script code, and the vectors are taken as they stand after that).
class ComputeMatrixCall {
 public:
  ComputeMatrixCall(MatrixMembers& self, SAFEARRAY** pInput, SAFEARRAY** pTargets,
                    SAFEARRAY** pWgts, int* pCount, double* avgerror,
                    SAFEARRAY** forecast_array)
      : self_(self),
        pInput_(pInput),
        vectorArguments_{pTargets, pWgts, forecast_array},
        pCount_(pCount),
        avgerror_(avgerror) {}

  HRESULT Run();

 private:
  static constexpr const wchar_t* M = L"ComputeMatrix";
  enum Vector { kTargets, kWeights, kForecasts, kVectors };
  static constexpr const wchar_t* kVectorNames[kVectors] = {L"pTargets", L"pWgts",
                                                             L"forecast_array"};

  HRESULT CheckScalars() const;
  // pInput: an array of two dimensions, readable, of numbers, small enough; K_ and N_.
  HRESULT CheckInput();
  // pTargets, pWgts, forecast_array: arrays of one dimension, then each of doubles or
  // VARIANTs and long enough.
  HRESULT CheckVectors();
  HRESULT LockVectors(VectorArgument* (&vectors)[kVectors]);
  // The fit through the engine, trace included; whether it succeeded.
  bool Fit(const RowTable& table, VectorArgument& targets, VectorArgument& weights,
           VectorArgument& forecasts, double& ratio);

  std::uint64_t VectorLength(int v) const { return v == kWeights ? K_ + 1 : N_; }
  std::wstring TableWords() const {
    return CountOf(K_, L"input column") + L" over " + CountOf(N_, L"observation");
  }

  MatrixMembers& self_;
  SAFEARRAY** const pInput_;
  SAFEARRAY** const vectorArguments_[kVectors];
  int* const pCount_;
  double* const avgerror_;
  WorkVariant work_;
  DescribedTable input_;
  DescribedTable vectors_[kVectors];
  std::uint64_t K_ = 0, N_ = 0;
  bool fitting_ = false;
};

HRESULT ComputeMatrixCall::Run() {
  HRESULT hr = CheckScalars();
  if (FAILED(hr)) return hr;
  input_.DescribeArray(ArrayOf(pInput_), L"pInput");
  if (FAILED(hr = CheckInput())) return hr;
  try {
    RowTable table(static_cast<std::size_t>(K_), static_cast<std::size_t>(N_), input_);
    WriteOutput(pCount_, N_ + 1);
    hr = ReadOrRefuse(M, input_, [&] { table.Read(work_.get()); });
    if (FAILED(hr)) return hr;

    if (FAILED(hr = CheckVectors())) return hr;
    VectorArgument targets(vectors_[kTargets], static_cast<std::size_t>(N_));
    VectorArgument weights(vectors_[kWeights], static_cast<std::size_t>(K_ + 1));
    VectorArgument forecasts(vectors_[kForecasts], static_cast<std::size_t>(N_));
    VectorArgument* vectors[kVectors] = {&targets, &weights, &forecasts};
    if (FAILED(hr = LockVectors(vectors))) return hr;
    if (table.InPlace() && (table.Overlaps(weights.data(), static_cast<std::size_t>(K_ + 1)) ||
                            table.Overlaps(forecasts.data(), static_cast<std::size_t>(N_)))) {
      table.UseCopy(work_.get());
    }
    hr = ReadOrRefuse(M, vectors_[kTargets], [&] { targets.Load(work_.get()); });
    if (FAILED(hr)) return hr;

    double ratio = 0.0;
    const bool fitted = Fit(table, targets, weights, forecasts, ratio);
    table.Unlock();
    for (VectorArgument* v : vectors) v->Unlock();
    if (fitted) {
      weights.Store(static_cast<std::size_t>(K_ + 1), work_.get());
      forecasts.Store(static_cast<std::size_t>(N_), work_.get());
    }
    // The fit ratio when it is a number below 1; a NaN ratio (sums of squares that both
    // overflow) reads as no ratio, like one of 1 or more.
    WriteOutput(avgerror_, fitted && ratio < 1.0 ? ratio : 0.0);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return MatrixFailure(E_OUTOFMEMORY, [&] {
      return MemoryMessage(
          M, (fitting_ ? L"during the fit of " : L"for the input table of ") + TableWords());
    });
  } catch (...) {
    return MatrixFailure(E_FAIL, [&] {
      return std::wstring(M) + L": the fit of " + TableWords() + L" failed unexpectedly.";
    });
  }
}

HRESULT ComputeMatrixCall::CheckScalars() const {
  if (pCount_ == nullptr) {
    return MatrixFailure(E_POINTER, [] {
      return NullPointerMessage(M, L"pCount", L"an integer for the row count");
    });
  }
  if (avgerror_ == nullptr) {
    return MatrixFailure(E_POINTER, [] {
      return NullPointerMessage(M, L"avgerror", L"a double for the fit ratio");
    });
  }
  return S_OK;
}

HRESULT ComputeMatrixCall::CheckInput() {
  const ArrayFacts& facts = input_.facts();
  if (facts.array() == nullptr) {
    return MatrixFailure(E_FAIL, [&] { return NoArrayMessage(M, input_, kTableNeed); });
  }
  if (!facts.HasDimensions(2)) {
    return MatrixFailure(E_FAIL, [&] { return DimensionMessage(M, input_, kTableNeed); });
  }
  if (!facts.plausible()) {
    return MatrixFailure(E_FAIL, [&] { return MalformedArrayMessage(M, input_); });
  }
  if (facts.elementType().kind == ElementKind::kUnsupported) {
    return MatrixFailure(E_FAIL, [&] { return ElementTypeMessage(M, input_, L"numbers"); });
  }
  K_ = facts.extent(0).count;
  N_ = facts.extent(1).count;
  if (K_ > kMaxTableCount || N_ > kMaxTableCount || !RowTableFits(K_, N_)) {
    return MatrixFailure(E_FAIL, [&] {
      return std::wstring(M) + L": pInput has " + TableWords() +
             L", more than one fit can hold in memory.";
    });
  }
  return S_OK;
}

HRESULT ComputeMatrixCall::CheckVectors() {
  for (int v = 0; v < kVectors; ++v) {
    vectors_[v].DescribeArray(ArrayOf(vectorArguments_[v]), kVectorNames[v]);
  }
  for (const DescribedTable& vector : vectors_) {
    if (vector.facts().array() == nullptr) {
      return MatrixFailure(E_FAIL, [&] { return NoArrayMessage(M, vector, kVectorNeed); });
    }
    if (!vector.facts().HasDimensions(1)) {
      return MatrixFailure(E_FAIL, [&] { return DimensionMessage(M, vector, kVectorNeed); });
    }
  }
  for (int v = 0; v < kVectors; ++v) {
    const DescribedTable& vector = vectors_[v];
    if (VectorArgument::Accepts(vector, VectorLength(v))) continue;
    return MatrixFailure(E_FAIL, [&] {
      if (!vector.facts().plausible()) return MalformedArrayMessage(M, vector);
      const ElementKind kind = vector.facts().elementType().kind;
      if (kind != ElementKind::kDouble && kind != ElementKind::kVariant) {
        return ElementTypeMessage(M, vector, L"doubles or VARIANTs");
      }
      const std::wstring needed = std::to_wstring(VectorLength(v));
      if (v == kWeights) {
        return ShortArrayMessage(M, vector,
                                 L"the fit of " + CountOf(K_, L"input column") + L" needs " +
                                     needed + L" (the intercept and one weight per column)");
      }
      return ShortArrayMessage(M, vector,
                               L"the fit of " + CountOf(N_, L"observation") + L" needs " + needed);
    });
  }
  return S_OK;
}

HRESULT ComputeMatrixCall::LockVectors(VectorArgument* (&vectors)[kVectors]) {
  for (int v = 0; v < kVectors; ++v) {
    const HRESULT hr = vectors[v]->Lock();
    if (FAILED(hr)) {
      return MatrixFailure(hr, [&] { return LockMessage(M, vectors_[v], hr); });
    }
  }
  return S_OK;
}

bool ComputeMatrixCall::Fit(const RowTable& table, VectorArgument& targets,
                            VectorArgument& weights, VectorArgument& forecasts, double& ratio) {
  fitting_ = true;
  const std::unique_ptr<Win32TraceFile> trace = OpenableTraceFile();
  ModuleStateGuard state(ComponentModuleState());
  return FitAndScore(table.rows(), static_cast<int>(K_), static_cast<int>(N_), targets.data(),
                     weights.data(), ratio, forecasts.data(), trace.get(),
                     &self_.m_weightList) != 0;
}

}  // namespace

HRESULT ComputeMatrixMethod(MatrixMembers& self, SAFEARRAY** pInput, SAFEARRAY** pTargets,
                            SAFEARRAY** pWgts, int* pCount, double* avgerror,
                            SAFEARRAY** forecast_array) {
  return ComputeMatrixCall(self, pInput, pTargets, pWgts, pCount, avgerror, forecast_array)
      .Run();
}

}  // namespace tarnix
