#include "sound.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <vorbis/vorbisenc.h>

namespace demo {

namespace {

constexpr double kPi = 3.14159265358979323846;

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A fixed-seed generator for the percussion noise: the same bytes on every run.
struct TNoise {
    uint32_t state = 0x9E3779B9u;
    double Next() {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return double(state) / 2147483648.0 - 1.0;
    }
};

// A tone with a few harmonics; phase in cycles.
double Tone(double phase, double bright) {
    const double w = 2 * kPi * phase;
    return std::sin(w) + bright * 0.5 * std::sin(2 * w) + bright * 0.25 * std::sin(3 * w);
}

struct TPieceScore {
    double beatSeconds;
    int chords[4][3];  // midi notes of four chords, two bars each
    int melody[8];     // one arpeggio step per half beat, relative to the chord root
};

const TPieceScore kScores[2] = {
    {0.6, {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}}, {12, 16, 19, 16, 24, 19, 16, 12}},
    {0.5, {{62, 65, 69}, {58, 62, 65}, {53, 57, 60}, {60, 64, 67}}, {7, 12, 16, 19, 16, 12, 7, 4}},
};

}  // namespace

TSound MakePiece(int piece, double seconds) {
    const TPieceScore& score = kScores[piece & 1];
    TSound s;
    const int64_t frames = int64_t(seconds * s.rate);
    s.samples.assign(size_t(frames) * 2, 0.0f);
    TNoise noise;
    double hat = 0, snare = 0;  // decaying envelopes of the noise voices
    const double bar = score.beatSeconds * 4;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        const int chordIndex = int(t / (bar * 2)) % 4;
        const int* chord = score.chords[chordIndex];
        const double inChord = std::fmod(t, bar * 2);
        const double beatPos = std::fmod(t, score.beatSeconds) / score.beatSeconds;
        const int beat = int(t / score.beatSeconds) % 4;

        // Pad: the chord with a slow swell at each change.
        double pad = 0;
        const double swell = std::min(1.0, inChord / 0.4) * (0.75 + 0.25 * std::cos(2 * kPi * t / (bar * 2)));
        for (int n = 0; n < 3; ++n) pad += Tone(NoteHz(chord[n]) * t, 0.3);
        pad *= 0.09 * swell;

        // Bass: the root an octave down, plucked on every beat.
        const double bass = 0.28 * Tone(NoteHz(chord[0] - 24) * t, 0.8) * std::exp(-beatPos * 3.0);

        // Melody: an arpeggio over the chord, from the second chord change on.
        double lead = 0;
        if (t > bar * 2) {
            const double half = score.beatSeconds / 2;
            const int step = int(t / half) % 8;
            const double inStep = std::fmod(t, half) / half;
            lead = 0.10 * std::sin(2 * kPi * NoteHz(chord[0] + score.melody[step]) * t) *
                   std::exp(-inStep * 2.5);
        }

        // Percussion: a kick on 1 and 3, noise snare on 2 and 4, hats on every half beat.
        double kick = 0;
        if (beat % 2 == 0) {
            const double kt = beatPos * score.beatSeconds;
            kick = 0.45 * std::sin(2 * kPi * (50 * kt + 60 * (1 - std::exp(-kt * 30)) / 30)) * std::exp(-kt * 12);
        }
        const double halfPos = std::fmod(t, score.beatSeconds / 2) / (score.beatSeconds / 2);
        if (halfPos * score.beatSeconds / 2 < 1.0 / s.rate) hat = 1;
        if (beat % 2 == 1 && beatPos * score.beatSeconds < 1.0 / s.rate) snare = 1;
        const double n = noise.Next();
        const double perc = kick + 0.06 * hat * n + 0.18 * snare * n;
        hat *= 0.9985, snare *= 0.9996;

        // Fades at both ends so a piece never starts or stops with a click.
        const double edge = std::min({1.0, t / 0.05, (seconds - t) / 1.0});
        const double mono = (pad + bass + perc) * edge;
        const double pan = 0.5 + 0.3 * std::sin(2 * kPi * t / 7.0);  // the lead drifts
        s.samples[size_t(i) * 2] = float(std::clamp(mono + lead * (1 - pan) * 2 * edge, -1.0, 1.0));
        s.samples[size_t(i) * 2 + 1] = float(std::clamp(mono + lead * pan * 2 * edge, -1.0, 1.0));
    }
    return s;
}

TSound MakeChime(double seconds, int rate) {
    TSound s;
    s.rate = rate;
    s.channels = 1;
    const int64_t frames = int64_t(seconds * rate);
    s.samples.resize(size_t(frames));
    // Inharmonic partials of a small bell, the higher ones dying sooner.
    const double partials[][3] = {{880, 0.5, 2.0}, {2390, 0.25, 3.5}, {4510, 0.12, 6.0}, {1760, 0.2, 2.5}};
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (const auto& p : partials) v += p[1] * std::sin(2 * kPi * p[0] * t) * std::exp(-t * p[2]);
        const double attack = std::min(1.0, t / 0.004);
        s.samples[size_t(i)] = float(std::clamp(v * attack * 0.9, -1.0, 1.0));
    }
    return s;
}

std::string EncodeVorbis(const TSound& sound, float quality) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, sound.channels, sound.rate, quality) != 0) {
        vorbis_info_clear(&vi);
        throw std::runtime_error("the Vorbis encoder refused the settings");
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "vixplay demo");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x56495844);  // fixed: a random serial would change the bytes

    std::string out;
    auto putPage = [&](const ogg_page& page) {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) putPage(page);

    const int64_t frames = sound.Frames();
    constexpr int64_t kChunk = 4096;
    bool eos = false;
    for (int64_t at = 0; !eos;) {
        const int64_t n = std::min(kChunk, frames - at);
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (int64_t i = 0; i < n; ++i)
                for (int c = 0; c < sound.channels; ++c)
                    buf[c][i] = sound.samples[size_t((at + i) * sound.channels + c)];
            vorbis_analysis_wrote(&vd, int(n));
            at += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);  // end of stream
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (!eos && ogg_stream_pageout(&os, &page) != 0) {
                    putPage(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

namespace {

// The seven predictor pairs every MS-ADPCM file carries, and the step adaptation per nibble.
constexpr int kCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
constexpr int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

void Put16(std::string& s, uint32_t v) { s += char(v & 255), s += char((v >> 8) & 255); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

struct TAdpcmState {
    int s1, s2, delta;
};

// Encodes one sample the way a decoder will rebuild it; returns the nibble.
int EncodeSample(TAdpcmState& st, const int coef[2], int sample) {
    const int predicted = (st.s1 * coef[0] + st.s2 * coef[1]) >> 8;
    const int err = sample - predicted;
    // Round to nearest, away from zero.
    int q = err >= 0 ? (err + st.delta / 2) / st.delta : -((-err + st.delta / 2) / st.delta);
    q = std::clamp(q, -8, 7);
    const int rebuilt = std::clamp(predicted + q * st.delta, -32768, 32767);
    st.s2 = st.s1;
    st.s1 = rebuilt;
    const int nibble = q & 15;
    st.delta = std::max(16, (kAdapt[nibble] * st.delta) >> 8);
    return nibble;
}

int InitialDelta(const int16_t* block, int count) {
    // About the size of the first steps, so the first nibbles neither clip nor waste range.
    int sum = 0;
    for (int i = 2; i < std::min(count, 10); ++i) sum += std::abs(block[i] - block[i - 1]);
    return std::max(16, sum / 8);
}

}  // namespace

std::string EncodeMsAdpcmWav(const TSound& mono, int blockAlign) {
    if (mono.channels != 1) throw std::runtime_error("the ADPCM writer takes mono sound");
    const int perBlock = AdpcmSamplesPerBlock(blockAlign);
    const int64_t frames = mono.Frames();
    const int64_t blocks = (frames + perBlock - 1) / perBlock;
    std::vector<int16_t> pcm(size_t(blocks * perBlock), 0);
    for (int64_t i = 0; i < frames; ++i)
        pcm[size_t(i)] = int16_t(std::lround(std::clamp(mono.samples[size_t(i)], -1.0f, 1.0f) * 32767));

    std::string data;
    for (int64_t b = 0; b < blocks; ++b) {
        const int16_t* in = &pcm[size_t(b * perBlock)];
        // Try every predictor and keep the one whose rebuilt block is closest.
        int best = 0;
        int64_t bestErr = -1;
        std::string bestBytes;
        for (int p = 0; p < 7; ++p) {
            TAdpcmState st{in[1], in[0], InitialDelta(in, perBlock)};
            std::string bytes;
            bytes += char(p);
            Put16(bytes, uint16_t(st.delta));
            Put16(bytes, uint16_t(in[1]));
            Put16(bytes, uint16_t(in[0]));
            int64_t err = 0;
            for (int i = 2; i < perBlock; i += 2) {
                const int hi = EncodeSample(st, kCoef[p], in[i]);
                err += int64_t(std::abs(st.s1 - in[i]));
                const int lo = EncodeSample(st, kCoef[p], in[i + 1]);
                err += int64_t(std::abs(st.s1 - in[i + 1]));
                bytes += char((hi << 4) | lo);
            }
            if (bestErr < 0 || err < bestErr) best = p, bestErr = err, bestBytes = std::move(bytes);
        }
        (void)best;
        data += bestBytes;
    }

    std::string fmt;
    Put16(fmt, 2);  // MS-ADPCM
    Put16(fmt, 1);
    Put32(fmt, uint32_t(mono.rate));
    Put32(fmt, uint32_t(int64_t(mono.rate) * blockAlign / perBlock));
    Put16(fmt, uint16_t(blockAlign));
    Put16(fmt, 4);
    Put16(fmt, 32);  // extra bytes: samples per block, the count and the pairs
    Put16(fmt, uint16_t(perBlock));
    Put16(fmt, 7);
    for (const auto& c : kCoef) Put16(fmt, uint16_t(int16_t(c[0]))), Put16(fmt, uint16_t(int16_t(c[1])));

    std::string wav = "RIFF";
    Put32(wav, uint32_t(4 + 8 + fmt.size() + 8 + 4 + 8 + data.size()));
    wav += "WAVEfmt ";
    Put32(wav, uint32_t(fmt.size()));
    wav += fmt;
    wav += "fact";
    Put32(wav, 4);
    Put32(wav, uint32_t(frames));
    wav += "data";
    Put32(wav, uint32_t(data.size()));
    wav += data;
    return wav;
}

}  // namespace demo
