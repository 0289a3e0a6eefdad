// vix-fuzz-libs: vix_video vix_base
// Arbitrary bytes as a video clip: opened by the FFmpeg frame source, then five seeks to indexes
// taken from the input's last bytes, each decoding frames. The first byte picks the name (and so
// the container guess); VIX_FUZZ_VIDEO_NAME=f.mp4 (for example) fixes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stream.h"
#include "base/strings.h"
#include "fuzz_name.h"
#include "video/ffmpeg_video_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vix;
    static const char16_t* const kNames[] = {u"f.mp4", u"f.avi", u"f.mkv", u"f.mpg", u"f.ts",
                                             u"f.wmv", u"f.flv", u"f.ogv", u"f.webm", u"f.m2v"};
    std::u16string name;
    if (!fuzz::PickName("VIX_FUZZ_VIDEO_NAME", kNames, data, size, name)) return 0;
    TFFmpegVideoSource source;
    const std::string ext = ToUtf8(name.substr(name.rfind(u'.')));
    if (!source.Open(MakeOwn<TStringStream>(std::string(reinterpret_cast<const char*>(data), size)), ext))
        return 0;
    const TFrameSourceInfo& info = source.Info();
    if (info.width <= 0 || info.height <= 0 || info.width > kMaxVideoSide ||
        info.height > kMaxVideoSide || !(info.frameRate > 0 && info.frameRate <= 1000))
        __builtin_trap();
    if (!source.Picture()) __builtin_trap();  // an opened clip has its first frame
    for (int i = 0; i < 5; ++i) {
        const size_t at = size >= 2 * size_t(i + 1) ? size - 2 * size_t(i + 1) : 0;
        const int32_t n = size >= 2 ? int32_t(data[at]) * 7 + int32_t(data[at + 1] % 7) : i;
        source.GoToFrame(n);
        const TVideoPicture* p = source.Picture();
        if (!p || p->width != info.width || p->height != info.height) __builtin_trap();
    }
    return 0;
}
