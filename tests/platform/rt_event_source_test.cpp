// Event sources: tokens, removal, calls outside the lock and dropping of disconnected receivers.
#include "platform/rt/event_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// The handler interface that the source under test is instantiated with. The tests add
// implementations of it, keep the tokens that add returns and call invoke, which passes its
// argument to each registered Invoke; the returned code decides whether a receiver stays.
struct IHandler : IUnknown {
    static constexpr GUID kIid{0x44444444, 0x4, 0x4, {4, 4, 4, 4, 4, 4, 4, 4}};
    virtual HRESULT Invoke(int value) = 0;
};

// Wraps a function as a counted handler, so each test can choose what a call does and which code
// it returns.
class Handler final : public IHandler {
public:
    explicit Handler(std::function<HRESULT(int)> fn) : fn_(std::move(fn)) {}
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (iid == IUnknown::kIid || iid == IHandler::kIid) {
            AddRef();
            *out = static_cast<IHandler *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    // The new count goes into a local because the member no longer exists after the delete.
    std::uint32_t Release() override {
        std::uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Invoke(int value) override { return fn_(value); }

private:
    // Starts at one for the creator; handler() passes that reference to attach without adding
    // another.
    std::atomic<std::uint32_t> refs_{1};
    std::function<HRESULT(int)> fn_;
};

rt::ComPtr<IHandler> handler(std::function<HRESULT(int)> fn) {
    return rt::ComPtr<IHandler>::attach(new Handler(std::move(fn)));
}

TEST(EventSource, AddInvokeRemove) {
    rt::EventSource<IHandler> source;
    int a = 0, b = 0;
    EventRegistrationToken ta{}, tb{};
    // The temporary pointer goes at the end of the statement, so the source must hold its own
    // reference for the later calls to work.
    ASSERT_EQ(source.add(handler([&](int v) {
                             a += v;
                             return S_OK;
                         }).get(),
                         &ta),
              S_OK);
    ASSERT_EQ(source.add(handler([&](int v) {
                             b += v;
                             return S_OK;
                         }).get(),
                         &tb),
              S_OK);
    EXPECT_NE(ta.value, tb.value);
    // invoke returns how many handlers it called.
    EXPECT_EQ(source.invoke(3), 2u);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 3);
    ASSERT_EQ(source.remove(ta), S_OK);
    EXPECT_EQ(source.remove(ta), S_OK); // removing twice is harmless
    // Just b is left: it goes from 3 to 3 + 4 = 7 while a stays at 3.
    source.invoke(4);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(source.add(nullptr, &ta), E_POINTER);
}

TEST(EventSource, ADisconnectedReceiverIsDropped) {
    rt::EventSource<IHandler> source;
    int calls = 0;
    EventRegistrationToken t{};
    // The returned code marks the receiver as gone. The first invoke calls it and drops it, so the
    // second finds nobody and calls stays at 1.
    source.add(handler([&](int) {
                   ++calls;
                   return RPC_E_DISCONNECTED;
               }).get(),
               &t);
    source.invoke(1);
    source.invoke(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source.size(), 0u);
}

TEST(EventSource, AHandlerMayRemoveItselfWhileBeingCalled) {
    rt::EventSource<IHandler> source;
    EventRegistrationToken t{};
    int calls = 0;
    // The token is captured by reference: add fills it in after the lambda is made, and the
    // handler reads it when invoked.
    source.add(handler([&](int) {
                   ++calls;
                   source.remove(t); // would deadlock if the source called under its lock
                   return S_OK;
               }).get(),
               &t);
    source.invoke(0);
    source.invoke(0);
    EXPECT_EQ(calls, 1);
}

} // namespace
