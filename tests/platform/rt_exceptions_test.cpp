// Result codes become the matching platform exception, and back.
#include "platform/rt/exceptions.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

// Pairs a failure code with a type check. The test throws from the code, checks the type, then
// turns the caught exception back into a code, which must equal the one it began with.
struct Case {
    HRESULT hr;
    bool (*isExpectedType)(const rt::PlatformException &);
};

// The cast also accepts classes derived from E, so a match shows the kind of exception, not its
// exact class.
template <class E> bool is(const rt::PlatformException &e) { return dynamic_cast<const E *>(&e) != nullptr; }

// The last three rows share COMException, the type used for these codes that have no class of
// their own here.
const Case kCases[] = {
    {E_NOTIMPL, is<rt::NotImplementedException>},
    {E_INVALIDARG, is<rt::InvalidArgumentException>},
    {E_OUTOFMEMORY, is<rt::OutOfMemoryException>},
    {E_ACCESSDENIED, is<rt::AccessDeniedException>},
    {RO_E_CLOSED, is<rt::ObjectDisposedException>},
    {REGDB_E_CLASSNOTREG, is<rt::ClassNotRegisteredException>},
    {E_FAIL, is<rt::COMException>},
    {RPC_E_DISCONNECTED, is<rt::COMException>},
    {static_cast<HRESULT>(0x8007001Fu), is<rt::COMException>},
};

TEST(PlatformExceptions, FailedCodesRaiseTheMatchingTypeAndTranslateBack) {
    for (const Case &c : kCases) {
        try {
            rt::throwIfFailed(c.hr);
            ADD_FAILURE() << "no exception for " << c.hr;
        } catch (const rt::PlatformException &e) {
            EXPECT_TRUE(c.isExpectedType(e)) << c.hr;
            EXPECT_EQ(e.hresult(), c.hr);
            EXPECT_NE(std::string(e.what()), "");
            // Rethrows inside the handler so that the translation runs with an exception in
            // flight.
            try {
                throw;
            } catch (...) {
                EXPECT_EQ(rt::hresultFromCurrentException(), c.hr);
            }
        }
    }
}

TEST(PlatformExceptions, SuccessCodesRaiseNothing) {
    EXPECT_NO_THROW(rt::throwIfFailed(S_OK));
    // S_FALSE is not zero but still a success code, so a test for anything other than S_OK would
    // wrongly throw here.
    EXPECT_NO_THROW(rt::throwIfFailed(S_FALSE));
}

} // namespace
