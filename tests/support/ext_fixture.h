#pragma once
// The extensions module started on its own (with the built-in rows registered) over a running device core,
// the calling thread recording errors as an application thread does.

#include <gtest/gtest.h>

#include "core/ext/ext_registry.h"
#include "core/ext/ext_registry_testing.h"
#include "core/memory/memory_loader_heap.h"
#include "support/core_test_environment.h"

namespace ext_test {

class ExtFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.started());
        ASSERT_EQ(qor::loaderHeapCreate(), 0);
        ASSERT_EQ(extRegisterBuiltIns(), 0);
        ASSERT_TRUE(extRegistryLive());
    }
    void TearDown() override {
        extTerminateAll();
        qor::loaderHeapDestroy();
    }

    static int32_t count() { return extRecordCountForTesting(); }
    static ExtensionRecord &record(int32_t i) { return extRecordForTesting(i); }

    CoreTestEnvironment env_;
};

} // namespace ext_test
