// The page hooks with a stand-in scripting context: what is held, what is released and
// in which order.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <thread>

#include "com_fakes.h"
#include "test_support.h"

namespace frame_test {
namespace {

// The description of the thread's error object, taken, after checking that the object is
// the Matrix object's; "<none>" when the thread holds none.
std::wstring TakeDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return L"<none>";
  BSTR source = nullptr, description = nullptr;
  GUID guid = GUID_NULL;
  info->GetSource(&source);
  info->GetDescription(&description);
  info->GetGUID(&guid);
  EXPECT_STREQ(source, L"Tarnix.Matrix");
  EXPECT_TRUE(IsEqualGUID(guid, IID_IMatrix));
  std::wstring text = description != nullptr ? description : L"";
  SysFreeString(source);
  SysFreeString(description);
  info->Release();
  return text;
}

class PageHooks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateMatrix(matrix_.out()), S_OK); }
  void TearDown() override {
    matrix_.Reset();
    EXPECT_EQ(TarnixDll::Built().canUnloadNow(), S_OK);
  }
  ComPtr<IMatrix> matrix_;
  ReleaseLog log_;
};

TEST_F(PageHooks, StartHoldsTheFivePageObjectsUntilEnd) {
  PageObjects page(&log_);
  FakeScriptingContext context(&page);
  EXPECT_EQ(matrix_->OnStartPage(&context), S_OK);
  EXPECT_EQ(context.reads, 5);
  EXPECT_EQ(context.Borrowed(), 0);  // the context itself is not kept
  EXPECT_EQ(page.Borrowed(), 5);
  EXPECT_TRUE(log_.empty());

  EXPECT_EQ(matrix_->OnEndPage(), S_OK);
  EXPECT_EQ(page.Borrowed(), 0);
  EXPECT_EQ(log_, (ReleaseLog{"Request", "Response", "Server", "Session", "Application"}));

  log_.clear();
  EXPECT_EQ(matrix_->OnEndPage(), S_OK);  // nothing left to release
  EXPECT_TRUE(log_.empty());
}

TEST_F(PageHooks, EndWithoutStartReleasesNothing) {
  EXPECT_EQ(matrix_->OnEndPage(), S_OK);
  EXPECT_EQ(matrix_->OnEndPage(), S_OK);
  EXPECT_TRUE(log_.empty());
}

TEST_F(PageHooks, FailedReadReleasesWhatThisCallRead) {
  struct Case {
    int failAt;
    ReleaseLog released;  // in the order in which the objects were read
  } cases[] = {
      {0, {}},
      {1, {"Request"}},
      {2, {"Request", "Response"}},
      {3, {"Request", "Response", "Server"}},
      {4, {"Request", "Response", "Server", "Session"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    log_.clear();
    PageObjects page(&log_);
    const HRESULT failure = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x300 + c.failAt);
    FakeScriptingContext context(&page, c.failAt, failure);
    EXPECT_EQ(matrix_->OnStartPage(&context), failure);
    const wchar_t* names[] = {L"Request", L"Response", L"Server", L"Session", L"Application"};
    wchar_t code[16];
    swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(failure));
    EXPECT_EQ(TakeDescription(), std::wstring(L"OnStartPage: the scripting context's ") +
                                     names[c.failAt] + L" property could not be read (" + code +
                                     L"); the object holds no page objects.");
    EXPECT_EQ(context.reads, c.failAt + 1);  // reading stops at the failure
    EXPECT_EQ(context.Borrowed(), 0);
    EXPECT_EQ(page.Borrowed(), 0);
    EXPECT_EQ(log_, c.released);
    // Nothing is held afterwards: ending the page releases nothing more.
    log_.clear();
    EXPECT_EQ(matrix_->OnEndPage(), S_OK);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(TakeDescription(), L"<none>");
  }
}

TEST_F(PageHooks, StartRefusesNullAndObjectsThatAreNoContext) {
  EXPECT_EQ(matrix_->OnStartPage(nullptr), E_POINTER);
  EXPECT_EQ(TakeDescription(),
            L"OnStartPage: piUnk is a null pointer; the call needs the page's scripting context.");

  for (HRESULT refusal : {E_NOINTERFACE, E_ACCESSDENIED}) {
    NotAContext other(refusal);
    EXPECT_EQ(matrix_->OnStartPage(&other), refusal);
    EXPECT_EQ(other.Borrowed(), 0);
    wchar_t code[16];
    swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(refusal));
    EXPECT_EQ(TakeDescription(), std::wstring(L"OnStartPage: piUnk is not a scripting context (its "
                                              L"QueryInterface for IScriptingContext gave ") +
                                     code + L").");
  }
}

TEST_F(PageHooks, NullStartKeepsAStartedPage) {
  PageObjects page(&log_);
  FakeScriptingContext context(&page);
  ASSERT_EQ(matrix_->OnStartPage(&context), S_OK);
  EXPECT_EQ(matrix_->OnStartPage(nullptr), E_POINTER);
  EXPECT_EQ(page.Borrowed(), 5);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(matrix_->OnEndPage(), S_OK);
  EXPECT_EQ(page.Borrowed(), 0);
}

TEST_F(PageHooks, SecondStartReleasesTheEarlierPageFirst) {
  PageObjects first(&log_, "first.");
  PageObjects second(&log_, "second.");
  FakeScriptingContext firstContext(&first);
  FakeScriptingContext secondContext(&second);
  ASSERT_EQ(matrix_->OnStartPage(&firstContext), S_OK);
  ASSERT_EQ(matrix_->OnStartPage(&secondContext), S_OK);
  EXPECT_EQ(first.Borrowed(), 0);
  EXPECT_EQ(second.Borrowed(), 5);
  EXPECT_EQ(log_, (ReleaseLog{"first.Request", "first.Response", "first.Server",
                              "first.Session", "first.Application"}));

  // A failing third start leaves nothing held either.
  PageObjects third(&log_, "third.");
  FakeScriptingContext failing(&third, 2);
  EXPECT_EQ(matrix_->OnStartPage(&failing), E_FAIL);
  EXPECT_EQ(second.Borrowed(), 0);
  EXPECT_EQ(third.Borrowed(), 0);
}

TEST_F(PageHooks, DestructionReleasesHeldPageObjectsInReverseDeclarationOrder) {
  PageObjects page(&log_);
  FakeScriptingContext context(&page);
  ASSERT_EQ(matrix_->OnStartPage(&context), S_OK);
  matrix_.Reset();
  EXPECT_EQ(page.Borrowed(), 0);
  EXPECT_EQ(log_, (ReleaseLog{"Application", "Server", "Session", "Response", "Request"}));
}

// A context whose Request read waits until the test lets it go, so that a start can be
// held in the middle of its reads.
class HeldContext : public FakeScriptingContext {
 public:
  explicit HeldContext(PageObjects* page)
      : FakeScriptingContext(page),
        entered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~HeldContext() {
    CloseHandle(entered_);
    CloseHandle(release_);
  }
  HRESULT STDMETHODCALLTYPE get_Request(IRequest** out) override {
    SetEvent(entered_);
    WaitForSingleObject(release_, INFINITE);
    return FakeScriptingContext::get_Request(out);
  }
  HANDLE entered() const { return entered_; }
  void Resume() { SetEvent(release_); }

 private:
  HANDLE entered_, release_;
};

// The page hooks of one object run one at a time: an end that comes while a start is still
// reading its page objects waits for it and then releases what the start took, so no page
// object stays held. Another object's hooks do not wait.
TEST_F(PageHooks, HooksOfOneObjectRunOneAtATimeAndOtherObjectsDoNotWait) {
  PageObjects page(&log_);
  HeldContext held(&page);
  ComPtr<IMatrix> other;
  ASSERT_EQ(CreateMatrix(other.out()), S_OK);
  ReleaseLog otherLog;
  PageObjects otherPage(&otherLog, "other.");
  FakeScriptingContext otherContext(&otherPage);

  HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  IMatrix* matrix = matrix_.get();
  std::thread start([&] { EXPECT_EQ(matrix->OnStartPage(&held), S_OK); });
  ASSERT_EQ(WaitForSingleObject(held.entered(), 10000), WAIT_OBJECT_0);
  std::thread end([&] {
    EXPECT_EQ(matrix->OnEndPage(), S_OK);
    SetEvent(ended);
  });
  // The other object starts and ends its page while the first is held.
  EXPECT_EQ(other->OnStartPage(&otherContext), S_OK);
  EXPECT_EQ(otherPage.Borrowed(), 5);
  EXPECT_EQ(other->OnEndPage(), S_OK);
  EXPECT_EQ(otherPage.Borrowed(), 0);
  // The end on the held object has not run (given the time to run, it waited).
  EXPECT_EQ(WaitForSingleObject(ended, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  held.Resume();
  start.join();
  end.join();
  CloseHandle(ended);
  EXPECT_EQ(page.Borrowed(), 0);
  EXPECT_EQ(log_, (ReleaseLog{"Request", "Response", "Server", "Session", "Application"}));
}

}  // namespace
}  // namespace frame_test
