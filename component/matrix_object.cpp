// CMatrix: object root, interface table, page hooks and the methods of IMatrix.
#include "component/matrix_object.h"

#include <new>
#include <string>

#include "component/method_messages.h"
#include "component/module_state.h"
#include "component/com/module_core.h"
#include "engine/scope_exit.h"

namespace tarnix {

namespace {

// Runs a method of IMatrix so that it reports through error objects: the thread's earlier
// error object is cleared, and a failure leaves with one of its own (ErrorReportingCall).
template <typename Body>
HRESULT RunReporting(const wchar_t* method, Body body) {
  ErrorReportingCall call(IID_IMatrix, kMatrixSource, method);
  return call.Finish(body());
}

// Runs a computing method with the component module's state current for the calling
// thread, restored on every way out. No exception leaves the module.
template <typename Body>
HRESULT RunWithModuleState(const wchar_t* method, Body body) {
  return RunReporting(method, [&]() -> HRESULT {
    ModuleStateGuard state(ComponentModuleState());
    try {
      return body();
    } catch (const std::bad_alloc&) {
      return MatrixFailure(E_OUTOFMEMORY,
                           [&] { return MemoryMessage(method, L"during the call"); });
    } catch (...) {
      return MatrixFailure(E_UNEXPECTED, [&] {
        return std::wstring(method) + L": the call failed unexpectedly inside the component.";
      });
    }
  });
}

// One property of a scripting context into its member: on success the member owns what
// the read gave; a failed read changes nothing (and what it may have written is not
// taken for a reference).
template <typename Object>
HRESULT ReadPageObject(IScriptingContext& context,
                       HRESULT (STDMETHODCALLTYPE IScriptingContext::*get)(Object**),
                       ComPtr<Object>& member) {
  Object* read = nullptr;
  const HRESULT hr = (context.*get)(&read);
  if (SUCCEEDED(hr)) member.Swap(Adopt(read));
  return hr;
}

// E_ILLEGAL_METHOD_CALL, which the platform's headers of the build do not name.
constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000EL);

}  // namespace

template <typename Body>
HRESULT CMatrix::Computing(const wchar_t* method, Body body) {
  CallLock::Held held(computeLock_);
  if (held.nested()) {
    // From inside this object's own computing call on this thread (an array element that
    // is an object, whose conversion calls back): the outer call has the members bound and
    // the caller's arrays half read, so this call may not run; the outer one goes on.
    const wchar_t* running = computing_;
    return MatrixFailure(kIllegalMethodCall, [&] {
      return std::wstring(method) + L": the object is busy with its own " + running +
             L" on this thread (called back from inside it, such as by an object in an array "
             L"that it reads); the call is refused, and that call goes on. Use another "
             L"Matrix object for the inner call.";
    });
  }
  computing_ = method;
  const ScopeExit running([&] { computing_ = nullptr; });
  return body();
}

CMatrix::CMatrix(IUnknown* outer) : outer_(outer) { ComModule().Lock(); }

CMatrix::~CMatrix() {
  ComModule().Unlock();
  // The reverse of the members' declaration, whatever m_pageStarted says.
  m_application.Reset();
  m_server.Reset();
  m_session.Reset();
  m_response.Reset();
  m_request.Reset();
}

HRESULT CMatrix::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (InlineIsEqualGUID(riid, IID_IUnknown) || InlineIsEqualGUID(riid, IID_IMatrix) ||
      InlineIsEqualGUID(riid, IID_IDispatch)) {
    *ppv = static_cast<IMatrix*>(this);
  } else if (InlineIsEqualGUID(riid, IID_IConnectionPointContainer)) {
    *ppv = static_cast<IConnectionPointContainer*>(this);
  } else if (InlineIsEqualGUID(riid, IID_ISupportErrorInfo)) {
    *ppv = static_cast<ISupportErrorInfo*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CMatrix::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (outer_ != nullptr) {
    HRESULT hr = outer_->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr)) return hr;
  }
  return InternalQueryInterface(riid, ppv);
}

ULONG CMatrix::AddRef() {
  if (outer_ != nullptr) return outer_->AddRef();
  return refCount_.Add();
}

ULONG CMatrix::Release() {
  if (outer_ != nullptr) return outer_->Release();
  return refCount_.Release(this);
}

void CMatrix::ReleasePageObjects() {
  // Reset sets each member to null before its reference goes.
  m_request.Reset();
  m_response.Reset();
  m_server.Reset();
  m_session.Reset();
  m_application.Reset();
}

HRESULT CMatrix::OnStartPage(IUnknown* piUnk) {
  return RunReporting(L"OnStartPage", [&] { return StartPage(piUnk); });
}

HRESULT CMatrix::StartPage(IUnknown* piUnk) {
  constexpr const wchar_t* M = L"OnStartPage";
  if (piUnk == nullptr) {
    return MatrixFailure(
        E_POINTER, [] { return NullPointerMessage(M, L"piUnk", L"the page's scripting context"); });
  }
  CallLock::Held held(pageLock_);
  // A page started before and never ended: its objects go first, so none is leaked.
  ReleasePageObjects();
  m_pageStarted = FALSE;

  // What a failed query wrote is not taken for a reference.
  IScriptingContext* queried = nullptr;
  HRESULT hr = piUnk->QueryInterface(IID_IScriptingContext, reinterpret_cast<void**>(&queried));
  if (FAILED(hr) || queried == nullptr) {
    const HRESULT failure = FAILED(hr) ? hr : E_NOINTERFACE;
    return MatrixFailure(failure, [&] {
      return std::wstring(M) + L": piUnk is not a scripting context (its QueryInterface for " +
             L"IScriptingContext gave " + HresultText(failure) + L").";
    });
  }
  ComPtr<IScriptingContext> context = Adopt(queried);

  // The context's properties in the order of its table, each into its member. The first
  // read that fails stops the reading and leaves its member alone.
  const wchar_t* reading = nullptr;
  const auto read = [&](const wchar_t* name, auto get, auto& member) {
    if (FAILED(hr)) return;
    reading = name;
    hr = ReadPageObject(*context.Get(), get, member);
  };
  read(L"Request", &IScriptingContext::get_Request, m_request);
  read(L"Response", &IScriptingContext::get_Response, m_response);
  read(L"Server", &IScriptingContext::get_Server, m_server);
  read(L"Session", &IScriptingContext::get_Session, m_session);
  read(L"Application", &IScriptingContext::get_Application, m_application);
  if (FAILED(hr)) {
    ReleasePageObjects();  // in the order in which they were read
    context.Reset();
    return MatrixFailure(hr, [&] {
      return std::wstring(M) + L": the scripting context's " + reading +
             L" property could not be read (" + HresultText(hr) +
             L"); the object holds no page objects.";
    });
  }
  m_pageStarted = TRUE;
  context.Reset();
  return S_OK;
}

HRESULT CMatrix::OnEndPage() {
  return RunReporting(L"OnEndPage", [&] {
    CallLock::Held held(pageLock_);
    m_pageStarted = FALSE;
    ReleasePageObjects();
    return S_OK;
  });
}

HRESULT CMatrix::InterfaceSupportsErrorInfo(REFIID riid) {
  return InlineIsEqualGUID(riid, IID_IMatrix) || InlineIsEqualGUID(riid, IID_IDispatch) ? S_OK
                                                                                        : S_FALSE;
}

HRESULT CMatrix::ComputeMatrix(SAFEARRAY** pInput, SAFEARRAY** pTargets, SAFEARRAY** pWgts,
                               int* pCount, double* avgerror, SAFEARRAY** forecast_array) {
  return RunWithModuleState(L"ComputeMatrix", [&] {
    return Computing(L"ComputeMatrix", [&] {
      return ComputeMatrixMethod(*this, pInput, pTargets, pWgts, pCount, avgerror, forecast_array);
    });
  });
}

HRESULT CMatrix::MatrixForecast(SAFEARRAY** pInput, int* cols, SAFEARRAY** pWgts,
                                double* forecast) {
  return RunWithModuleState(L"MatrixForecast", [&] {
    return MatrixForecastMethod(*this, pInput, cols, pWgts, forecast);
  });
}

HRESULT CMatrix::ComputeMatrixEx(SAFEARRAY** pInput, SAFEARRAY** pTargets, SAFEARRAY** pWgts,
                                 int* pCount, double* r2, SAFEARRAY** forecast_array) {
  return RunWithModuleState(L"ComputeMatrixEx", [&] {
    return Computing(L"ComputeMatrixEx", [&] {
      return ComputeMatrixExMethod(*this, pInput, pTargets, pWgts, pCount, r2, forecast_array);
    });
  });
}

HRESULT CMatrix::CreateForecastMatrix(SAFEARRAY** pInput, SAFEARRAY** pTargets,
                                      SAFEARRAY** pWgts, int* pCount, double* rMax,
                                      SAFEARRAY** forecast_array, SAFEARRAY** col_nums,
                                      double* checkpc) {
  return RunWithModuleState(L"CreateForecastMatrix", [&] {
    return Computing(L"CreateForecastMatrix", [&] {
      return CreateForecastMatrixMethod(*this, pInput, pTargets, pWgts, pCount, rMax,
                                        forecast_array, col_nums, checkpc);
    });
  });
}

// The three methods below compute nothing. Their out-parameters are still set, as COM
// asks of every out-parameter: no input list, no accepted password, no password revealed.
HRESULT CMatrix::AutoSelect(BSTR*, int, BSTR*, double*, BSTR** inputs) {
  return RunWithModuleState(L"AutoSelect", [&] {
    if (inputs != nullptr) *inputs = nullptr;
    return S_OK;
  });
}

HRESULT CMatrix::CheckPassword(BSTR*, int* ans) {
  return RunWithModuleState(L"CheckPassword", [&] {
    if (ans != nullptr) *ans = 0;
    return S_OK;
  });
}

HRESULT CMatrix::ReturnPassword(BSTR* pwd) {
  return RunWithModuleState(L"ReturnPassword", [&] {
    if (pwd != nullptr) *pwd = nullptr;
    return S_OK;
  });
}

}  // namespace tarnix
