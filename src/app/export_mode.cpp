/*
 * Turns the -export and -audio switches into a video file, a WAV file, or both. ExportShow parses
 * the switches into a TExportRequest and checks the output paths. With no video it mixes only the
 * sound through ExportSoundOnly; otherwise it hands RenderShow a TExportSink. In the sink, Begin
 * opens the WAV file and then the encoder, BeforeFrame mixes the sound up to each frame's time,
 * Frame passes the image to the encoder, and Finish mixes the tail and closes everything. The exit
 * codes are 2 for switch or show problems and for a missing encoder, 1 for file and encoder
 * failures, and 130 when the program was asked to close.
 */
#include "app/export_mode.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "app/render_mode.h"
#include "app/show_opening.h"
#include "audio/sound_track.h"
#include "audio/wav_header.h"
#include "base/log.h"
#include "base/strings.h"
#include "package/file_accessor.h"
#include "project/ini_file.h"
#include "video/encoder.h"

namespace vix {

namespace {

using TClock = std::chrono::steady_clock;

// Accepts only text that is a finite number from its first character to its last. "12.5" passes;
// "12ms", "" and "inf" give nullopt.
std::optional<double> Number(const std::string& text) {
    double v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Gives the switch's first value as UTF-8. A missing value writes its message only when no earlier
// error is held, so the first one stands.
std::optional<std::string> Value(TCommandsStorage& commands, const char* name, std::string& error) {
    if (auto v = commands.SwitchValue(AsciiToU16(name))) return ToUtf8(*v);
    if (error.empty()) error = std::string("-") + name + " needs a value";
    return std::nullopt;
}

// "N", "N/D" or a decimal ("29.97" is 2997/100), reduced.
bool ParseRate(const std::string& text, int32_t& num, int32_t& den) {
    // Examples: "30000/1001" stays 30000/1001; "25" becomes 25000/1000 and then 25/1; "29.97"
    // becomes 29970/1000 and then 2997/100. The bounds on both forms keep the reduced parts within
    // int32.
    int64_t n = 0, d = 1;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        auto a = ParseInt64(std::string_view(text).substr(0, slash));
        auto b = ParseInt64(std::string_view(text).substr(slash + 1));
        // A zero or negative denominator is refused here; a zero or negative numerator is refused
        // below.
        if (!a || !b || *b <= 0 || *b > 1000000 || *a > 1000000000) return false;
        n = *a, d = *b;
    } else {
        auto v = Number(text);
        if (!v || *v > 1e6) return false;
        // Decimals are kept to thousandths, so "23.9761" rounds to 23976/1000, which reduces to
        // 2997/125.
        d = 1000;
        n = int64_t(std::llround(*v * 1000));
    }
    // Limits the rate to the range (0, kMaxExportFps] for both forms.
    if (n <= 0 || double(n) / double(d) > kMaxExportFps) return false;
    const int64_t g = std::gcd(n, d);
    num = int32_t(n / g), den = int32_t(d / g);
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An output file may be made: its folder exists and is writable, and it is new unless -y.
bool CheckOutput(const std::string& path, bool overwrite, std::string& error) {
    const size_t slash = path.rfind('/');
    // "out.mp4" gives ".", "/out.mp4" gives "/", and "a/b/out.mp4" gives "a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!IsFolder(folder)) {
        error = "the folder " + folder + " does not exist";
        return false;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        error = "the folder " + folder + " is not writable";
        return false;
    }
    struct stat st;
    // lstat does not follow links, so a symbolic link at the path counts as an existing file, even
    // one pointing to a folder, and needs -y.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = path + " is a folder";
            return false;
        }
        if (!overwrite) {
            error = path + " exists; give -y to overwrite it";
            return false;
        }
    }
    return true;
}

// A show that never reaches its end by itself: a slide that loops until someone moves on.
bool ShowNeverEnds(TVixSource& options) {
    // Written as !(x > 0) so that a NaN total also counts as never ending.
    if (!(options.TotalTime() > 0)) return true;
    for (int32_t i = 0; i < options.SlideCount(); ++i)
        if (options.GetEndAction(i) == TEndAction::Loop) return true;
    return false;
}

// The mixed sound as a 16-bit stereo WAV file; the sizes are written when it is closed.
class TWavWriter {
public:
    // Closing in the destructor writes the final sizes into the header even when the owner never
    // calls Close.
    ~TWavWriter() { Close(); }
    bool Open(const std::string& path, std::string& error) {
        m_path = path;
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        // Writes a header with a data size of zero at once. Close rewrites it with the real size.
        return Header();
    }
    bool Write(const std::vector<int16_t>& frames) {
        // Without an open file this returns false; an empty block writes nothing and returns true.
        if (!m_file || frames.empty()) return m_file != nullptr;
        // Little-endian samples, whatever the host.
        m_bytes.resize(frames.size() * 2);
        for (size_t i = 0; i < frames.size(); ++i) {
            m_bytes[2 * i] = uint8_t(uint16_t(frames[i]));
            m_bytes[2 * i + 1] = uint8_t(uint16_t(frames[i]) >> 8);
        }
        if (std::fwrite(m_bytes.data(), 1, m_bytes.size(), m_file) != m_bytes.size()) {
            m_error = "cannot write " + m_path + ": " + std::strerror(errno);
            return false;
        }
        // The samples are interleaved stereo, so two samples make one sound frame.
        m_frames += frames.size() / 2;
        return true;
    }
    // Closes and removes a file this writer made (nothing when it made none).
    void Discard() {
        if (!m_file) return;
        std::fclose(m_file);
        m_file = nullptr;
        // Removes the file by path after it is closed. Its data is lost even if some was written.
        std::remove(m_path.c_str());
    }
    // The first failure, empty when none.
    std::string Close() {
        if (!m_file) return m_error;
        // The header is rewritten with the final size only when no earlier write failed.
        if (m_error.empty() && (!Header() || std::fflush(m_file) != 0))
            m_error = "cannot write " + m_path + ": " + std::strerror(errno);
        if (std::fclose(m_file) != 0 && m_error.empty())
            m_error = "cannot close " + m_path + ": " + std::strerror(errno);
        m_file = nullptr;
        return m_error;
    }

private:
    bool Header() {
        // Each frame takes 4 bytes (two channels of 16 bits). The byte count is capped below the
        // 32-bit limit; past the cap the header keeps the cap while samples go on being written.
        const uint32_t data = uint32_t(std::min<uint64_t>(m_frames * 4, 0xFFFFFFD0u));
        const std::array<uint8_t, 44> h = WavHeader(2, TShowSoundTrack::kRate, data);
        // Remembers the write position, writes the header at offset 0, then seeks back. When the
        // position was within the header, as on the first call from Open, writing the header
        // already leaves it at byte 44.
        const long end = std::ftell(m_file);
        if (std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), m_file) != h.size()) return false;
        return end <= 44 || std::fseek(m_file, end, SEEK_SET) == 0;
    }

    std::string m_path;
    std::FILE* m_file = nullptr;
    uint64_t m_frames = 0;
    std::vector<uint8_t> m_bytes;
    std::string m_error;
};

std::string Clock(double seconds) {
    // Rounds to the nearest second and clamps negatives to 0. For example, 125.6 gives "2:06".
    const int s = int(std::max(0.0, seconds) + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

// Progress on stderr: one line rewritten on a terminal, a final line in any case.
class TProgress {
public:
    // Progress lines are shown only when stderr (descriptor 2) is a terminal. Done prints its line
    // in every case.
    TProgress(double fromMs, double toMs) : m_from(fromMs), m_to(toMs), m_terminal(::isatty(2) == 1) {}
    void Show(double showMs, int64_t frames, int64_t total) {
        if (!m_terminal) return;
        const auto now = TClock::now();
        // Redraws at most every 250 ms, but the call for frame 0 always draws.
        if (frames > 0 && now - m_last < std::chrono::milliseconds(250)) return;
        m_last = now;
        const double spent = Seconds();
        const double fps = spent > 0 ? double(frames) / spent : 0;
        // The time left assumes the remaining frames go at the average rate so far.
        const double left = fps > 0 ? double(total - frames) / fps : 0;
        // The carriage return redraws the same line, and the trailing spaces wipe out the end of a
        // longer earlier line.
        std::fprintf(stderr, "\rexport: %.1f s of %.1f s  %.1f fps  %s left   ", (showMs - m_from) / 1000,
                     (m_to - m_from) / 1000, fps, Clock(left).c_str());
        std::fflush(stderr);
        m_shown = true;
    }
    void Done(const std::string& what, double showMs, int64_t frames) {
        // Ends the redrawn line first, so the final line stands on its own.
        if (m_shown) std::fputc('\n', stderr);
        const double spent = Seconds();
        std::fprintf(stderr, "export: %s: %lld frames, %.2f s of show in %.2f s (%.1f fps)\n", what.c_str(),
                     static_cast<long long>(frames), (showMs - m_from) / 1000, spent,
                     spent > 0 ? double(frames) / spent : 0.0);
    }
    double Seconds() const { return std::chrono::duration<double>(TClock::now() - m_began).count(); }

private:
    double m_from, m_to;
    bool m_terminal;
    bool m_shown = false;
    TClock::time_point m_began = TClock::now();
    TClock::time_point m_last{};
};

// A copy of the show's options for the sound track: the same project and files, the same seed.
OwnPtr<TVixSource> SoundSourceFrom(TIniStorage& project, TCommonObject* accessor, uint32_t seed) {
    // The project is copied by saving its text and loading it again, so the sound track reads its
    // own storage. Only a TIniFile project is copied; any other kind leaves the copy empty.
    auto copy = MakeOwn<TIniFile>();
    if (auto* file = dynamic_cast<TIniFile*>(&project)) copy->LoadFromMemory(file->SaveToString());
    OwnPtr<TCommonObject> files;
    // The file accessor is cloned only when it is a TFileAccessor; otherwise the copy gets no file
    // access.
    if (auto* a = dynamic_cast<TFileAccessor*>(accessor)) files.reset(a->Clone().release());
    TVixSource::Options o;
    o.seed = seed;
    return MakeOwn<TVixSource>(OwnPtr<TIniStorage>(copy.release()), o, std::move(files));
}

// The frames go to the encoder; before each is asked for, the sound up to its time is mixed.
class TExportSink : public TFrameSink {
public:
    explicit TExportSink(const TExportRequest& request) : m_request(request) {}

    void AdjustSize(TPixelSize& size) override {
        // Odd sides are rounded up by one. For example, 1001x750 becomes 1002x750, and the change
        // is logged and printed.
        const TPixelSize even{size.width + (size.width & 1), size.height + (size.height & 1)};
        if (even.width != size.width || even.height != size.height) {
            const std::string line = "export: " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                     " rounded up to " + std::to_string(even.width) + "x" +
                                     std::to_string(even.height) + " (4:2:0 needs even sides)";
            LogWrite(line);
            std::fprintf(stderr, "vixplay: %s\n", line.c_str());
        }
        size = even;
    }

    int Begin(TPixelSize size, TVixSource& options, std::vector<int32_t>& times) override {
        // Refused before any file is opened, so a looping show without -to leaves nothing behind.
        if (!m_request.toMs && ShowNeverEnds(options)) {
            std::fprintf(stderr, "vixplay: the show loops; give -to\n");
            return 2;
        }
        m_to = m_request.toMs.value_or(options.TotalTime());
        // Frames k with from + k / fps < to, counted with the exact rate.
        const double span = (m_to - m_request.fromMs) * m_request.fpsNum / (1000.0 * m_request.fpsDen);
        // Example: from 0 to 10000 ms at 30000/1001 gives a span of 299.7, so 300 frames. At 25/1
        // from 0 to 4000 ms the span is exactly 100; the 1e-9 keeps floating error from making it
        // 101.
        m_frames = std::max<int64_t>(0, int64_t(std::ceil(span - 1e-9)));
        if (m_frames == 0) {
            std::fprintf(stderr, "vixplay: export: nothing to write between -from and -to\n");
            return 2;
        }
        // Keeps at most m_frames of the frame times. When fewer times were given, their count
        // becomes the frame total.
        if (int64_t(times.size()) > m_frames) times.resize(size_t(m_frames));
        m_frames = int64_t(times.size());

        TEncoderSettings settings;
        settings.path = m_request.video;
        settings.container = m_request.container;
        settings.videoCodec = m_request.codec;
        settings.quality = m_request.quality;
        settings.width = size.width;
        settings.height = size.height;
        settings.fpsNum = m_request.fpsNum;
        settings.fpsDen = m_request.fpsDen;
        settings.sampleRate = int32_t(TShowSoundTrack::kRate);
        // The sound file first: when either cannot be made, nothing of the other is left behind.
        std::string error;
        if (!m_request.sound.empty() && !m_wav.Open(m_request.sound, error)) {
            std::fprintf(stderr, "vixplay: export: %s\n", error.c_str());
            m_wav.Discard();
            return 1;
        }
        TVideoEncoder::TOpenError kind;
        m_encoder = TVideoEncoder::Open(settings, error, kind);
        if (!m_encoder) {
            std::fprintf(stderr, "vixplay: export: %s\n", error.c_str());
            m_wav.Discard();
            // A missing encoder counts as a usage problem (2); any other open failure counts as a
            // file failure (1).
            return kind == TVideoEncoder::TOpenError::kNoEncoder ? 2 : 1;
        }
        // The seed defaults to 0, the same default ExportShow gives the picture's seed, so picture
        // and sound make the same random choices.
        m_track = std::make_unique<TShowSoundTrack>(
            SoundSourceFrom(options.Storage(), options.Accessor(), m_request.seed.value_or(0)),
            m_request.seed.value_or(0), m_request.fromMs);
        m_progress = std::make_unique<TProgress>(m_request.fromMs, m_to);
        return 0;
    }

    bool BeforeFrame(size_t index) override {
        // Stopping here makes Finish return 130 and report "stopped".
        if (ProgramCloseRequested()) {
            m_interrupted = true;
            return false;
        }
        // The frame of time t is drawn once the mixer has made the sound up to t.
        MixUntil(SampleOf(int64_t(index)));
        m_progress->Show(TimeOf(int64_t(index)), int64_t(index), m_frames);
        // The run also stops once an earlier sound write has failed.
        return !m_encoder->Failed() && m_soundError.empty();
    }

    bool Frame(size_t index, OwnPtr<TBitmap> image) override {
        m_encoder->PushFrame(std::move(image));
        // m_pushed counts the frames handed over, so it is the index of the next frame.
        m_pushed = int64_t(index) + 1;
        return !m_encoder->Failed();
    }

    int Finish(int rc) override {
        // Begin failed before an encoder existed, so nothing is open and the code passes through
        // unchanged.
        if (!m_encoder) return rc;
        // The sound runs to the end of the last frame written.
        if (m_soundError.empty() && !m_encoder->Failed()) MixUntil(SampleOf(m_pushed));
        std::string failure = m_encoder->Finish();
        // The encoder's failure is reported first, then the sound error, then the WAV close error.
        // The WAV file is always closed so its header gets its sizes.
        if (failure.empty()) failure = m_soundError;
        if (const std::string wav = m_wav.Close(); failure.empty()) failure = wav;
        if (!failure.empty()) {
            std::fprintf(stderr, "vixplay: export: %s; what was written so far is kept\n", failure.c_str());
            rc = 1;
        }
        const std::string what = m_interrupted ? "stopped" : rc == 0 ? "written" : "failed";
        m_progress->Done(what + " " + m_request.video, TimeOf(m_pushed), m_pushed);
        m_track = nullptr;
        if (m_interrupted) return 130;
        return rc;
    }

private:
    // The first sound frame of video frame k, from the start: k / fps exactly, rounded.
    uint64_t SampleOf(int64_t k) const {
        const int64_t num = int64_t(k) * TShowSoundTrack::kRate * m_request.fpsDen;
        // Computes num / fpsNum rounded half up in integer arithmetic. For example, at 25/1, frame
        // 3 starts at 3 × kRate / 25 sound frames.
        return uint64_t((2 * num + m_request.fpsNum) / (2 * int64_t(m_request.fpsNum)));
    }
    double TimeOf(int64_t k) const {
        return m_request.fromMs + double(k) * 1000.0 * m_request.fpsDen / m_request.fpsNum;
    }
    void MixUntil(uint64_t end) {
        std::vector<int16_t> part = m_track->MixUntil(end);
        // A failed WAV write closes the file and keeps its message once. The encoder still gets
        // the sound, and BeforeFrame ends the run.
        if (!m_request.sound.empty() && !m_wav.Write(part) && m_soundError.empty())
            m_soundError = m_wav.Close();
        m_encoder->PushSound(std::move(part));
    }

    // This is a reference: the request must outlive the sink, as it does in ExportShow.
    const TExportRequest& m_request;
    double m_to = 0;
    int64_t m_frames = 0;
    int64_t m_pushed = 0;
    bool m_interrupted = false;
    std::string m_soundError;
    OwnPtr<TVideoEncoder> m_encoder;
    TWavWriter m_wav;
    std::unique_ptr<TShowSoundTrack> m_track;
    std::unique_ptr<TProgress> m_progress;
};

// -audio without -export: only the mixed sound, no picture drawn.
int ExportSoundOnly(TProgramContext& ctx, const TExportRequest& request) {
    // Builds the sound source straight from the located show; nothing is drawn.
    OwnPtr<TVixShowLocator> show = LocateShowOrSay(ctx);
    if (!show) return 1;
    const uint32_t seed = request.seed.value_or(0);
    OwnPtr<TVixSource> source = SoundSourceFrom(*show->Project(), show->Accessor(), seed);
    if (!request.toMs && ShowNeverEnds(*source)) {
        std::fprintf(stderr, "vixplay: the show loops; give -to\n");
        return 2;
    }
    const double to = request.toMs.value_or(source->TotalTime());
    // The number of sound frames to make is (to − from) ms × kRate / 1000, rounded, and never
    // below 0.
    const auto end = uint64_t(std::llround(std::max(0.0, to - request.fromMs) * TShowSoundTrack::kRate / 1000.0));
    TWavWriter wav;
    std::string error;
    if (!wav.Open(request.sound, error)) {
        std::fprintf(stderr, "vixplay: export: %s\n", error.c_str());
        return 1;
    }
    TShowSoundTrack track(std::move(source), seed, request.fromMs);
    TProgress progress(request.fromMs, to);
    bool stopped = false, ok = true;
    while (track.FramesDone() < end && ok) {
        if (ProgramCloseRequested()) {
            stopped = true;
            break;
        }
        // Mixes at most one second of sound (kRate frames) per pass, so close requests and
        // progress are checked every second.
        ok = wav.Write(track.MixUntil(std::min<uint64_t>(end, track.FramesDone() + TShowSoundTrack::kRate)));
        // Both the done and total counts are milliseconds of sound, so the rate shown is
        // milliseconds mixed per second spent.
        progress.Show(track.TimeOf(track.FramesDone()), int64_t(track.FramesDone() * 1000 / TShowSoundTrack::kRate),
                      int64_t(end * 1000 / TShowSoundTrack::kRate));
    }
    int rc = 0;
    if (const std::string failure = wav.Close(); !failure.empty()) {
        std::fprintf(stderr, "vixplay: export: %s; what was written so far is kept\n", failure.c_str());
        rc = 1;
    }
    std::fprintf(stderr, "export: %s %s: %.2f s of sound in %.2f s\n", stopped ? "stopped" : rc ? "failed" : "written",
                 request.sound.c_str(), double(track.FramesDone()) / TShowSoundTrack::kRate, progress.Seconds());
    return stopped ? 130 : rc;
}

}  // namespace

// Either switch alone starts the export mode.
bool WantsExport(TCommandsStorage& commands) {
    return commands.SwitchExists(u"export") || commands.SwitchExists(u"audio");
}

// The two conflicts return at once. Later checks only leave a message in error and carry on, and
// nullopt is returned at the end while any message is held.
std::optional<TExportRequest> ParseExportSwitches(TCommandsStorage& commands, std::string& error) {
    TExportRequest r;
    auto given = [&](const char* name) { return commands.SwitchExists(AsciiToU16(name)); };
    if (given("render")) {
        error = "-export and -audio cannot be used with -render";
        return std::nullopt;
    }
    if (given("at")) {
        error = "-at goes with -render; -export takes -from and -to";
        return std::nullopt;
    }
    if (given("export")) {
        if (auto v = Value(commands, "export", error)) r.video = *v;
        // A missing value leaves video empty, so the container check is skipped; Value has already
        // set the error.
        if (!r.video.empty()) {
            r.container = ContainerOfPath(r.video);
            if (r.container.empty()) {
                error = "-export: \"" + r.video + "\" does not end in .mp4, .mkv or .webm";
                return std::nullopt;
            }
        }
    }
    if (given("audio")) {
        if (auto v = Value(commands, "audio", error)) r.sound = *v;
        const size_t dot = r.sound.rfind('.');
        // The check waits until there is no error, so a missing value keeps its own message. The
        // extension is compared in lower case, so "song.WAV" passes.
        if (error.empty() && (dot == std::string::npos || AsciiLower(r.sound.substr(dot)) != ".wav")) {
            error = "-audio: \"" + r.sound + "\" does not end in .wav";
            return std::nullopt;
        }
    }
    if (given("fps"))
        if (auto v = Value(commands, "fps", error); v && !ParseRate(*v, r.fpsNum, r.fpsDen))
            error = "-fps: \"" + *v + "\" is not a frame rate above 0 and up to 240";
    auto time = [&](const char* name) -> std::optional<double> {
        auto v = Value(commands, name, error);
        if (!v) return std::nullopt;
        auto t = Number(*v);
        if (!t || *t < 0 || *t > kMaxRenderMs) {
            if (error.empty()) error = std::string("-") + name + ": \"" + *v + "\" is not a time in milliseconds";
            return std::nullopt;
        }
        return *t;
    };
    // A bad -from value sets the error and leaves fromMs at 0, so the request is refused anyway.
    if (given("from")) r.fromMs = time("from").value_or(0);
    if (given("to")) r.toMs = time("to");
    // Only checked when all earlier switches were valid, so the comparison uses parsed times.
    if (error.empty() && r.toMs && *r.toMs <= r.fromMs) error = "-to must be later than -from";
    if (given("size")) {
        if (auto v = Value(commands, "size", error)) {
            // The separator may be written as x or X, so "1280x720" and "1280X720" read alike.
            const size_t x = v->find_first_of("xX");
            auto w = x == std::string::npos ? std::nullopt : ParseInt64(std::string_view(*v).substr(0, x));
            auto h = x == std::string::npos ? std::nullopt : ParseInt64(std::string_view(*v).substr(x + 1));
            if (!w || !h || *w < 2 || *h < 2 || *w > kMaxRenderSide || *h > kMaxRenderSide)
                error = "-size: \"" + *v + "\" is not WIDTHxHEIGHT with sides from 2 to 16384";
            else
                r.width = int32_t(*w), r.height = int32_t(*h);
        }
    }
    if (given("codec"))
        if (auto v = Value(commands, "codec", error)) r.codec = *v;
    if (given("quality"))
        if (auto v = Value(commands, "quality", error)) {
            auto q = ParseInt64(*v);
            if (!q || *q < 0 || *q > 63)
                error = "-quality: \"" + *v + "\" is not a number from 0 to 63";
            else
                r.quality = int32_t(*q);
        }
    if (given("seed"))
        if (auto v = Value(commands, "seed", error)) {
            auto s = ParseInt64(*v);
            if (!s || *s < 0 || *s > int64_t(UINT32_MAX))
                error = "-seed: \"" + *v + "\" is not a number from 0 to 4294967295";
            else
                r.seed = uint32_t(*s);
        }
    // -y needs no value; being given is enough.
    r.overwrite = given("y");
    if (!error.empty()) return std::nullopt;
    return r;
}

int ExportShow(TProgramContext& ctx) {
    std::string error;
    std::optional<TExportRequest> request = ParseExportSwitches(*ctx.commands, error);
    if (!request) {
        // Switch errors print the message followed by the usage text, and exit with 2.
        std::fprintf(stderr, "vixplay: %s\n%s", error.c_str(), UsageText("vixplay").c_str());
        return 2;
    }
    // Both paths are checked before anything is opened, so a bad second path leaves no first file
    // behind.
    for (const std::string* path : {&request->video, &request->sound}) {
        if (path->empty()) continue;
        if (!CheckOutput(*path, request->overwrite, error)) {
            std::fprintf(stderr, "vixplay: export: %s\n", error.c_str());
            return 1;
        }
    }
    // With only -audio given, nothing is drawn and no encoder is opened.
    if (request->video.empty()) return ExportSoundOnly(ctx, *request);

    TRenderRequest render;
    // The renderer gets the rate as a double, while the sink counts frames and sound samples with
    // the exact fraction.
    render.fps = double(request->fpsNum) / request->fpsDen;
    render.fromMs = request->fromMs;
    render.toMs = request->toMs;
    render.width = request->width;
    render.height = request->height;
    render.seed = request->seed.value_or(0);
    render.gdi = true;  // one drawer: the software drawer
    // Every frame is a few megabytes allocated on one thread and freed on the encoder's: keep
    // freed frames in the heap for the next ones, where the kernel would map and zero them anew.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    TExportSink sink(*request);
    // The sink's return codes, including 130 for a stop, become RenderShow's result.
    return RenderShow(ctx, render, &sink);
}

}  // namespace vix
