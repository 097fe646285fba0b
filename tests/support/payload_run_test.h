#pragma once
// The starting point of the tests that run the bootstrap, or a part of it,
// over the in-memory Windows: a fresh FakeSystemServices per test with the
// set's payload resources in the module, as every real run has them.

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/fake_system_services.h"

class PayloadRunTest : public ::testing::Test {
 protected:
  PayloadRunTest() { InstallPayloadResources(system); }
  FakeSystemServices system;
};

// The same for a table of cases: one fresh system per row of `Case`.
template <typename Case>
class PayloadRunCaseTest : public PayloadRunTest, public ::testing::WithParamInterface<Case> {};
