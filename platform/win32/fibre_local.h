// Fibre-local and thread-local storage slots. The process has no fibres of its own, so a fibre-local slot is
// a thread-local one. Up to 4096 slots are live at once; a freed slot's storage is used again, under a slot
// value never handed out before, so a new slot starts null on every thread. Each thread holds its own values.
#pragma once

#include "platform/win32/types.h"

constexpr DWORD FLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

using PFLS_CALLBACK_FUNCTION = void (*)(void *value);

// The callback, when given, is called on each thread that still holds a non-null value when it ends.
DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback);
BOOL FlsFree(DWORD index);
void *FlsGetValue(DWORD index);
BOOL FlsSetValue(DWORD index, void *value);

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
void *TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, void *value);
