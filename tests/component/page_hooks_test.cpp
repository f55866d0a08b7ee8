// The page hooks with a stand-in scripting context: what is held, what is released and
// in which order.
#include <gtest/gtest.h>

#include "com_fakes.h"
#include "test_support.h"

namespace frame_test {
namespace {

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
    EXPECT_EQ(context.reads, c.failAt + 1);  // reading stops at the failure
    EXPECT_EQ(context.Borrowed(), 0);
    EXPECT_EQ(page.Borrowed(), 0);
    EXPECT_EQ(log_, c.released);
    // Nothing is held afterwards: ending the page releases nothing more.
    log_.clear();
    EXPECT_EQ(matrix_->OnEndPage(), S_OK);
    EXPECT_TRUE(log_.empty());
  }
}

TEST_F(PageHooks, StartRefusesNullAndObjectsThatAreNoContext) {
  EXPECT_EQ(matrix_->OnStartPage(nullptr), E_POINTER);

  for (HRESULT refusal : {E_NOINTERFACE, E_ACCESSDENIED}) {
    NotAContext other(refusal);
    EXPECT_EQ(matrix_->OnStartPage(&other), refusal);
    EXPECT_EQ(other.Borrowed(), 0);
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

}  // namespace
}  // namespace frame_test
