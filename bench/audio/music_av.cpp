// The show clock against the audio in real time: a synchronised show of 4 s slides, each with a
// short tone on the right channel over MP3 music on the left, plays through the WAV sink on the
// player's real threads for --seconds (default 600). Reported:
//  - drift: every 10 ms the show position against the frames the sink consumed (their difference
//    minus its median), largest and p99, raw and per second (the sink counts in 10 ms blocks);
//  - onsets: where each slide's tone starts in the written file against the slide's start mapped
//    through that median, min, p50, p95, max;
//  - seeks: from Seek to the clock running again (Ready, then PostRun), for a few seeks;
//  - CPU: the player's and loader's threads, per cent of one core.
// Run by hand: build/asan/bench/audio/bench_music_av --seconds 600 (ffmpeg makes the MP3).
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/music_player.h"
#include "audio/virtual_device.h"
#include "base/strings.h"
#include "package/file_accessor.h"
#include "project/ini_file.h"

using namespace vix;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Right channel only: 300 ms of a steady level.
std::string ToneWave() {
    const uint32_t frames = 44100 * 3 / 10;
    std::string s = "RIFF";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) s += char(v >> (8 * i) & 0xFF); };
    auto u16 = [&](uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); };
    u32(36 + frames * 4);
    s += "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
    s += "data";
    u32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) u16(0), u16(8000);
    return s;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// utime + stime of the threads with these names, in clock ticks.
std::map<std::string, long> ThreadTicks() {
    std::map<std::string, long> out;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::string stat = ReadFile(e.path().string() + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        out[name] += utime + stime;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 600;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(20, std::atoi(argv[i + 1]));
    const fs::path dir = fs::temp_directory_path() / ("vix_music_av_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string mp3 = (dir / "bg.mp3").string(), wav = (dir / "out.wav").string();
    const std::string make = "ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.3*sin(2*PI*440*t)|0:s=44100:d=" +
                             std::to_string(seconds + 30) + "' -c:a libmp3lame -b:a 192k -joint_stereo 0 " + mp3;
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "bench_music_av: ffmpeg could not make the MP3\n");
        return 1;
    }

    const int slideMs = 4000, slides = (seconds * 1000) / slideMs + 2;
    std::string text = "[Main]\nopt_slidescount=" + std::to_string(slides) +
                       "\nopt_usemusic=1\nopt_syncmode=1\nopt_repeat=close\nopt_music_count=1\nopt_music1=bg.mp3\n"
                       "opt_lengthlist1=" + std::to_string((seconds + 30) * 1000) + "\n";
    for (int i = 1; i <= slides; ++i) text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * slideMs) + "\n";
    for (int i = 1; i <= slides; ++i) text += "[Slide" + std::to_string(i) + "]\nSound=tone.wav\nSoundLength=300\n";

    auto* src = new TMemoryFileSource;
    src->entries[u"bg.mp3"] = ReadFile(mp3);
    src->entries[u"tone.wav"] = ToneWave();
    auto accessor = MakeOwn<TFileAccessor>(src);
    src->_Release();
    auto ini = MakeOwn<TIniFile>();
    ini->LoadFromMemory(text);
    TVixSource::Options o;
    o.seed = 1;
    auto source = MakeOwn<TVixSource>(OwnPtr<TIniStorage>(ini.release()), o, OwnPtr<TCommonObject>(accessor.release()));
    TWavSinkDevice* sink = nullptr;
    TMusicPlayerSetup setup;
    setup.soundPlayer = [&] {
        auto d = MakeOwn<TWavSinkDevice>(wav);
        sink = d.get();
        return OwnPtr<TMusicPlayer>(new TMusicPlayerClass(std::move(d)));
    };
    auto player = MakeOwn<TVixMusicPlayer>(source.get(), false, setup);
    player->Start();

    // Seeks: to the clock running again.
    std::vector<double> seekMs;
    for (double at : {30000.0, 5000.0, 61000.0, 0.0}) {
        const auto t0 = std::chrono::steady_clock::now();
        player->Seek(-1, at);
        while (!player->Ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        player->PostRun(true);
        while (player->Position() <= at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seekMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    player->Seek(-1, 0);
    while (!player->Ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::map<std::string, long> ticks0 = ThreadTicks();
    const auto wall0 = std::chrono::steady_clock::now();
    player->PostRun(true);
    std::vector<std::pair<double, double>> samples;  // position, frames / 44.1
    const auto end = wall0 + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double frames = double(sink->FramesWritten()) / 44.1;
        const double pos = player->Position();
        samples.push_back({pos, frames});
    }
    const std::map<std::string, long> ticks1 = ThreadTicks();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double lastPos = player->Position();
    player = nullptr;  // the sink writes its header's lengths as it goes

    // The sink counts its frames 10 ms at a time, so one sample's offset carries up to 10 ms of
    // that step: each second's smallest offset is the one taken right after a block was counted.
    std::vector<double> offsets, lows;
    for (size_t i = 100; i < samples.size(); ++i) offsets.push_back(samples[i].second - samples[i].first);
    for (size_t i = 0; i + 100 <= offsets.size(); i += 100)
        lows.push_back(*std::min_element(offsets.begin() + ptrdiff_t(i), offsets.begin() + ptrdiff_t(i + 100)));
    const double median = Percentile(offsets, 0.5), lowMedian = Percentile(lows, 0.5);
    std::vector<double> drift, lowDrift;
    for (double v : offsets) drift.push_back(std::abs(v - median));
    for (double v : lows) lowDrift.push_back(std::abs(v - lowMedian));

    const std::string out = ReadFile(wav);
    std::vector<double> onsets;
    const size_t frames = out.size() > 44 ? (out.size() - 44) / 4 : 0;
    auto right = [&](size_t f) {
        int16_t v;
        std::memcpy(&v, out.data() + 44 + f * 4 + 2, 2);
        return v;
    };
    for (int k = 1; k * slideMs < lastPos - slideMs; ++k) {
        const double slideFrame = (k * slideMs + median) * 44.1;
        size_t f = size_t(std::max(0.0, slideFrame - 44.1 * 200));
        while (f < frames && std::abs(right(f)) < 500) ++f;
        if (f >= frames) break;
        onsets.push_back((double(f) - slideFrame) / 44.1);
    }

    std::printf("run: %d s of show, %.1f s wall, %zu clock samples, %zu slides\n", seconds, wall, samples.size(),
                onsets.size());
    std::printf("drift (ms): per second %.2f max, %.2f p99; raw samples %.2f max, %.2f p99 (10 ms counting steps "
                "included)\n",
                Percentile(lowDrift, 1.0), Percentile(lowDrift, 0.99), Percentile(drift, 1.0), Percentile(drift, 0.99));
    std::printf("onsets after slide start (ms): min %.1f, p50 %.1f, p95 %.1f, max %.1f\n", Percentile(onsets, 0),
                Percentile(onsets, 0.5), Percentile(onsets, 0.95), Percentile(onsets, 1));
    std::printf("seek to running (ms):");
    for (double s : seekMs) std::printf(" %.1f", s);
    std::printf("\n");
    const double hz = double(sysconf(_SC_CLK_TCK));
    for (const char* name : {"music player", "music loader", "wav sink", "refill"}) {
        const long t = (ticks1.count(name) ? ticks1.at(name) : 0) - (ticks0.count(name) ? ticks0.at(name) : 0);
        std::printf("cpu %-13s %.2f %% of one core\n", name, 100.0 * double(t) / hz / wall);
    }
    fs::remove_all(dir);
    return 0;
}
