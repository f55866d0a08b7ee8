// CMatrix: the object behind the creatable class Matrix.
//
// Three interface tables, in this order: IConnectionPointContainer, the dual IMatrix
// (which also answers for IDispatch and IUnknown), then ISupportErrorInfo: every method of
// IMatrix that fails sets an error object saying why, and every one that succeeds clears
// the thread's earlier one. The object root is either its own
// reference count (the plain form) or, inside an aggregate, the controlling unknown to
// which AddRef, Release and, first of all, QueryInterface pass.
//
// Members beyond the computing methods' shared ones: the five page objects that a script
// page host lends the object between OnStartPage and OnEndPage, each holding a reference
// of its own, and m_pageStarted.
//
// Threads. The class is registered for both threading models, so one object may be called
// from several threads at once. The computing methods that use the shared members
// (ComputeMatrix, ComputeMatrixEx, CreateForecastMatrix) run one at a time per object, and
// so do the page hooks, under a lock of their own; MatrixForecast and the inert methods
// touch no member and never wait. Calls on different objects never wait for each other.
//
// Nested calls. A computing method may call out while it runs (the conversion of an array
// element that is an object calls that object's IDispatch::Invoke), and the callee may call
// this object back on the same thread. Such a nested computing call is refused with
// E_ILLEGAL_METHOD_CALL and an error object, and the running call goes on untouched: it
// has the shared members bound and the caller's arrays locked and half read, so a call
// that changed either would change its result (a nested search in another score mode
// used to turn the running search's score mode, and it reported the result as success).
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <asptlb.h>

#include "Tarnix_h.h"
#include "component/call_lock.h"
#include "component/com/com_ptr.h"
#include "component/com/reference_count.h"
#include "component/matrix_methods.h"

namespace tarnix {

class CMatrix : public IConnectionPointContainer,
                public IMatrix,
                public ISupportErrorInfo,
                public MatrixMembers {
 public:
  // `outer` is the controlling unknown when the object is part of an aggregate, else null.
  // Making an object takes one module lock; destroying it gives the lock back.
  explicit CMatrix(IUnknown* outer = nullptr);
  virtual ~CMatrix();
  CMatrix(const CMatrix&) = delete;
  CMatrix& operator=(const CMatrix&) = delete;

  // The object's own interface table, without asking any controlling unknown.
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // IUnknown, reached through both tables.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IConnectionPointContainer: the class has no connection points.
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  // IDispatch, served from the registered type library.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                          LCID lcid, DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // IMatrix.
  HRESULT STDMETHODCALLTYPE OnStartPage(IUnknown* piUnk) override;
  HRESULT STDMETHODCALLTYPE OnEndPage() override;
  // avgerror receives the fit ratio (see ComputeMatrixMethod), whatever its name says.
  HRESULT STDMETHODCALLTYPE ComputeMatrix(SAFEARRAY** pInput, SAFEARRAY** pTargets,
                                          SAFEARRAY** pWgts, int* pCount, double* avgerror,
                                          SAFEARRAY** forecast_array) override;
  HRESULT STDMETHODCALLTYPE MatrixForecast(SAFEARRAY** pInput, int* cols, SAFEARRAY** pWgts,
                                           double* forecast) override;
  HRESULT STDMETHODCALLTYPE ComputeMatrixEx(SAFEARRAY** pInput, SAFEARRAY** pTargets,
                                            SAFEARRAY** pWgts, int* pCount, double* r2,
                                            SAFEARRAY** forecast_array) override;
  HRESULT STDMETHODCALLTYPE CreateForecastMatrix(SAFEARRAY** pInput, SAFEARRAY** pTargets,
                                                 SAFEARRAY** pWgts, int* pCount, double* rMax,
                                                 SAFEARRAY** forecast_array,
                                                 SAFEARRAY** col_nums, double* checkpc) override;
  HRESULT STDMETHODCALLTYPE AutoSelect(BSTR* symbol, int daysout, BSTR* field, double* r_sqr,
                                       BSTR** inputs) override;
  HRESULT STDMETHODCALLTYPE CheckPassword(BSTR* pwd, int* ans) override;
  HRESULT STDMETHODCALLTYPE ReturnPassword(BSTR* pwd) override;

  // ISupportErrorInfo: S_OK for IMatrix and IDispatch, S_FALSE for any other interface.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

 private:
  // Releases the held page objects in the order Request, Response, Server, Session,
  // Application, setting each member to null before its reference goes.
  void ReleasePageObjects();
  // OnStartPage's body; the interface method adds the error-object reporting.
  HRESULT StartPage(IUnknown* piUnk);
  // Runs a computing method's body under computeLock_, or refuses the call when this
  // thread is inside one of the object's computing calls already (see Nested calls).
  template <typename Body>
  HRESULT Computing(const wchar_t* method, Body body);

  IUnknown* outer_;
  ReferenceCount refCount_;

  CallLock computeLock_;  // m_checkValue, m_scoreMode, m_weightList
  const wchar_t* computing_ = nullptr;  // the computing method running, under computeLock_
  CallLock pageLock_;     // the page objects and m_pageStarted

  ComPtr<IRequest> m_request;
  ComPtr<IResponse> m_response;
  ComPtr<ISessionObject> m_session;
  ComPtr<IServer> m_server;
  ComPtr<IApplicationObject> m_application;
  BOOL m_pageStarted = FALSE;
};

}  // namespace tarnix
