/*
 * Checks the callback registry one rule at a time: who may register, which thread gets a posted
 * event, in which order callbacks run and when the completion follows. A post queues a copy for
 * each thread with a matching callback, callbackDispatchPending runs the current thread's copies,
 * and callbackDispatch runs an event at once. The callbacks note their calls in one shared list,
 * and completions write to a log that the test owns. Other threads are played by binding another
 * fake record, so nearly everything runs in a fixed order on one real thread.
 */
#include "core/events/event_callbacks.h"

#include "support/events_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace events_test;

// One callback run as the callback saw it. The payload holds the first four bytes, copied because
// the event may be freed afterwards, while payloadPointer keeps the raw pointer for identity
// checks.
struct Call {
    int tag;
    void *target;
    std::vector<unsigned char> payload;
    void *payloadPointer;
    void *user;
    bool apiLockHeld;
    CallStateView state;
};

std::mutex gCallsMutex;
std::vector<Call> gCalls;

// Returns a copy made under the lock, so a test can compare it while the list stays free for
// further calls.
std::vector<int> tags() {
    std::lock_guard<std::mutex> g(gCallsMutex);
    std::vector<int> out;
    for (const Call &c : gCalls) {
        out.push_back(c.tag);
    }
    return out;
}

void record(int tag, void *target, void *payload, void *user) {
    // Lock and call state are read first, at the moment the callback runs, which is what the tests
    // on application calls compare.
    Call c{tag, target, {}, payload, user, apiLockHeldByCurrentThread(), currentCallState()};
    // Values up to 0x10000 are taken as plain numbers and not read through. Anything above must
    // point to at least four readable bytes.
    if (payload != nullptr && reinterpret_cast<uintptr_t>(payload) > 0x10000) {
        auto *bytes = static_cast<unsigned char *>(payload);
        c.payload.assign(bytes, bytes + 4);
    }
    std::lock_guard<std::mutex> g(gCallsMutex);
    gCalls.push_back(std::move(c));
}

// Callback N records itself and returns 100 + N.
template <int N> int32_t numbered(void *payload, void *user) {
    record(N, nullptr, payload, user);
    return 100 + N;
}

// The form for callbacks bound to a target, which get the target as an extra first argument.
// Results start at 200 to differ from the 100 range of the untargeted form.
template <int N> int32_t numberedForTarget(void *target, void *payload, void *user) {
    record(N, target, payload, user);
    return 200 + N;
}

// Registration takes a single function type, so the targeted form has to be cast. A function cast
// this way must be registered with a target, since otherwise it would be called with too few
// arguments.
CallbackFunction asCallback(CallbackTargetFunction fn) {
    return reinterpret_cast<CallbackFunction>(reinterpret_cast<void (*)()>(fn));
}

// The -1 values mean that no completion has run. They differ from the last result 0 that a dropped
// event reports.
struct CompletionLog {
    int runs = 0;
    int32_t device = -1;
    int32_t id = -1;
    int32_t lastResult = -1;
    void *target = nullptr;
    std::vector<unsigned char> payload;
};

// Writes through the data pointer, so the log has to stay alive until the completion has run. A
// payload that is not null must hold at least four bytes.
void completion(int32_t device, int32_t id, void *payload, void *target, int32_t lastResult, void *data) {
    auto *log = static_cast<CompletionLog *>(data);
    ++log->runs;
    log->device = device;
    log->id = id;
    log->lastResult = lastResult;
    log->target = target;
    if (payload != nullptr) {
        auto *bytes = static_cast<unsigned char *>(payload);
        log->payload.assign(bytes, bytes + 4);
    }
}

constexpr int32_t kDev = 30; // an extension-style device number; no error slot on the fake thread
// Used where a test reads the error that a call leaves behind.
constexpr int32_t kSlotDev = 7;
constexpr int32_t kIds = 4;

class CallbacksTest : public EventsFixture {
protected:
    // The call list is global and would otherwise still hold the calls of the test before.
    void SetUp() override {
        EventsFixture::SetUp();
        std::lock_guard<std::mutex> g(gCallsMutex);
        gCalls.clear();
    }
};

// ---------------------------------------------------------------- registration outcomes

enum class Who { Self, Other, Internal };

// The target is ignored for Internal, as that call takes none.
struct RegArgs {
    CallbackFunction fn;
    void *target;
    Who who;
    bool onlyOne;
    int32_t id;
};

// The calls in before set the scene and must succeed; attempt is then judged by its result, error
// code and severity.
struct RegistrationCase {
    const char *name;
    std::vector<RegArgs> before;
    RegArgs attempt;
    int32_t idCount;
    int32_t result;
    int32_t code;
    int32_t severity;
};

// Made-up addresses that serve as identities: the tests compare them and never read through them.
void *const kT1 = reinterpret_cast<void *>(0x1111);
void *const kT2 = reinterpret_cast<void *>(0x2222);

int32_t doRegister(const RegArgs &s, int32_t idCount, ThreadRecord *other) {
    switch (s.who) {
    case Who::Self:
        return callbackRegisterForTarget(kSlotDev, idCount, s.id, s.fn, nullptr, s.onlyOne, s.target);
    case Who::Other:
        return callbackRegisterForTargetAndThread(kSlotDev, idCount, s.id, s.fn, nullptr, s.onlyOne, s.target, other);
    case Who::Internal:
        return callbackRegisterInternal(kSlotDev, idCount, s.id, s.fn, nullptr, s.onlyOne);
    }
    // Not a result that any case expects, so an unhandled Who value would fail the test.
    return -1;
}

class RegistrationOutcome : public CallbacksTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationOutcome, ResultAndError) {
    const RegistrationCase &c = GetParam();
    ThreadRecord *other = seams::fakeThreadCreate();
    for (const RegArgs &s : c.before) {
        ASSERT_EQ(doRegister(s, c.idCount, other), 0);
    }
    // Drops errors from the preparing calls, so that what is read below belongs to the attempt.
    errorGetAndClear(kSlotDev);
    EXPECT_EQ(doRegister(c.attempt, c.idCount, other), c.result);
    // The severity is read before errorGetAndClear, which clears the entry.
    EXPECT_EQ(errorSeverity(kSlotDev), c.severity);
    EXPECT_EQ(errorGetAndClear(kSlotDev), c.code);
    // The registrations for the other thread point to its record, so they go before the record is
    // destroyed.
    callbackRemoveAll();
    seams::fakeThreadDestroy(other);
}

// With an id count of 2 the valid ids are 0 and 1, so 2 and -1 are refused with code 1 and
// severity 2. A clash gives code 3, with severity 0 for a duplicate and 1 for an only-one request.
// An untargeted registration also blocks the same function with a target, while two different
// targets go together. An only-one request is stopped by an untargeted callback of any thread, but
// not by a targeted one or by another id.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistrationOutcome,
    ::testing::Values(RegistrationCase{"NullFunction", {}, {nullptr, nullptr, Who::Self, false, 0}, 2, 1, 1, 2},
                      RegistrationCase{"IdEqualsCount", {}, {numbered<1>, nullptr, Who::Self, false, 2}, 2, 1, 1, 2},
                      RegistrationCase{"NegativeId", {}, {numbered<1>, nullptr, Who::Self, false, -1}, 2, 1, 1, 2},
                      RegistrationCase{"LastIdAccepted", {}, {numbered<1>, nullptr, Who::Self, false, 1}, 2, 0, 0, 0},
                      RegistrationCase{"Duplicate",
                                       {{numbered<1>, nullptr, Who::Self, false, 0}},
                                       {numbered<1>, nullptr, Who::Self, false, 0},
                                       2,
                                       1,
                                       3,
                                       0},
                      RegistrationCase{"DuplicateOfUntargetedWithTarget",
                                       {{numbered<1>, nullptr, Who::Self, false, 0}},
                                       {numbered<1>, kT1, Who::Self, false, 0},
                                       2,
                                       1,
                                       3,
                                       0},
                      RegistrationCase{"SameFunctionOtherTarget",
                                       {{numbered<1>, kT1, Who::Self, false, 0}},
                                       {numbered<1>, kT2, Who::Self, false, 0},
                                       2,
                                       0,
                                       0,
                                       0},
                      RegistrationCase{"SameFunctionOtherThread",
                                       {{numbered<1>, nullptr, Who::Other, false, 0}},
                                       {numbered<1>, nullptr, Who::Self, false, 0},
                                       2,
                                       0,
                                       0,
                                       0},
                      RegistrationCase{"DifferentFunctionSameKey",
                                       {{numbered<1>, nullptr, Who::Self, false, 0}},
                                       {numbered<2>, nullptr, Who::Self, false, 0},
                                       2,
                                       0,
                                       0,
                                       0},
                      RegistrationCase{"OnlyOneRefusedByAnyThread",
                                       {{numbered<1>, nullptr, Who::Other, false, 0}},
                                       {numbered<2>, kT1, Who::Self, true, 0},
                                       2,
                                       1,
                                       3,
                                       1},
                      RegistrationCase{"OnlyOneRefusedByInternal",
                                       {{numbered<1>, nullptr, Who::Internal, false, 0}},
                                       {numbered<2>, nullptr, Who::Self, true, 0},
                                       2,
                                       1,
                                       3,
                                       1},
                      RegistrationCase{"OnlyOneBesideTargetedOnly",
                                       {{numbered<1>, kT1, Who::Self, false, 0}},
                                       {numbered<2>, kT2, Who::Self, true, 0},
                                       2,
                                       0,
                                       0,
                                       0},
                      RegistrationCase{"OnlyOneOtherIdIgnored",
                                       {{numbered<1>, nullptr, Who::Self, false, 1}},
                                       {numbered<2>, nullptr, Who::Self, true, 0},
                                       2,
                                       0,
                                       0,
                                       0}),
    [](const ::testing::TestParamInfo<RegistrationCase> &info) { return std::string(info.param.name); });

TEST_F(CallbacksTest, RegistrationRefusedWhileModuleDownOrHeapFull) {
    // Some other module is up but the callbacks module is not, so the check must look at its own
    // bit and not just for a nonzero mask.
    setModulesRunning(kTimerModuleBit);
    EXPECT_EQ(callbackRegister(kSlotDev, kIds, 0, numbered<1>, nullptr, false), 1);
    EXPECT_EQ(errorGetAndClear(kSlotDev), 5);
    setModulesRunning(kCallbacksModuleBit);

    // With 0 the next loader heap allocation fails; -1 turns the failing off again.
    seams::setLoaderHeapFailAfter(0);
    EXPECT_EQ(callbackRegister(kSlotDev, kIds, 0, numbered<1>, nullptr, false), 1);
    seams::setLoaderHeapFailAfter(-1);
    // A registration that failed for lack of memory must leave no entry behind.
    EXPECT_FALSE(callbackIsRegistered(kSlotDev, 0, nullptr, nullptr));
}

// ---------------------------------------------------------------- queue and dispatch

TEST_F(CallbacksTest, CallbacksRunInRegistrationOrderAndCompletionGetsLastResult) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 2, numbered<1>, nullptr, false), 0);
    ASSERT_EQ(callbackRegister(kDev, kIds, 2, numbered<2>, nullptr, false), 0);
    ASSERT_EQ(callbackRegister(kDev, kIds, 2, numbered<3>, nullptr, false), 0);
    CompletionLog log;
    uint32_t value = 0xA1B2C3D4;
    ASSERT_EQ(callbackPost(kDev, 2, &value, sizeof(value), nullptr, false, completion, &log), 0);
    EXPECT_EQ(log.runs, 0) << "completion before dispatch";
    EXPECT_TRUE(tags().empty()) << "callbacks must wait for the thread's yield";

    callbackDispatchPending();
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.runs, 1);
    // The callbacks return 101, 102 and 103 in turn, and the completion gets the one of the last
    // to run.
    EXPECT_EQ(log.lastResult, 103);
    EXPECT_EQ(log.device, kDev);
    EXPECT_EQ(log.id, 2);

    // A second dispatch finds nothing, so neither the callbacks nor the completion run again.
    callbackDispatchPending();
    EXPECT_EQ(tags().size(), 3u) << "a dispatched event is gone";
    EXPECT_EQ(log.runs, 1);
}

TEST_F(CallbacksTest, PayloadIsCopiedAtPostTime) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, reinterpret_cast<void *>(0x77), false), 0);
    unsigned char bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(callbackPost(kDev, 0, bytes, sizeof(bytes), nullptr, false, nullptr, nullptr), 0);
    // Overwrites the caller's buffer between post and dispatch. The callback still sees 1, 2, 3,
    // 4, so the bytes were taken at post time and the caller may reuse the buffer.
    std::memset(bytes, 0xEE, sizeof(bytes));
    callbackDispatchPending();
    std::lock_guard<std::mutex> g(gCallsMutex);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].payload, (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_NE(gCalls[0].payloadPointer, static_cast<void *>(bytes));
    EXPECT_EQ(gCalls[0].user, reinterpret_cast<void *>(0x77));
}

TEST_F(CallbacksTest, EmptyPayloadPassesThePointerThrough) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    int record = 5;
    // With size 0 nothing is copied and the pointer itself travels to the callback. What it points
    // to must therefore stay alive until the dispatch, as this local does.
    ASSERT_EQ(callbackPost(kDev, 0, &record, 0, nullptr, false, nullptr, nullptr), 0);
    callbackDispatchPending();
    std::lock_guard<std::mutex> g(gCallsMutex);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].payloadPointer, static_cast<void *>(&record));
}

TEST_F(CallbacksTest, PostWakesTheAddresseeOnly) {
    ThreadRecord *other = seams::fakeThreadCreate();
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    // Wakes are compared with the count from before the post, as a record may have been woken
    // earlier.
    uint64_t selfBefore = seams::fakeWakeCount(self);
    uint64_t otherBefore = seams::fakeWakeCount(other);
    ASSERT_EQ(callbackPost(kDev, 0, nullptr, 0, nullptr, false, nullptr, nullptr), 0);
    EXPECT_EQ(seams::fakeWakeCount(self), selfBefore + 1);
    EXPECT_EQ(seams::fakeWakeCount(other), otherBefore);
    // Takes the queued copy off this thread, so no event is left when the test ends.
    callbackDispatchPending();
    seams::fakeThreadDestroy(other);
}

TEST_F(CallbacksTest, EachThreadDispatchesOnlyItsOwnCopy) {
    ThreadRecord *other = seams::fakeThreadCreate();
    ASSERT_EQ(callbackRegister(kDev, kIds, 1, numbered<1>, nullptr, false), 0);
    // Registered from here on behalf of the other thread, so one post makes two copies, one per
    // addressee.
    ASSERT_EQ(callbackRegisterForThread(kDev, kIds, 1, numbered<2>, nullptr, false, other), 0);
    CompletionLog log;
    ASSERT_EQ(callbackPost(kDev, 1, nullptr, 0, nullptr, false, completion, &log), 0);

    callbackDispatchPending();
    EXPECT_EQ(tags(), (std::vector<int>{1}));
    EXPECT_EQ(log.runs, 0) << "the other copy is still queued";

    // Binding the other record lets the same real thread dispatch as the other one. This is the
    // last copy, so the completion runs now, with the result 102 of the callback that ran last.
    seams::fakeThreadBindCurrent(other);
    callbackDispatchPending();
    EXPECT_EQ(tags(), (std::vector<int>{1, 2}));
    EXPECT_EQ(log.runs, 1);
    EXPECT_EQ(log.lastResult, 102);

    // Back to the fixture's record, and the registrations go before the record they name is freed.
    seams::fakeThreadBindCurrent(self);
    callbackRemoveAll();
    seams::fakeThreadDestroy(other);
}

TEST_F(CallbacksTest, OneShotRunsOnceAndUnregisters) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<2>, nullptr, false), 0);
    // One-shot holds for the event and not for a single callback: both matching callbacks run, and
    // both are unregistered afterwards.
    ASSERT_EQ(callbackPost(kDev, 0, nullptr, 0, nullptr, true, nullptr, nullptr), 0);
    callbackDispatchPending();
    EXPECT_EQ(tags(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(callbackIsRegistered(kDev, 0, nullptr, self));

    // A post that finds nobody registered is still a success and simply reaches no one.
    EXPECT_EQ(callbackPost(kDev, 0, nullptr, 0, nullptr, false, nullptr, nullptr), 0);
    callbackDispatchPending();
    EXPECT_EQ(tags().size(), 2u);
}

TEST_F(CallbacksTest, OneShotOnAForeignThreadKeepsApplicationRegistrations) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    ASSERT_EQ(callbackRegisterInternal(kDev, kIds, 0, numbered<2>, nullptr, false), 0);
    // Built on the stack and dispatched directly, so the one-shot rule can be tried on a thread
    // without a record. There just the internal callback runs, giving 102, and the application's
    // registration must survive since it had no turn.
    CallbackEvent event;
    event.Init(kDev, 0);
    event.flags = kCallbackFlagOneShot;
    seams::fakeThreadBindCurrent(nullptr);
    int32_t result = -1;
    EXPECT_EQ(callbackDispatch(&event, &result), 0);
    EXPECT_EQ(result, 102);
    seams::fakeThreadBindCurrent(self);
    EXPECT_EQ(tags(), (std::vector<int>{2})) << "only the internal callback runs on a foreign thread";
    EXPECT_TRUE(callbackIsRegistered(kDev, 0, nullptr, self)) << "an application callback that did not run stays";
}

struct TargetCase {
    const char *name;
    void *eventTarget;
    std::vector<int> expected;
};

class TargetFiltering : public CallbacksTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetFiltering, TargetBoundSeesOnlyItsTarget) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    // Untargeted and targeted callbacks share one key here. The untargeted one sees each event of
    // the key, the targeted one just events posted with its own target.
    ASSERT_EQ(callbackRegisterForTarget(kDev, kIds, 0, asCallback(numberedForTarget<2>), nullptr, false, kT1), 0);
    ASSERT_EQ(callbackPost(kDev, 0, nullptr, 0, GetParam().eventTarget, false, nullptr, nullptr), 0);
    callbackDispatchPending();
    EXPECT_EQ(tags(), GetParam().expected);
    std::lock_guard<std::mutex> g(gCallsMutex);
    for (const Call &c : gCalls) {
        if (c.tag == 2) {
            EXPECT_EQ(c.target, kT1) << "the target comes first";
        }
    }
}

// An event for kT1 reaches both callbacks. One for kT2, or one without a target, reaches the
// untargeted callback alone.
INSTANTIATE_TEST_SUITE_P(Table, TargetFiltering,
                         ::testing::Values(TargetCase{"OwnTarget", kT1, {1, 2}}, TargetCase{"OtherTarget", kT2, {1}},
                                           TargetCase{"NoTarget", nullptr, {1}}),
                         [](const ::testing::TestParamInfo<TargetCase> &info) { return std::string(info.param.name); });

// The state at the time of the post and the result the post should give. A registered callback
// must stay silent in each of the cases.
struct DropCase {
    const char *name;
    bool moduleUp;
    bool mainRunning;
    bool registered;
    int32_t payloadSize;
    int32_t result;
};

class DroppedEvent : public CallbacksTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedEvent, RunsNoCallbackAndCompletesOnce) {
    const DropCase &c = GetParam();
    if (c.registered) {
        ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    }
    // Set after registering, because a registration is refused while the module is down.
    setModulesRunning(c.moduleUp ? kCallbacksModuleBit : 0);
    setMainRunning(c.mainRunning);
    CompletionLog log;
    uint32_t value = 0x01020304;
    EXPECT_EQ(callbackPost(kDev, 0, &value, c.payloadSize, nullptr, false, completion, &log), c.result);
    // The completion has already run when the post returns, with last result 0 because no callback
    // ran. A caller can thus free its data in the completion even when the post fails.
    EXPECT_EQ(log.runs, 1);
    EXPECT_EQ(log.lastResult, 0);
    // Module and main flag are brought back first, so that a wrongly queued event would be
    // delivered by the dispatch and show up in the tags.
    setModulesRunning(kCallbacksModuleBit);
    setMainRunning(true);
    callbackDispatchPending();
    EXPECT_TRUE(tags().empty());
}

// A stopped module, a main that does not run and a negative size are failures and return 1. An
// event without a listener is dropped as well, but counts as a success and returns 0.
INSTANTIATE_TEST_SUITE_P(Table, DroppedEvent,
                         ::testing::Values(DropCase{"ModuleDown", false, true, true, 4, 1},
                                           DropCase{"MainNotRunning", true, false, true, 4, 1},
                                           DropCase{"NegativePayloadSize", true, true, true, -4, 1},
                                           DropCase{"NobodyRegistered", true, true, false, 4, 0}),
                         [](const ::testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

TEST_F(CallbacksTest, InternalOnlyKeyGetsNoQueuedCopy) {
    ASSERT_EQ(callbackRegisterInternal(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    CompletionLog log;
    // An internal callback has no thread of its own, so it gives the event no addressee. The event
    // is dropped and completed inside the post, and the callback does not run at all.
    EXPECT_EQ(callbackPost(kDev, 0, nullptr, 0, nullptr, false, completion, &log), 0);
    EXPECT_EQ(log.runs, 1) << "an event that reaches no thread is dropped at once";
    callbackDispatchPending();
    EXPECT_TRUE(tags().empty());
}

TEST_F(CallbacksTest, InternalRunsOncePerEventBesideTwoAddressees) {
    ThreadRecord *other = seams::fakeThreadCreate();
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    ASSERT_EQ(callbackRegisterForThread(kDev, kIds, 0, numbered<2>, nullptr, false, other), 0);
    ASSERT_EQ(callbackRegisterInternal(kDev, kIds, 0, numbered<3>, nullptr, false), 0);
    CompletionLog log;
    ASSERT_EQ(callbackPost(kDev, 0, nullptr, 0, nullptr, false, completion, &log), 0);
    callbackDispatchPending();
    seams::fakeThreadBindCurrent(other);
    callbackDispatchPending();
    seams::fakeThreadBindCurrent(self);
    // The first thread to dispatch runs its own callback and then the internal one; the second
    // runs just its own. That gives 1, 3, 2 and not a second 3, although two copies were queued.
    EXPECT_EQ(tags(), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(log.runs, 1);
    callbackRemoveAll();
    seams::fakeThreadDestroy(other);
}

TEST_F(CallbacksTest, MoreThanTenMatchesAllRunInOrder) {
    CallbackFunction fns[] = {numbered<1>, numbered<2>, numbered<3>, numbered<4>,  numbered<5>,  numbered<6>,
                              numbered<7>, numbered<8>, numbered<9>, numbered<10>, numbered<11>, numbered<12>};
    for (CallbackFunction fn : fns) {
        // All twelve share one key, and each must be a different function, since the same one
        // twice would be refused as a duplicate.
        ASSERT_EQ(callbackRegister(kDev, kIds, 3, fn, nullptr, false), 0);
    }
    CompletionLog log;
    ASSERT_EQ(callbackPost(kDev, 3, nullptr, 0, nullptr, false, completion, &log), 0);
    callbackDispatchPending();
    EXPECT_EQ(tags(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The twelfth callback returns 100 + 12, so the last match was reached and its result kept.
    EXPECT_EQ(log.lastResult, 112);
}

TEST_F(CallbacksTest, FailedCopyAllocationDropsTheEventCleanly) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    // Set after the registration, which needs the heap too. The post then fails to make its copy
    // and so reaches no thread, yet it returns 0 and runs the completion once.
    seams::setLoaderHeapFailAfter(0);
    CompletionLog log;
    EXPECT_EQ(callbackPost(kDev, 0, nullptr, 0, nullptr, false, completion, &log), 0);
    seams::setLoaderHeapFailAfter(-1);
    EXPECT_EQ(log.runs, 1);
    callbackDispatchPending();
    EXPECT_TRUE(tags().empty());
}

TEST_F(CallbacksTest, DirectDispatchRunsNowAndReportsNoMatch) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    CallbackEvent event;
    event.Init(kDev, 0);
    CompletionLog log;
    event.completion = completion;
    event.completionData = &log;
    int32_t result = -1;
    // Runs the callback and the completion before it returns, without the queue. The result is
    // that of the last callback, here 101.
    EXPECT_EQ(callbackDispatch(&event, &result), 0);
    EXPECT_EQ(result, 101);
    EXPECT_EQ(log.runs, 1);
    EXPECT_EQ(tags(), (std::vector<int>{1}));

    CallbackEvent unmatched;
    unmatched.Init(kDev, 1);
    CompletionLog none;
    unmatched.completion = completion;
    unmatched.completionData = &none;
    // Reset to tell a result left alone from one written: without a match the call returns 1 and
    // leaves the -1 in place.
    result = -1;
    EXPECT_EQ(callbackDispatch(&unmatched, &result), 1);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(none.runs, 1) << "a dispatch that reaches no one still completes";
}

TEST_F(CallbacksTest, ModuleStopDropsQueuedEventsWithTheirCompletion) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<1>, nullptr, false), 0);
    CompletionLog log;
    uint32_t value = 0x0A0B0C0D;
    ASSERT_EQ(callbackPost(kDev, 0, &value, sizeof(value), nullptr, false, completion, &log), 0);
    callbackModuleStop();
    EXPECT_EQ(log.runs, 1);
    // The value is stored lowest byte first, so 0x0A0B0C0D reads as 0D, 0C, 0B, 0A. The completion
    // of a dropped event still gets the copied payload.
    EXPECT_EQ(log.payload, (std::vector<unsigned char>{0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_FALSE(callbackIsRegistered(kDev, 0, nullptr, nullptr));
    // After the restart the dispatch must find nothing: neither the queued event nor the
    // registration lives through a stop.
    ASSERT_EQ(callbackModuleStart(), 0);
    callbackDispatchPending();
    EXPECT_TRUE(tags().empty());
}

TEST_F(CallbacksTest, DropThreadFreesItsEventsAndKeepsThreadlessRegistrations) {
    ThreadRecord *other = seams::fakeThreadCreate();
    ASSERT_EQ(callbackRegisterForThread(kDev, kIds, 0, numbered<1>, nullptr, false, other), 0);
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, numbered<2>, nullptr, false), 0);
    ASSERT_EQ(callbackRegisterInternal(kDev, kIds, 1, numbered<3>, nullptr, false), 0);
    CompletionLog log;
    ASSERT_EQ(callbackPost(kDev, 0, nullptr, 0, nullptr, false, completion, &log), 0);
    // Takes away the other thread's registration and its queued copy. The completion still waits,
    // because the copy of the calling thread holds the event open until its own dispatch.
    callbackDropThread(other);
    EXPECT_FALSE(callbackIsRegistered(kDev, 0, nullptr, other));
    EXPECT_TRUE(callbackIsRegistered(kDev, 0, nullptr, self));
    // The internal registration names no thread, so dropping a thread leaves it alone.
    EXPECT_TRUE(callbackIsRegistered(kDev, 1, nullptr, nullptr));
    EXPECT_EQ(log.runs, 0) << "the calling thread's copy is still pending";
    callbackDispatchPending();
    EXPECT_EQ(tags(), (std::vector<int>{2}));
    EXPECT_EQ(log.runs, 1);
    seams::fakeThreadDestroy(other);
}

// ---------------------------------------------------------------- unregistering

TEST_F(CallbacksTest, UnregisterOutcomes) {
    // The scene has id 0 for this thread, id 1 for this thread and the other one, and id 2
    // internal. The calls below first try what is refused and then remove step by step.
    ThreadRecord *other = seams::fakeThreadCreate();
    ASSERT_EQ(callbackRegister(kSlotDev, kIds, 0, numbered<1>, nullptr, false), 0);
    ASSERT_EQ(callbackRegister(kSlotDev, kIds, 1, numbered<2>, nullptr, false), 0);
    ASSERT_EQ(callbackRegisterForThread(kSlotDev, kIds, 1, numbered<3>, nullptr, false, other), 0);
    ASSERT_EQ(callbackRegisterInternal(kSlotDev, kIds, 2, numbered<4>, nullptr, false), 0);

    // This function was never registered, which gives code 4, unlike an id out of range.
    EXPECT_EQ(callbackUnregister(kSlotDev, kIds, 0, numbered<9>, nullptr), 1);
    EXPECT_EQ(errorGetAndClear(kSlotDev), 4);
    // Valid ids run from 0 to kIds - 1, so 4 is already outside and gives code 1 with severity 2.
    EXPECT_EQ(callbackUnregister(kSlotDev, kIds, kIds, numbered<1>, nullptr), 1);
    EXPECT_EQ(errorSeverity(kSlotDev), 2);
    EXPECT_EQ(errorGetAndClear(kSlotDev), 1);
    // Just -1 has the meaning of all ids; other negative numbers are refused.
    EXPECT_EQ(callbackUnregister(kSlotDev, kIds, -2, numbered<1>, nullptr), 1);
    EXPECT_EQ(errorGetAndClear(kSlotDev), 1);

    EXPECT_EQ(callbackUnregister(kSlotDev, kIds, 0, numbered<1>, nullptr), 0);
    EXPECT_FALSE(callbackIsRegistered(kSlotDev, 0, nullptr, self));

    // A null function with id -1 matches all that this thread has on the device, and internal
    // registrations with it.
    EXPECT_EQ(callbackUnregister(kSlotDev, kIds, -1, nullptr, nullptr), 0);
    EXPECT_FALSE(callbackIsRegistered(kSlotDev, 1, nullptr, self));
    EXPECT_FALSE(callbackIsRegistered(kSlotDev, 2, nullptr, nullptr)) << "internal ones of the device go too";
    EXPECT_TRUE(callbackIsRegistered(kSlotDev, 1, nullptr, other)) << "another thread's stay";

    setModulesRunning(0);
    // With the module down even this call is refused, although another thread still has a callback
    // under id 1.
    EXPECT_EQ(callbackUnregister(kSlotDev, kIds, 1, nullptr, nullptr), 1);
    setModulesRunning(kCallbacksModuleBit);
    callbackRemoveAll();
    seams::fakeThreadDestroy(other);
}

TEST_F(CallbacksTest, UnregisterAllHonoursTheTarget) {
    ASSERT_EQ(callbackRegisterForTarget(kDev, kIds, 0, numbered<1>, nullptr, false, kT1), 0);
    ASSERT_EQ(callbackRegisterForTarget(kDev, kIds, 1, numbered<2>, nullptr, false, kT2), 0);
    // With a target given, only the registration bound to it goes. The later call with null takes
    // the remaining one, so null matches any target.
    callbackUnregisterAll(kDev, kT1);
    EXPECT_FALSE(callbackIsRegistered(kDev, 0, kT1, self));
    EXPECT_TRUE(callbackIsRegistered(kDev, 1, kT2, self));
    callbackUnregisterAll(kDev, nullptr);
    EXPECT_FALSE(callbackIsRegistered(kDev, 1, kT2, self));
}

TEST_F(CallbacksTest, SocketHandleRegistrationIsOnlyOneAndClearsWithNull) {
    constexpr int32_t kHandle = 3005;
    // The handle number itself serves as the target, so callbacks of different handles stay apart
    // under the same id.
    void *target = reinterpret_cast<void *>(static_cast<intptr_t>(kHandle));
    ASSERT_EQ(callbackSocketSetForHandle(kHandle, 3, asCallback(numberedForTarget<1>), nullptr), 0);
    EXPECT_TRUE(callbackIsRegistered(kDeviceSocket, 3, target, self));
    EXPECT_FALSE(callbackIsRegistered(kDeviceSocket, 3, reinterpret_cast<void *>(3006), self));
    // A null function removes the handle's callback, and the call returns 0.
    EXPECT_EQ(callbackSocketSetForHandle(kHandle, 3, nullptr, nullptr), 0);
    EXPECT_FALSE(callbackIsRegistered(kDeviceSocket, 3, target, self));

    ASSERT_EQ(callbackSocketRegister(3, numbered<2>, nullptr), 0);
    EXPECT_EQ(callbackSocketSetForHandle(kHandle, 3, asCallback(numberedForTarget<1>), nullptr), 1)
        << "an untargeted socket callback of the id refuses handle callbacks";
    EXPECT_EQ(callbackSocketUnregister(3, numbered<2>), 0);
    // The count itself lies one past the last valid id and is refused.
    EXPECT_EQ(callbackSocketRegister(kSocketCallbackIdCount, numbered<2>, nullptr), 1);
}

// Tries 32 * 64 = 2048 keys. Each bucket must lie inside the table, and more than half of the
// buckets must be hit at least once.
TEST(CallbackBucket, SpreadsKeysOverAllBuckets) {
    bool seen[kCallbackBucketCount] = {};
    for (uint32_t device = 0; device < 32; ++device) {
        for (uint32_t id = 0; id < 64; ++id) {
            uint32_t b = callbackBucketOf(device, id);
            ASSERT_LT(b, static_cast<uint32_t>(kCallbackBucketCount));
            seen[b] = true;
        }
    }
    int used = 0;
    for (bool s : seen) {
        used += s ? 1 : 0;
    }
    EXPECT_GT(used, kCallbackBucketCount / 2);
    // Unsigned 32-bit arithmetic: a name-hash device number wraps instead of overflowing.
    uint32_t hash = 0xF00DBEEFu;
    // Device and id go through the same step before they are combined by xor, so equal values
    // cancel out and land in bucket 0. Shifting by 10 and masking with 0x7f keeps seven bits,
    // which gives a bucket from 0 to 127.
    EXPECT_EQ(callbackBucketOf(hash, 5), (((hash * 20077u + 12345u) ^ (5u * 20077u + 12345u)) >> 10) & 0x7fu);
}

// ---------------------------------------------------------------- application calls

int32_t observeState(void *payload, void *user) {
    record(1, nullptr, payload, user);
    return 7;
}

int32_t throwingCallback(void *, void *) { throw std::runtime_error("unwinding"); }

TEST_F(CallbacksTest, InvokeApplicationReleasesTheLockOnlyWhenHeld) {
    int marker = 0;
    // Puts the thread in a yield with a known function. Both values must be back after the call,
    // while the callback itself sees in-yield as 0.
    setCallState(1, &marker);
    apiLockAcquire();
    EXPECT_EQ(callbackInvokeApplication(observeState, static_cast<void *>(nullptr), static_cast<void *>(nullptr)), 7);
    EXPECT_TRUE(apiLockHeldByCurrentThread()) << "the lock is retaken";
    apiLockRelease();
    EXPECT_EQ(currentCallState().inYield, 1);
    EXPECT_EQ(currentCallState().currentFunction, &marker);

    // The same call without the lock: it must neither release a lock it does not hold nor take one
    // on the way out.
    EXPECT_EQ(callbackInvokeApplication(observeState, static_cast<void *>(nullptr), static_cast<void *>(nullptr)), 7);
    EXPECT_FALSE(apiLockHeldByCurrentThread()) << "a lock not held is not taken";

    std::lock_guard<std::mutex> g(gCallsMutex);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_FALSE(gCalls[0].apiLockHeld);
    EXPECT_EQ(gCalls[0].state.inYield, 0) << "in-yield is cleared while application code runs";
    EXPECT_FALSE(gCalls[1].apiLockHeld);
}

TEST_F(CallbacksTest, InvokeApplicationUnwindsWithoutRetakingTheLock) {
    int marker = 0;
    setCallState(1, &marker);
    apiLockAcquire();
    // When the callback throws, the lock stays released, so the unwinding thread has no release to
    // make. The call state is put back even on this way out.
    EXPECT_THROW(
        callbackInvokeApplication(throwingCallback, static_cast<void *>(nullptr), static_cast<void *>(nullptr)),
        std::runtime_error);
    EXPECT_FALSE(apiLockHeldByCurrentThread());
    EXPECT_EQ(currentCallState().inYield, 1);
    EXPECT_EQ(currentCallState().currentFunction, &marker);
}

TEST_F(CallbacksTest, DispatchRunsApplicationCallbacksWithoutTheLock) {
    ASSERT_EQ(callbackRegister(kDev, kIds, 0, observeState, nullptr, false), 0);
    ASSERT_EQ(callbackPost(kDev, 0, nullptr, 0, nullptr, false, nullptr, nullptr), 0);
    // The dispatch is entered with the lock held, as inside a locked call. The callback runs
    // without it, so it can make locked calls itself, and the lock is held again when the dispatch
    // returns.
    apiLockAcquire();
    callbackDispatchPending();
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    apiLockRelease();
    std::lock_guard<std::mutex> g(gCallsMutex);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_FALSE(gCalls[0].apiLockHeld);
}

} // namespace

namespace {

using namespace events_test;

// Stands in for a callback that ends its thread, which unwinds the stack as an exception does.
int32_t endsTheThread(void *, void *) { throw std::runtime_error("thread exit"); }

int32_t counts(void *, void *user) {
    ++*static_cast<int *>(user);
    return 0;
}

// Counts runs through the data pointer, so both events below can share one counter.
void countCompletion(int32_t, int32_t, void *, void *, int32_t, void *data) { ++*static_cast<int *>(data); }

// A callback that unwinds the thread (its exit) leaves the registry usable: the copy is freed, the completion
// runs once and the queue lock is free.
TEST_F(EventsFixture, CallbackThatUnwindsLeavesTheQueueSound) {
    int ran = 0;
    int completions = 0;
    ASSERT_EQ(callbackRegister(50, 2, 0, endsTheThread, nullptr, false), 0);
    ASSERT_EQ(callbackRegister(50, 2, 1, counts, &ran, false), 0);
    ASSERT_EQ(callbackPost(50, 0, nullptr, 0, nullptr, false, countCompletion, &completions), 0);
    ASSERT_EQ(callbackPost(50, 1, nullptr, 0, nullptr, false, countCompletion, &completions), 0);
    // The exception leaves the dispatch in the middle of the first event, so the second one stays
    // queued.
    EXPECT_THROW(callbackDispatchPending(), std::runtime_error);
    // The completion of the first event ran during the unwinding, and the second event has not
    // been touched, so the count is 1 and not 2.
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(callbackQueueLockHeldByCurrentThread());
    // Goes on with the event left behind. If the queue lock were still held or the first copy
    // still linked, this call could not deliver just the second event.
    callbackDispatchPending();
    EXPECT_EQ(ran, 1) << "the next event is still delivered";
    EXPECT_EQ(completions, 2);
}

} // namespace
