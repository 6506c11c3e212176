// Test doubles for the configuration: scripted device facts and character sources.
#pragma once

#include <cstdint>
#include <string>

#include <memory>

#include "core/config/config_char_source.h"
#include "core/config/config_device_facts.h"
#include "core/config/config_store.h"
#include "core/memory/memory_loader_heap.h"

// The store lives on the loader's internal heap: tests create it (it stays for the rest of the run).
inline void configTestHeap() { qor::loaderHeapCreate(); }

struct ConfigStoreDeleter {
    void operator()(ConfigStore *s) const { configStoreDestroy(s); }
};
using ConfigStorePtr = std::unique_ptr<ConfigStore, ConfigStoreDeleter>;

// A fresh store outside the module, for tests of the store and the parser.
inline ConfigStorePtr configTestStore() {
    configTestHeap();
    return ConfigStorePtr(configStoreCreate());
}

struct FakeDeviceFacts final : ConfigDeviceFacts {
    std::string os = "Windows";
    std::string cls = "Phone";
    int32_t id = 1234;
    std::string idText = "Lumia920";
    int32_t version = (6 << 16) | 2;
    int32_t width = 800;
    int32_t height = 480;

    void osName(char *out, int32_t size) const override { copy(os, out, size); }
    void deviceClass(char *out, int32_t size) const override { copy(cls, out, size); }
    int32_t identifier() const override { return id; }
    void identifierText(char *out, int32_t size) const override { copy(idText, out, size); }
    int32_t osVersion() const override { return version; }
    void surfaceDeviceSize(int32_t *w, int32_t *h) const override {
        *w = width;
        *h = height;
    }

private:
    static void copy(const std::string &text, char *out, int32_t size) {
        if (size <= 0)
            return;
        size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
        text.copy(out, n);
        out[n] = '\0';
    }
};

// A text whose reads fail after failAfter characters while the end is never reached, like a file whose
// device went away mid-read. Counts the reads so a test can see the parse stopped.
class FailingSource final : public ConfigCharSource {
public:
    FailingSource(std::string text, size_t failAfter) : text_(std::move(text)), failAfter_(failAfter) {}
    bool atEnd() override { return false; }
    int32_t getChar() override {
        ++reads;
        if (pos_ >= failAfter_ || pos_ >= text_.size())
            return -1;
        return static_cast<unsigned char>(text_[pos_++]);
    }
    long reads = 0;

private:
    std::string text_;
    size_t failAfter_;
    size_t pos_ = 0;
};
