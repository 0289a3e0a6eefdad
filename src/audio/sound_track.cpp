#include "audio/sound_track.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"

namespace vix {

namespace {

// How long (in 10 ms steps) the sounds of the start may take to load, and the clock to move.
constexpr int kLoadSteps = 3000;
constexpr int kStartSteps = 300;

}  // namespace

TShowSoundTrack::TShowSoundTrack(OwnPtr<TVixSource> source, uint64_t seed, double startMs)
    : m_source(std::move(source)), m_start(startMs) {
    TMusicPlayerSetup setup;
    setup.seed = seed;
    setup.soundPlayer = [this] {
        auto device = MakeOwn<TVirtualDevice>(TMixerDevice::TThreads::kCaller);
        m_device = device.get();
        auto player = MakeOwn<TMusicPlayerClass>(std::move(device));
        // Nothing else sweeps the killer: a freed channel must not wait for it.
        player->SetReleaseWaitMs(0);
        m_sound = player.get();
        return OwnPtr<TMusicPlayer>(player.release());
    };
    m_player = MakeOwn<TVixMusicPlayer>(m_source.get(), false, setup);
    if (!m_player->SoundPlayer()) {
        m_device = nullptr;
        m_sound = nullptr;
        return;
    }
    m_player->Seek(-1, startMs);
    for (int i = 0; i < kLoadSteps && !m_player->Ready(); ++i) Step();
    if (!m_player->Ready()) LogWrite("Sound track: the sounds of the start did not load in time");
    m_player->PostRun(true);

    // The clock starts once the device has taken its first samples: find the frame that belongs
    // to the start time from where the clock stands after a few steps.
    std::vector<int16_t> run;
    for (int i = 0; i < kStartSteps; ++i) {
        std::vector<int16_t> part = Step();
        run.insert(run.end(), part.begin(), part.end());
        if (m_player->Position() >= startMs + 20) break;
    }
    const double mixed = double(run.size() / 2);
    const double first = std::nearbyint(mixed - (m_player->Position() - startMs) * kRate / 1000.0);
    if (first >= 0) {
        run.erase(run.begin(), run.begin() + ptrdiff_t(std::min(first, mixed)) * 2);
    } else {
        run.insert(run.begin(), size_t(-first) * 2, int16_t(0));
    }
    m_pending = std::move(run);
}

TShowSoundTrack::~TShowSoundTrack() {
    m_player = nullptr;  // stops the channels before the source goes
    m_source = nullptr;
}

std::vector<int16_t> TShowSoundTrack::Step() {
    if (!m_device) return std::vector<int16_t>(kStepFrames * 2, 0);
    std::vector<int16_t> part = m_device->Advance(10);
    m_sound->Killer().Sweep();
    m_player->StepOnce();
    m_player->Loader().StepOnce();
    return part;
}

std::vector<int16_t> TShowSoundTrack::MixUntil(uint64_t end) {
    if (end <= m_done) return {};
    const size_t want = size_t(end - m_done);
    while (m_pending.size() / 2 < want) {
        std::vector<int16_t> part = Step();
        m_pending.insert(m_pending.end(), part.begin(), part.end());
    }
    std::vector<int16_t> out(m_pending.begin(), m_pending.begin() + ptrdiff_t(want * 2));
    m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(want * 2));
    m_done = end;
    return out;
}

}  // namespace vix
