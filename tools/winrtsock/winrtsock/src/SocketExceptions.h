// The socket classes' own failures: each carries its message and a reason.
#pragma once

#include <stdexcept>

namespace winrtsock {

class SocketException : public std::runtime_error {
public:
    SocketException(const char *message, int reason) : std::runtime_error(message), reason_(reason) {}
    int reason() const noexcept { return reason_; }

private:
    int reason_;
};

// Reason 2: the address is in use; 1 (datagram sockets): it cannot be assigned; else 0.
class SocketBindException : public SocketException {
public:
    explicit SocketBindException(int reason) : SocketException("bind error", reason) {}
};

// Reason 1: the re-bind found the address in use; else 0.
class SocketListenException : public SocketException {
public:
    explicit SocketListenException(int reason) : SocketException("listen error", reason) {}
};

// Reason 1: the send timed out or failed; 0: the socket could not send at all.
class SocketSendException : public SocketException {
public:
    explicit SocketSendException(int reason) : SocketException("send error", reason) {}
};

// Reason 1: the receive timed out or failed; 0: the socket could not receive at all.
class SocketReceiveException : public SocketException {
public:
    explicit SocketReceiveException(int reason) : SocketException("receive error", reason) {}
};

} // namespace winrtsock
