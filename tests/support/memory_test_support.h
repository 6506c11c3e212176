// Shared fixture pieces for the memory device's tests: captured messages, settings, and a running module.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/api/api_thread_state.h"

namespace qor::test {

// Captures every message the memory device reports (thread-safe).
class CapturedReports {
public:
    CapturedReports();
    ~CapturedReports();
    std::vector<std::string> texts() const;
    size_t count() const;
    bool contains(const std::string &prefix) const; // some message starts with prefix
    void clear();
    // Whether the API lock was held by the reporting thread for each message.
    std::vector<bool> apiLockHeld() const;
};

// Fails system allocations while armed: all of them, those of at least minSize bytes, or only the n-th one
// from now (1 = the next).
class SystemAllocFailures {
public:
    SystemAllocFailures();
    ~SystemAllocFailures();
    void failAll();
    void failFrom(size_t minSize);
    void failNth(int n);
    void disarm();
};

// The loader heap, the device core, the configuration module and a started memory module, with a thread
// record for the calling thread that records errors.
class MemoryModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Stores a setting (it takes effect at the next restart).
    void set(const char *section, const char *key, const char *value);
    // Stops the memory module through the module framework.
    void stop();
    // Restarts the module with the settings set since; returns the start's result.
    int restart();
    bool started_ = false;
    CapturedReports *reports_ = nullptr;

private:
    CapturedReports captured_;
};

// Gives the calling (non-main) thread a record that records errors / takes it away.
ThreadApiState *attachTestThread();
void detachTestThread();

} // namespace qor::test
