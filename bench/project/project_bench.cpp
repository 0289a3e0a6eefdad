// Loading, saving and reading a large project text (about 5 MB, 20 000 objects).
#include <benchmark/benchmark.h>

#include <string>

#include "base/strings.h"
#include "project/ini_file.h"

namespace {

// UTF-8 with a byte-order mark, CR LF, shaped like an authored show: slides holding picture
// objects with nested key points.
const std::string& BigProject() {
    // Built once on first use through a function-local static, so every benchmark reads the same
    // text and generation is never timed.
    static const std::string text = [] {
        // The text starts with the three UTF-8 mark bytes, and the title holds a two-byte UTF-8
        // character, so non-ASCII decoding is exercised.
        std::string t = "\xEF\xBB\xBF[Main]\r\nopt_slidescount=1000\r\nTitle=Caf\xC3\xA9 show\r\n";
        int object = 0;
        // 1000 slides × 20 objects gives 20 000 objects, each holding one key point.
        for (int slide = 1; slide <= 1000; ++slide) {
            std::string n = std::to_string(slide);
            // The effect type cycles 0 to 39 across slides.
            t += "\r\n[Slide" + n + "]\r\nEffect_Type=" + std::to_string(slide % 40) +
                 "\r\nDuration=5000\r\nTransitionDuration=1500\r\n; slide " + n + "\r\n";
            for (int k = 0; k < 20; ++k, ++object) {
                std::string o = std::to_string(object);
                // The object number runs on across slides: slide 1 holds 0 to 19 and slide 2 holds
                // 20 to 39.
                t += "object Picture" + o + ":MainImage\r\n"
                     "  FileName=C:\\Users\\author\\Pictures\\Holiday\\IMG_" + o + ".JPG\r\n"
                     "  Rect=0,0,1920.5,1080,-1,-1\r\n  Color=255,128,0,255\r\n"
                     "  Action=0\r\n  Visible=1\r\n  Shadow=0,0,0,0\r\n";
                // The loop runs once, so each object gets KeyPoint0 with Time=0.
                for (int kp = 0; kp < 1; ++kp) {
                    t += "  object KeyPoint" + std::to_string(kp) + ":KeyPoint\r\n    Time=" +
                         std::to_string(kp * 1250) + "\r\n    Zoom=100.25\r\n    Pan=0.5,0.5\r\n"
                         "    Angle=0\r\n    Opacity=100\r\n  end\r\n";
                }
                t += "end\r\n";
            }
        }
        return t;
    }();
    return text;
}

// A new TIniFile each iteration makes every load start empty. Bytes processed are iterations ×
// text size.
void BM_LoadProject(benchmark::State& state) {
    const std::string& text = BigProject();
    for (auto _ : state) {
        vix::TIniFile f;
        benchmark::DoNotOptimize(f.LoadFromMemory(text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

void BM_LoadProjectWithoutMark(benchmark::State& state) {
    // Validated as UTF-8 first, then decoded.
    const std::string text = BigProject().substr(3);
    for (auto _ : state) {
        vix::TIniFile f;
        benchmark::DoNotOptimize(f.LoadFromMemory(text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadProjectWithoutMark)->Unit(benchmark::kMillisecond);

// The project is loaded once outside the loop. Bytes are counted from the input text's size, not
// from the saved string's.
void BM_SaveProject(benchmark::State& state) {
    vix::TIniFile f;
    f.LoadFromMemory(BigProject());
    for (auto _ : state) benchmark::DoNotOptimize(f.SaveToString());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BigProject().size()));
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

// Section and key names are lower case while the text writes Slide and Duration, so s is non-null
// only if lookups ignore case. s is dereferenced unchecked.
void BM_ReadSlideValues(benchmark::State& state) {
    vix::TIniFile f;
    f.LoadFromMemory(BigProject());
    int slide = 0;
    for (auto _ : state) {
        // The slide number cycles 1 to 1000: iteration 999 reads slide1000 and iteration 1000
        // returns to slide1.
        std::u16string name = u"slide" + vix::AsciiToU16(std::to_string(slide % 1000 + 1));
        vix::TIniSection* s = f.FindSection(name);
        int64_t sum = s->ReadInteger(u"duration", 0);
        for (vix::TIniObject* o = s->FirstObject(); o; o = s->NextObject(o)) {
            sum += o->ReadColorA(u"color", 0);
            for (vix::TIniObject* k = o->FirstObject(); k; k = o->NextObject(k))
                sum += int64_t(k->ReadFloat(u"zoom", 0));
        }
        // The sum of every value read keeps the reads from being optimised away.
        benchmark::DoNotOptimize(sum);
        ++slide;
    }
}
BENCHMARK(BM_ReadSlideValues)->Unit(benchmark::kMicrosecond);

}  // namespace
