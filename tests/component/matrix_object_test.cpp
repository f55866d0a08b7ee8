// The Matrix object's interface tables, its inert methods and its connection-point
// container, reached through the real exports.
#include <gtest/gtest.h>

#include <ocidl.h>
#include <olectl.h>

#include "test_support.h"

namespace frame_test {
namespace {

class MatrixObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateMatrix(matrix_.out()), S_OK);
    ASSERT_EQ(matrix_->QueryInterface(IID_IConnectionPointContainer, container_.void_out()),
              S_OK);
  }
  void TearDown() override {
    container_.Reset();
    matrix_.Reset();
    EXPECT_EQ(TarnixDll::Built().canUnloadNow(), S_OK);
  }
  ComPtr<IMatrix> matrix_;
  ComPtr<IConnectionPointContainer> container_;
};

using MatrixObject = MatrixObjectTest;
using ConnectionPoints = MatrixObjectTest;

TEST_F(MatrixObject, BothTablesGiveTheSameAnswers) {
  IUnknown* tables[] = {matrix_.get(), container_.get()};
  void* matrixTable = matrix_.get();
  void* containerTable = container_.get();
  EXPECT_NE(matrixTable, containerTable);
  struct Case {
    const IID* iid;
    void* expected;
  } cases[] = {
      {&IID_IUnknown, matrixTable},
      {&IID_IDispatch, matrixTable},
      {&IID_IMatrix, matrixTable},
      {&IID_IConnectionPointContainer, containerTable},
  };
  for (IUnknown* table : tables) {
    for (const Case& c : cases) {
      void* out = nullptr;
      ASSERT_EQ(table->QueryInterface(*c.iid, &out), S_OK) << GuidString(*c.iid).c_str();
      EXPECT_EQ(out, c.expected) << GuidString(*c.iid).c_str();
      static_cast<IUnknown*>(out)->Release();
    }
    for (const IID* iid : {&IID_IClassFactory, &IID_IProvideClassInfo, &IID_ISupportErrorInfo,
                           &IID_IConnectionPoint, &DIID__IMatrixEvents}) {
      void* out = reinterpret_cast<void*>(1);
      EXPECT_EQ(table->QueryInterface(*iid, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(table->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  }
}

TEST_F(MatrixObject, ReferencesAreCountedOnTheWholeObject) {
  // The test holds two references: one through each table.
  EXPECT_EQ(matrix_->AddRef(), 3u);
  EXPECT_EQ(container_->AddRef(), 4u);
  EXPECT_EQ(matrix_->Release(), 3u);
  EXPECT_EQ(container_->Release(), 2u);
}

TEST_F(MatrixObject, InertMethodsSetTheirOutParameters) {
  BSTR symbol = SysAllocString(L"IBM");
  BSTR field = SysAllocString(L"Close");
  double rSquared = 0.75;
  BSTR sentinel = SysAllocString(L"left alone?");
  BSTR* inputs = &sentinel;
  EXPECT_EQ(matrix_->AutoSelect(&symbol, 5, &field, &rSquared, &inputs), S_OK);
  EXPECT_EQ(inputs, nullptr);
  EXPECT_EQ(rSquared, 0.75);
  EXPECT_STREQ(symbol, L"IBM");

  int answer = 1;
  EXPECT_EQ(matrix_->CheckPassword(&symbol, &answer), S_OK);
  EXPECT_EQ(answer, 0);

  BSTR password = sentinel;
  EXPECT_EQ(matrix_->ReturnPassword(&password), S_OK);
  EXPECT_EQ(password, nullptr);
  SysFreeString(sentinel);
  SysFreeString(symbol);
  SysFreeString(field);
}

TEST_F(MatrixObject, DispatchCountsOneTypeInfo) {
  UINT count = 0;
  EXPECT_EQ(matrix_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(matrix_->GetTypeInfoCount(nullptr), E_POINTER);
  EXPECT_EQ(matrix_->GetTypeInfo(0, 0, nullptr), E_POINTER);
}

TEST_F(ConnectionPoints, NoneAreFound) {
  for (const IID* iid : {&DIID__IMatrixEvents, &IID_IPropertyNotifySink, &IID_IUnknown}) {
    IConnectionPoint* point = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(container_->FindConnectionPoint(*iid, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
  }
  EXPECT_EQ(container_->FindConnectionPoint(DIID__IMatrixEvents, nullptr), E_POINTER);
}

TEST_F(ConnectionPoints, EnumeratorYieldsNothingAndHoldsTheModule) {
  EXPECT_EQ(container_->EnumConnectionPoints(nullptr), E_POINTER);
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container_->EnumConnectionPoints(points.out()), S_OK);
  IConnectionPoint* fetched[2] = {reinterpret_cast<IConnectionPoint*>(1),
                                  reinterpret_cast<IConnectionPoint*>(1)};
  ULONG count = 7;
  EXPECT_EQ(points->Next(2, fetched, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(fetched[0], nullptr);
  EXPECT_EQ(points->Next(1, fetched, nullptr), S_FALSE);
  EXPECT_EQ(points->Skip(1), S_FALSE);
  EXPECT_EQ(points->Reset(), S_OK);
  ComPtr<IEnumConnectionPoints> copy;
  ASSERT_EQ(points->Clone(copy.out()), S_OK);
  EXPECT_EQ(copy->Next(1, fetched, &count), S_FALSE);

  // The enumerators outlive the object and keep the module loaded until released.
  container_.Reset();
  matrix_.Reset();
  EXPECT_EQ(TarnixDll::Built().canUnloadNow(), S_FALSE);
  points.Reset();
  EXPECT_EQ(TarnixDll::Built().canUnloadNow(), S_FALSE);
  copy.Reset();
}

}  // namespace
}  // namespace frame_test
