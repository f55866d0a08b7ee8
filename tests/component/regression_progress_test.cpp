// Progress, cancel and the time limit of Regression.BestSubsets, as a compiled client and a
// script host see them: Progress events through the connection point (the sink's cancel by
// reference), the OnProgress function called through DISPID_VALUE (a true answer stops the
// search, a failure stops it too), Cancel() from another thread while the search runs (it
// returns at once), TimeLimit; every stopped search fails with E_ABORT saying why and how
// far it got, returns nothing, and leaves the object usable.
#include <olectl.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <thread>

#include "regression_fixture.h"
#include "subsets_support.h"

namespace regression_test {
namespace {

// What one Progress event or one call of the function was told.
struct Report {
  double done, total;
  DWORD thread;
};

// An event sink of _IRegressionEvents (only IDispatch, as script hosts' sinks are), or an
// OnProgress function (Invoke of DISPID_VALUE): records every call and does `act` on it;
// `act` returns what the call answers (the sink: the cancel flag; the function: its
// result), or fails it.
class Recorder : public IDispatch {
 public:
  enum class Kind { kSink, kFunction };
  using Act = std::function<HRESULT(std::size_t call, bool* stop, EXCEPINFO* excep)>;
  Recorder(Kind kind, Act act = nullptr) : kind_(kind), act_(std::move(act)) {}
  virtual ~Recorder() = default;

  std::vector<Report> reports;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        (kind_ == Kind::kSink && IsEqualIID(riid, DIID__IRegressionEvents))) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }
  LONG references() const { return references_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, UINT*) override {
    const DISPID expected = kind_ == Kind::kSink ? 1 : DISPID_VALUE;
    const UINT arguments = kind_ == Kind::kSink ? 3 : 2;
    if (id != expected || !(flags & DISPATCH_METHOD) || params == nullptr || params->cArgs != arguments) {
      ++wrongCalls;
      return DISP_E_MEMBERNOTFOUND;
    }
    // Arguments arrive last first: (cancel,) total, done.
    const VARIANT* args = params->rgvarg;
    const UINT base = kind_ == Kind::kSink ? 1 : 0;
    if (V_VT(&args[base]) != VT_R8 || V_VT(&args[base + 1]) != VT_R8 ||
        (kind_ == Kind::kSink && V_VT(&args[0]) != (VT_BYREF | VT_BOOL))) {
      ++wrongCalls;
      return DISP_E_TYPEMISMATCH;
    }
    reports.push_back({V_R8(&args[base + 1]), V_R8(&args[base]), GetCurrentThreadId()});
    bool stop = false;
    const HRESULT hr = act_ ? act_(reports.size(), &stop, excep) : S_OK;
    if (FAILED(hr)) return hr;
    if (kind_ == Kind::kSink) {
      *V_BOOLREF(&args[0]) = stop ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (result != nullptr) {
      VariantInit(result);
      if (answer_ != nullptr) {
        answer_(result, stop);
      } else {
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = stop ? VARIANT_TRUE : VARIANT_FALSE;
      }
    }
    return S_OK;
  }
  // How the function's answer is written (default: a Boolean).
  std::function<void(VARIANT*, bool)> answer_;
  int wrongCalls = 0;

 private:
  Kind kind_;
  Act act_;
  volatile LONG references_ = 1;
};

class ProgressTest : public RegressionTest {
 protected:
  // Connects `sink` to the object's connection point for _IRegressionEvents.
  DWORD Advise(IUnknown* sink) {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(regression_->QueryInterface(IID_IConnectionPointContainer, container.void_out()), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(DIID__IRegressionEvents, point.out()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
    return cookie;
  }
  HRESULT Unadvise(DWORD cookie) {
    ComPtr<IConnectionPointContainer> container;
    regression_->QueryInterface(IID_IConnectionPointContainer, container.void_out());
    ComPtr<IConnectionPoint> point;
    container->FindConnectionPoint(DIID__IRegressionEvents, point.out());
    return point->Unadvise(cookie);
  }
  // BestSubsets of SearchTable() up to `maxSize` with the object's settings.
  HRESULT Search(int maxSize, ErrorObject* error = nullptr) {
    Variant t, v, largest;
    TableVariant(&t, SearchTable(), false, 1, 1);
    VectorVariant(&v, SearchTargets(), 1);
    frame_test::SetI4(&largest, maxSize);
    ComPtr<IDispatch> collection;
    const HRESULT hr = regression_->BestSubsets(t.v, v.v, largest.v, collection.out());
    const ErrorObject taken = TakeError();
    if (error != nullptr) *error = taken;
    EXPECT_EQ(SUCCEEDED(hr), collection.get() != nullptr);
    return hr;
  }
  double Total(int maxSize) {
    Variant columns, largest, count;
    frame_test::SetI4(&columns, 8);
    frame_test::SetI4(&largest, maxSize);
    EXPECT_EQ(regression_->CountSelections(columns.v, largest.v, &count), S_OK);
    return V_R8(&count.v);
  }
};

TEST_F(ProgressTest, EverySinkAndTheFunctionHearOnTheCallingThread) {
  auto* first = new Recorder(Recorder::Kind::kSink);
  auto* second = new Recorder(Recorder::Kind::kSink);
  auto* function = new Recorder(Recorder::Kind::kFunction);
  const DWORD a = Advise(first), b = Advise(second);
  EXPECT_NE(a, b);
  Variant f;
  DispatchVariant(&f.v, function);
  ASSERT_EQ(regression_->put_OnProgress(f.v), S_OK);
  Variant back;
  ASSERT_EQ(regression_->get_OnProgress(&back), S_OK);
  ASSERT_EQ(V_VT(&back.v), VT_DISPATCH);
  EXPECT_EQ(V_DISPATCH(&back.v), static_cast<IDispatch*>(function));
  const double total = Total(5);
  ASSERT_EQ(Search(5), S_OK);
  for (Recorder* r : {first, second, function}) {
    ASSERT_GE(r->reports.size(), 2u);
    EXPECT_EQ(r->reports.front().done, 0);
    EXPECT_EQ(r->reports.back().done, total);
    for (std::size_t i = 0; i < r->reports.size(); ++i) {
      EXPECT_EQ(r->reports[i].total, total);
      EXPECT_EQ(r->reports[i].thread, GetCurrentThreadId());
      if (i > 0) {
        EXPECT_GE(r->reports[i].done, r->reports[i - 1].done);
      }
    }
    EXPECT_EQ(r->wrongCalls, 0);
  }
  // Unadvised, a sink hears no more; the function taken away is called no more.
  ASSERT_EQ(Unadvise(a), S_OK);
  Variant none;
  ASSERT_EQ(regression_->put_OnProgress(none.v), S_OK);
  const std::size_t heard = first->reports.size(), called = function->reports.size();
  ASSERT_EQ(Search(3), S_OK);
  EXPECT_EQ(first->reports.size(), heard);
  EXPECT_EQ(function->reports.size(), called);
  EXPECT_GT(second->reports.size(), heard);
  EXPECT_EQ(Unadvise(b), S_OK);
  EXPECT_EQ(Unadvise(b), CONNECT_E_NOCONNECTION);
  // The object gave every reference back.
  EXPECT_EQ(first->references(), 1);
  EXPECT_EQ(second->references(), 1);
  f.v.vt = VT_EMPTY;
  function->Release();
  first->Release();
  second->Release();
}

struct StopCase {
  const char* name;
  std::function<void(IRegression*, Recorder*&, Recorder*&)> arrange;  // makes the sink and/or function
  std::vector<const wchar_t*> message;
};

TEST_F(ProgressTest, AStoppedSearchFailsWithEAbortSayingWhyAndHowFar) {
  const double total = Total(4);
  wchar_t howFar[64];
  std::swprintf(howFar, 64, L"after 0 of %.0f selections had been weighed or ruled out (0.0 %%)", total);
  IRegression* object = regression_.get();
  const StopCase cases[] = {
      {"a sink sets cancel", [](IRegression*, Recorder*& sink, Recorder*&) {
         sink = new Recorder(Recorder::Kind::kSink, [](std::size_t, bool* stop, EXCEPINFO*) {
           *stop = true;
           return S_OK;
         });
       }, {L"BestSubsets: the search stopped before its end because a Progress event handler set Cancel to True"}},
      {"the function answers True", [](IRegression*, Recorder*&, Recorder*& function) {
         function = new Recorder(Recorder::Kind::kFunction, [](std::size_t, bool* stop, EXCEPINFO*) {
           *stop = true;
           return S_OK;
         });
       }, {L"because the OnProgress function answered True"}},
      {"the function answers 1", [](IRegression*, Recorder*&, Recorder*& function) {
         function = new Recorder(Recorder::Kind::kFunction, [](std::size_t, bool* stop, EXCEPINFO*) {
           *stop = true;
           return S_OK;
         });
         function->answer_ = [](VARIANT* out, bool stop) {
           V_VT(out) = VT_I4;
           V_I4(out) = stop ? 1 : 0;
         };
       }, {L"because the OnProgress function answered True"}},
      {"the function fails", [](IRegression*, Recorder*&, Recorder*& function) {
         function = new Recorder(Recorder::Kind::kFunction, [](std::size_t, bool*, EXCEPINFO* excep) {
           if (excep != nullptr) {
             std::memset(excep, 0, sizeof *excep);
             excep->bstrDescription = SysAllocString(L"the page went away");
             excep->scode = E_FAIL;
           }
           return DISP_E_EXCEPTION;
         });
       }, {L"because the OnProgress function failed (the page went away)"}},
      // Cancel from another thread while the search is running: the search's thread waits
      // in the sink until Cancel has returned, so a Cancel that waited for the search
      // would never return.
      {"Cancel from another thread", [object](IRegression*, Recorder*& sink, Recorder*&) {
         sink = new Recorder(Recorder::Kind::kSink, [object](std::size_t call, bool*, EXCEPINFO*) {
           if (call == 1) {
             std::thread other([object] {
               CoInitializeEx(nullptr, COINIT_MULTITHREADED);
               object->Cancel();
               CoUninitialize();
             });
             other.join();
           }
           return S_OK;
         });
       }, {L"because Cancel was called"}},
      {"Cancel from the sink itself", [object](IRegression*, Recorder*& sink, Recorder*&) {
         sink = new Recorder(Recorder::Kind::kSink, [object](std::size_t, bool*, EXCEPINFO*) {
           object->Cancel();
           return S_OK;
         });
       }, {L"because Cancel was called"}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder* sink = nullptr;
    Recorder* function = nullptr;
    c.arrange(regression_.get(), sink, function);
    DWORD cookie = 0;
    if (sink != nullptr) cookie = Advise(sink);
    Variant f;
    if (function != nullptr) DispatchVariant(&f.v, function);
    ASSERT_EQ(regression_->put_OnProgress(f.v), S_OK);
    ErrorObject error;
    EXPECT_EQ(Search(4, &error), E_ABORT);
    EXPECT_EQ(error.source, L"Tarnix.Regression");
    EXPECT_EQ(frame_test::GuidString(error.guid), frame_test::GuidString(IID_IRegression));
    for (const wchar_t* part : c.message) ExpectMessage(error.description, {part});
    // The first report was the start's: the search stopped before it weighed anything.
    ExpectMessage(error.description, {howFar, L"nothing is returned, and nothing of the caller's was changed."});
    // The object stays usable: the next search, without the hooks, runs to its end.
    if (sink != nullptr) {
      EXPECT_EQ(Unadvise(cookie), S_OK);
    }
    Variant none;
    ASSERT_EQ(regression_->put_OnProgress(none.v), S_OK);
    EXPECT_EQ(Search(4), S_OK);
    if (sink != nullptr) sink->Release();
    if (function != nullptr) {
      f.v.vt = VT_EMPTY;
      function->Release();
    }
  }
  // A Cancel while no search runs cancels nothing that comes later.
  ASSERT_EQ(regression_->Cancel(), S_OK);
  EXPECT_EQ(Search(4), S_OK);
}

// A search stops when its TimeLimit (from the call's start) runs out, wherever it is.
TEST_F(ProgressTest, TimeLimitStopsASearchWithHowFarItGot) {
  SearchCase c;
  c.criterion = subsets::Criterion::kHoldoutMse;  // every selection weighed: no bound cuts the walk short
  c.heldOutShare = 0.3;
  ASSERT_EQ(ApplySearchSettings(regression_.get(), c), S_OK);
  // 16 columns: the table's 8 and 8 more of noise.
  Table wide = SearchTable();
  Table table{wide.rows, 16, {}};
  for (std::size_t r = 0; r < wide.rows; ++r) {
    for (std::size_t j = 0; j < 8; ++j) table.cells.push_back(wide.at(r, j));
    for (std::size_t j = 0; j < 8; ++j) table.cells.push_back(std::sin(1.0 + static_cast<double>(r * 8 + j)));
  }
  Variant limit;
  frame_test::SetR8(&limit, 1e-9);
  ASSERT_EQ(regression_->put_TimeLimit(limit.v), S_OK);
  Variant t, v, largest;
  TableVariant(&t, table);
  VectorVariant(&v, SearchTargets());
  frame_test::SetI4(&largest, 7);
  ComPtr<IDispatch> collection;
  EXPECT_EQ(regression_->BestSubsets(t.v, v.v, largest.v, collection.out()), E_ABORT);
  EXPECT_EQ(collection.get(), nullptr);
  const ErrorObject error = TakeError();
  ExpectMessage(error.description, {L"BestSubsets: the search stopped before its end because its TimeLimit of 1e-09 "
                                    L"seconds ran out, after ",
                                    L" of 26332 selections had been weighed or ruled out"});
  // Without the limit the same search ends.
  Variant none;
  frame_test::SetI4(&none, 0);
  ASSERT_EQ(regression_->put_TimeLimit(none.v), S_OK);
  ASSERT_EQ(regression_->BestSubsets(t.v, v.v, largest.v, collection.out()), S_OK);
}

// The connection-point machinery a compiled client walks.
TEST_F(ProgressTest, TheConnectionPointContainerHasOnePointForTheEvents) {
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(regression_->QueryInterface(IID_IConnectionPointContainer, container.void_out()), S_OK);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, point.out()), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point.get(), nullptr);
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.out()), S_OK);
  IConnectionPoint* got[2] = {nullptr, nullptr};
  ULONG fetched = 0;
  EXPECT_EQ(points->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  IID iid;
  ASSERT_EQ(got[0]->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(frame_test::GuidString(iid), frame_test::GuidString(DIID__IRegressionEvents));
  ComPtr<IConnectionPointContainer> owner;
  ASSERT_EQ(got[0]->GetConnectionPointContainer(owner.out()), S_OK);
  EXPECT_EQ(owner.get(), container.get());
  // A sink that is not a dispatch object cannot connect; an unknown cookie names nothing.
  struct Plain : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
      *out = IsEqualIID(riid, IID_IUnknown) ? this : nullptr;
      return *out != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
  } plain;
  DWORD cookie = 7;
  EXPECT_EQ(got[0]->Advise(&plain, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(got[0]->Unadvise(12345), CONNECT_E_NOCONNECTION);
  ComPtr<IEnumConnections> connections;
  EXPECT_EQ(got[0]->EnumConnections(connections.out()), E_NOTIMPL);
  ComPtr<IEnumConnectionPoints> clone;
  ASSERT_EQ(points->Clone(clone.out()), S_OK);
  ASSERT_EQ(points->Reset(), S_OK);
  EXPECT_EQ(points->Skip(1), S_OK);
  EXPECT_EQ(points->Skip(1), S_FALSE);
  got[0]->Release();
  // The objects of the connection points hold the DLL while they live.
  point.Reset();
  points.Reset();
  clone.Reset();
  owner.Reset();
  container.Reset();
}

}  // namespace
}  // namespace regression_test
