/*
 * Writes a bottom-up RGB pixel buffer, three bytes per pixel, to a JPEG file through libjpeg.
 * Fatal libjpeg errors longjmp back to the setjmp in saveJpg. That path destroys the compressor,
 * closes and removes any partly written file, and returns false. Warnings are dropped, and true
 * comes back only after the file has been written and closed without error.
 */
#include <morvane/SaveJpg.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

// pub must stay the first member: common->err points at pub, and onFatalError casts it back to the
// whole struct to reach jump.
struct CompressErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Only libjpeg's C frames lie between here and the setjmp in saveJpg.
void onFatalError(j_common_ptr common) { std::longjmp(reinterpret_cast<CompressErrors*>(common->err)->jump, 1); }

// Replaces libjpeg's default output_message, so warnings and trace messages are never printed.
void onMessage(j_common_ptr) {}

}  // namespace

extern "C" bool saveJpg(const std::string& fileName, unsigned width, unsigned height, const unsigned char* rgb,
                        int quality) {
    if (!rgb) return false;
    jpeg_compress_struct cinfo;
    CompressErrors err;
    // Zeroed so that a failure inside jpeg_create_compress leaves the error path's
    // jpeg_destroy_compress with no stale memory manager pointer to free.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onFatalError;
    err.pub.output_message = onMessage;
    const char* const path = fileName.c_str();
    // Volatile because it changes after setjmp and is read after longjmp; a non-volatile local
    // would have an indeterminate value there.
    std::FILE* volatile file = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        if (file) {
            std::fclose(file);
            // A half-written picture would only fail later, somewhere else.
            std::remove(path);
        }
        return false;
    }
    jpeg_create_compress(&cinfo);
    file = std::fopen(path, "wb+");
    if (!file) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Computed in size_t: width 2,000,000,000 times 3 would wrap in 32-bit unsigned.
    const std::size_t stride = static_cast<std::size_t>(width) * 3u;
    // The buffer's first row is the picture's bottom row.
    while (cinfo.next_scanline < cinfo.image_height) {
        // With height 4, scanline 0 reads buffer row 3 and scanline 3 reads row 0.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(height - cinfo.next_scanline - 1) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::FILE* done = file;
    file = nullptr;
    // A close that fails may have lost buffered bytes, so the file is removed.
    if (std::fclose(done) != 0) {
        std::remove(path);
        return false;
    }
    return true;
}
