// An automation object of the test's own whose default property is a number (or fails),
// and which counts its references and its reads: a VARIANT holding it converts to double
// through IDispatch::Invoke, and every copy of it that the component makes must be
// released. An `onRead` callback runs on every read before the value is given.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <utility>

namespace tarnix_test {

class CountingDispatch : public IDispatch {
 public:
  // `fails`: the default property read fails with DISP_E_MEMBERNOTFOUND.
  explicit CountingDispatch(double value, bool fails = false, std::function<void()> onRead = {})
      : value_(value), fails_(fails), onRead_(std::move(onRead)) {}

  ULONG references() const { return references_; }
  int reads() const { return reads_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&references_); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    if (fails_ || id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || result == nullptr) {
      return DISP_E_MEMBERNOTFOUND;
    }
    ++reads_;
    if (onRead_) onRead_();
    VariantInit(result);
    V_VT(result) = VT_R8;
    V_R8(result) = value_;
    return S_OK;
  }

  // A VARIANT holding the object (with a reference of its own), for an array cell.
  VARIANT Held() {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = this;
    AddRef();
    return v;
  }

 private:
  LONG references_ = 1;  // the test's own
  double value_;
  bool fails_;
  std::function<void()> onRead_;
  int reads_ = 0;
};

}  // namespace tarnix_test
