// The class object through the real exports: caching, reference and lock rules, the
// unload answers, plain and aggregated creation.
#include <gtest/gtest.h>

#include <ocidl.h>

#include <thread>
#include <vector>

#include "com_fakes.h"
#include "test_support.h"

namespace frame_test {
namespace {

HRESULT CanUnload() { return TarnixDll::Built().canUnloadNow(); }

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return TarnixDll::Built().getClassObject(clsid, riid, ppv);
}

TEST(ClassObject, IsCachedAndOnlyClientReferencesKeepTheModule) {
  ASSERT_EQ(CanUnload(), S_OK);

  // Asked first for an interface it lacks: refused, but made and kept.
  void* refused = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetClassObject(CLSID_Matrix, IID_IDispatch, &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(CanUnload(), S_OK);

  ComPtr<IClassFactory> first, second;
  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, first.void_out()), S_OK);
  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, second.void_out()), S_OK);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(CanUnload(), S_FALSE);

  // The cache's reference is the first: two clients make 3, one more AddRef 4.
  EXPECT_EQ(first->AddRef(), 4u);
  EXPECT_EQ(first->Release(), 3u);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, unknown.void_out()), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(first.get()));
  unknown.Reset();

  second.Reset();
  EXPECT_EQ(CanUnload(), S_FALSE);
  EXPECT_EQ(first.Detach()->Release(), 1u);  // the cache's own reference stays
  EXPECT_EQ(CanUnload(), S_OK);
}

TEST(ClassObject, RefusesBadArguments) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, nullptr), E_POINTER);

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(GetClassObject(IID_IMatrix, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);

  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, factory.void_out()), S_OK);
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->QueryInterface(IID_IClassFactory2, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMatrix, nullptr), E_POINTER);
  factory.Reset();
  EXPECT_EQ(CanUnload(), S_OK);
}

TEST(ClassObject, LockServerHoldsTheModuleUntilBalanced) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, factory.void_out()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(CanUnload(), S_FALSE);

  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, factory.void_out()), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(CanUnload(), S_FALSE);  // one lock is still unbalanced

  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, factory.void_out()), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(CanUnload(), S_OK);
}

TEST(ClassObject, ObjectsKeepTheModuleWhileTheyLive) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, factory.void_out()), S_OK);
  ComPtr<IMatrix> a, b;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMatrix, a.void_out()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMatrix, b.void_out()), S_OK);
  EXPECT_NE(a.get(), b.get());
  factory.Reset();
  EXPECT_EQ(CanUnload(), S_FALSE);
  a.Reset();
  EXPECT_EQ(CanUnload(), S_FALSE);
  b.Reset();
  EXPECT_EQ(CanUnload(), S_OK);
}

TEST(ClassObject, RefusedInterfaceDestroysTheNewObject) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, factory.void_out()), S_OK);
  for (const IID* iid : {&IID_IClassFactory, &IID_IConnectionPoint, &IID_IEnumVARIANT}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, *iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  factory.Reset();
  EXPECT_EQ(CanUnload(), S_OK);  // no lock was left behind by the refused objects
}

// The class is registered for both threading models: threads racing to make the class
// object (in a process of its own, so that it does not exist yet)
// all get the one object, and the lock count comes back to zero.
TEST(ClassObjectThreads, ShareOneClassObjectAndBalanceTheLockCount) {
  constexpr int kThreads = 8;
  std::vector<void*> seen(kThreads, nullptr);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &failures] {
      for (int round = 0; round < 200; ++round) {
        IClassFactory* factory = nullptr;
        if (GetClassObject(CLSID_Matrix, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
            S_OK) {
          ++failures[t];
          continue;
        }
        if (seen[t] == nullptr) seen[t] = factory;
        if (seen[t] != factory) ++failures[t];
        IMatrix* matrix = nullptr;
        if (factory->CreateInstance(nullptr, IID_IMatrix, reinterpret_cast<void**>(&matrix)) ==
            S_OK) {
          matrix->AddRef();
          matrix->Release();
          matrix->Release();
        } else {
          ++failures[t];
        }
        factory->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0);
    EXPECT_EQ(seen[t], seen[0]);
  }
  EXPECT_EQ(CanUnload(), S_OK);
}

TEST(Aggregation, InnerUnknownDelegatesToTheOuterObject) {
  OuterObject outer;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, factory.void_out()), S_OK);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  factory.Reset();
  ASSERT_NE(outer.inner, nullptr);
  EXPECT_NE(static_cast<void*>(outer.inner), static_cast<void*>(&outer));
  EXPECT_EQ(outer.Refs(), 1);  // the inner unknown holds no reference on the outer object
  EXPECT_EQ(CanUnload(), S_FALSE);

  // The inner unknown answers from the object's own table; interfaces it hands out count
  // their references on the outer object.
  IMatrix* matrix = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IMatrix, reinterpret_cast<void**>(&matrix)), S_OK);
  EXPECT_EQ(outer.Refs(), 2);
  matrix->AddRef();
  EXPECT_EQ(outer.Refs(), 3);
  matrix->Release();
  EXPECT_EQ(outer.Refs(), 2);

  // QueryInterface on the object's interfaces asks the outer object first.
  outer.asked.clear();
  IUnknown* identity = nullptr;
  ASSERT_EQ(matrix->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(static_cast<void*>(identity), static_cast<void*>(&outer));
  identity->Release();
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(matrix->QueryInterface(IID_IConnectionPointContainer,
                                   reinterpret_cast<void**>(&container)),
            S_OK);
  ASSERT_EQ(outer.asked.size(), 2u);
  EXPECT_TRUE(IsEqualIID(outer.asked[1], IID_IConnectionPointContainer));
  container->Release();

  // When the outer object refuses, the object's own table answers.
  outer.delegates = false;
  outer.asked.clear();
  ASSERT_EQ(matrix->QueryInterface(IID_IConnectionPointContainer,
                                   reinterpret_cast<void**>(&container)),
            S_OK);
  EXPECT_EQ(outer.asked.size(), 1u);
  container->Release();
  void* refused = reinterpret_cast<void*>(1);
  EXPECT_EQ(matrix->QueryInterface(IID_IClassFactory, &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  matrix->Release();
  EXPECT_EQ(outer.Refs(), 1);

  EXPECT_EQ(outer.inner->Release(), 0u);
  outer.inner = nullptr;
  EXPECT_EQ(CanUnload(), S_OK);
}

TEST(Aggregation, OnlyIUnknownMayBeAskedForWithAnOuterObject) {
  OuterObject outer;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_Matrix, IID_IClassFactory, factory.void_out()), S_OK);
  for (const IID* iid : {&IID_IMatrix, &IID_IDispatch, &IID_IConnectionPointContainer}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, *iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_TRUE(outer.asked.empty());
  EXPECT_EQ(outer.Refs(), 1);
  factory.Reset();
  EXPECT_EQ(CanUnload(), S_OK);
}

}  // namespace
}  // namespace frame_test
