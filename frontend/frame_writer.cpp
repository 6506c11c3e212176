/*
 * Saves selected frames from the graphics host as PNG files. start() prepares the directory and
 * installs a sink, which passes each frame to onFrame; that picks frames by interval and limit and
 * has writePng encode them. A mutex lets one frame through at a time, so counting and writing do
 * not interleave. A failed write is counted and printed, and later frames are still tried.
 */
#include "frontend/frame_writer.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace frontend {

bool FrameWriter::start(std::string *error) {
    std::error_code ec;
    std::filesystem::create_directories(options_.directory, ec);
    // The second test catches a path that exists but is no directory, even if no error code was
    // set; the message then ends without a system reason.
    if (ec || !std::filesystem::is_directory(options_.directory)) {
        if (error)
            *error = "cannot make the frame directory " + options_.directory + (ec ? ": " + ec.message() : "");
        return false;
    }
    // Absolute, as the front end moves into the package folder before frames come.
    options_.directory = std::filesystem::absolute(options_.directory, ec).string();
    // onFrame divides by this value, so zero must not get through.
    if (options_.every < 1)
        options_.every = 1;
    // The sink holds a bare this, so the writer must neither move nor be destroyed before stop().
    // It is installed last because frames may arrive at once and need the finished options.
    d3d11host::setFrameSink([this](const d3d11host::Frame &frame) { onFrame(frame); });
    started_ = true;
    return true;
}

void FrameWriter::stop() {
    // Without a successful start there is no sink of this writer to remove, and a repeated stop
    // does nothing.
    if (started_) {
        d3d11host::setFrameSink(nullptr);
        started_ = false;
    }
}

// Padding to six digits keeps names in frame order when sorted: 42 gives frame-000042.png. Larger
// numbers just grow wider, and even 20 digits fit the buffer.
std::string FrameWriter::fileName(std::uint64_t sequence) const {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(sequence));
    return (std::filesystem::path(options_.directory) / name).string();
}

void FrameWriter::onFrame(const d3d11host::Frame &frame) {
    std::lock_guard lock(mutex_);
    // Counts skipped frames too: with every at 3, the indexes 0, 3 and 6 are written. The file
    // name uses the frame's own sequence instead.
    std::uint64_t index = seen_++;
    if (index % static_cast<std::uint64_t>(options_.every) != 0)
        return;
    // A negative max means no limit. Only successful writes count towards it, so a failed one does
    // not use up a place.
    if (options_.max >= 0 && written_.load() >= options_.max)
        return;
    std::string error;
    if (writePng(fileName(frame.sequence), frame, &error)) {
        ++written_;
    } else {
        ++failed_;
        std::fprintf(stderr, "qor-run: %s\n", error.c_str());
    }
}

bool FrameWriter::writePng(const std::string &path, const d3d11host::Frame &frame, std::string *error) {
    auto fail = [&](const std::string &why) {
        if (error)
            *error = "cannot write " + path + ": " + why;
        return false;
    };
    // The pixels must be packed at 4 bytes each, 8294400 for 1920 x 1080, since the row loop
    // relies on exactly this size. The cast makes the product size_t, not 32-bit.
    if (frame.width == 0 || frame.height == 0 ||
        frame.bgra.size() != static_cast<std::size_t>(frame.width) * frame.height * 4)
        return fail("the frame is empty or short");
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return fail("cannot open the file");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures, as info stays null when png is null; the destroy call accepts a null
    // png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail("out of memory");
    }
    // Made before setjmp, so a long jump does not skip its destructor.
    std::vector<png_byte> row(static_cast<std::size_t>(frame.width) * 3);
    // libpng reports errors by a long jump; nothing with a destructor is made between here and the calls.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail("libpng failed");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (UINT y = 0; y < frame.height; ++y) {
        const std::uint8_t *src = frame.bgra.data() + static_cast<std::size_t>(y) * frame.width * 4;
        for (UINT x = 0; x < frame.width; ++x) {
            // Swaps BGRA into RGB order and drops the alpha byte.
            row[x * 3 + 0] = src[x * 4 + 2];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 0];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may fail only when it reaches the disk, and the fclose result in the file's
    // deleter goes unseen, so the flush is checked here.
    if (std::fflush(file.get()) != 0)
        return fail("the write did not complete");
    return true;
}

} // namespace frontend
