// The interface wrappers: a body that throws reaches the caller as the matching error result, with the out value
// zeroed; a closed object is refused before the body runs.
#include "core/shims/shim_abi_call.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "core/api/api_thread_exit.h"
#include "platform/rt/closable.h"

namespace {

struct ThrowCase {
    const char *name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*raise)();
    HRESULT expected;
};

// COMException brings its own code, but S_FALSE is a success code and would tell the caller that
// the call worked, so it becomes E_FAIL. std::bad_alloc is also a std::exception and must be
// recognised before the general case to give E_OUTOFMEMORY. The thrown 42 matches no exception
// class and needs a catch-all.
const ThrowCase kThrows[] = {
    {"NotImplemented", [] { throw rt::NotImplementedException(); }, E_NOTIMPL},
    {"InvalidArgument", [] { throw rt::InvalidArgumentException(); }, E_INVALIDARG},
    {"OutOfMemory", [] { throw rt::OutOfMemoryException(); }, E_OUTOFMEMORY},
    {"AccessDenied", [] { throw rt::AccessDeniedException(); }, E_ACCESSDENIED},
    {"ObjectDisposed", [] { throw rt::ObjectDisposedException(); }, RO_E_CLOSED},
    {"ClassNotRegistered", [] { throw rt::ClassNotRegisteredException(); }, REGDB_E_CLASSNOTREG},
    {"ComException", [] { throw rt::COMException(RPC_E_DISCONNECTED); }, RPC_E_DISCONNECTED},
    {"ComExceptionWithSuccessCode", [] { throw rt::COMException(S_FALSE); }, E_FAIL},
    {"BadAlloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
    {"StdException", [] { throw std::runtime_error("x"); }, E_FAIL},
    {"NonException", [] { throw 42; }, E_FAIL},
    {"ThreadExit", [] { throw ThreadExitException(); }, E_ABORT},
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const ThrowCase &c, std::ostream *os) { *os << c.name; }

class WrapperTranslation : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(WrapperTranslation, IntOutValue) {
    // Starts at a value other than 0, so the 0 expected below must have been written by the
    // wrapper. The body's 5 is never reached.
    std::int32_t out = 77;
    HRESULT hr = bridge::abiCall(&out, []() -> std::int32_t {
        GetParam().raise();
        return 5;
    });
    EXPECT_EQ(hr, GetParam().expected);
    EXPECT_EQ(out, 0);
}

TEST_P(WrapperTranslation, InterfaceOutValue) {
    // Not the address of a real object. The wrapper has to overwrite it without releasing or
    // reading what it points to.
    IInspectable *out = reinterpret_cast<IInspectable *>(0x1);
    HRESULT hr = bridge::abiCall(&out, []() -> rt::ComPtr<IInspectable> {
        GetParam().raise();
        return {};
    });
    EXPECT_EQ(hr, GetParam().expected);
    EXPECT_EQ(out, nullptr);
}

TEST_P(WrapperTranslation, StringOutValue) {
    // An invalid handle again, which may be overwritten but not freed.
    HSTRING out = reinterpret_cast<HSTRING>(0x1);
    HRESULT hr = bridge::abiCall(&out, []() -> rt::HString {
        GetParam().raise();
        return rt::HString(u"never");
    });
    EXPECT_EQ(hr, GetParam().expected);
    EXPECT_EQ(out, nullptr);
}

TEST_P(WrapperTranslation, NoOutValue) {
    EXPECT_EQ(bridge::abiCall([] { GetParam().raise(); }), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Exceptions, WrapperTranslation, ::testing::ValuesIn(kThrows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Wrapper, SuccessStoresTheBodysValue) {
    bool out = false;
    EXPECT_EQ(bridge::abiCall(&out, [] { return true; }), S_OK);
    EXPECT_TRUE(out);
    HSTRING s = nullptr;
    EXPECT_EQ(bridge::abiCall(&s, [] { return rt::HString(u"text"); }), S_OK);
    // attach takes over the handle from the call, so the string is freed with the temporary.
    EXPECT_EQ(rt::HString::attach(s), u"text");
}

TEST(Wrapper, NullOutPointerIsRefusedWithoutRunningTheBody) {
    bool ran = false;
    EXPECT_EQ(bridge::abiCall(static_cast<int *>(nullptr),
                              [&] {
                                  ran = true;
                                  return 1;
                              }),
              E_POINTER);
    // The check has to come first: a body that ran would have side effects whose result could not
    // be delivered.
    EXPECT_FALSE(ran);
}

TEST(Wrapper, ClosedObjectIsRefusedBeforeTheBody) {
    rt::ClosedFlag closed;
    int runs = 0;
    std::int32_t out = 9;
    // The body returns the incremented counter, so out becomes 1 and runs records the single call.
    EXPECT_EQ(bridge::abiCallOpen(closed, &out, [&] { return ++runs; }), S_OK);
    EXPECT_EQ(out, 1);
    // Only the first close returns true; repeating it does no harm and reports false.
    EXPECT_TRUE(closed.close());
    EXPECT_FALSE(closed.close());
    // Set again so that the 0 below shows that a refusal also clears the out value, although the
    // body did not run.
    out = 9;
    EXPECT_EQ(bridge::abiCallOpen(closed, &out, [&] { return ++runs; }), RO_E_CLOSED);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(bridge::abiCallOpen(closed, [&] { ++runs; }), RO_E_CLOSED);
    // Still 1, so neither refused call reached its body.
    EXPECT_EQ(runs, 1);
}

} // namespace
