// CMatrix: object root, interface table, page hooks and the methods of IMatrix.
#include "component/matrix_object.h"

#include <new>

#include "component/module_state.h"
#include "component/com/module_core.h"

namespace tarnix {

namespace {

template <typename I>
void ReleaseMember(I*& member) {
  if (member != nullptr) {
    I* held = member;
    member = nullptr;
    held->Release();
  }
}

// Runs a computing method with the component module's state current for the calling
// thread, restored on every way out. No exception leaves the module.
template <typename Body>
HRESULT RunWithModuleState(Body body) {
  ModuleStateGuard state(ComponentModuleState());
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace

CMatrix::CMatrix(IUnknown* outer) : outer_(outer) { ComModule().Lock(); }

CMatrix::~CMatrix() {
  ComModule().Unlock();
  // The reverse of the members' declaration, whatever m_pageStarted says.
  ReleaseMember(m_application);
  ReleaseMember(m_server);
  ReleaseMember(m_session);
  ReleaseMember(m_response);
  ReleaseMember(m_request);
}

HRESULT CMatrix::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (InlineIsEqualGUID(riid, IID_IUnknown) || InlineIsEqualGUID(riid, IID_IMatrix) ||
      InlineIsEqualGUID(riid, IID_IDispatch)) {
    *ppv = static_cast<IMatrix*>(this);
  } else if (InlineIsEqualGUID(riid, IID_IConnectionPointContainer)) {
    *ppv = static_cast<IConnectionPointContainer*>(this);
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
  ReleaseMember(m_request);
  ReleaseMember(m_response);
  ReleaseMember(m_server);
  ReleaseMember(m_session);
  ReleaseMember(m_application);
}

HRESULT CMatrix::OnStartPage(IUnknown* piUnk) {
  if (piUnk == nullptr) return E_POINTER;
  // A page started before and never ended: its objects go first, so none is leaked.
  ReleasePageObjects();
  m_pageStarted = FALSE;

  IScriptingContext* context = nullptr;
  HRESULT hr = piUnk->QueryInterface(IID_IScriptingContext, reinterpret_cast<void**>(&context));
  if (FAILED(hr)) return hr;
  if (context == nullptr) return E_NOINTERFACE;

  // The context's properties in the order of its table, each into its member; a failed
  // read leaves its member alone.
  IRequest* request = nullptr;
  IResponse* response = nullptr;
  IServer* server = nullptr;
  ISessionObject* session = nullptr;
  IApplicationObject* application = nullptr;
  if (SUCCEEDED(hr = context->get_Request(&request))) {
    m_request = request;
    if (SUCCEEDED(hr = context->get_Response(&response))) {
      m_response = response;
      if (SUCCEEDED(hr = context->get_Server(&server))) {
        m_server = server;
        if (SUCCEEDED(hr = context->get_Session(&session))) {
          m_session = session;
          if (SUCCEEDED(hr = context->get_Application(&application))) {
            m_application = application;
          }
        }
      }
    }
  }
  if (FAILED(hr)) {
    ReleasePageObjects();  // in the order in which they were read
    context->Release();
    return hr;
  }
  m_pageStarted = TRUE;
  context->Release();
  return S_OK;
}

HRESULT CMatrix::OnEndPage() {
  m_pageStarted = FALSE;
  ReleasePageObjects();
  return S_OK;
}

HRESULT CMatrix::ComputeMatrix(SAFEARRAY** pInput, SAFEARRAY** pTargets, SAFEARRAY** pWgts,
                               int* pCount, double* avgerror, SAFEARRAY** forecast_array) {
  return RunWithModuleState([&] {
    return ComputeMatrixMethod(*this, pInput, pTargets, pWgts, pCount, avgerror, forecast_array);
  });
}

HRESULT CMatrix::MatrixForecast(SAFEARRAY** pInput, int* cols, SAFEARRAY** pWgts,
                                double* forecast) {
  return RunWithModuleState(
      [&] { return MatrixForecastMethod(*this, pInput, cols, pWgts, forecast); });
}

HRESULT CMatrix::ComputeMatrixEx(SAFEARRAY** pInput, SAFEARRAY** pTargets, SAFEARRAY** pWgts,
                                 int* pCount, double* r2, SAFEARRAY** forecast_array) {
  return RunWithModuleState([&] {
    return ComputeMatrixExMethod(*this, pInput, pTargets, pWgts, pCount, r2, forecast_array);
  });
}

HRESULT CMatrix::CreateForecastMatrix(SAFEARRAY** pInput, SAFEARRAY** pTargets,
                                      SAFEARRAY** pWgts, int* pCount, double* rMax,
                                      SAFEARRAY** forecast_array, SAFEARRAY** col_nums,
                                      double* checkpc) {
  return RunWithModuleState([&] {
    return CreateForecastMatrixMethod(*this, pInput, pTargets, pWgts, pCount, rMax,
                                      forecast_array, col_nums, checkpc);
  });
}

// The three methods below compute nothing. Their out-parameters are still set, as COM
// asks of every out-parameter: no input list, no accepted password, no password revealed.
HRESULT CMatrix::AutoSelect(BSTR*, int, BSTR*, double*, BSTR** inputs) {
  return RunWithModuleState([&] {
    if (inputs != nullptr) *inputs = nullptr;
    return S_OK;
  });
}

HRESULT CMatrix::CheckPassword(BSTR*, int* ans) {
  return RunWithModuleState([&] {
    if (ans != nullptr) *ans = 0;
    return S_OK;
  });
}

HRESULT CMatrix::ReturnPassword(BSTR* pwd) {
  return RunWithModuleState([&] {
    if (pwd != nullptr) *pwd = nullptr;
    return S_OK;
  });
}

}  // namespace tarnix
