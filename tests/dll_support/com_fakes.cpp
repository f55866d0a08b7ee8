#include "com_fakes.h"

namespace frame_test {

HRESULT FakePageObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG FakePageObject::Release() {
  log_->push_back(name_);
  return --refs_;
}

PageObjects::PageObjects(ReleaseLog* log, const std::string& page)
    : request(page + "Request", log),
      response(page + "Response", log),
      server(page + "Server", log),
      session(page + "Session", log),
      application(page + "Application", log) {}

LONG PageObjects::Borrowed() const {
  return request.Borrowed() + response.Borrowed() + server.Borrowed() + session.Borrowed() +
         application.Borrowed();
}

HRESULT FakeScriptingContext::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
      IsEqualIID(riid, IID_IScriptingContext)) {
    *ppv = static_cast<IScriptingContext*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

template <typename I>
HRESULT FakeScriptingContext::Read(int index, FakePageObject& object, I** out) {
  ++reads;
  if (index == failAt_) return failure_;
  object.AddRef();
  *out = object.As<I>();
  return S_OK;
}

HRESULT FakeScriptingContext::get_Request(IRequest** out) { return Read(0, page_->request, out); }
HRESULT FakeScriptingContext::get_Response(IResponse** out) {
  return Read(1, page_->response, out);
}
HRESULT FakeScriptingContext::get_Server(IServer** out) { return Read(2, page_->server, out); }
HRESULT FakeScriptingContext::get_Session(ISessionObject** out) {
  return Read(3, page_->session, out);
}
HRESULT FakeScriptingContext::get_Application(IApplicationObject** out) {
  return Read(4, page_->application, out);
}

HRESULT NotAContext::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return refusal_;
}

HRESULT OuterObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  asked.push_back(riid);
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  if (delegates && inner != nullptr) return inner->QueryInterface(riid, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

}  // namespace frame_test
