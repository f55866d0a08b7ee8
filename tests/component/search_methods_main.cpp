#include <gtest/gtest.h>

#include "method_table.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // IDispatch serves from the registered type library.
  tarnix_test::RegisterBuiltDll();
  return RUN_ALL_TESTS();
}
