/*
 * Works out a sound's TMediaInfo from its bytes and its name. Probe rejects streams under 8 bytes,
 * tries RIFF/WAVE parsing when the stream starts with "RIFF", then picks by the lowercased
 * extension with any "?n" suffix removed: MPEG audio for .mp1/.mp2/.mp3, the Ogg prober for .ogg
 * or an "OggS" signature, and the media library for everything else. info is reset after each
 * failed attempt so no prober's fields reach the next, and a stream Exception yields false with an
 * empty info. WAVE files that carry MPEG data hand their data chunk to ProbeMpeg.
 */
#include "audio/media_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/converter.h"
#include "audio/media_library.h"

namespace vix {

// Example: 2 channels at 44100 Hz give blockAlign 4 and byteRate 176400, matching kMixingFormat.
TWaveFormat PcmFormat16(uint16_t channels, uint32_t sampleRate) {
    const uint16_t align = uint16_t(channels * 2);
    return TWaveFormat{kFormatPcm, channels, sampleRate, sampleRate * align, align, 16, 0};
}

namespace {

uint16_t U16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Bytes are combined one at a time, so alignment does not matter; the top byte is widened to
// uint32_t before the 24-bit shift so it never lands in an int's sign bit.
uint32_t U32At(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
uint32_t BigU32At(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1] << 16 | p[2] << 8 | p[3]); }

// Reads up to n bytes at pos; returns how many arrived.
size_t ReadAt(TStream& s, int64_t pos, void* buf, size_t n) {
    // Reads in slices of at most 1 MiB and stops at the first empty or failed read, so a short
    // count means the stream ended; exceptions from SetPosition or Read reach Probe.
    s.SetPosition(pos);
    size_t got = 0;
    while (got < n) {
        int32_t r = s.Read(static_cast<uint8_t*>(buf) + got, int32_t(std::min<size_t>(n - got, 1 << 20)));
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

std::u16string LowerExt(std::u16string_view name) {
    size_t dot = name.find_last_of(u'.');
    size_t sep = name.find_last_of(u"/\\");
    // Returns the extension with its dot, or empty when there is no dot or the last dot lies in a
    // directory part: "Snd/Drum.WAV" gives ".wav", "dir.x/file" gives "".
    if (dot == std::u16string_view::npos || (sep != std::u16string_view::npos && sep > dot)) return {};
    std::u16string ext(name.substr(dot));
    for (auto& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return ext;
}

// "name.ext?n" names audio stream n of the media library; a "?" followed by anything but
// digits is part of the name.
std::u16string_view WithoutStreamSuffix(std::u16string_view name, int& streamNumber) {
    // "a.wma?2" gives "a.wma" and stream 2; "a.wma?x" or a name with no '?' comes back whole with
    // stream 0; "a.wma?" is cut to "a.wma" with stream 0. The cap of 1000000 keeps long digit runs
    // from overflowing int.
    streamNumber = 0;
    const size_t q = name.find_last_of(u'?');
    if (q == std::u16string_view::npos) return name;
    int n = 0;
    for (char16_t c : name.substr(q + 1)) {
        if (c < u'0' || c > u'9') return name;
        n = std::min(n * 10 + int(c - u'0'), 1000000);
    }
    streamNumber = n;
    return name.substr(0, q);
}

// Kilobits per second, indexed [MPEG 1 or not][layer - 1][bitrate index]; ParseMpegHeader rejects
// indices 0 and 15 before looking up.
constexpr int kBitRates[2][3][16] = {
    // MPEG 1: layers I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // MPEG 2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
// MPEG 1 rates; ParseMpegHeader halves them for MPEG 2 and quarters them for 2.5.
constexpr int kSampleRates[3] = {44100, 48000, 32000};

// Reads the fmt and data chunks of a RIFF/WAVE stream; false when it is not a usable one.
bool ProbeRiff(TStream& stream, TMediaInfo& info) {
    const int64_t fileSize = stream.Size();
    uint8_t head[12];
    // Only "WAVE" at offset 8 is checked here; the RIFF size field is ignored and the real file
    // size bounds the chunk walk.
    if (ReadAt(stream, 0, head, 12) < 12 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    bool haveFmt = false;
    TWaveFormat f;
    uint16_t subTag = 0;
    std::array<uint8_t, 32> extra{};
    int64_t pos = 12;
    // Every step moves at least 8 bytes on, and nothing past the end of the file is read.
    while (pos + 8 <= fileSize) {
        uint8_t ch[8];
        if (ReadAt(stream, pos, ch, 8) < 8) return false;
        const int64_t size = U32At(ch + 4);
        const int64_t body = pos + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            // A fmt chunk under 16 bytes or running past the file is rejected. At most 58 bytes
            // are read: the 18-byte record, 32 bytes of ADPCM codec data, and room for the
            // extensible sub-format tag at offset 24.
            if (size < 16 || body + size > fileSize) return false;
            uint8_t fb[18 + 32 + 8] = {};
            const size_t want = size_t(std::min<int64_t>(size, sizeof fb));
            if (ReadAt(stream, body, fb, want) < want) return false;
            f.formatTag = U16At(fb);
            f.channels = U16At(fb + 2);
            f.sampleRate = U32At(fb + 4);
            f.byteRate = U32At(fb + 8);
            f.blockAlign = U16At(fb + 12);
            f.bitsPerSample = U16At(fb + 14);
            // fb starts zeroed, so fields past a short chunk read as 0, and a 16-byte chunk has
            // extraSize 0.
            f.extraSize = size >= 18 ? U16At(fb + 16) : 0;
            if (f.formatTag == kFormatMsAdpcm)
                std::memcpy(extra.data(), fb + 18, std::min<size_t>(32, want > 18 ? want - 18 : 0));
            // The extensible form needs 40 bytes before its sub-format's first two bytes give the
            // real tag; otherwise subTag stays 0 and the file is rejected below.
            if (f.formatTag == kFormatExtensible && size >= 40) subTag = U16At(fb + 24);
            haveFmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            // A data chunk before any fmt chunk makes the file unusable.
            if (!haveFmt) return false;
            info.dataStart = body;
            // A data chunk that claims more than the file holds is read to the file's end.
            info.dataSize = std::max<int64_t>(0, std::min(size, fileSize - body));
            break;
        }
        // Chunks are padded to even sizes: a 25-byte chunk at 12 moves pos to 12 + 8 + 25 + 1 =
        // 46.
        pos = body + size + (size & 1);
    }
    // A found data chunk starts at least 20 bytes in, so dataStart 0 means none was found.
    if (!haveFmt || info.dataStart == 0) return false;
    // Zero fields would divide by zero in the duration below or make the layout checks
    // meaningless.
    if (f.channels == 0 || f.blockAlign == 0 || f.sampleRate == 0 || f.byteRate == 0) return false;
    info.sourceFormat = f;
    info.extraFormat = extra;
    // E.g. 1764000 data bytes at 176400 bytes per second give 10000 ms.
    info.duration = int32_t(std::llround(double(info.dataSize) / f.byteRate * 1000.0));
    uint16_t tag = f.formatTag == kFormatExtensible ? subTag : f.formatTag;
    if (tag == kFormatPcm || tag == kFormatFloat) {
        const int bits = f.bitsPerSample;
        const bool ok = tag == kFormatPcm ? (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                                          : (bits == 32 || bits == 64);
        // Accepted only when blockAlign equals channels times bytes per sample: 16-bit stereo
        // needs 4.
        if (!ok || f.blockAlign != f.channels * (bits / 8)) return false;
        info.kind = TMediaKind::kWave;
        // 8-bit PCM is delivered as stored; every other accepted layout is converted to 16-bit PCM
        // with the same rate and channels, while sourceFormat keeps the file's layout with the
        // resolved tag.
        info.format = bits == 8 ? f : PcmFormat16(f.channels, f.sampleRate);
        if (bits == 8) info.format.formatTag = kFormatPcm, info.format.extraSize = 0;
        info.sourceFormat.formatTag = tag;
        return true;
    }
    if (tag == kFormatMsAdpcm) {
        // MS ADPCM is limited to mono or stereo and to a block size that holds samples; it decodes
        // to 16-bit PCM.
        if (f.channels > 2 || AdpcmSamplesPerBlock(f.blockAlign, f.channels) <= 0) return false;
        info.kind = TMediaKind::kAdpcm;
        info.format = PcmFormat16(f.channels, f.sampleRate);
        return true;
    }
    // The frame search is confined to the data chunk; ProbeMpeg overwrites kind, dataStart,
    // dataSize, format and duration.
    if (tag == kFormatMpeg) return ProbeMpeg(stream, info.dataStart, info.dataSize, info);
    return false;
}

}  // namespace

bool ParseMpegHeader(const uint8_t b[4], TMpegHeader& h) {
    // Needs the 11 sync bits, then rejects the reserved version, reserved layer, bitrate indices 0
    // and 15, sample-rate index 3 and emphasis 2.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int ver = (b[1] >> 3) & 3, lay = (b[1] >> 1) & 3;
    const int bri = b[2] >> 4, sri = (b[2] >> 2) & 3, pad = (b[2] >> 1) & 1;
    if (ver == 1 || lay == 0 || bri == 0 || bri == 15 || sri == 3 || (b[3] & 3) == 2) return false;
    // Version code 3 is MPEG 1, 2 is MPEG 2 and 0 is MPEG 2.5 (stored as 25); layer codes 3, 2, 1
    // become layers I, II, III.
    h.version = ver == 3 ? 1 : ver == 2 ? 2 : 25;
    h.layer = 4 - lay;
    h.bitRate = kBitRates[h.version == 1 ? 0 : 1][h.layer - 1][bri];
    h.sampleRate = kSampleRates[sri] >> (h.version == 1 ? 0 : h.version == 2 ? 1 : 2);
    h.channels = (b[3] >> 6) == 3 ? 1 : 2;
    const int br = h.bitRate * 1000;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameLength = (12 * br / h.sampleRate + pad) * 4;
    } else {
        const bool half = h.layer == 3 && h.version != 1;
        h.samplesPerFrame = half ? 576 : 1152;
        // E.g. FF FB 90 64: MPEG 1 layer III at 128 kbit/s and 44100 Hz, unpadded, so 144 * 128000
        // / 44100 = 417 bytes, with 2 channels.
        h.frameLength = (half ? 72 : 144) * br / h.sampleRate + pad;
    }
    // Side-info size places the Xing tag that MpegTaggedFrameCount looks for.
    h.sideInfoSize = h.layer != 3 ? 0 : h.version == 1 ? (h.channels == 1 ? 17 : 32)
                                                       : (h.channels == 1 ? 9 : 17);
    return true;
}

int64_t MpegTaggedFrameCount(const uint8_t* frame, int size, const TMpegHeader& h) {
    // The Xing or Info tag follows the 4-byte header and the side info; 0 means the tag lacks the
    // frame-count flag and -1 that no tag exists. The size checks keep every read inside the
    // buffer.
    const int xing = 4 + h.sideInfoSize;
    if (h.layer == 3 && size >= xing + 12 &&
        (std::memcmp(frame + xing, "Xing", 4) == 0 || std::memcmp(frame + xing, "Info", 4) == 0)) {
        const uint32_t flags = BigU32At(frame + xing + 4);
        return (flags & 1) ? int64_t(BigU32At(frame + xing + 8)) : 0;
    }
    if (size >= 36 + 18 && std::memcmp(frame + 36, "VBRI", 4) == 0) return BigU32At(frame + 36 + 14);
    return -1;
}

bool ProbeMpeg(TStream& stream, int64_t start, int64_t size, TMediaInfo& info) {
    const int64_t end = start + size;
    int64_t pos = start;
    uint8_t id3[10];
    if (ReadAt(stream, pos, id3, 10) == 10 && std::memcmp(id3, "ID3", 3) == 0) {
        // An ID3v2 length is stored 7 bits per byte and excludes the 10-byte header, plus a
        // 10-byte footer when bit 4 of the flags byte is set.
        const int64_t len = int64_t(id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 |
                            (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F);
        pos += len + 10 + ((id3[5] & 0x10) ? 10 : 0);
    }
    int64_t dataEnd = end;
    uint8_t tag[3];
    // A trailing 128-byte ID3v1 tag is excluded, checked only when it lies at or after the skipped
    // ID3v2 tag.
    if (end - 128 >= pos && ReadAt(stream, end - 128, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0)
        dataEnd = end - 128;
    // The first usable header within the first 256 KiB of the data.
    const int64_t searchEnd = std::min(dataEnd, pos + (int64_t(256) << 10));
    if (searchEnd - pos < 4) return false;
    std::vector<uint8_t> window(size_t(searchEnd - pos));
    // Shrinks the window to the bytes that actually arrived.
    window.resize(ReadAt(stream, pos, window.data(), window.size()));
    TMpegHeader h;
    size_t at = 0;
    // The first offset whose 4 bytes parse is taken as the start of the audio.
    for (; at + 4 <= window.size(); ++at)
        if (ParseMpegHeader(&window[at], h)) break;
    if (at + 4 > window.size()) return false;
    info.kind = TMediaKind::kMpeg;
    info.dataStart = pos + int64_t(at);
    info.dataSize = dataEnd - info.dataStart;
    info.frameSize = h.frameLength;
    info.format = PcmFormat16(uint16_t(h.channels), uint32_t(h.sampleRate));
    std::vector<uint8_t> first(size_t(h.frameLength));
    // The first frame, shorter if the stream ends, is read only to look for a VBR tag.
    first.resize(ReadAt(stream, info.dataStart, first.data(), first.size()));
    const int64_t frames = MpegTaggedFrameCount(first.data(), int(first.size()), h);
    if (frames > 0) {
        info.frameIndexed = true;
        info.frameCount = frames;
        // E.g. 1000 frames of 1152 samples at 44100 Hz give llround(26122.4) = 26122 ms, and
        // frameDuration is that divided back by the frame count.
        info.duration = int32_t(std::llround(double(frames) * h.samplesPerFrame / h.sampleRate * 1000.0));
        info.frameDuration = double(info.duration) / double(frames);
    } else {
        // Without a tag the bitrate is taken as constant; kbit/s equals bits per ms, so 4000000
        // bytes at 128 kbit/s give 250000 ms, and a frame lasts 1152 * 1000 / 44100 ≈ 26.12 ms.
        info.duration = int32_t(std::llround(double(info.dataSize) * 8.0 / h.bitRate));
        info.frameCount = info.dataSize / h.frameLength;
        info.frameDuration = double(h.samplesPerFrame) * 1000.0 / h.sampleRate;
    }
    return true;
}

bool TMediaInfoExtractor::Probe(TStream& stream, std::u16string_view name, TMediaInfo& info) {
    info = TMediaInfo{};
    try {
        uint8_t head[8];
        // A stream under 8 bytes is no sound of any kind.
        if (ReadAt(stream, 0, head, 8) < 8) return false;
        if (std::memcmp(head, "RIFF", 4) == 0) {
            if (ProbeRiff(stream, info)) return true;
            // A RIFF file that is no usable WAVE still gets judged by its name below.
            info = TMediaInfo{};
        }
        int streamNumber = 0;
        const std::u16string ext = LowerExt(WithoutStreamSuffix(name, streamNumber));
        // MPEG audio is chosen by extension alone and searched over the whole stream.
        if (ext == u".mp3" || ext == u".mp2" || ext == u".mp1")
            return ProbeMpeg(stream, 0, stream.Size(), info);
        const bool ogg = ext == u".ogg" || std::memcmp(head, "OggS", 4) == 0;
        // Ogg is tried when the name or signature says so and its slot is not switched off; a
        // failed Ogg probe falls through.
        if (ogg && SoundLibraries().ogg && ProbeOgg(stream, info)) return true;
        // Everything else (and Ogg that is not Vorbis) is the media library's.
        info = TMediaInfo{};
        // The stream number taken from "?n" and the extension steer the library probe.
        return ProbeMediaLibrary(stream, ext, streamNumber, info);
    } catch (const Exception&) {
    }
    // Reached only through a caught Exception, thrown here or by any prober, so a partly filled
    // info is cleared.
    info = TMediaInfo{};
    return false;
}

}  // namespace vix
