#include "image/JpegSource.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace qel {

namespace {

const std::size_t CHUNK_BYTES = 4096;

// libjpeg reports fatal errors by calling error_exit, which must not return.
// We jump back to the decode call; only libjpeg's C frames and the trivial
// callbacks below lie in between, so no destructor is skipped.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onFatalError(j_common_ptr common) {
    ErrorManager* err = reinterpret_cast<ErrorManager*>(common->err);
    std::longjmp(err->jump, 1);
}

// The engine's trace lines are its own contract; libjpeg's texts stay out of them.
void onMessage(j_common_ptr) {}

// A Huffman decoder that needs bits it does not have reports "premature end
// of data segment" and would go on with zeros. That happens when the data
// were cut short (or damaged), and going on would decode the rest of a
// picture of any claimed size from nothing; the picture is refused instead.
void onEmit(j_common_ptr common, int level) {
    if (level < 0 && common->err->msg_code == JWRN_HIT_MARKER) onFatalError(common);
}

void onProgress(j_common_ptr common) {
    if (!common->is_decompressor) return;
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(common);
    if (d->input_scan_number > JpegSource::MAX_SCANS) onFatalError(common);
}

// One record serves both feeds; it lives in the decompressor's permanent pool.
struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* readPosition;
    std::size_t remaining;
    boolean startOfFile;
    JOCTET* chunk;
    int feed;
    // The data are used up and libjpeg was handed the end-of-image marker.
    boolean ranDry;
};

const JOCTET FAKE_EOI[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr cinfo) {
    reinterpret_cast<MemorySource*>(cinfo->src)->startOfFile = TRUE;
}

boolean fillInput(j_decompress_ptr cinfo) {
    MemorySource* src = reinterpret_cast<MemorySource*>(cinfo->src);
    if (src->remaining == 0) {
        // Reporting zero bytes would have libjpeg ask again forever; an
        // end-of-image marker ends the picture the way libjpeg's own file
        // source does at a premature end.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = FAKE_EOI;
        src->pub.bytes_in_buffer = sizeof FAKE_EOI;
        src->startOfFile = FALSE;
        src->ranDry = TRUE;
        return TRUE;
    }
    std::size_t n = src->remaining;
    if (src->feed == JpegSource::FEED_CHUNKS) {
        if (n > CHUNK_BYTES) n = CHUNK_BYTES;
        std::memcpy(src->chunk, src->readPosition, n);
        src->pub.next_input_byte = src->chunk;
    } else {
        src->pub.next_input_byte = src->readPosition;
    }
    src->readPosition += n;
    src->remaining -= n;
    src->pub.bytes_in_buffer = n;
    src->startOfFile = FALSE;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    MemorySource* src = reinterpret_cast<MemorySource*>(cinfo->src);
    std::size_t n = static_cast<std::size_t>(count);
    if (n <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += n;
        src->pub.bytes_in_buffer -= n;
        return;
    }
    // Skip inside the data directly: filling in a loop would spin on the
    // end-of-image marker once the data run out.
    n -= src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    if (n > src->remaining) n = src->remaining;
    src->readPosition += n;
    src->remaining -= n;
}

void termSource(j_decompress_ptr) {}

void prepare(jpeg_decompress_struct& cinfo, ErrorManager& err, jpeg_progress_mgr& progress) {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&progress, 0, sizeof progress);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onFatalError;
    err.pub.output_message = onMessage;
    err.pub.emit_message = onEmit;
    progress.progress_monitor = onProgress;
}

}  // namespace

void JpegSource::install(jpeg_decompress_struct* cinfo, const std::uint8_t* data, std::size_t size, Feed feed) {
    if (cinfo->src == nullptr) {
        MemorySource* fresh = static_cast<MemorySource*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
        fresh->chunk = nullptr;
        cinfo->src = &fresh->pub;
    }
    MemorySource* src = reinterpret_cast<MemorySource*>(cinfo->src);
    if (feed == FEED_CHUNKS && src->chunk == nullptr) {
        src->chunk = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, CHUNK_BYTES));
    }
    src->pub.init_source = initSource;
    src->pub.fill_input_buffer = fillInput;
    src->pub.skip_input_data = skipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = termSource;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    src->readPosition = data;
    src->remaining = data ? size : 0;
    src->startOfFile = TRUE;
    src->feed = feed;
    src->ranDry = FALSE;
}

JpegSource::Result JpegSource::decode(const std::uint8_t* data, std::size_t size, Feed feed, Layout layout,
                                      Sink& sink) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    prepare(cinfo, err, progress);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return FAILED;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    install(&cinfo, data, size, feed);
    jpeg_read_header(&cinfo, TRUE);

    jpeg_calc_output_dimensions(&cinfo);
    Info info;
    info.components = cinfo.out_color_components;
    // Asking libjpeg for the layout costs nothing; reordering afterwards
    // would be one more pass over every pixel.
    if (layout == ROWS_BGR && (cinfo.out_color_space == JCS_RGB || cinfo.out_color_space == JCS_GRAYSCALE)) {
        cinfo.out_color_space = JCS_EXT_BGR;
    } else if (layout == ROWS_RGBA && cinfo.out_color_space == JCS_RGB) {
        cinfo.out_color_space = JCS_EXT_RGBA;
    }
    jpeg_calc_output_dimensions(&cinfo);
    const std::uint64_t bytes = static_cast<std::uint64_t>(cinfo.output_width) * cinfo.output_height *
                                static_cast<std::uint64_t>(cinfo.out_color_components);
    if (bytes > 0xFFFFFFFFull || cinfo.out_color_components <= 0) {
        jpeg_destroy_decompress(&cinfo);
        return FAILED;
    }

    jpeg_start_decompress(&cinfo);
    info.width = cinfo.output_width;
    info.height = cinfo.output_height;
    info.rowBytesPerPixel = cinfo.output_components;
    if (!sink.begin(info)) {
        jpeg_destroy_decompress(&cinfo);
        return REFUSED;
    }

    JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 cinfo.output_width * cinfo.output_components, 1);
    // Arithmetic-coded data do not warn when they run out (see onEmit), so
    // a single-scan picture whose data ran dry with rows still to come is
    // refused here. A complete file without its end marker also runs dry,
    // but only within the last block rows, which libjpeg decodes ahead.
    const MemorySource* src = reinterpret_cast<const MemorySource*>(cinfo.src);
    const bool dryBeforeRows = src->ranDry;
    const JDIMENSION lookAhead = static_cast<JDIMENSION>(3 * cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size);
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::uint32_t y = cinfo.output_scanline;
        JSAMPROW target = sink.rowTarget(y);
        JSAMPARRAY into = target ? &target : rows;
        // Our sources never suspend; a zero count would only repeat forever.
        if (jpeg_read_scanlines(&cinfo, into, 1) != 1 ||
            (!dryBeforeRows && src->ranDry && cinfo.output_height - cinfo.output_scanline > lookAhead)) {
            jpeg_destroy_decompress(&cinfo);
            return FAILED;
        }
        if (!target) sink.row(y, rows[0]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return DECODED;
}

bool JpegSource::readSize(const std::uint8_t* data, std::size_t size, Feed feed, std::uint32_t& width,
                          std::uint32_t& height) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    prepare(cinfo, err, progress);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    install(&cinfo, data, size, feed);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_calc_output_dimensions(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace qel
