// Frame objects: what the extractor decodes into and a video object draws. Either the drawer's
// own YUV frame (converted on the GPU), or for the software drawer a 32-bit picture converted
// here with the BT.601 limited-range constants below, so that both drawers show the same colours.
//
// Threads: Deliver runs on the extractor's worker while the frame sits in its pool; the drawing
// thread reads a frame only while it holds it out of the pool. Lost may be read by either.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/object.h"
#include "imaging/image_store.h"
#include "render/yuv_image.h"
#include "video/frame_source.h"

namespace vix {

// Limited-range BT.601 YUV to RGB, the constants a GPU shader uses too:
//   R = kYScale (Y − 16) + kVtoR (V − 128)
//   G = kYScale (Y − 16) − kUtoG (U − 128) − kVtoG (V − 128)
//   B = kYScale (Y − 16) + kUtoB (U − 128)
struct TBt601 {
    static constexpr double kYScale = 255.0 / 219.0;  // 1.164383
    static constexpr double kVtoR = 1.596027;
    static constexpr double kUtoG = 0.391762;
    static constexpr double kVtoG = 0.812968;
    static constexpr double kUtoB = 2.017232;
};

// Converts one 4:2:0 picture into 0xAARRGGBB rows (alpha 255), each chroma sample covering its
// 2 × 2 luma pixels. `rows` are width pixels each. Field 1 shows the even luma rows only, field 2
// the odd ones, each row of the other field the mean of its neighbours in the shown one (the
// field's own first and last rows at the edges), as the GL drawer's shader does; 0 every row.
void ConvertToArgb(const TVideoPicture& picture, uint8_t* const* rows, uint8_t field = 0);
// The plain form, for tests: the same bytes without vector instructions.
namespace scalar {
void ConvertToArgb(const TVideoPicture& picture, uint8_t* const* rows, uint8_t field = 0);
}

class TVideoFrame : public TCommonObject {
public:
    // Worker thread: writes the picture. False when the frame could not take it (suspended).
    virtual bool Deliver(const TVideoPicture& picture) = 0;
    // The drawer lost the frame's copy: its pixels must be delivered again.
    virtual bool Lost() const { return false; }
    // The drawer's YUV frame, or null.
    virtual TYUVImage* YUV() { return nullptr; }
    // The 32-bit picture, or null.
    virtual TImage* Picture() { return nullptr; }
    // Drawing thread, while the frame is held: Picture() shows one field of the frame (1 even
    // rows, 2 odd rows) or the whole frame (0). A change of field is a new content serial.
    virtual void ShowField(uint8_t field) {}
    // Changes with every delivery (unique in the process): a drawer that keeps the picture's
    // rasterised cells redraws them when it moves.
    uint64_t ContentSerial() const { return m_serial.load(); }

protected:
    void NextSerial();

private:
    std::atomic<uint64_t> m_serial{0};
};

// The software drawer's frame: a 32-bit picture of the clip's size.
class TPictureVideoFrame : public TVideoFrame {
public:
    TPictureVideoFrame(int32_t width, int32_t height);
    bool Deliver(const TVideoPicture& picture) override;
    TImage* Picture() override { return m_image.get(); }
    void ShowField(uint8_t field) override;

private:
    TSysBitmap* m_bitmap = nullptr;
    OwnPtr<TImage> m_image;
    // The delivered planes, kept for converting one field of them.
    std::vector<uint8_t> m_planes[3];
    TVideoPicture m_kept;
    uint8_t m_field = 0;  // the field the picture shows
};

// A drawer's YUV frame (taken over).
class TYUVVideoFrame : public TVideoFrame {
public:
    explicit TYUVVideoFrame(OwnPtr<TYUVImage> image) : m_image(std::move(image)) {}
    bool Deliver(const TVideoPicture& picture) override;
    bool Lost() const override { return m_image->Lost(); }
    TYUVImage* YUV() override { return m_image.get(); }

private:
    OwnPtr<TYUVImage> m_image;
};

}  // namespace vix
