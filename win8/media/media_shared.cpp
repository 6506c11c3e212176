// The media busy flag, the play guard and callback mark, the stopped-callback raise, the audio sniffer and the
// container recogniser.
#include "win8/media/media_shared.h"

#include <cstring>

#include "core/api/api_errors.h"
#include "core/api/api_file_system.h"
#include "core/api/api_thread_state.h"
#include "core/events/event_callbacks.h"
#include "core/text/str_format.h"
#include "fs/file_handles.h"
#include "fs/native_driver.h"
#include "fs/vfs_drives.h"
#include "fs/vfs_types.h"
#include "platform/win32/code_page.h"
#include "platform/win32/files.h"
#include "platform/win32/handle.h"

namespace {

// Holds 0 or 1. The guard's constructor takes it with one atomic exchange, so of two entries
// racing on different threads just one sees the old 0.
std::atomic<uint8_t> gBusy{0};

// Big-endian, so bytes 00 00 00 18 give 24. Each byte is widened before its shift because a plain
// int shifted left by 24 could run into the sign bit.
uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A thread without API state has nowhere to keep the mark, so the call does nothing there and
// mediaCallbackMarkSet answers false.
void setMark(uint8_t value) {
    if (ThreadApiState *t = deviceThreadState())
        t->mediaCallbackMark = value;
}

// Compares without the terminator and without a length check: the caller must have strlen(text)
// readable bytes at p.
bool is(const uint8_t *p, const char *text) { return std::memcmp(p, text, std::strlen(text)) == 0; }

// The box walk: each call reads the boxes from the reader's position up to `end`.
class BoxWalk {
public:
    BoxWalk(MediaReader &reader, ContainerAnswer *answer) : reader_(reader), answer_(answer) {}

    // Failed ends the walk at every level. Going means the box was passed and its next sibling may
    // be read. Done travels up through the parents at once when both codecs are known, so the rest
    // of the data is not read.
    enum class Result { Failed, Going, Done };

    // Top-level loop. It relies on box() leaving the reader exactly at the end of the box it read,
    // which is where the next header starts.
    Result boxes(int64_t end, int depth) {
        for (;;) {
            const int64_t at = reader_.tell();
            if (at < 0)
                return Result::Failed;
            if (at >= end)
                return Result::Going;
            const Result r = box(end, depth);
            if (r != Result::Going)
                return r;
        }
    }

private:
    bool known() const { return answer_->videoCodec != 0 && answer_->audioCodec != 0; }
    // Picks between the MP4 and 3GPP codes of H.264 and AAC, so the answer depends on ftyp having
    // been read before stsd. With no container set yet, the 3GPP code is chosen.
    bool mp4() const { return answer_->container == kVideoFormatMp4; }

    Result box(int64_t parentEnd, int depth) {
        // The usual path moov, trak, mdia, minf, stbl, stsd reaches depth 5. The limit bounds the
        // recursion on data that nests containers endlessly.
        if (depth > kContainerMaxDepth)
            return Result::Failed;
        uint8_t header[8];
        if (reader_.read(header, 8) != 8)
            return Result::Failed;
        const uint64_t size = be32(header);
        if (size < 8)
            return Result::Failed; // 0, the 64-bit form (1) and sizes smaller than the header itself
        // The header has just been read, so its start lies 8 bytes back. The size counts the
        // header too: a box at 100 with size 24 ends at 124.
        const int64_t start = reader_.tell() - 8;
        const int64_t end = start + static_cast<int64_t>(size);
        // A child must fit inside its parent. This also catches a tail shorter than a header: with
        // 4 bytes left, the smallest legal box of 8 already ends past the parent.
        if (start < 0 || end > parentEnd)
            return Result::Failed;
        const uint8_t *type = header + 4;
        if (is(type, "ftyp")) {
            // Skips the major brand and the minor version, 8 bytes after the header, and goes on
            // to the list of compatible brands. A 24-byte box therefore holds two of them, at
            // offsets 16 and 20.
            if (end - (start + 8) < 8 || !reader_.seek(start + 16))
                return Result::Failed;
            bool matched = false;
            // Every brand is looked at and the last known one decides the container, so the list
            // isn't left at the first match. Fewer than 4 bytes at the end are ignored.
            while (reader_.tell() + 4 <= end) {
                uint8_t brand[4];
                if (reader_.read(brand, 4) != 4)
                    return Result::Failed;
                if (brand[0] == '3' && brand[1] == 'g') {
                    answer_->container = kVideoFormat3gpp;
                    matched = true;
                } else if (is(brand, "mp42") || is(brand, "mp41") || is(brand, "isom") || is(brand, "iso2") ||
                           (brand[0] == 'q' && brand[1] == 't')) {
                    answer_->container = kVideoFormatMp4;
                    matched = true;
                }
            }
            // A file type box with no known brand in its list ends the recognition, even if the
            // codecs further on would be known.
            if (!matched)
                return Result::Failed;
        } else if (is(type, "moov") || is(type, "trak") || is(type, "mdia") || is(type, "minf") || is(type, "stbl")) {
            // These boxes hold nothing but other boxes, so the children start right after the
            // header, where the reader already stands.
            for (;;) {
                if (reader_.tell() >= end)
                    break;
                const Result r = box(end, depth + 1);
                if (r != Result::Going)
                    return r;
                // Tested after each child, since an stsd deeper down may have supplied the missing
                // codec. A file with only video never gets here and is walked to its end.
                if (known())
                    return Result::Done;
            }
        } else if (is(type, "stsd")) {
            uint8_t entry[8];
            // Passes the 8 bytes of version, flags and entry count, then reads the first entry's
            // size and format. Later entries are not looked at.
            if (end - (start + 8) < 16 || !reader_.seek(start + 16) || reader_.read(entry, 8) != 8)
                return Result::Failed;
            const uint8_t *format = entry + 4;
            // An unknown format leaves the answer as it was and the walk goes on. With several
            // tracks of one kind, the last one read before both codecs are known wins.
            if (is(format, "mp4v")) {
                answer_->videoCodec = kVideoFormatMpeg4Video;
            } else if (is(format, "avc1")) {
                answer_->videoCodec = mp4() ? kVideoFormatH264InMp4 : kVideoFormatH264In3gpp;
            } else if (is(format, "encv") || is(format, "s263")) {
                answer_->videoCodec = kVideoFormatH263;
            } else if (is(format, "mp4a") || is(format, "enca")) {
                answer_->audioCodec = mp4() ? kVideoFormatAacInMp4 : kVideoFormatAacIn3gpp;
            } else if (is(format, "samr") || is(format, "sawb")) {
                answer_->audioCodec = kVideoFormatAmr;
            }
        }
        // Unknown boxes such as the media data are jumped over here without being read. Known ones
        // are also brought to their end, whatever part of them was used.
        return reader_.seek(end) ? Result::Going : Result::Failed;
    }

    MediaReader &reader_;
    ContainerAnswer *answer_;
};

} // namespace

std::atomic<uint8_t> &mediaBusyFlag() { return gBusy; }

// The exchange returns the previous value: 0 means this guard took the flag, 1 that another play
// holds it.
MediaPlayGuard::MediaPlayGuard() : acquired_(gBusy.exchange(1) == 0) {
    if (acquired_)
        setMark(1);
}

MediaPlayGuard::~MediaPlayGuard() {
    // A guard that failed to acquire must leave both alone, because the flag belongs to the play
    // that is still running.
    if (!acquired_)
        return;
    // The mark belongs to the calling thread, so the guard must end on the thread that made it.
    // The flag goes last, when this play's own state is already undone.
    setMark(0);
    gBusy.store(0);
}

MediaCallbackMark::MediaCallbackMark() { setMark(1); }
MediaCallbackMark::~MediaCallbackMark() { setMark(0); }
void mediaClearCallbackMark() { setMark(0); }

bool mediaCallbackMarkSet() {
    const ThreadApiState *t = deviceThreadState();
    return t != nullptr && t->mediaCallbackMark != 0;
}

void mediaRaiseStopped(uint32_t device, const void *payload, int32_t payloadSize) {
    CallbackEvent event;
    event.Init(static_cast<int32_t>(device), kMediaStoppedCallback);
    event.payload = const_cast<void *>(payload);
    event.payloadSize = payloadSize;
    event.sizeField = payloadSize + kCallbackSizeFieldBase;
    if (mediaCallbackMarkSet()) {
        // Receives the callbacks' result, which is not used here.
        int32_t result = 0;
        callbackDispatch(&event, &result);
    } else {
        callbackQueue(&event);
    }
}

int32_t audioSniffCodec(const uint8_t *b, size_t size) {
    // The length check covers every offset read below, the highest being b + 15.
    if (b == nullptr || size < kAudioSniffBytes)
        return kAudioCodecNone;
    if (is(b, "ID3"))
        return kAudioCodecMp3;
    // Frame sync followed by the MPEG-1 or MPEG-2 Layer III header byte, each with and without a
    // checksum.
    if (b[0] == 0xFF && (b[1] == 0xFA || b[1] == 0xFB || b[1] == 0xF2 || b[1] == 0xF3))
        return kAudioCodecMp3;
    if (is(b, "RIFF") && is(b + 8, "WAVE") && is(b + 12, "fmt "))
        return kAudioCodecPcm;
    if (is(b, "MThd"))
        return kAudioCodecMidi;
    if (is(b, "RIFF") && is(b + 8, "QLCM") && is(b + 12, "fmt "))
        return kAudioCodecQcp;
    if (is(b, "#!AMR") && b[5] == 0x0A)
        return kAudioCodecAmr;
    if (is(b, "MMMD"))
        return kAudioCodecSpf;
    // ADTS frame sync. Mask 0xF6 needs the two layer bits to be zero, which keeps MP3 out: 0xFB
    // gives 0xF2, while 0xF1 gives 0xF0. The third byte must not have both top bits set and needs
    // a bit within 0x3C, so FF F1 50 is taken as AAC.
    if (b[0] == 0xFF && (b[1] & 0xF6) == 0xF0 && (b[2] & 0xC0) != 0xC0 && (b[2] & 0x3C) != 0)
        return kAudioCodecAac;
    if (is(b, "ADIF"))
        return kAudioCodecAac;
    return kAudioCodecNone;
}

bool mediaIsJpegHeader(const uint8_t *b, size_t size) {
    // The size is tested first, so a short buffer is never read.
    if (size < kContainerHeaderBytes || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF)
        return false;
    // The marker's two length bytes at 4 and 5 are skipped; the name starts at 6 and its
    // terminator is byte 10.
    if (b[3] == 0xE0)
        return is(b + 6, "JFIF") && b[10] == 0;
    if (b[3] == 0xE1)
        return is(b + 6, "Exif") && b[10] == 0;
    return false;
}

int64_t MediaFileReader::read(void *buffer, int64_t count) {
    // The file call takes a 32-bit count, so a larger request reads nothing instead of being cut
    // by the cast. Errors also come back as 0, and callers notice them by comparing with the count
    // they wanted.
    if (count <= 0 || count > INT32_MAX)
        return 0;
    const int32_t got = qorFileRead(buffer, 1, static_cast<int32_t>(count), handle_);
    return got > 0 ? got : 0;
}

bool MediaFileReader::seek(int64_t position) {
    return position >= 0 && position <= INT32_MAX && qorFileSeek(handle_, static_cast<int32_t>(position), 0) == 0;
}

int64_t MediaFileReader::tell() { return qorFileTell(handle_); }

int64_t MediaFileReader::size() {
    // The position is remembered and restored, so asking for the size does not disturb a read in
    // progress. Any step that fails gives -1.
    const int64_t here = tell();
    if (here < 0 || qorFileSeek(handle_, 0, 2) != 0)
        return -1;
    const int64_t end = tell();
    return seek(here) ? end : -1;
}

int64_t MediaMemoryReader::read(void *buffer, int64_t count) {
    if (count <= 0 || at_ >= size_)
        return 0;
    // at_ never exceeds size_, so the subtraction cannot wrap, and a request past the end is
    // shortened.
    const size_t n = static_cast<uint64_t>(count) < size_ - at_ ? static_cast<size_t>(count) : size_ - at_;
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<int64_t>(n);
}

bool MediaMemoryReader::seek(int64_t position) {
    // A position equal to size_ is allowed: the walk seeks there after the last box.
    if (position < 0 || static_cast<uint64_t>(position) > size_)
        return false;
    at_ = static_cast<size_t>(position);
    return true;
}

bool videoRecogniseContainer(MediaReader &reader, int64_t size, ContainerAnswer *answer) {
    *answer = ContainerAnswer{};
    uint8_t head[kContainerHeaderBytes];
    // Data shorter than 12 bytes is rejected here, before any format is tried.
    if (!reader.seek(0) || reader.read(head, sizeof head) != static_cast<int64_t>(sizeof head))
        return false;
    // Flash and JPEG are settled by the header alone, so they succeed even when the size is -1.
    // All three answers get the same code.
    if (is(head, "CWS") || is(head, "FWS")) {
        *answer = {kVideoFormatSwf, kVideoFormatSwf, kVideoFormatSwf};
        return true;
    }
    if (mediaIsJpegHeader(head, sizeof head)) {
        *answer = {kVideoFormatJpeg, kVideoFormatJpeg, kVideoFormatJpeg};
        return true;
    }
    // The header read moved the reader on by 12 bytes, but the first box begins at 0.
    if (size < 0 || !reader.seek(0))
        return false;
    BoxWalk walk(reader, answer);
    const BoxWalk::Result r = walk.boxes(size, 0);
    // Going is good enough here, as it means the walk ended without finding both codecs. A video
    // without sound passes the test below.
    if (r == BoxWalk::Result::Failed)
        return false;
    return answer->container != 0 && answer->videoCodec != 0;
}

bool videoRecogniseContainer(int32_t handle, ContainerAnswer *answer) {
    MediaFileReader reader(handle);
    const int64_t size = reader.size();
    return videoRecogniseContainer(reader, size, answer);
}

bool mediaWriteTempFile(const char *name, const void *data, size_t size, uint32_t device, char *native,
                        size_t nativeSize) {
    char path[64];
    strFormatN(path, sizeof path, "tmp://%s", name);
    if (vfsGetNativePath(native, path, kFileModeW, nativeSize, device) != 0 &&
        vfsGetNativePath(native, name, kFileModeW, nativeSize, device) != 0)
        return false;
    WCHAR wide[kFileSystemPathSize];
    // The length -1 converts the terminator as well, and a path that doesn't fit the buffer gives
    // 0.
    if (MultiByteToWideChar(CP_ACP, 0, native, -1, wide, kFileSystemPathSize) == 0) {
        errorRecord(device, 6);
        return false;
    }
    // Other openers may read the file while it is being written, but not write to it.
    HANDLE file = CreateFile2(wide, nativeFileAccessForMode(kFileModeW), FILE_SHARE_READ,
                              nativeFileDispositionForMode(kFileModeW), nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errorRecord(device, 6);
        return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t written = 0;
    while (written < size) {
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB. A
        // size of 0 skips the loop and leaves an empty file, which counts as success.
        const DWORD chunk = size - written > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - written);
        DWORD wrote = 0;
        // A successful write of 0 bytes also ends the loop, which would otherwise never finish.
        if (!WriteFile(file, bytes + written, chunk, &wrote, nullptr) || wrote == 0)
            break;
        written += wrote;
    }
    CloseHandle(file);
    // Checked after the handle is closed, so it is released on both outcomes. A partly written
    // file stays on the disk.
    if (written != size) {
        errorRecord(device, 6);
        return false;
    }
    return true;
}
