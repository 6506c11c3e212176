// JPEG decoding from memory with libjpeg (the release 6b interface). libjpeg reports fatal errors through
// error_exit, which here returns to the one setjmp of decodeImage, a function that holds only plain C data.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "core/memory/memory_system_alloc.h"
#include "win8/media/jpeg_image.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr base; // first: libjpeg sees only this
    jmp_buf back;
};

struct MemorySource {
    jpeg_source_mgr base; // first: libjpeg sees only this
    const JOCTET *data;
    size_t size;
    bool ranOut; // the fill routine had to supply an end of image
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void failDecode(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->back, 1); }

// A warning (libjpeg's corrupt-data and premature-end reports) ends the decode as a failure too.
void onMessage(j_common_ptr info, int level) {
    if (level < 0)
        failDecode(info);
}

void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}

// No more data: an end-of-image marker stands in, and the decode will fail.
boolean sourceFill(j_decompress_ptr info) {
    auto *src = reinterpret_cast<MemorySource *>(info->src);
    src->ranOut = true;
    src->base.next_input_byte = kEndOfImage;
    src->base.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

// A marker's length comes from the file: never skip past the bytes that are left.
void sourceSkip(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    auto *src = reinterpret_cast<MemorySource *>(info->src);
    size_t n = static_cast<size_t>(count);
    if (n > src->base.bytes_in_buffer)
        n = src->base.bytes_in_buffer;
    src->base.next_input_byte += n;
    src->base.bytes_in_buffer -= n;
}

void limitScans(j_common_ptr info) {
    auto *d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->is_decompressor && d->input_scan_number > kJpegMaxScans)
        failDecode(info);
}

// The decode itself. Everything it holds is plain data, so the jump back from error_exit skips no destructor.
int decodeImage(const JOCTET *data, size_t size, int keepRows, JpegPixels *out) {
    struct jpeg_decompress_struct info;
    ErrorManager errors;
    MemorySource source;
    struct jpeg_progress_mgr progress;
    uint8_t *volatile rows = nullptr;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = failDecode;
    errors.base.emit_message = onMessage;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&info);
        qor::qorFreeOS(rows);
        return 1;
    }
    jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    info.mem->max_memory_to_use = kJpegMaxWorkingMemory;
    progress.progress_monitor = limitScans;
    info.progress = &progress;
    source.base.init_source = sourceInit;
    source.base.fill_input_buffer = sourceFill;
    source.base.skip_input_data = sourceSkip;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = sourceTerm;
    source.base.next_input_byte = data;
    source.base.bytes_in_buffer = size;
    source.data = data;
    source.size = size;
    source.ranOut = false;
    info.src = &source.base;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        failDecode(reinterpret_cast<j_common_ptr>(&info));
    // Grey images are drawn as three equal channels; four-channel images have no drawing.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK || info.num_components == 4)
        failDecode(reinterpret_cast<j_common_ptr>(&info));
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const uint64_t width = info.output_width;
    const uint64_t height = info.output_height;
    const uint64_t components = static_cast<uint64_t>(info.output_components);
    if (components != 3 || width == 0 || height == 0)
        failDecode(reinterpret_cast<j_common_ptr>(&info));
    const uint64_t rowBytes = width * components;
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(rowBytes), 1);
    if (keepRows) {
        const uint64_t total = rowBytes * height; // both below 2^32 · 3: no overflow in 64 bits
        if (total > kJpegMaxRowBufferBytes)
            failDecode(reinterpret_cast<j_common_ptr>(&info));
        rows = static_cast<uint8_t *>(qor::qorMallocOS(static_cast<size_t>(total), false));
        if (rows == nullptr)
            failDecode(reinterpret_cast<j_common_ptr>(&info));
    }
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            failDecode(reinterpret_cast<j_common_ptr>(&info));
        if (rows != nullptr)
            std::memcpy(rows + rowBytes * (info.output_scanline - 1), row[0], rowBytes);
    }
    if (source.ranOut)
        failDecode(reinterpret_cast<j_common_ptr>(&info));
    jpeg_finish_decompress(&info);
    if (source.ranOut)
        failDecode(reinterpret_cast<j_common_ptr>(&info));
    jpeg_destroy_decompress(&info);
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->components = static_cast<int32_t>(components);
    out->rows = rows;
    return 0;
}

} // namespace

int32_t jpegDecode(JpegPixels *image, const uint8_t *data, size_t size, bool keepRows) {
    *image = JpegPixels{};
    if (data == nullptr || size == 0)
        return 1;
    return decodeImage(data, size, keepRows ? 1 : 0, image);
}

void jpegFreePixels(JpegPixels *image) {
    qor::qorFreeOS(image->rows);
    image->rows = nullptr;
}

bool jpegGetImageSize(const uint8_t *data, size_t size, int32_t *width, int32_t *height) {
    JpegPixels image;
    if (jpegDecode(&image, data, size, false) != 0)
        return false;
    *width = image.width;
    *height = image.height;
    return true;
}
