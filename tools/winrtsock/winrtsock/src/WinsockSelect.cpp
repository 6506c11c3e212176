// select in rounds of 16 ms over the handle table, and __WSAFDIsSet.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tools/winrtsock/winrtsock/src/InternalStreamSocket.h"
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"
#include "tools/winrtsock/winrtsock/src/SocketLib.h"
#include "tools/winrtsock/winrtsock/src/WinsockCommon.h"

namespace winrtsock {
namespace {

// Readiness is polled: while nothing is ready, select sleeps this long between two looks at the
// sets.
constexpr int kSelectRoundMs = 16;

enum class Readiness { Read, Write, Except };

// A null set counts as empty, and the cap keeps a too large fd_count from running past fd_array.
std::uint32_t clampedCount(const fd_set *set) { return set ? std::min<std::uint32_t>(set->fd_count, kFdSetSize) : 0; }

// An unknown descriptor or an exception counts as not ready, so one bad entry cannot end the whole
// select.
bool ready(SOCKET s, Readiness kind) {
    std::shared_ptr<InternalSocketHandle> handle = handleTableFind(s);
    if (!handle)
        return false;
    try {
        std::shared_ptr<IRWSocket> socket = handle->PeekSocket();
        // With no socket object yet, nothing can be read or have failed; only a datagram handle
        // answers, and only for writing.
        if (!socket)
            return kind == Readiness::Write && handle->GetType() == kDatagramKind;
        const InternalSocketConnectionStatus status = socket->GetStatus();
        auto stream = std::dynamic_pointer_cast<InternalStreamSocket>(socket);
        switch (kind) {
        case Readiness::Read:
            // Data, a datagram or a connection waits; or the stream has ended, which a read reports.
            return socket->BytesAvailable() != 0 || (stream && status == Failed);
        case Readiness::Write:
            return stream ? stream->CanSend() : status == Connected;
        case Readiness::Except:
            return status == TimedOut || status == Refused || status == Unreachable || status == Failed;
        }
    } catch (...) {
    }
    return false;
}

// One round over a set: entries not ready become 0; gives the number ready.
int round(const fd_set &input, fd_set *output, Readiness kind) {
    if (!output)
        return 0;
    int count = 0;
    const std::uint32_t n = clampedCount(&input);
    for (std::uint32_t i = 0; i < n; ++i) {
        const SOCKET s = input.fd_array[i];
        const bool isReady = s != 0 && ready(s, kind);
        // Entries keep their slots and fd_count stays as given, so {5, 7} with only 7 ready
        // becomes {0, 7}.
        output->fd_array[i] = isReady ? s : 0;
        count += isReady ? 1 : 0;
    }
    return count;
}

} // namespace

int select(int, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet, const timeval *timeout) {
    if (!socketLibIsStarted())
        return failWith(WSANOTINITIALISED);
    // The sets as given: each round starts from them.
    fd_set in[3] = {};
    // The output sets are overwritten in each round; without the copies a socket that was not
    // ready in the first round would be 0 in the second.
    fd_set *sets[3] = {readSet, writeSet, exceptSet};
    for (int i = 0; i < 3; ++i) {
        if (sets[i]) {
            in[i].fd_count = clampedCount(sets[i]);
            std::memcpy(in[i].fd_array, sets[i]->fd_array, in[i].fd_count * sizeof(SOCKET));
        }
    }
    const bool unlimited = timeout == nullptr;
    std::int64_t limit = 0;
    // One second and 500000 microseconds give 1500 ms; less than a millisecond rounds down to 0,
    // and a negative time counts as 0.
    if (timeout)
        limit = std::max<std::int64_t>(0, std::int64_t(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000);
    std::int64_t spent = 0;
    for (;;) {
        // All three sets are examined each round, so a socket ready in two of them counts twice.
        const int count = round(in[0], readSet, Readiness::Read) + round(in[1], writeSet, Readiness::Write) +
                          round(in[2], exceptSet, Readiness::Except);
        if (count > 0) {
            socketLibSetLastError(0);
            return count;
        }
        // Tested after a round, so a limit of 0 still looks once, without sleeping; a limit of 5
        // looks, sleeps 5 ms and looks again.
        if (!unlimited && spent >= limit)
            break;
        const int step = unlimited ? kSelectRoundMs : static_cast<int>(std::min<std::int64_t>(limit, kSelectRoundMs));
        socketLibSleep(step);
        spent += step;
    }
    socketLibSetLastError(0);
    return 0;
}

int __WSAFDIsSet(SOCKET s, fd_set *set) {
    if (!set)
        return 0;
    // Counting down with i - 1 as the index keeps the unsigned counter from wrapping below 0.
    for (std::uint32_t i = clampedCount(set); i > 0; --i)
        if (set->fd_array[i - 1] == s)
            return 1;
    return 0;
}

} // namespace winrtsock
