// Objects the tests own: page objects that note when they are released, a stand-in for
// the script page host's scripting context whose property reads can fail, and an outer
// object for aggregation.
#pragma once

#include <windows.h>
#include <asptlb.h>

#include <string>
#include <vector>

namespace frame_test {

// Releases, in the order they happened, by the names of the released objects.
using ReleaseLog = std::vector<std::string>;

// A page object: IUnknown only, which is all the Matrix object ever calls on it.
class FakePageObject : public IUnknown {
 public:
  FakePageObject(std::string name, ReleaseLog* log) : name_(std::move(name)), log_(log) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  // References held besides the test's own one.
  LONG Borrowed() const { return refs_ - 1; }
  template <typename I>
  I* As() {
    return reinterpret_cast<I*>(static_cast<IUnknown*>(this));
  }

 private:
  std::string name_;
  ReleaseLog* log_;
  LONG refs_ = 1;
};

// The five page objects of one page, in the order of the context's table.
struct PageObjects {
  explicit PageObjects(ReleaseLog* log, const std::string& page = "");
  FakePageObject request, response, server, session, application;
  LONG Borrowed() const;
};

// IScriptingContext handing out `page`'s objects. Read number `failAt` (0 Request,
// 1 Response, 2 Server, 3 Session, 4 Application) fails with `failure`; -1 fails none.
class FakeScriptingContext : public IScriptingContext {
 public:
  FakeScriptingContext(PageObjects* page, int failAt = -1, HRESULT failure = E_FAIL)
      : page_(page), failAt_(failAt), failure_(failure) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Request(IRequest** out) override;
  HRESULT STDMETHODCALLTYPE get_Response(IResponse** out) override;
  HRESULT STDMETHODCALLTYPE get_Server(IServer** out) override;
  HRESULT STDMETHODCALLTYPE get_Session(ISessionObject** out) override;
  HRESULT STDMETHODCALLTYPE get_Application(IApplicationObject** out) override;

  LONG Borrowed() const { return refs_ - 1; }
  int reads = 0;

 private:
  template <typename I>
  HRESULT Read(int index, FakePageObject& object, I** out);

  PageObjects* page_;
  int failAt_;
  HRESULT failure_;
  LONG refs_ = 1;
};

// An object that answers IUnknown only and refuses IScriptingContext with `refusal`.
class NotAContext : public IUnknown {
 public:
  explicit NotAContext(HRESULT refusal) : refusal_(refusal) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  LONG Borrowed() const { return refs_ - 1; }

 private:
  HRESULT refusal_;
  LONG refs_ = 1;
};

// The controlling unknown of an aggregate: it keeps the inner unknown, notes every
// interface it is asked for and, when `delegates`, passes unknown ones to the inner object.
class OuterObject : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  LONG Refs() const { return refs_; }

  IUnknown* inner = nullptr;
  bool delegates = true;
  std::vector<IID> asked;

 private:
  LONG refs_ = 1;
};

}  // namespace frame_test
