// Memory files: reads, writes and seeks through file handles over blocks of the application's memory,
// checked step by step against a model of a fixed-size file (position, contents, end flag). The blocks are
// allocated at their exact size, so a transfer past either end is caught by the address sanitizer; the bytes
// around them are never touched, and a memory file never grows.
//
// Input: the first byte is the number of memory files (1 or 2), then for each its size (one byte, 0-200) and
// initial bytes; the rest is operations of three bytes (what, and two arguments).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fs/file_handles.h"
#include "fuzz/support/fuzz_file_system.h"

extern "C" int32_t qorFileOpenFromMemory(void *data, int32_t size);

namespace {

struct Model {
    std::vector<uint8_t> bytes; // what the block must hold
    int64_t position = 0;
    bool atEnd = false;
};

struct Block {
    std::unique_ptr<uint8_t[]> data;
    int32_t size = 0;
    int32_t handle = 0;
    Model model;
};

void check(bool ok, int line = __builtin_LINE()) {
    if (!ok) {
        std::fprintf(stderr, "memory_file: check at line %d failed\n", line);
        std::abort();
    }
}

void checkBlock(const Block &b) {
    if (b.size > 0)
        check(std::memcmp(b.data.get(), b.model.bytes.data(), static_cast<size_t>(b.size)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_fs::startFileModule();
    size_t at = 0;
    auto take = [&]() -> uint8_t { return at < size ? data[at++] : 0; };

    errorGetAndClear(kFileDevice);
    check(qorFileOpenFromMemory(nullptr, 4) == 0 && errorGetAndClear(kFileDevice) == kFileErrorParameter);
    uint8_t probe = 0;
    check(qorFileOpenFromMemory(&probe, -1) == 0 && errorGetAndClear(kFileDevice) == kFileErrorParameter);

    Block blocks[2];
    const int count = 1 + (take() & 1);
    for (int i = 0; i < count; ++i) {
        Block &b = blocks[i];
        b.size = take() % 201;
        // At least one byte is allocated so that a zero-size block still has an address of its own.
        b.data.reset(new uint8_t[b.size > 0 ? b.size : 1]);
        b.model.bytes.resize(static_cast<size_t>(b.size));
        for (int32_t k = 0; k < b.size; ++k)
            b.data[k] = b.model.bytes[k] = take();
        b.handle = qorFileOpenFromMemory(b.data.get(), b.size);
        check(b.handle != 0);
    }

    uint8_t buffer[512];
    while (at + 3 <= size) {
        Block &b = blocks[take() % count];
        const uint8_t what = take();
        const uint8_t a = take();
        Model &m = b.model;
        const int64_t room = b.size - m.position;
        switch (what % 9) {
        case 0: { // read a bytes
            int32_t n = a;
            int32_t got = qorFileRead(buffer, 1, n, b.handle);
            int64_t expected = n == 0 ? 0 : (n < room ? n : room);
            check(got == expected);
            check(got == 0 || std::memcmp(buffer, m.bytes.data() + m.position, static_cast<size_t>(got)) == 0);
            m.position += got;
            if (n > 0 && got < n)
                m.atEnd = true;
            break;
        }
        case 1: { // read elements of 4 bytes: only whole elements count
            int32_t n = a % 64;
            int32_t got = qorFileRead(buffer, 4, n, b.handle);
            int64_t bytes = int64_t{n} * 4 < room ? int64_t{n} * 4 : room;
            check(got == bytes / 4);
            m.position += bytes;
            if (n > 0 && bytes < int64_t{n} * 4)
                m.atEnd = true;
            break;
        }
        case 2: { // write a bytes: all of them, or nothing when they do not fit
            int32_t n = a;
            for (int32_t k = 0; k < n; ++k)
                buffer[k] = static_cast<uint8_t>(what + k);
            int32_t wrote = qorFileWrite(buffer, 1, n, b.handle);
            if (n == 0) {
                check(wrote == 0);
            } else if (n <= room) {
                check(wrote == n);
                std::memcpy(m.bytes.data() + m.position, buffer, static_cast<size_t>(n));
                m.position += n;
            } else {
                check(wrote == 0 && errorGetAndClear(kFileDevice) == kFileErrorShortWrite);
            }
            break;
        }
        case 3: { // seek
            int32_t offset = static_cast<int8_t>(a) * 3;
            int32_t origin = what / 9 % 4;
            int64_t base = origin == 0 ? 0 : origin == 1 ? m.position : b.size;
            int64_t target = base + offset;
            int32_t rc = qorFileSeek(b.handle, offset, origin);
            if (origin > 2 || target < 0) {
                check(rc == 1 && errorGetAndClear(kFileDevice) == kFileErrorParameter);
            } else {
                check(rc == 0);
                m.position = target > b.size ? b.size : target;
                m.atEnd = false;
            }
            break;
        }
        case 4:
            check(qorFileTell(b.handle) == m.position);
            break;
        case 5: { // one byte
            int32_t c = qorFileGetChar(b.handle);
            if (room > 0) {
                check(c == m.bytes[static_cast<size_t>(m.position)]);
                ++m.position;
            } else {
                check(c == -1);
                m.atEnd = true;
            }
            break;
        }
        case 6: { // a line of at most a - 1 bytes
            int32_t n = a % 80;
            char line[80];
            char *got = qorFileReadString(line, n, b.handle);
            if (n == 0) {
                check(got == nullptr);
                break;
            }
            int64_t take = 0;
            bool newline = false;
            while (take < n - 1 && m.position + take < b.size) {
                ++take;
                newline = m.bytes[static_cast<size_t>(m.position + take - 1)] == '\n';
                if (newline)
                    break;
            }
            if (take == 0 && n > 1) {
                check(got == nullptr);
            } else {
                check(got == line && line[take] == '\0');
                check(take == 0 || std::memcmp(line, m.bytes.data() + m.position, static_cast<size_t>(take)) == 0);
            }
            // Stopped by the end of the data (not by the limit or a line end): the last read came back empty.
            if (take < n - 1 && !newline)
                m.atEnd = true;
            m.position += take;
            break;
        }
        case 7:
            check(qorFileEOF(b.handle) == (m.atEnd ? 1 : 0));
            break;
        case 8:
            check(qorFileGetSize(b.handle) == b.size);
            check(qorFileTell(b.handle) == m.position);
            break;
        }
        checkBlock(b);
    }
    for (int i = 0; i < count; ++i) {
        check(qorFileClose(blocks[i].handle) == 0);
        checkBlock(blocks[i]);
    }
    return 0;
}
