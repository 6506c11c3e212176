// The sockets device's callbacks: firing a socket's callback (direct, or queued for the registering thread),
// stepping a pending connect and the select over one poll's working list.
#include "net/socket_internal.h"

namespace socket_internal {

// A socket with direct callbacks answers from its own block alone; the registry is asked just for
// sockets without one. socketPoll uses the result to choose which sockets take part in the select.
bool hasCallback(const SocketRecord *r, int32_t id) {
    if (r->callbacks != nullptr)
        return r->callbacks->pairs[id].function != nullptr;
    return callbackIsRegistered(kDeviceSocket, id, targetOf(handleOf(r)), nullptr);
}

// Fires callback `id` of the record; the record may be closed when this returns.
void fire(SocketRecord *r, int32_t id, void *payload, int32_t payloadSize) {
    qorSocket handle = handleOf(r);
    if (r->callbacks != nullptr) {
        SocketCallbackBlock *block = r->callbacks;
        SocketCallbackPair pair = block->pairs[id];
        // A callback that yields runs socketPoll again, which can reach this same pair; the
        // running mark makes that nested call return instead of recursing.
        if (pair.function == nullptr || block->running[id])
            return;
        // The connect callback is one-shot. Its pair is cleared before the call, so that one
        // installed by the callback through a new qorSocketConnect is not wiped out; `pair` still
        // holds the function to run.
        if (id == QOR_SOCKET_CB_CONNECT)
            block->pairs[id] = {};
        // Read before the call, because isOpen needs the number this socket had even if the slot
        // is reused meanwhile.
        const uint32_t serial = gSerial[slotOf(r)];
        block->running[id] = true;
        if (block->runtimeOwned)
            pair.function(handle, payload, pair.userData);
        else
            callbackInvokeApplication(pair.function, handle, payload, pair.userData);
        // The callback may have closed the socket, and its block with it.
        if (isOpen(r, serial))
            block->running[id] = false;
        return;
    }
    callbackPost(kDeviceSocket, id, payload, payloadSize, targetOf(handle), true, nullptr, nullptr);
}

void fireConnect(SocketRecord *r, int32_t status) {
    r->connectUnreported = 0;
    fire(r, QOR_SOCKET_CB_CONNECT, &status, sizeof status);
}

// Calls connect again on each step and reads the outcome from the error code, so the first attempt
// and socketPoll's retries share one path. A slow connect returns kPending until a final step
// fires the callback with status 0, or 1 on failure.
Step connectStep(SocketRecord *r, bool recordErrors) {
    ws::sockaddr_in to = toSocketAddress(&r->connectTarget);
    int rc = ws::connect(descriptorOf(r), asAddress(to), kAddressLength);
    // Retries do not depend on this flag: connectUnreported stays 1 until fireConnect clears it,
    // and socketPoll steps a record while either is set.
    r->connectPending = 0;
    int32_t code = rc == 0 ? 0 : ws::WSAGetLastError();
    if (rc == 0 || code == kCodeConnected || code == kCodeConnectedErrno) {
        if (recordErrors && rc != 0)
            record(QOR_SOCKET_ERR_CONNECTED);
        r->boundOrConnected = 1;
        fireConnect(r, 0);
        return Step::kConnected;
    }
    if (code == kCodeWouldBlock || code == kCodeInProgressErrno || code == kCodeAlready || code == kCodeInvalid ||
        code == kCodeAlreadyErrno) {
        if (recordErrors) {
            bool inProgress = code == kCodeWouldBlock || code == kCodeInProgressErrno;
            record(inProgress ? QOR_SOCKET_ERR_IN_PROGRESS : QOR_SOCKET_ERR_ALREADY);
        }
        return Step::kPending;
    }
    if (recordErrors)
        record(socketMapError(code));
    fireConnect(r, 1);
    return Step::kFailed;
}

// Flags of each live entry become what select found: 1 readable, 2 writable. 0 when something is ready.
int32_t socketSelect(WorkingList &list, int32_t timeoutMs) {
    ws::fd_set readSet{};
    ws::fd_set writeSet{};
    for (int32_t i = 0; i < list.count; ++i) {
        const WorkingEntry &e = list.entries[i];
        if (e.record == nullptr)
            continue;
        if ((e.flags & 1) != 0 && readSet.fd_count < static_cast<uint32_t>(ws::kFdSetSize))
            readSet.fd_array[readSet.fd_count++] = descriptorOf(e.record);
        if ((e.flags & 2) != 0 && writeSet.fd_count < static_cast<uint32_t>(ws::kFdSetSize))
            writeSet.fd_array[writeSet.fd_count++] = descriptorOf(e.record);
    }
    ws::timeval limit{0, timeoutMs * 1000};
    int n = ws::select(0, readSet.fd_count != 0 ? &readSet : nullptr, writeSet.fd_count != 0 ? &writeSet : nullptr,
                       nullptr, timeoutMs < 0 ? nullptr : &limit);
    // Errors and timeouts both return 1 with the flags still holding what was asked for, so a
    // caller must not read them as results.
    if (n < 0) {
        recordLibraryError();
        return 1;
    }
    if (n == 0)
        return 1;
    for (int32_t i = 0; i < list.count; ++i) {
        WorkingEntry &e = list.entries[i];
        if (e.record == nullptr)
            continue;
        ws::SOCKET d = descriptorOf(e.record);
        int32_t found = 0;
        if ((e.flags & 1) != 0 && ws::__WSAFDIsSet(d, &readSet))
            found |= 1;
        if ((e.flags & 2) != 0 && ws::__WSAFDIsSet(d, &writeSet))
            found |= 2;
        // Overwrites the request: an entry that asked for 3 and is only writable ends as 2, and
        // one with nothing ready as 0.
        e.flags = found;
    }
    return 0;
}

} // namespace socket_internal
