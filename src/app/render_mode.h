// The render mode of vixplay: a show played without a window or a sound card, its frames at
// chosen times written as PNG files. Stdout carries only the paths written, in order; everything
// else goes to stderr (and the log).
#pragma once

#include "app/command_line.h"
#include "app/program.h"
#include "engine/draw_controller.h"
#include "imaging/bitmap.h"
#include "package/show_locator.h"
#include "show/vix_source.h"

namespace vix {

// Where the frames of a render go: PNG files in a folder (-render) or an encoder (-export). The
// engine, the drawer and the frame times are the same for every sink.
class TFrameSink {
public:
    virtual ~TFrameSink() = default;
    // The frame size worked out from the switches and the show; the sink may change it.
    virtual void AdjustSize(TPixelSize& size) { (void)size; }
    // Before the engine starts: the show's options and the frame times in order (ms). Returns 0
    // to go on, else the exit code. The sink may drop times from the end.
    virtual int Begin(TPixelSize size, TVixSource& options, std::vector<int32_t>& times) = 0;
    // Before frame `index` is asked for; false stops the render.
    virtual bool BeforeFrame(size_t index) { (void)index; return true; }
    // Frame `index`, drawn; false stops the render.
    virtual bool Frame(size_t index, OwnPtr<TBitmap> image) = 0;
    // After the last frame, or a stop (rc is then 1 when the engine failed): the exit code.
    virtual int Finish(int rc) = 0;
};

// Exit codes: 0 written, 1 the show or a frame failed, 2 bad switches. Without a sink the
// frames are PNG files in the request's folder.
int RenderShow(TProgramContext& ctx, const TRenderRequest& request, TFrameSink* sink = nullptr);

// The player entry of vixplay: the render mode when -render is given, else the window player.
int PlayShow(TProgramContext& ctx);

}  // namespace vix
