#include "Identity.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

TProgramIdentitySetFunction ProgramIdentitySet = nullptr;

namespace {

TProgramIdentity& Stored() {
  static TProgramIdentity identity;
  return identity;
}

}  // namespace

void SetProgramIdentity(TProgramIdentity identity) {
  Stored() = std::move(identity);
  if (ProgramIdentitySet) ProgramIdentitySet(Stored());
}

// Every unit reads the identity through here: unset is a fault of the
// program, caught on its first use.
const TProgramIdentity& ProgramIdentity() {
  const TProgramIdentity& identity = Stored();
  if (identity.Name.empty()) {
    std::fputs("the program's identity is read before it is set\n", stderr);
    std::abort();
  }
  return identity;
}
