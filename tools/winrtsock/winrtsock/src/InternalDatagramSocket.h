// The library's UDP socket over the platform's DatagramSocket. Datagrams go out through a writer per
// destination; they arrive through MessageReceived, whose handler holds one datagram until recvfrom has taken
// it (the platform delivers them one at a time, so the next waits meanwhile).
//
// The handler raises FD_READ as soon as it holds a datagram (and again once it is taken). A datagram longer
// than the reader's buffer gives what fits; the rest is dropped and the datagram released. After Close, or
// once the socket is going, arriving datagrams are dropped; the destructor lets a waiting handler go and waits
// for it to leave (unless it runs inside that handler).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MiscUtils.h"
#include "platform/net/datagram_socket.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/task.h"
#include "tools/winrtsock/winrtsock/src/InternalSocket.h"

namespace winrtsock {

class InternalDatagramSocket;

// Hands a held datagram from the delivery thread to the reader, and tells the handler when to stop waiting.
struct DatagramHandOver {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false; // auto-reset: one waiting handler takes it
    bool closed = false;   // the socket closed or is going: handlers return at once
    int running = 0;       // handlers inside the socket's code
    std::vector<std::thread::id> runners;
};

struct IRecvHelper : IInspectable {
    static constexpr GUID kIid{0x859AF2EA, 0x6555, 0x4126, {0xA4, 0xC9, 0x5F, 0xB8, 0x65, 0xE2, 0x86, 0x53}};

protected:
    ~IRecvHelper() = default;
};

// Subscribes to the socket's MessageReceived through a weak reference to itself and forwards each datagram to
// its owner; its detachment removes the subscription.
class RecvHelper final : public rt::RuntimeClass<RecvHelper, IRecvHelper> {
public:
    static std::u16string_view runtimeClassName() { return u"RecvHelper"; }

    RecvHelper(std::weak_ptr<InternalDatagramSocket> owner, std::shared_ptr<DatagramHandOver> handOver)
        : owner_(std::move(owner)), handOver_(std::move(handOver)) {}

    // False when the subscription could not be made.
    bool Subscribe(IDatagramSocket *socket);
    // Removes the subscription and waits for handlers still inside the owner's code (not one on this thread).
    void Detach();

private:
    void Forward(IDatagramSocketMessageReceivedEventArgs *args);

    const std::weak_ptr<InternalDatagramSocket> owner_;
    const std::shared_ptr<DatagramHandOver> handOver_;
    rt::ComPtr<IDatagramSocket> socket_; // set by Subscribe, before any event
    EventRegistrationToken token_{};
};

class InternalDatagramSocket : public IRWSocket, public std::enable_shared_from_this<InternalDatagramSocket> {
public:
    static constexpr std::uint32_t kSendBufferSize = 0x80000;
    static constexpr int kDefaultBufferSize = 0x80000;

    // A socket with its receive forwarder subscribed.
    static std::shared_ptr<InternalDatagramSocket> Create();

    // Made only by Create (which must subscribe the forwarder once the object is shared).
    class CreateKey {
        friend class InternalDatagramSocket;
        CreateKey() = default;
    };
    explicit InternalDatagramSocket(CreateKey);
    ~InternalDatagramSocket() override;

    bool IsNonBlocking() override { return nonBlocking_.load(); }
    void SetNonBlocking(bool on) override { nonBlocking_.store(on); }
    int GetType() override { return 1; }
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
    int BytesAvailable() override { return bytesAvailable_.load(); }
    int GetRemotePort() override;
    std::u16string GetRemoteAddress() override;
    int GetLocalPort() override;
    std::u16string GetLocalAddress() override;
    virtual int Receive(char *buffer, int length);

    int SendTo(const char *bytes, int count, std::u16string_view host, int port);
    int RecvFrom(char *buffer, int length, std::u16string *address, int *port);

    // Steps of the message handler (the forwarder calls them): hold the datagram, then raise FD_READ once it
    // has been taken. False from Hold when the datagram is dropped.
    bool Hold(IDatagramSocketMessageReceivedEventArgs *args);
    void Taken();

private:
    struct Destination {
        std::u16string host;
        int port;
        rt::ComPtr<IDataWriter> writer;
    };

    // The entry for (host, port), appended when there is none. Under destinationsMutex_.
    Destination &FindDestination(std::u16string_view host, int port);
    void WaitForConnectTask();
    rt::ComPtr<IDatagramSocketInformation> Information();

    std::atomic<int> receiveTimeout_{0};
    std::atomic<int> sendTimeout_{0};
    std::atomic<bool> nonBlocking_{false};
    std::atomic<int> bytesAvailable_{0};
    std::atomic<InternalSocketConnectionStatus> status_{Disconnected};
    std::atomic<int> receiveBufferSize_{kDefaultBufferSize};
    std::atomic<int> sendBufferSize_{kDefaultBufferSize};
    std::atomic<bool> closed_{false};

    const std::shared_ptr<DatagramHandOver> handOver_;
    std::mutex heldMutex_;
    BufferReader heldInput_;                                   // guarded by heldMutex_
    rt::ComPtr<IDatagramSocketMessageReceivedEventArgs> held_; // guarded by heldMutex_

    std::mutex sendMutex_; // one SendTo at a time: they share the send buffer
    rt::ComPtr<IBuffer> sendBuffer_;
    rt::ComPtr<IDatagramSocket> socket_;

    std::mutex destinationsMutex_;
    std::vector<Destination> destinations_; // guarded by destinationsMutex_
    rt::ComPtr<IDataWriter> defaultWriter_; // guarded by destinationsMutex_
    rt::Task<void> connectTask_;            // guarded by destinationsMutex_

    rt::ComPtr<RecvHelper> recvHelper_;
};

} // namespace winrtsock
