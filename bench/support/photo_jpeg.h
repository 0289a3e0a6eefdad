// Pictures the benchmarks share.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace vix {

// A w x h photo-like picture (smooth fields plus noise), 4:2:0, quality 90.
inline std::string PhotoJpeg(int w, int h) {
    {
        // Interleaved RGB, three bytes per pixel; at 6000 × 4000 that is 72,000,000 bytes.
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        std::mt19937 rng(1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = rgb.data() + (size_t(y) * w + x) * 3;
                p[0] = uint8_t(128 + 90 * std::sin(x * 0.013 + y * 0.002) + rng() % 24);
                p[1] = uint8_t(128 + 80 * std::cos(y * 0.009) + rng() % 24);
                // Blue can exceed 255 before the cast and wraps modulo 256, which turns it into
                // repeating ramps across the picture.
                p[2] = uint8_t((x / 24 + y / 16) * 3 + rng() % 24);
            }
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // libjpeg allocates the output buffer and sets size once compression finishes; it is freed
        // after being copied into the string.
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = w;
        c.image_height = h;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // jpeg_set_defaults reads in_color_space, so the input fields must be set before it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        // Writes one scanline per call, with the row address taken from next_scanline.
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = rgb.data() + size_t(c.next_scanline) * w * 3;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::string s(reinterpret_cast<char*>(out), size);
        std::free(out);
        return s;
    }
}

// 6000 x 4000, encoded once.
inline const std::string& Jpeg24Mpx() {
    // The static is built on the first call only, so the encoding cost falls on whichever
    // benchmark asks first.
    static const std::string data = PhotoJpeg(6000, 4000);
    return data;
}

}  // namespace vix
