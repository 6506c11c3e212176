/*
 * Unpacks compressed data through a small table of stream slots in gModule. openStream takes a
 * slot, peeks at the first bytes to find the type, and sets up zlib or the LZMA decoder;
 * qorCompressionStreamRead then sends each read to the reader for that type. Compressed bytes come
 * in through readInput, which replays the peeked bytes before it asks the callback for more.
 * qorCompressionDecompress is built on the same path: it opens a stream over a memory block, reads
 * until the data ends and closes it. A stream must be opened before it is read, and closing clears
 * its slot, so errors have to be picked up first.
 */
#include "core/data/data_compression.h"

#include "core/api/api_module_ops.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/api/api_application_call.h"
#include "core/api/api_core_state.h"
#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/api/api_thread_state.h"
#include "core/memory/memory_entries.h"
#include "core/memory/memory_system_alloc.h"

namespace {

ModuleStateBlock<CompressionModuleState> gModule{kBlockCompression, {}};

CompressionBlockRealloc gBlockRealloc = nullptr;
CompressionBlockFree gBlockFree = nullptr;

// The result block of the one-call decompression goes through this pair. Both functions have to
// belong to the same allocator, since a block grown by blockRealloc may be handed to blockFree.
void *blockRealloc(void *address, int32_t size) {
    return gBlockRealloc != nullptr ? gBlockRealloc(address, size) : ::qorRealloc(address, size);
}
void blockFree(void *address) {
    if (gBlockFree != nullptr)
        gBlockFree(address);
    else
        ::qorFree(address);
}

// Returns 1, the failure result of the device entries, so a caller can record an error and leave
// in one statement.
int32_t fail(int32_t code, int32_t severity = kSeverityNormal) {
    errorRecord(kDeviceCompression, code, severity);
    return 1;
}

CompressionModuleState &state() { return gModule.state; }

bool applicationMainRunning() { return deviceCoreState().applicationMainRunning.load() != 0; }

// A thread without API state counts as outside an internal section.
bool insideInternalSection() {
    ThreadApiState *t = deviceThreadState();
    return t != nullptr && t->internalSectionDepth > 0;
}

// ---- the allocator pairs of the LZMA decoder: the application heap or the system allocator

void *appHeapAlloc(const LzmaAllocator *, size_t size) {
    // qorMalloc takes an int32 size, so a larger request must be refused before the cast changes
    // its value.
    if (size > static_cast<size_t>(INT32_MAX))
        return nullptr;
    return ::qorMalloc(static_cast<int32_t>(size));
}
void appHeapFree(const LzmaAllocator *, void *address) { ::qorFree(address); }
void *systemAlloc(const LzmaAllocator *, size_t size) { return qor::qorMallocOS(size, false); }
void systemFree(const LzmaAllocator *, void *address) { qor::qorFreeOS(address); }

const LzmaAllocator kAppHeapAllocator{appHeapAlloc, appHeapFree, nullptr};
const LzmaAllocator kSystemAllocator{systemAlloc, systemFree, nullptr};

// Goes by the choice stored in the stream, not by whether the application main runs now, so memory
// is freed by the allocator it came from even if that has changed since the open.
const LzmaAllocator &allocatorOf(const CompressionStream &s) {
    return s.lzmaFromApplicationHeap ? kAppHeapAllocator : kSystemAllocator;
}

// ---- input

int32_t callReader(CompressionStream &s, uint8_t *buffer, int32_t length) {
    CompressionReadRequest request{buffer, length};
    // The route was fixed when the stream was opened: a plain call, or callbackInvokeApplication
    // for an application callback.
    int32_t got =
        s.callDirectly ? s.callback(&request, s.userData) : callbackInvokeApplication(s.callback, &request, s.userData);
    // A result beyond the request would make the decoders read past the buffer.
    return std::clamp(got, 0, length);
}

// Up to `length` bytes: with replay, the bytes still waiting in the peek buffer first; then the callback
// until the input has ended.
int32_t readInput(CompressionStream &s, uint8_t *buffer, int32_t length, bool replay) {
    int32_t count = 0;
    if (replay && s.peekCount > 0) {
        count = std::min(length, s.peekCount);
        std::memcpy(buffer, s.peek + s.peekOffset, static_cast<size_t>(count));
        s.peekOffset += count;
        s.peekCount -= count;
    }
    int32_t rest = length - count;
    if (rest > 0 && !s.inputEnded) {
        // The callback writes behind the replayed bytes. One short answer sets inputEnded, and the
        // callback is not asked again for this stream, even if it would have more data later.
        int32_t got = callReader(s, buffer + count, rest);
        if (got < rest)
            s.inputEnded = 1;
        count += got;
    }
    return count;
}

// ---- detection

bool isZlibHeader(uint8_t first, uint8_t second) {
    // The zlib header rules: no preset dictionary (0x20 clear), the two bytes as a big-endian
    // number divisible by 31, method 8, and a window of at most 32 KiB (top bit clear). For 0x78
    // 0x9C the number is 120 * 256 + 156 = 30876 = 31 * 996, so it passes.
    return (second & 0x20) == 0 && (first * 256 + second) % 31 == 0 && (first & 0x0F) == 8 && (first & 0x80) == 0;
}

// Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted by 24 as
// an int would reach the sign bit.
uint32_t readLe32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool isLzmaHeader(const uint8_t *bytes, int32_t count) {
    if (count < kCompressionLzmaHeaderSize)
        return false;
    // The header holds a properties byte, a 4-byte dictionary size and an 8-byte unpacked size.
    // The dictionary may be at most 0x900000 bytes (9 MiB), and the upper half of the unpacked
    // size must be zero. A header that marks its size as unknown with eight 0xFF bytes therefore
    // does not count as LZMA.
    return bytes[0] < 226 && readLe32(bytes + 1) <= 0x900000 && readLe32(bytes + 9) == 0;
}

// Fills the peek buffer and leaves its bytes there, so that the set-up or the first read gets them
// again through replay. Replay is off here, because the buffer being filled is the peek buffer
// itself.
int32_t detect(CompressionStream &s) {
    s.peekOffset = 0;
    s.peekCount = readInput(s, s.peek, 2, false);
    int32_t type = compressionDetectType(s.peek, s.peekCount);
    // Two bytes settle gzip and zlib. Only a still undecided input of at least two bytes is asked
    // for the other 11 of the LZMA header; after a shorter answer the input has already ended.
    if (type != kCompressionStored || s.peekCount < 2)
        return type;
    s.peekCount += readInput(s, s.peek + 2, kCompressionLzmaHeaderSize - 2, false);
    return compressionDetectType(s.peek, s.peekCount);
}

// ---- set-up and tear-down

int32_t zlibSetUp(CompressionStream &s) {
    s.inputBuffer = static_cast<uint8_t *>(qor::qorMallocOS(kCompressionZlibInputSize, false));
    if (s.inputBuffer == nullptr)
        return fail(kCompressionErrorOutOfMemory, kSeveritySevere);
    // Zeroing also leaves avail_in at 0, so the first inflate of a zlib stream reports Z_BUF_ERROR
    // and readZlib fetches the first input then.
    std::memset(&s.zlib, 0, sizeof s.zlib);
    int ret;
    if (s.type == kCompressionGzip) {
        s.gzipHeaderPending = 1;
        // Negative window bits select raw deflate: zlib then expects no header and checks no
        // trailer, which is why parseGzipHeader has to step over the gzip header itself.
        ret = inflateInit2_(&s.zlib, -15, kCompressionZlibVersion, static_cast<int>(sizeof(z_stream)));
    } else {
        ret = inflateInit_(&s.zlib, kCompressionZlibVersion, static_cast<int>(sizeof(z_stream)));
    }
    if (ret != Z_OK) {
        // A null inputBuffer tells releaseStream that there is no inflate state to end.
        qor::qorFreeOS(s.inputBuffer);
        s.inputBuffer = nullptr;
        return fail(kCompressionErrorDecoder);
    }
    return 0;
}

// May run twice for one stream, first in a failed lzmaSetUp and again in releaseStream; the
// pointers are set to null so that the second run does nothing.
void lzmaRelease(CompressionStream &s) {
    // Application-heap memory is gone with the application's heaps once its main has ended.
    if (s.lzmaFromApplicationHeap && !applicationMainRunning()) {
        s.lzmaState = nullptr;
        s.lzmaWindow = nullptr;
        return;
    }
    const LzmaAllocator &a = allocatorOf(s);
    if (s.lzmaState != nullptr) {
        // The decoder's own memory goes first, while the structure that refers to it still exists.
        lzmaDecoderFree(s.lzmaState);
        a.Free(&a, s.lzmaState);
        s.lzmaState = nullptr;
    }
    if (s.lzmaWindow != nullptr) {
        a.Free(&a, s.lzmaWindow);
        s.lzmaWindow = nullptr;
    }
}

int32_t lzmaSetUp(CompressionStream &s) {
    uint8_t header[kCompressionLzmaHeaderSize];
    // Takes the 13 header bytes out of the peek buffer, so the window later starts with the
    // compressed data proper.
    if (readInput(s, header, kCompressionLzmaHeaderSize, true) < kCompressionLzmaHeaderSize)
        return fail(kCompressionErrorBadData);
    // From here releaseStream goes through lzmaRelease, which copes with whatever part of the
    // set-up was reached.
    s.lzma = 1;
    s.lzmaFromApplicationHeap = applicationMainRunning() ? 1 : 0;
    const LzmaAllocator &a = allocatorOf(s);
    s.lzmaState = static_cast<LzmaDecoder *>(a.Alloc(&a, sizeof(LzmaDecoder)));
    if (s.lzmaState == nullptr)
        return fail(kCompressionErrorOutOfMemory);
    std::memset(s.lzmaState, 0, sizeof(LzmaDecoder));
    // Only the properties part of the header reaches the decoder. The unpacked size is not passed
    // on, so readLzma finds the end by the end mark or by the end of the input.
    LzmaResult r = lzmaDecoderAllocate(s.lzmaState, header, kLzmaPropsSize, &a);
    if (r != kLzmaOk) {
        lzmaRelease(s);
        return fail(r == kLzmaErrorMemory ? kCompressionErrorOutOfMemory : kCompressionErrorBadData);
    }
    lzmaDecoderInit(s.lzmaState);
    s.lzmaWindow = static_cast<uint8_t *>(a.Alloc(&a, kCompressionLzmaWindowSize));
    if (s.lzmaWindow == nullptr) {
        lzmaRelease(s);
        return fail(kCompressionErrorOutOfMemory);
    }
    return 0;
}

// Also serves opens that failed halfway. After a type mismatch s.type is still 0 and nothing has
// been allocated, so only the slot is cleared.
void releaseStream(int32_t slot) {
    CompressionStream &s = state().streams[slot];
    if (s.lzma) {
        lzmaRelease(s);
    } else if (s.type == kCompressionZlib || s.type == kCompressionGzip) {
        if (s.inputBuffer != nullptr) {
            inflateEnd(&s.zlib);
            qor::qorFreeOS(s.inputBuffer);
        }
    }
    std::memset(&s, 0, sizeof s);
    state().inUse[slot] = 0;
}

// Handles are slot numbers plus one, 1 to 4, which leaves 0 free as the failure result of an open.
// Null for a handle out of range or a slot not in use.
CompressionStream *streamOf(int32_t handle) {
    if (handle < 1 || handle > kCompressionStreamCount || !state().inUse[handle - 1])
        return nullptr;
    return &state().streams[handle - 1];
}

int32_t takeSlot() {
    CompressionModuleState &m = state();
    for (int32_t i = 0; i < kCompressionStreamCount; ++i) {
        // The search starts one slot further after each successful take. If handle 1 is opened and
        // closed, the next open gets slot 1 and so handle 2, and the old handle 1 is refused
        // instead of naming the new stream. Returns -1 when all slots are taken.
        int32_t slot = (m.start + i) % kCompressionStreamCount;
        if (!m.inUse[slot]) {
            m.start = (m.start + 1) % kCompressionStreamCount;
            m.inUse[slot] = 1;
            std::memset(&m.streams[slot], 0, sizeof m.streams[slot]);
            return slot;
        }
    }
    return -1;
}

// Returns a handle, or 0 with the error recorded. The callback and callDirectly must be set before
// detect, which already reads input; the callback therefore runs during the open.
int32_t openStream(int32_t type, CompressionReadCallback callback, void *userData, bool runtimeReader) {
    if (type < 0 || type > kCompressionLzma || callback == nullptr) {
        fail(kCompressionErrorBadParameter);
        return 0;
    }
    int32_t slot = takeSlot();
    if (slot < 0) {
        fail(kCompressionErrorNoFreeStream, kSeveritySevere);
        return 0;
    }
    CompressionStream &s = state().streams[slot];
    s.callback = callback;
    s.userData = userData;
    s.callDirectly = (runtimeReader || !applicationMainRunning() || insideInternalSection()) ? 1 : 0;
    int32_t detected = detect(s);
    // A named type is a demand, not a hint: input that looks like another type is refused. Only
    // kCompressionDetect takes whatever is found.
    if (type != kCompressionDetect && type != detected) {
        releaseStream(slot);
        fail(kCompressionErrorBadData);
        return 0;
    }
    // Set before the set-up, because zlibSetUp tells gzip from zlib by it and releaseStream needs
    // it if the set-up fails.
    s.type = detected;
    int32_t failed = 0;
    if (detected == kCompressionLzma)
        failed = lzmaSetUp(s);
    else if (detected == kCompressionZlib || detected == kCompressionGzip)
        failed = zlibSetUp(s);
    if (failed) {
        releaseStream(slot);
        return 0;
    }
    return slot + 1;
}

// ---- reading

// Consumes a gzip header from one fill of the input buffer; any check that fails (or a header longer than
// the fill) makes the stream a zlib stream from where the parse stopped.
void parseGzipHeader(CompressionStream &s) {
    s.gzipHeaderPending = 0;
    int32_t n = readInput(s, s.inputBuffer, kCompressionZlibInputSize, true);
    const uint8_t *p = s.inputBuffer;
    const uint8_t *end = p + n;
    // Steps over count bytes, or leaves p where it is when fewer remain.
    auto take = [&](int32_t count) {
        if (end - p < count)
            return false;
        p += count;
        return true;
    };
    bool ok = [&] {
        // The two magic bytes, method 8 (deflate) and no reserved flag bits.
        if (end - p < 4 || p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || (p[3] & 0xE0) != 0)
            return false;
        uint8_t flags = p[3];
        p += 4;
        // Skips the time stamp (4 bytes), the extra flags and the system byte, which ends the
        // fixed 10-byte header.
        if (!take(6))
            return false;
        if (flags & 4) {
            if (end - p < 2)
                return false;
            // The extra field starts with its own little-endian length: bytes 0x04 0x01 mean 4 +
            // 256 = 260 bytes to skip.
            int32_t extra = p[0] | p[1] << 8;
            p += 2;
            if (!take(extra))
                return false;
        }
        // The file name (8) and the comment (0x10), in this order, each up to and including its
        // zero byte. A header with only the name "a.txt" is 10 + 6 = 16 bytes long, so the deflate
        // data starts at offset 16.
        for (uint8_t textFlag : {uint8_t{8}, uint8_t{0x10}}) {
            if (!(flags & textFlag))
                continue;
            while (p < end && *p != 0)
                ++p;
            if (p == end)
                return false;
            ++p;
        }
        // The optional header checksum is skipped, not compared.
        if ((flags & 2) && !take(2))
            return false;
        return true;
    }();
    // What is left of the fill is already compressed data and goes to inflate without another
    // read.
    s.zlib.next_in = const_cast<Bytef *>(p);
    s.zlib.avail_in = static_cast<uInt>(end - p);
    if (ok)
        return;
    // The input position is saved because zeroing the z_stream would lose it. inflateEnd comes
    // before the zeroing, as it needs the state pointer to free the raw decoder.
    Bytef *nextIn = s.zlib.next_in;
    uInt availIn = s.zlib.avail_in;
    inflateEnd(&s.zlib);
    std::memset(&s.zlib, 0, sizeof s.zlib);
    if (inflateInit_(&s.zlib, kCompressionZlibVersion, static_cast<int>(sizeof(z_stream))) != Z_OK) {
        s.error = kCompressionErrorDecoder;
        return;
    }
    s.zlib.next_in = nextIn;
    s.zlib.avail_in = availIn;
}

int32_t readStored(CompressionStream &s, uint8_t *buffer, int32_t *length) {
    *length = readInput(s, buffer, *length, true);
    if (*length == 0) {
        s.error = kCompressionErrorInputEnded;
        return fail(s.error);
    }
    return 0;
}

// The length is the room on entry and the bytes written on return; fewer than asked with result 0
// means the stream has ended. Further reads then succeed with length 0, since inflate keeps
// reporting Z_STREAM_END.
int32_t readZlib(CompressionStream &s, uint8_t *buffer, int32_t *length) {
    if (s.gzipHeaderPending) {
        parseGzipHeader(s);
        if (s.error != 0) {
            *length = 0;
            return fail(s.error);
        }
    }
    s.zlib.next_out = buffer;
    s.zlib.avail_out = static_cast<uInt>(*length);
    int ret;
    for (;;) {
        ret = inflate(&s.zlib, Z_NO_FLUSH);
        // No progress with room left in the output means that the input is used up, so the buffer
        // can be refilled without losing bytes. A refill of 0 bytes sets inputEnded, and the next
        // Z_BUF_ERROR leaves the loop as truncated input.
        if (ret == Z_BUF_ERROR && !s.inputEnded) {
            int32_t n = readInput(s, s.inputBuffer, kCompressionZlibInputSize, true);
            s.zlib.next_in = s.inputBuffer;
            s.zlib.avail_in = static_cast<uInt>(n);
            continue;
        }
        // Progress was made but the output still has room: go on until it is full, the stream ends
        // or inflate asks for input.
        if (ret == Z_OK && s.zlib.avail_out > 0)
            continue;
        break;
    }
    if (ret == Z_OK || ret == Z_STREAM_END) {
        *length -= static_cast<int32_t>(s.zlib.avail_out);
        // The buffer belongs to the caller, so no pointer to it is kept between reads.
        s.zlib.next_out = nullptr;
        return 0;
    }
    s.zlib.next_out = nullptr;
    *length = 0;
    if (ret == Z_BUF_ERROR)
        s.error = kCompressionErrorInputEnded;
    else if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT)
        s.error = kCompressionErrorBadData;
    else
        s.error = kCompressionErrorDecoder;
    return fail(s.error);
}

// Decodes from a window of 0x80000 input bytes until the output is full or the stream ends. The
// flags of the last decode stay in the stream, because the end of the input may only show up on a
// later read.
int32_t readLzma(CompressionStream &s, uint8_t *buffer, int32_t *length) {
    if (s.lzmaFinished) {
        *length = 0;
        return 0;
    }
    int32_t wanted = *length;
    int32_t produced = 0;
    for (;;) {
        // An empty refill sets inputEnded, so the next round goes on to the end-of-input checks
        // below. This happens when the compressed data is an exact multiple of the window size.
        if (s.lzmaWindowAvailable == 0 && !s.inputEnded) {
            s.lzmaWindowAvailable = readInput(s, s.lzmaWindow, kCompressionLzmaWindowSize, true);
            s.lzmaWindowPos = 0;
            continue;
        }
        if (s.lzmaWindowAvailable == 0) {
            if (s.lzmaDrained) {
                // The stream has no end mark and its input is used up: it is complete.
                s.lzmaFinished = 1;
                *length = produced;
                return 0;
            }
            // A decoder whose output was full may still hold decoded bytes: it goes on without input.
            if (!s.lzmaOutputFull) {
                s.error = kCompressionErrorInputEnded;
                *length = 0;
                return fail(s.error);
            }
        }
        // Both lengths go in as what is available and come back as what was used and written.
        size_t srcLen = static_cast<size_t>(s.lzmaWindowAvailable);
        size_t destLen = static_cast<size_t>(wanted - produced);
        LzmaStatus status;
        LzmaResult r = lzmaDecoderDecode(s.lzmaState, buffer + produced, &destLen, s.lzmaWindow + s.lzmaWindowPos,
                                         &srcLen, LZMA_FINISH_ANY, &status);
        if (r != kLzmaOk) {
            s.error = r == kLzmaErrorMemory ? kCompressionErrorOutOfMemory : kCompressionErrorBadData;
            *length = 0;
            return fail(s.error);
        }
        s.lzmaWindowPos += static_cast<int32_t>(srcLen);
        s.lzmaWindowAvailable -= static_cast<int32_t>(srcLen);
        produced += static_cast<int32_t>(destLen);
        s.lzmaDrained = status == kLzmaStatusMaybeFinishedWithoutMark ? 1 : 0;
        s.lzmaOutputFull = status == kLzmaStatusNotFinished ? 1 : 0;
        // Without an end mark, a possible end counts only when no input is left in the window or
        // at the callback; otherwise the loop goes on decoding.
        if (status == kLzmaStatusFinishedWithMark ||
            (status == kLzmaStatusMaybeFinishedWithoutMark && s.inputEnded && s.lzmaWindowAvailable == 0)) {
            s.lzmaFinished = 1;
            *length = produced;
            return 0;
        }
        if (produced == wanted) {
            *length = produced;
            return 0;
        }
    }
}

// ---- the one-call source, kept per call so that two threads can decompress at once

struct OneCallSource {
    const uint8_t *next;
    int64_t remaining;
};

int32_t oneCallReader(CompressionReadRequest *request, void *userData) {
    auto *source = static_cast<OneCallSource *>(userData);
    // Gives fewer bytes than asked only when the block runs out, which readInput takes as the end
    // of the input. The minimum is at most request->length, so the cast keeps its value.
    int32_t count = static_cast<int32_t>(std::min<int64_t>(request->length, source->remaining));
    std::memcpy(request->buffer, source->next, static_cast<size_t>(count));
    source->next += count;
    source->remaining -= count;
    return count;
}

// Stored data and LZMA without an end mark end when their input does; a zlib or gzip stream that runs out of
// input is truncated.
bool inputEndedIsComplete(int32_t type) { return type == kCompressionStored || type == kCompressionLzma; }

} // namespace

// The order goes from the two-byte checks to the longer one. Fewer than 13 bytes can't be
// recognised as LZMA and count as stored unless they match gzip or zlib.
int32_t compressionDetectType(const uint8_t *bytes, int32_t count) {
    if (count < 2)
        return kCompressionStored;
    if (bytes[0] == 0x1F && bytes[1] == 0x8B)
        return kCompressionGzip;
    if (isZlibHeader(bytes[0], bytes[1]))
        return kCompressionZlib;
    if (isLzmaHeader(bytes, count))
        return kCompressionLzma;
    return kCompressionStored;
}

int32_t compressionModuleStart() {
    gModule.claim();
    return 0;
}

void compressionModuleStop() {
    // Streams are released before the module state they live in.
    for (int32_t slot = 0; slot < kCompressionStreamCount; ++slot)
        if (state().inUse[slot])
            releaseStream(slot);
    gModule.release();
}

int32_t compressionStreamType(int32_t handle) {
    CompressionStream *s = streamOf(handle);
    return s != nullptr ? s->type : 0;
}

// Switch the pair only between calls, and free a returned block with the function that matches the
// pair it was made with.
void compressionSetBlockFunctions(CompressionBlockRealloc reallocFn, CompressionBlockFree freeFn) {
    gBlockRealloc = reallocFn;
    gBlockFree = freeFn;
}

extern "C" int32_t qorCompressionStreamOpen(int32_t type, CompressionReadCallback callback, void *userData) {
    return openStream(type, callback, userData, false);
}

extern "C" int32_t qorCompressionStreamClose(int32_t handle) {
    if (streamOf(handle) == nullptr)
        return fail(kCompressionErrorBadParameter, kSeveritySevere);
    releaseStream(handle - 1);
    return 0;
}

extern "C" int32_t qorCompressionStreamRead(int32_t handle, void *buffer, int32_t *length) {
    CompressionStream *s = streamOf(handle);
    if (s == nullptr)
        return fail(kCompressionErrorBadParameter, kSeveritySevere);
    if (buffer == nullptr || length == nullptr || *length <= 0)
        return fail(kCompressionErrorBadParameter);
    // An error sticks: later reads report it again without touching the decoder, and only closing
    // the stream clears it.
    if (s->error != 0)
        return fail(s->error);
    // Kept as the sum of the requests; it wraps on very long streams instead of overflowing.
    s->total = static_cast<int32_t>(static_cast<uint32_t>(s->total) + static_cast<uint32_t>(*length));
    auto *out = static_cast<uint8_t *>(buffer);
    switch (s->type) {
    case kCompressionZlib:
    case kCompressionGzip:
        return readZlib(*s, out, length);
    case kCompressionLzma:
        return readLzma(*s, out, length);
    default:
        return readStored(*s, out, length);
    }
}

// With *output null the result block is allocated here and becomes the caller's; otherwise at most
// *outputLength bytes go into the caller's buffer with a single read. It takes a stream slot while
// it runs, so it fails when all four are in use.
extern "C" int32_t qorCompressionDecompress(const void *input, int32_t inputLength, void **output,
                                            int32_t *outputLength, int32_t type) {
    if (input == nullptr || output == nullptr || outputLength == nullptr || type < 0 || type > kCompressionLzma ||
        inputLength <= 0 || (*output != nullptr && *outputLength <= 0))
        return fail(kCompressionErrorBadParameter);
    OneCallSource source{static_cast<const uint8_t *>(input), inputLength};
    int32_t handle = openStream(type, oneCallReader, &source, true);
    if (handle == 0)
        return 1;
    CompressionStream &s = state().streams[handle - 1];
    int32_t streamType = s.type;

    bool ok = true;
    bool ownBlock = *output == nullptr;
    uint8_t *block = static_cast<uint8_t *>(*output);
    int32_t produced = 0;
    if (!ownBlock) {
        int32_t length = *outputLength;
        ok = qorCompressionStreamRead(handle, block, &length) == 0;
        produced = ok ? length : 0;
    } else {
        // The first block is already one growth step above the input length: 100 input bytes give
        // blocks of 150, 225 and 337 bytes. The sums are in 64 bits, so capacity * 3 does not
        // overflow.
        int64_t capacity = inputLength;
        for (;;) {
            // Grow by half, at least one byte, never beyond what an int32 length holds.
            int64_t next = std::min<int64_t>(std::max(capacity * 3 / 2, capacity + 1), INT32_MAX);
            // Reached when the block already has the largest int32 size and is full.
            if (next <= produced) {
                ok = fail(kCompressionErrorOutOfMemory) == 0;
                break;
            }
            void *grown = blockRealloc(block, static_cast<int32_t>(next));
            if (grown == nullptr) {
                ok = fail(kCompressionErrorOutOfMemory) == 0;
                break;
            }
            block = static_cast<uint8_t *>(grown);
            capacity = next;
            int32_t room = static_cast<int32_t>(capacity - produced);
            int32_t length = room;
            if (qorCompressionStreamRead(handle, block + produced, &length) != 0) {
                if (s.error != kCompressionErrorInputEnded || !inputEndedIsComplete(streamType)) {
                    ok = false;
                    break;
                }
                // Running out of input is the normal end for these types; a length of 0 leads into
                // the shrink below with the bytes of the earlier reads.
                length = 0;
            }
            produced += length;
            // A read that did not fill its room was the last one. A full one may have more to
            // follow, so the block grows again.
            if (length < room) {
                if (produced == 0) {
                    blockFree(block);
                    block = nullptr;
                } else if (void *shrunk = blockRealloc(block, produced)) {
                    block = static_cast<uint8_t *>(shrunk);
                }
                break;
            }
        }
    }
    // Read before the close, which zeroes the slot that s refers to. The close in turn must come
    // before the return, because the stream's userData points to the local source.
    int32_t streamError = s.error;
    qorCompressionStreamClose(handle);
    if (ok || (streamError == kCompressionErrorInputEnded && inputEndedIsComplete(streamType))) {
        *output = block;
        *outputLength = produced;
        return 0;
    }
    // Only a block allocated here is freed; the caller's buffer stays with the caller, although
    // *output is set to null in both cases.
    if (ownBlock && block != nullptr)
        blockFree(block);
    *output = nullptr;
    *outputLength = 0;
    return 1;
}

// The Compression module's row.
extern const DeviceModuleOps kCompressionModule{compressionModuleStart, compressionModuleStop};
