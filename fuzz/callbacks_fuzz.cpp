// Model check of the event registry and queue: byte-driven sequences of register, unregister, post,
// dispatch and thread drops on three runtime threads (switched on one system thread) are run against the
// queue and against a plain model of the matching rules; callback runs, results and completions must agree.

#include "core/api/api_thread_state.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_seams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace seams = callback_seams::testing;

constexpr int32_t kDev = 77;
constexpr int32_t kIds = 4;
constexpr int kThreads = 3;
constexpr int kFns = 3;

// One callback run, as seen by the callbacks or predicted by the model. The defaulted equality
// compares all four fields, so comparing two vectors of runs also checks the order in which the
// callbacks ran.
struct Run {
    int fn;       // fn index, +kFns for the target-shaped variant
    int thread;   // bound thread index while it ran
    int event;    // event number carried by the payload
    void *target; // target argument of target-shaped callbacks
    bool operator==(const Run &) const = default;
};

// Grows over the whole input and is cleared only at its start, as is the model's list, so each
// comparison covers the full history.
std::vector<Run> gRuns;
// Index of the bound thread, or -1 while an event is posted. The callbacks can't see a thread
// index themselves, so they record this one.
int gBound = -1;
// Completion count by event number. A count rather than a flag, so that a second completion of the
// same event shows up.
std::vector<int> gCompletions;

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "callbacks model mismatch: %s\n", what);
        std::abort();
    }
}

template <int K> int32_t plain(void *payload, void *) {
    gRuns.push_back(Run{K, gBound, *static_cast<unsigned char *>(payload), nullptr});
    return K;
}

// Records K + kFns so that both callback shapes share one number range: targeted<1> reports 4,
// plain<1> reports 1.
template <int K> int32_t targeted(void *target, void *payload, void *) {
    gRuns.push_back(Run{K + kFns, gBound, *static_cast<unsigned char *>(payload), target});
    return K + kFns;
}

// Maps 0-2 to the plain callbacks and 3-5 to the target-shaped ones. The latter have another
// signature, so an index from 3 up must go only with a registration that has a non-null target.
CallbackFunction fnOf(int index) {
    static const CallbackFunction kPlain[kFns] = {plain<0>, plain<1>, plain<2>};
    static const CallbackTargetFunction kTargeted[kFns] = {targeted<0>, targeted<1>, targeted<2>};
    if (index < kFns) {
        return kPlain[index];
    }
    return reinterpret_cast<CallbackFunction>(reinterpret_cast<void (*)()>(kTargeted[index - kFns]));
}

// The data pointer is the event number itself, cast to pointer size, and is not to be
// dereferenced.
void completion(int32_t, int32_t, void *, void *, int32_t, void *data) {
    gCompletions[static_cast<size_t>(reinterpret_cast<intptr_t>(data))] += 1;
}

// Gives null, 0x1000 or 0x2000. These are identities to compare, with no object behind them.
void *targetOf(int t) { return t == 0 ? nullptr : reinterpret_cast<void *>(static_cast<intptr_t>(0x1000 * t)); }

// ---- the model
struct Reg {
    int id;
    int fn;
    void *target;
    int thread; // -1: internal
};
// One queued delivery of an event to one thread. An event that matches registrations of two
// threads has two copies sharing the same event index.
struct Copy {
    int id;
    void *target;
    bool oneShot;
    int addressee;
    int event;
};
// State shared by the copies of one event: how many are still undelivered, and whether a dispatch
// has already run the internal registrations for it.
struct Event {
    int pending;
    bool threadlessClaimed;
};

struct Model {
    // Kept in registration order, which is also the order in which a dispatch runs the matches.
    std::vector<Reg> regs;
    std::vector<Copy> queue;
    std::vector<Event> events;
    std::vector<int> expectedCompletions;

    // Returns 0 when added and 1 when refused. With onlyOne, an untargeted registration of the
    // same id on any thread is enough to refuse; targeted ones don't count.
    int registerReg(const Reg &r, bool onlyOne) {
        bool dup = false;
        bool untargeted = false;
        for (const Reg &e : regs) {
            if (e.id != r.id) {
                continue;
            }
            dup = dup || (e.fn == r.fn && e.thread == r.thread && (e.target == nullptr || e.target == r.target));
            untargeted = untargeted || e.target == nullptr;
        }
        if (dup || (onlyOne && untargeted)) {
            return 1;
        }
        regs.push_back(r);
        return 0;
    }

    // An id of -1 takes all of the thread's own and the internal registrations, ignores fn and
    // succeeds even if nothing matched. A specific id fails with 1 when nothing was removed. A
    // null target is a wildcard here, not a request for untargeted entries.
    int unregister(int thread, int id, int fn, void *target) {
        int removed = 0;
        for (size_t i = 0; i < regs.size();) {
            const Reg &r = regs[i];
            bool mine = r.thread == thread || r.thread == -1;
            bool hit =
                id == -1 ? (mine && (target == nullptr || r.target == target))
                         : (r.id == id && (fn < 0 || r.fn == fn) && (target == nullptr || r.target == target) && mine);
            if (hit) {
                // The next entry moves into place i, so i must not advance after an erase.
                regs.erase(regs.begin() + static_cast<long>(i));
                ++removed;
            } else {
                ++i;
            }
        }
        return id == -1 || removed > 0 ? 0 : 1;
    }

    // Counts the completion when the last copy is done. An event without addressees must not come
    // here, as its count would go below zero; post completes it directly.
    void complete(int event) {
        if (--events[static_cast<size_t>(event)].pending == 0) {
            expectedCompletions[static_cast<size_t>(event)] += 1;
        }
    }

    void post(int id, void *target, bool oneShot) {
        int event = static_cast<int>(events.size());
        events.push_back(Event{0, false});
        expectedCompletions.push_back(0);
        std::vector<int> threads;
        // Newest registration first, each thread once: registrations by thread 0 and then thread 1
        // queue the copies for 1 before 0. Internal registrations earn no copy, so an event that
        // matches only those runs nothing.
        for (auto it = regs.rbegin(); it != regs.rend(); ++it) {
            if (it->id == id && (it->target == nullptr || it->target == target) && it->thread >= 0) {
                bool seen = false;
                for (int t : threads) {
                    seen = seen || t == it->thread;
                }
                if (!seen) {
                    threads.push_back(it->thread);
                }
            }
        }
        for (int t : threads) {
            queue.push_back(Copy{id, target, oneShot, t, event});
        }
        events.back().pending = static_cast<int>(threads.size());
        // Nobody will dispatch this event, so its completion is expected within the post itself.
        if (threads.empty()) {
            expectedCompletions.back() += 1;
        }
    }

    void dispatch(int thread, std::vector<Run> &runs) {
        for (size_t i = 0; i < queue.size();) {
            if (queue[i].addressee != thread) {
                ++i;
                continue;
            }
            // Taken by value because the erase below would invalidate a reference.
            Copy c = queue[i];
            queue.erase(queue.begin() + static_cast<long>(i));
            Event &e = events[static_cast<size_t>(c.event)];
            bool claim = false;
            std::vector<size_t> run;
            for (size_t k = 0; k < regs.size(); ++k) {
                const Reg &r = regs[k];
                if (r.id != c.id || (r.target != nullptr && r.target != c.target)) {
                    continue;
                }
                if (r.thread == thread || (r.thread == -1 && !e.threadlessClaimed)) {
                    run.push_back(k);
                    claim = claim || r.thread == -1;
                }
            }
            // Set only after the scan, so that all matching internal registrations run with this
            // copy. Setting it inside the loop would let only the first one through.
            if (claim) {
                e.threadlessClaimed = true;
            }
            for (size_t k : run) {
                const Reg &r = regs[k];
                // The payload is a single byte, so event 300 is reported as 44.
                runs.push_back(Run{r.fn, thread, c.event & 0xFF, r.target != nullptr ? c.target : nullptr});
            }
            if (c.oneShot) {
                // Backwards, so that the remaining indexes stay valid: with 1 and 3 to remove,
                // erasing 1 first would move 3 to 2.
                for (auto k = run.rbegin(); k != run.rend(); ++k) {
                    regs.erase(regs.begin() + static_cast<long>(*k));
                }
            }
            complete(c.event);
        }
    }

    // Internal registrations survive the thread. Its undelivered copies run no callback but still
    // count towards their events' completions.
    void dropThread(int thread) {
        for (size_t i = 0; i < regs.size();) {
            if (regs[i].thread == thread) {
                regs.erase(regs.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        for (size_t i = 0; i < queue.size();) {
            if (queue[i].addressee == thread) {
                int event = queue[i].event;
                queue.erase(queue.begin() + static_cast<long>(i));
                complete(event);
            } else {
                ++i;
            }
        }
    }
};

int32_t frontEndStarts() { return 0; }

ThreadRecord *gRecords[kThreads];

// The static initializer makes this happen once per process; the thread records are then reused by
// every input.
void ensureRuntime() {
    static bool ready = [] {
        // A C++ array needs at least one element; the count of 0 passed below makes the table
        // empty.
        static const DeviceModule kNoRows[1] = {};
        deviceModulesInjectTable(kNoRows, 0);
        deviceCoreSetFrontEndStart(frontEndStarts);
        deviceModulesStart(0);
        deviceCoreState().runningModules.fetch_or(kModuleCallbacks);
        deviceCoreState().applicationMainRunning.store(1);
        for (auto &r : gRecords) {
            r = seams::fakeThreadCreate();
        }
        return true;
    }();
    (void)ready;
}

// Changes the index and the runtime's current thread together; if they drifted apart, runs would
// be recorded under the wrong thread.
void bind(int thread) {
    gBound = thread;
    seams::fakeThreadBindCurrent(gRecords[thread]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ensureRuntime();
    callbackModuleStart();
    Model model;
    gRuns.clear();
    gCompletions.clear();
    std::vector<Run> expected;
    bind(0);

    size_t at = 0;
    // Gives 0 past the end, so an operation cut off after its first byte still runs.
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        uint8_t op = next();
        uint8_t a = next();
        // The choices share bits of one byte. For 0x56 (86): thread 2, id 1, target index 2, flag
        // set, function base 2.
        int thread = a % kThreads;
        int id = (a >> 2) % kIds;
        int targetIndex = (a >> 4) % 3;
        bool flag = (a & 0x40) != 0;
        int fnBase = (a >> 5) % kFns;
        void *target = targetOf(targetIndex);
        switch (op % 7) {
        case 0:
        case 1: { // register for a thread, or internally
            bool internal = op % 7 == 1 && (a & 0x80) != 0;
            if (internal) {
                target = nullptr; // internal registrations take no target
            }
            int fn = fnBase + (target != nullptr ? kFns : 0);
            int expect = model.registerReg(Reg{id, fn, target, internal ? -1 : thread}, flag);
            bind(thread);
            int got = internal ? callbackRegisterInternal(kDev, kIds, id, fnOf(fn), nullptr, flag)
                               : callbackRegisterForTarget(kDev, kIds, id, fnOf(fn), nullptr, flag, target);
            // Prints the operation and the model's registrations before the check aborts.
            if (got != expect) {
                std::fprintf(stderr, "op %d id %d fn %d target %p thread %d internal %d onlyOne %d: got %d want %d\n",
                             op, id, fn, target, thread, internal, flag, got, expect);
                for (const Reg &r : model.regs) {
                    std::fprintf(stderr, "  reg id %d fn %d target %p thread %d\n", r.id, r.fn, r.target, r.thread);
                }
            }
            check(got == expect, "register result");
            break;
        }
        case 2: { // unregister
            // The high bits of the operation byte widen the request: 0x80 means any id, 0x41 any
            // function.
            int uid = (op & 0x80) != 0 ? -1 : id;
            int fn = (op & 0x40) != 0 ? -1 : fnBase + (target != nullptr ? kFns : 0);
            bind(thread);
            int expect = model.unregister(thread, uid, fn, target);
            int got = callbackUnregister(kDev, kIds, uid, fn < 0 ? nullptr : fnOf(fn), target);
            check(got == expect, "unregister result");
            break;
        }
        case 3:
        case 4: { // post from a front-end thread
            int event = static_cast<int>(model.events.size());
            model.post(id, target, flag);
            // The slot must exist before the post, because an event without addressees completes
            // during the call.
            gCompletions.push_back(0);
            unsigned char payload = static_cast<unsigned char>(event & 0xFF);
            seams::fakeThreadBindCurrent(nullptr);
            gBound = -1;
            callbackPost(kDev, id, &payload, 1, target, flag, completion,
                         reinterpret_cast<void *>(static_cast<intptr_t>(event)));
            // Later operations need a bound thread again; dropping a thread, for one, binds none
            // itself.
            bind(0);
            break;
        }
        case 5: // a thread's yield
            bind(thread);
            model.dispatch(thread, expected);
            callbackDispatchPending();
            check(gRuns == expected, "callback runs");
            break;
        case 6: // a thread ends (its record comes back for a new thread)
            model.dropThread(thread);
            callbackDropThread(gRecords[thread]);
            break;
        }
    }
    // Events with copies still queued must show 0 here. Stopping the module then has to complete
    // them, which the loop after it checks.
    check(gCompletions == model.expectedCompletions, "completions so far");
    callbackModuleStop();
    for (int c : gCompletions) {
        check(c == 1, "each event completes exactly once");
    }
    seams::fakeThreadBindCurrent(nullptr);
    return 0;
}
