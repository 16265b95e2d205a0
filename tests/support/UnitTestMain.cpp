// The main() of a plain unit test: the program's identity, as its entry
// point sets it, then the tests.
#include <gtest/gtest.h>

#include "EditorIdentity.h"

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
