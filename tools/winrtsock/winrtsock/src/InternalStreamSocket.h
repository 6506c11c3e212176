// The library's TCP socket over the platform's StreamSocket. A non-blocking socket keeps one read-ahead load
// running and answers from what has arrived; a blocking socket waits for each load or store, bounded by its
// time-out, which cancels the operation when it expires. Events: FD_CONNECT when a connect ends, FD_READ when
// a load ends, FD_WRITE when a store ends, FD_CLOSE on Close.
//
// Completion handlers run on the platform's thread pool and hold the socket while they run. The status, the
// reading mark and the counters are atomic; the reader, writer, staging buffer, staged input, the pending
// operations and the remote address are guarded by the socket's lock, which no handler holds while it raises
// an event.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "MiscUtils.h"
#include "platform/net/data_reader.h"
#include "platform/net/stream_socket.h"
#include "platform/rt/async_operation.h"
#include "platform/rt/com_ptr.h"
#include "tools/winrtsock/winrtsock/src/InternalSocket.h"

namespace winrtsock {

class InternalStreamSocket : public IRWSocket, public std::enable_shared_from_this<InternalStreamSocket> {
public:
    static constexpr std::uint32_t kReadAheadSize = 102400;
    // The read-ahead is renewed once fewer unread bytes than this remain in the reader.
    static constexpr std::uint32_t kReadAheadRenewBelow = 0x5000;
    static constexpr int kConnectPollMs = 1;
    static constexpr int kDefaultTimeoutMs = 8000;
    static constexpr int kDefaultBufferSize = 0x80000;

    // A socket not yet connected, over a new StreamSocket.
    InternalStreamSocket();
    // A connected socket around an accepted connection.
    explicit InternalStreamSocket(rt::ComPtr<IStreamSocket> accepted);
    ~InternalStreamSocket() override;

    bool IsNonBlocking() override { return nonBlocking_.load(); }
    void SetNonBlocking(bool on) override;
    int GetType() override { return 0; }
    void Close() override;
    void SetReceiveTimeout(int ms) override { receiveTimeout_.store(ms); }
    void SetSendTimeout(int ms) override { sendTimeout_.store(ms); }
    void SetSendBufferSize(int bytes) override { sendBufferSize_.store(bytes); }
    void SetReceiveBufferSize(int bytes) override { receiveBufferSize_.store(bytes); }
    bool GetFlag() override { return false; }
    InternalSocketConnectionStatus GetStatus() override { return status_.load(); }
    void Connect(std::u16string_view address, int port) override;
    void Bind(std::u16string_view address, int port) override;
    int Send(const char *bytes, int length) override;
    int Recv(char *buffer, int length) override;
    int BytesAvailable() override;
    int GetRemotePort() override;
    std::u16string GetRemoteAddress() override;
    int GetLocalPort() override;
    std::u16string GetLocalAddress() override;

    // The connection ended with a reset (not in order): recv reports it once the staged bytes are read.
    bool WasReset() const { return reset_.load(); }
    // Connected, and the bytes given to sends but not yet stored are within the send buffer size.
    bool CanSend();

private:
    void SetUpConnection(); // under mutex_
    void StartReadAhead();
    void OnReadAheadCompleted(IAsyncOperation<std::uint32_t> *op, AsyncStatus status);
    // Ends the connect once (from its handler, or from a waiter that sees the action over first).
    void FinishConnect(IAsyncAction *action, AsyncStatus status);
    void WaitForConnect();
    int BlockingRecv(char *buffer, int length);
    int BlockingSend(std::uint32_t length);
    void NoteStoreFailure(HRESULT error);
    rt::ComPtr<IStreamSocketInformation> Information();

    std::atomic<int> receiveTimeout_{kDefaultTimeoutMs};
    std::atomic<int> sendTimeout_{kDefaultTimeoutMs};
    std::atomic<bool> nonBlocking_{false};
    std::atomic<bool> reading_{false};
    std::atomic<InternalSocketConnectionStatus> status_{Disconnected};
    std::atomic<int> receiveBufferSize_{kDefaultBufferSize};
    std::atomic<int> sendBufferSize_{kDefaultBufferSize};
    std::atomic<bool> closed_{false};
    std::atomic<bool> reset_{false};
    std::atomic<std::int64_t> unstored_{0}; // bytes handed to stores that have not ended

    std::mutex mutex_;
    const rt::ComPtr<IStreamSocket> socket_;
    std::u16string remoteAddress_;                      // guarded by mutex_
    rt::ComPtr<IDataReader> reader_;                    // guarded by mutex_
    rt::ComPtr<IDataWriter> writer_;                    // guarded by mutex_
    rt::ComPtr<IBuffer> staging_;                       // guarded by mutex_
    BufferReader staged_;                               // guarded by mutex_
    rt::ComPtr<IAsyncAction> connectOp_;                // guarded by mutex_
    bool connectFinished_ = true;                       // guarded by mutex_
    rt::ComPtr<IAsyncOperation<std::uint32_t>> readOp_; // guarded by mutex_
};

} // namespace winrtsock
