// What the audio and video devices share: the media busy flag that keeps their plays apart, the guard a play entry
// holds (busy flag and the thread's media-callback mark), the raise of a stopped callback, the codec sniffer of
// audio data and the container recogniser of MP4, 3GPP, SWF and JPEG files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Codes of the container and codec answers (qorVideoIsCodecSupported, DefaultVideoFormat).
enum VideoFormat : int32_t {
    kVideoFormatNone = 0,
    kVideoFormatMp4 = 1,
    kVideoFormat3gpp = 2,
    kVideoFormatJpeg = 3,
    kVideoFormatH263 = 4,
    kVideoFormatH264In3gpp = 5,
    kVideoFormatAmr = 6,
    kVideoFormatAacIn3gpp = 7,
    kVideoFormatMpeg4Video = 8,
    kVideoFormatH264InMp4 = 9,
    kVideoFormatAacInMp4 = 10,
    kVideoFormatSwf = 11,
};

// Audio codec codes (qorAudioIsCodecSupported, DefaultAudioFormat, the sniffer).
enum AudioCodec : int32_t {
    kAudioCodecNone = 0,
    kAudioCodecMidi = 1,
    kAudioCodecMp3 = 2,
    kAudioCodecAac = 3,
    kAudioCodecAacPlus = 4,
    kAudioCodecQcp = 5,
    kAudioCodecPcm = 6,
    kAudioCodecSpf = 7,
    kAudioCodecAmr = 8,
    kAudioCodecMp4 = 9,
};

constexpr int32_t kMediaErrorFormat = 1000;
constexpr int32_t kMediaErrorState = 1001;
constexpr int32_t kMediaStoppedCallback = 2;
constexpr size_t kAudioSniffBytes = 32;
constexpr size_t kContainerHeaderBytes = 12;
constexpr int kContainerMaxDepth = 16;

// Set while a play entry of the audio or the video device runs (atomic: either device's entries test it).
std::atomic<uint8_t> &mediaBusyFlag();

// A play entry's hold on the media: takes the busy flag (false when it was set) and sets the calling thread's
// media-callback mark; both are cleared when the guard goes, whichever way the entry leaves, the exit unwind too.
class MediaPlayGuard {
public:
    MediaPlayGuard();
    ~MediaPlayGuard();
    MediaPlayGuard(const MediaPlayGuard &) = delete;
    MediaPlayGuard &operator=(const MediaPlayGuard &) = delete;
    bool acquired() const { return acquired_; }

private:
    bool acquired_;
};

// Sets the calling thread's media-callback mark for its life and clears it at the end (a stop entry's bracket: the
// mark is cleared, not restored, so the callbacks of a play after the stop are queued).
class MediaCallbackMark {
public:
    MediaCallbackMark();
    ~MediaCallbackMark();
    MediaCallbackMark(const MediaCallbackMark &) = delete;
    MediaCallbackMark &operator=(const MediaCallbackMark &) = delete;
};
void mediaClearCallbackMark();
bool mediaCallbackMarkSet();

// The stopped callback (id 2) of the device: on a runtime thread whose mark is set the registered callbacks run at
// once; anywhere else the event is queued for the threads that registered it.
void mediaRaiseStopped(uint32_t device, const void *payload, int32_t payloadSize);

// The audio codec the first 32 bytes show; 0 for fewer bytes or none recognised.
int32_t audioSniffCodec(const uint8_t *bytes, size_t size);

// Where the container recogniser reads: an open file of the file device, or bytes in memory.
class MediaReader {
public:
    virtual ~MediaReader() = default;
    // Bytes read (fewer at the end).
    virtual int64_t read(void *buffer, int64_t count) = 0;
    // Absolute position; false when it failed.
    virtual bool seek(int64_t position) = 0;
    virtual int64_t tell() = 0;
};

// A file of the file device by its handle (seek to the end and tell give its size).
class MediaFileReader final : public MediaReader {
public:
    explicit MediaFileReader(int32_t handle) : handle_(handle) {}
    int64_t read(void *buffer, int64_t count) override;
    bool seek(int64_t position) override;
    int64_t tell() override;
    int64_t size();

private:
    int32_t handle_;
};

class MediaMemoryReader final : public MediaReader {
public:
    MediaMemoryReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    int64_t read(void *buffer, int64_t count) override;
    bool seek(int64_t position) override;
    int64_t tell() override { return static_cast<int64_t>(at_); }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

struct ContainerAnswer {
    int32_t container = kVideoFormatNone;
    int32_t videoCodec = kVideoFormatNone;
    int32_t audioCodec = kVideoFormatNone;
};

// Recognises the container and codecs of the data from its start. The answers found so far are filled in whether or
// not recognition succeeds (it succeeds with a container and a video codec). Box sizes are unsigned and their ends
// 64-bit; a box smaller than its header, one ending past its parent or the data, or nesting past 16 levels fails.
// `size` is the data's length.
bool videoRecogniseContainer(MediaReader &reader, int64_t size, ContainerAnswer *answer);
// The same on a file of the file device (its size from seek and tell).
bool videoRecogniseContainer(int32_t handle, ContainerAnswer *answer);
// Writes the bytes to the file `name` on tmp:// (when that does not resolve, `name` alone, which lands on the writable
// drive) and gives its native path. A failed resolution leaves its file-system error in the device's slot even when
// the next one succeeds; when neither resolves the result is false without an error of the device's own; a file that
// cannot be created or written whole records error 6.
bool mediaWriteTempFile(const char *name, const void *data, size_t size, uint32_t device, char *native,
                        size_t nativeSize);

// The twelve-byte JPEG header: JFIF or Exif.
bool mediaIsJpegHeader(const uint8_t *bytes, size_t size);
