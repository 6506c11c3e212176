// The library's listening socket over the platform's StreamSocketListener. A stream descriptor becomes one when
// it is bound or listened on. The connection handler holds one connection at a time (a later one waits its
// turn) until accept takes it, which wraps the connection in a new stream descriptor. FD_CONNECT is raised
// when a connection is held and again once it is accepted. Destroying the listener lets waiting handlers go;
// they touch nothing of it afterwards.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/stream_socket_listener.h"
#include "platform/rt/com_ptr.h"
#include "tools/winrtsock/winrtsock/src/InternalSocket.h"

namespace winrtsock {

class InternalSocketHandle;

// What the connection handlers and the listener share: the held connection and the hand-over.
struct ListenerHandOver {
    std::mutex mutex;
    std::condition_variable changed;
    rt::ComPtr<IStreamSocketListenerConnectionReceivedEventArgs> held; // the connection waiting to be accepted
    bool accepted = false;  // manual reset: set by accept, reset by the handler it lets go
    bool destroyed = false; // the listener is going: handlers return at once
    int running = 0;        // handlers inside the listener's code
    std::vector<std::thread::id> runners;
};

class InternalSocketListener : public IRWSocket, public std::enable_shared_from_this<InternalSocketListener> {
public:
    InternalSocketListener();
    ~InternalSocketListener() override;

    bool IsNonBlocking() override { return nonBlocking_.load(); }
    void SetNonBlocking(bool on) override { nonBlocking_.store(on); }
    int GetType() override { return 2; }
    void Close() override;
    // Listeners have no time-outs, buffers, peer or data of their own: the Winsock-style functions never
    // ask for them.
    void SetReceiveTimeout(int) override;
    void SetSendTimeout(int) override;
    void SetSendBufferSize(int) override;
    void SetReceiveBufferSize(int) override;
    bool GetFlag() override;
    // 2 (Connected) while a connection waits to be accepted, else 0.
    InternalSocketConnectionStatus GetStatus() override;
    void Connect(std::u16string_view, int) override;
    void Bind(std::u16string_view address, int port) override;
    int Send(const char *, int) override;
    int Recv(char *, int) override;
    // 1 while a connection waits, else 0.
    int BytesAvailable() override;
    int GetRemotePort() override;
    std::u16string GetRemoteAddress() override;
    int GetLocalPort() override;
    std::u16string GetLocalAddress() override;

    void SetAddress(std::u16string_view address);
    void SetPort(int port);
    void Listen();
    bool HasPendingConnection();
    // The new descriptor's handle for the connection held, or empty when none is.
    std::shared_ptr<InternalSocketHandle> Accept();

private:
    // The handler, reached through a weak reference and the shared hand-over.
    static void OnConnectionReceived(const std::weak_ptr<InternalSocketListener> &owner,
                                     const std::shared_ptr<ListenerHandOver> &handOver,
                                     IStreamSocketListenerConnectionReceivedEventArgs *args);

    std::atomic<bool> nonBlocking_{false};
    std::mutex mutex_;
    std::u16string boundAddress_;                // guarded by mutex_
    int boundPort_ = 0;                          // guarded by mutex_
    rt::ComPtr<IStreamSocketListener> listener_; // guarded by mutex_
    EventRegistrationToken token_{};             // guarded by mutex_
    bool subscribed_ = false;                    // guarded by mutex_
    int state_ = 0;                              // guarded by mutex_: 0, Bound or Listening
    const std::shared_ptr<ListenerHandOver> handOver_;
};

} // namespace winrtsock
