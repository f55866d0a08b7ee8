// CRegression: the object behind the creatable class Regression (IRegression).
//
// Settings (regression_settings.h) are read-write properties checked when they are set;
// Fit(table, target) and FitPolynomial(x, target, degree) read the caller's arrays through
// described tables, stream them to the accurate fit (regression/model.h) and return a Fit
// object holding every result; BestSubsets(table, target, maxSize) runs the best-subsets
// search (best_subsets_call.h) and returns a Subsets collection.
//
// Threads. The class is registered for both threading models. The settings sit behind a
// lock of their own, held only to read or change them: a method copies them on entry and
// works from its copy, so a long call never holds the lock and other threads may read or
// change settings meanwhile (the change applies to the next call). Calls on one object
// from several threads run side by side; each result object is their own. Cancel() takes
// only the short lock of the list of running searches, so it returns at once even while
// a search runs on another thread (or on its own, from a progress handler).
//
// Progress. A search reports on its calling thread, at its start, a few times a second
// and at its end: to every sink of the connection point for _IRegressionEvents
// (Progress(done, total, Cancel), Cancel by reference), then to the OnProgress function
// (called through DISPID_VALUE with done and total; True, or a number other than 0,
// stops the search). No lock is held while they run.
#pragma once

#include <windows.h>

#include <atomic>
#include <vector>

#include "Tarnix_h.h"
#include "component/call_lock.h"
#include "component/com/com_ptr.h"
#include "component/com/connection_points.h"
#include "component/com/dual_object.h"
#include "component/regression/regression_settings.h"

namespace tarnix {

class CRegression final : public DualObject<IRegression>, public IConnectionPointContainer {
 public:
  CRegression();
  ~CRegression() override;

  // IUnknown, shared by both tables.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return DualObject<IRegression>::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return DualObject<IRegression>::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DualObject<IRegression>::Release(); }

  HRESULT STDMETHODCALLTYPE Fit(VARIANT table, VARIANT target, IFit** fit) override;
  HRESULT STDMETHODCALLTYPE get_Intercept(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Intercept(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Weights(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_Weights(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_ColumnNames(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_ColumnNames(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_RowsAreObservations(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_RowsAreObservations(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_MissingValues(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_MissingValues(BSTR value) override;
  HRESULT STDMETHODCALLTYPE FitPolynomial(VARIANT x, VARIANT target, VARIANT degree,
                                          IFit** fit) override;
  HRESULT STDMETHODCALLTYPE BestSubsets(VARIANT table, VARIANT target, VARIANT maxSize,
                                        IDispatch** result) override;
  HRESULT STDMETHODCALLTYPE get_MinSize(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_MinSize(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_BestPerSize(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_BestPerSize(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_ForceIn(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_ForceIn(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_ForceOut(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_ForceOut(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_Criterion(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Criterion(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_HoldOut(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_HoldOut(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_Folds(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_Folds(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_FoldSeed(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_FoldSeed(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_TimeLimit(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_TimeLimit(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE get_OnProgress(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_OnProgress(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE Cancel() override;
  HRESULT STDMETHODCALLTYPE CountSelections(VARIANT tableOrColumns, VARIANT maxSize,
                                            VARIANT* selections) override;

  // IConnectionPointContainer: one connection point, for _IRegressionEvents.
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

 protected:
  void* OtherInterface(REFIID riid) override;

 private:
  // A copy of the settings, taken under the lock.
  RegressionSettings Settings();
  // The OnProgress function (with a reference of its own), or null.
  ComPtr<IDispatch> ProgressFunction();
  // Changes the settings under the lock.
  template <typename Change>
  void ChangeSettings(Change change) {
    CallLock::Held held(settingsLock_);
    change(settings_);
  }

  // The searches running on this object: each registers its cancel flag while it runs;
  // Cancel sets every flag, under a lock that no search holds while it runs.
  CallLock searchesLock_;
  std::vector<std::atomic<bool>*> running_;

  CallLock settingsLock_;
  RegressionSettings settings_;
  ComPtr<IDispatch> onProgress_;  // under settingsLock_
  ConnectionSinks progressSinks_;
};

}  // namespace tarnix
