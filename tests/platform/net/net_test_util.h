// Helpers for the network stand-in tests: waiting for operations, making host names, and a fixture that puts
// the host's network settings back after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/net/data_reader.h"
#include "platform/net/host.h"
#include "platform/net/host_name.h"
#include "platform/rt/async_operation.h"
#include "platform/rt/string.h"
#include "platform/storage/streams.h"

namespace nettest {

using namespace std::chrono_literals;

// Polls the operation's status until it leaves Started or the limit passes.
template <class Op> AsyncStatus waitOp(Op *op, std::chrono::milliseconds limit = 10s) {
    rt::ComPtr<IAsyncInfo> info;
    op->QueryInterface(info.put());
    AsyncStatus status = AsyncStatus::Started;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (info && SUCCEEDED(info->get_Status(&status)) && status == AsyncStatus::Started &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return status;
}

template <class Op> HRESULT errorOf(Op *op) {
    rt::ComPtr<IAsyncInfo> info;
    op->QueryInterface(info.put());
    HRESULT error = S_OK;
    if (info)
        info->get_ErrorCode(&error);
    return error;
}

inline rt::ComPtr<IHostName> host(const std::string &text) {
    return net::HostName::make(std::u16string(text.begin(), text.end()));
}

inline rt::HString hs(const std::string &text) { return rt::HString(std::u16string(text.begin(), text.end())); }

inline std::string narrow(const rt::HString &s) {
    std::string out;
    for (char16_t c : s.view())
        out += static_cast<char>(c);
    return out;
}

inline std::string canonicalOf(IHostName *h) {
    if (!h)
        return "(null)";
    rt::HString name;
    h->get_CanonicalName(name.put());
    return narrow(name);
}

inline rt::ComPtr<IBuffer> bufferOf(const std::string &bytes) {
    rt::ComPtr<IBuffer> b = storage::StreamBuffer::create(static_cast<std::uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), storage::bufferBytes(b.get()));
    b->put_Length(static_cast<std::uint32_t>(bytes.size()));
    return b;
}

inline std::string bytesOf(IBuffer *b) {
    return std::string(reinterpret_cast<const char *>(storage::bufferBytes(b)), storage::bufferLength(b));
}

// Takes every unconsumed byte out of the reader.
inline std::string drain(IDataReader *reader) {
    std::uint32_t n = 0;
    reader->get_UnconsumedBufferLength(&n);
    rt::ComPtr<IBuffer> b;
    if (FAILED(reader->ReadBuffer(n, b.put())))
        return "(ReadBuffer failed)";
    return bytesOf(b.get());
}

// Every test starts and ends with the host's defaults, and a loopback-only network.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override { net::hostResetNetwork(); }
    void TearDown() override { net::hostResetNetwork(); }
};

} // namespace nettest
