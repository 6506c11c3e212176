// The library's state: its start count, each thread's state (host entry, last error, address text, errno), the
// platform's network information it reads, its sleep, and the gate that keeps events from callbacks once the
// library has been cleaned up.
#pragma once

#include <cstdint>

#include "platform/net/network_information.h"
#include "platform/rt/com_ptr.h"
#include "winrtsock.h"

namespace winrtsock {

// Host entries hold at most this many IPv4 addresses (the list holds one more slot, always null).
inline constexpr int kMaxHostAddresses = 19;
inline constexpr int kNtoaBufferSize = 16;

struct SocketThreadState {
    hostent host;  // name and addresses owned by the library; the address list has kMaxHostAddresses + 1 slots
    int lastError; // 0 when created
    char ntoaBuffer[kNtoaBufferSize];
    int errnoValue; // the library's errno
};

// True, and one more start, when the internet profile's adapter is Ethernet, PPP or IEEE 802.11.
bool socketLibStartup();
// One start less, never below none. The last one waits for callbacks still running on other threads.
void socketLibCleanup();
bool socketLibIsStarted();

// The calling thread's state, made on its first use and freed when the thread ends.
SocketThreadState *socketLibThreadState();
int socketLibGetLastError();
void socketLibSetLastError(int code);
hostent *socketLibHostent();
char *socketLibNtoaBuffer();

rt::ComPtr<IVectorView<IHostName *>> socketLibHostNames(); // null when the platform fails
rt::ComPtr<IConnectionProfile> socketLibInternetProfile(); // null when there is none

// Blocks the calling thread for `ms` milliseconds (at once for 0 or less).
void socketLibSleep(int ms);
// Tests replace the sleep (to count select's rounds); null puts the real one back. Returns the one before.
using SocketSleepFunction = void (*)(int ms);
SocketSleepFunction socketLibSetSleepFunction(SocketSleepFunction sleep);

// The port a bind to port 0 draws. Tests replace the draw (to make it meet a port in use); null puts the real one
// back. Returns the one before.
using SocketPortDrawFunction = int (*)();
SocketPortDrawFunction socketLibSetPortDrawFunction(SocketPortDrawFunction draw);

// Brackets each event on its way to a callback: false (and nothing to leave) when the library is not started.
bool socketLibEnterEvent();
void socketLibLeaveEvent();

} // namespace winrtsock
