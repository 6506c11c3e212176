// Thread-local words read on every platform call use the initial-exec model: the runtime library is loaded
// once, at start, so its thread-locals can sit in the static TLS block and be reached with one
// thread-pointer-relative load instead of a __tls_get_addr call. Only constant-initialised words use it, so
// that no per-thread construction runs on first use and other files reach them without a wrapper call.
#pragma once

#define QOR_TLS_FAST [[gnu::tls_model("initial-exec")]]
