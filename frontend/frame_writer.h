// Writes the frames the software display presents as PNG files (RGB; composition here is opaque), every Nth one,
// up to a bound, named by the frame's sequence number: DIR/frame-000001.png.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/d3d11/host.h"

namespace frontend {

struct FrameWriterOptions {
    std::string directory;
    int every = 1; // write the 1st, (1+N)th, ... presented frame
    int max = -1;  // at most this many files; negative: no bound
};

class FrameWriter {
public:
    explicit FrameWriter(FrameWriterOptions options) : options_(std::move(options)) {}
    ~FrameWriter() { stop(); }
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;

    // Makes the directory and starts receiving frames; false with a message when the directory cannot be made.
    bool start(std::string *error);
    void stop();
    // Called with each presented frame (the sink start installs).
    void onFrame(const d3d11host::Frame &frame);

    int written() const { return written_.load(); }
    int failed() const { return failed_.load(); }
    std::string fileName(std::uint64_t sequence) const;

    static bool writePng(const std::string &path, const d3d11host::Frame &frame, std::string *error);

private:
    FrameWriterOptions options_;
    std::mutex mutex_;       // serialises onFrame
    std::uint64_t seen_ = 0; // guarded by mutex_
    std::atomic<int> written_{0}, failed_{0};
    bool started_ = false;
};

} // namespace frontend
