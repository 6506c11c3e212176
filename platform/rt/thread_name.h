// Thread names as the operating system shows them (at most 15 characters). The runtime names its long-lived
// threads; a host can tell from outside whether a named thread still runs, find the thread that carries a name
// and wait for that one thread to end.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Names the calling thread.
void platformNameCurrentThread(const char *name);
// Names another thread of the process; does nothing when the thread has already ended.
void platformNameThread(std::thread &thread, const char *name);
// Whether any thread of this process currently carries the name.
bool platformThreadNamedExists(const char *name);
// Starts a thread that names itself before it runs `body`. A thread carries its creator's name until it is named,
// so a thread started from a named thread of another module would otherwise pass for that thread.
std::thread platformStartNamedThread(const char *name, std::function<void()> body);

// The system's id of the thread of this process that carries the name; when several do, the one started first
// (the earliest start, then the lowest id). 0 when none does.
long platformThreadNamedId(const char *name);
// Waits until the thread of this process with the system id has ended, at most `timeout` (negative: without
// limit). True when it has ended (or was never there). The end is noticed as it happens, not by polling, where
// the system can watch a single thread.
bool platformThreadAwaitEnd(long id, std::chrono::milliseconds timeout);
