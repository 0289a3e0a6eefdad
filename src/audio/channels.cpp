/*
 * Plays named sounds through a wave-out device, where each TChannelMusic holds a list of
 * TMusicChannel instances and each instance has its own converter and output buffer. An instance
 * decodes ahead in Prepare, then the buffer's refill side calls FirstFill, RegularFill or
 * Rerender, and ApplyGain applies fade-in and fade-out there. When a fade-out reaches silence, or
 * the data ends, ScheduleKill hands the instance to TChannelKiller, whose Sweep calls
 * RemoveInstance once the queued audio should have played. TMusicPlayerClass owns the device, the
 * killer and a lazily made clock, and keeps a non-owning list of live channels.
 */
#include "audio/channels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/composite.h"
#include "audio/media_probe.h"
#include "audio/mixer_device.h"
#include "base/clock.h"
#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"

namespace vix {

// ---------------------------------------------------------------------------------------------
// The killer

namespace {

// Each step drains posted messages and sweeps, then waits 10 ms while instances are pending and
// 100 ms otherwise.
class TKillerThread : public TVixThread {
public:
    explicit TKillerThread(TChannelKiller& killer) : m_killer(killer) { SetName("channel killer"); }

protected:
    void Step() override {
        Queue().Drain();
        m_killer.Sweep();
        WaitForWork(m_killer.Pending() > 0 ? 10 : 100);
    }

private:
    TChannelKiller& m_killer;
};

// Posted by Add with no payload; the message only gives the thread work to wake for.
constexpr int32_t kWakeKiller = 1026;

}  // namespace

// With threaded false no thread is made, so Sweep runs only when something else calls it.
TChannelKiller::TChannelKiller(TWaveOutDevice& device, bool threaded) : m_device(device) {
    if (threaded) {
        m_thread = MakeOwn<TKillerThread>(*this);
        m_thread->Start();
    }
}

// The thread is stopped first so no sweep runs during the check; pending instances are not freed
// here and stay owned by their channels.
TChannelKiller::~TChannelKiller() {
    if (m_thread) m_thread->StopAndWait();
    m_thread.reset();
    std::lock_guard g(m_lock);
    if (!m_pending.empty())
        LogWrite("channel killer: " + std::to_string(m_pending.size()) +
                 " instances still pending at exit, left to their channels");
}

// A duplicate is ignored, so a rescheduled instance stays listed once, and its new start and delay
// are read at the next sweep.
void TChannelKiller::Add(TMusicChannel* inst) {
    {
        std::lock_guard g(m_lock);
        if (std::find(m_pending.begin(), m_pending.end(), inst) == m_pending.end())
            m_pending.push_back(inst);
    }
    if (m_thread) m_thread->Queue().Post(kWakeKiller, nullptr);
}

// Takes the sweep lock before the list lock, the same order as Sweep, so it also waits out a sweep
// that is removing one of this owner's instances; afterwards no entry points to the owner.
void TChannelKiller::Forget(TChannelMusic* owner) {
    std::lock_guard s(m_sweepLock);
    std::lock_guard g(m_lock);
    std::erase_if(m_pending, [owner](TMusicChannel* i) { return &i->Owner() == owner; });
}

size_t TChannelKiller::Pending() {
    std::lock_guard g(m_lock);
    return m_pending.size();
}

// Removes at most one due instance per pass under the list lock and calls RemoveInstance outside
// it, because that frees the instance; the loop repeats until nothing is due. Example: now 5000,
// KillStart 4000, delay 900 gives 1000 > 900, so it is due.
void TChannelKiller::Sweep() {
    std::lock_guard s(m_sweepLock);
    const uint32_t now = m_device.Now();
    for (;;) {
        TMusicChannel* due = nullptr;
        {
            std::lock_guard g(m_lock);
            // Walking backwards means the erase cannot shift an entry that has not yet been
            // checked.
            for (size_t i = m_pending.size(); i-- > 0;) {
                TMusicChannel* inst = m_pending[i];
                // A negative delay means ScheduleKill is rewriting the start time, so the entry is
                // skipped this pass.
                const int32_t delay = inst->KillDelay();
                // Signed: a refill may have set KillStart after `now` was read.
                if (delay >= 0 && int32_t(now - inst->KillStart()) > delay) {
                    due = inst;
                    m_pending.erase(m_pending.begin() + ptrdiff_t(i));
                    break;
                }
            }
        }
        if (!due) return;
        due->Owner().RemoveInstance(due);
    }
}

// ---------------------------------------------------------------------------------------------
// One instance

TMusicChannel::TMusicChannel(TChannelMusic& owner, const TMediaInfo& info, TWaveOutDevice& device)
    : m_owner(owner), m_player(owner.PlayerClass()), m_device(device), m_info(info) {
    // Non-PCM sources play as 16-bit PCM with the source's channel count and rate, and the frame
    // size comes from that output format.
    m_format = info.format;
    if (m_format.formatTag != kFormatPcm) m_format = PcmFormat16(m_format.channels, m_format.sampleRate);
    m_bytesPerFrame = m_format.bitsPerSample * m_format.channels / 8;
    m_output = device.CreateBuffer(m_format);
    // If the buffer cannot be made, m_outputOk stays false and NewInstance discards the instance.
    if (!m_output) return;
    // The first fill takes the pre-rendered audio, the re-render pass reworks queued audio in
    // place for a stop fade, and the regular fill pulls from the converter.
    m_output->SetFillRoutines(
        [this](TWaveOutBuffer&, uint8_t* r, size_t n) { FirstFill(r, n); },
        [this](TWaveOutBuffer&, uint8_t* r, size_t n) { Rerender(r, n); },
        [this](TWaveOutBuffer&, uint8_t* r, size_t n) { RegularFill(r, n); });
    m_outputOk = true;
}

TMusicChannel::~TMusicChannel() {
    ReleaseOutput();  // stops the refill thread before what it reads goes
    m_converter.reset();
    if (m_stream) m_player.CloseStream(std::move(m_stream));
}

bool TMusicChannel::Open(std::u16string_view name) {
    m_name = name;
    if (TCompositeParams::IsDescription(name)) {
        // A composite needs no stream: its items open their own through the player.
        TCompositeParams params;
        if (!params.Parse(name)) return false;
        m_converter = MakeOwn<TCompositeConverter>(
            std::move(params), [this](std::u16string_view n) { return m_player.OpenStream(n); },
            [this](OwnPtr<TStream> s) { m_player.CloseStream(std::move(s)); });
        return m_converter->Init(m_info);
    }
    // The stream lives as long as the instance and goes back to the player in the destructor.
    m_stream = m_player.OpenStream(name);
    if (!m_stream) return false;
    m_converter = CreateConverter(m_info, *m_stream);
    if (!m_converter) return false;
    try {
        return m_converter->Init(m_info);
    } catch (const Exception& e) {
        LogWrite("sound " + ToUtf8(m_name) + ": " + e.Message());
        return false;
    }
}

// Only an instance that has not started can be prepared; it seeks and decodes the buffer's initial
// fill size ahead, so Play starts without waiting on the decoder.
void TMusicChannel::Prepare(int32_t ms) {
    if (m_state.load() != kPrepared) {
        LogWrite("sound " + ToUtf8(m_name) + ": prepared while playing, ignored");
        return;
    }
    m_startPosition = ms;
    m_converter->Seek(ms);
    const size_t n = m_output->InitialFillSize();
    const bool more = m_converter->Fill(n);
    TLocalBuffer& out = m_converter->OutBuf();
    m_preRender.assign(out.Data(), out.Data() + n);
    out.Drop(n);
    m_hasPreRender = true;
    m_endOfData.store(!more);
}

void TMusicChannel::Play(int32_t fadeMs) {
    if (!m_hasPreRender) Prepare(0);
    m_state.store(kPlaying);
    // At least one frame, so a fade of 0 ms becomes a one-frame ramp with step 1. Example: 500 ms
    // at 44100 Hz gives 22050 frames and a step of about 0.0000454.
    const int32_t frames = std::max<int32_t>(1, int32_t(int64_t(fadeMs) * m_format.sampleRate / 1000));
    m_fadeInFrames.store(frames);
    m_fadingIn.store(true);
    m_gain.store(0.0);
    m_gainStep.store(1.0 / frames);
    m_output->Start();
}

// A nonzero fade-out frame count is what ApplyGain reads as a stop request; m_restartKill lets an
// already scheduled kill be timed again from the fade's end.
void TMusicChannel::Stop(int32_t fadeMs) {
    const int32_t frames = std::max<int32_t>(1, int32_t(int64_t(fadeMs) * m_format.sampleRate / 1000));
    m_fadeOutFrames.store(frames);
    m_fadingIn.store(false);
    m_gainStep.store(1.0 / frames);
    m_state.store(kStopping);
    m_restartKill.store(true);
    // Asks the buffer to pass audio it has already queued through Rerender, so the fade applies to
    // that audio as well.
    m_output->RequestRerender();
}

int32_t TMusicChannel::Position() {
    // Milliseconds this buffer has played, plus the offset this instance was prepared at.
    return int32_t((m_output ? m_output->PlayedMs() : 0) + m_startPosition);
}

void TMusicChannel::SetVolume(float v) {
    if (m_output) m_output->SetVolume(v);
}

// Scales each frame by the current gain and then steps the gain: up toward 1 while fading in, down
// toward 0 while fading out. A fade-out starts from whatever gain a fade-in had reached, so a stop
// during a fade-in is shorter.
void TMusicChannel::ApplyGain(const uint8_t* src, uint8_t* dst, size_t n) {
    // A stop request wins over "no fade": a stop whose re-render region was empty still fades
    // here, and is still handed to the killer.
    if (m_fadeOutFrames.load() > 0) {
        m_fadingIn.store(false);
        m_fadingOut.store(true);
    }
    bool in = m_fadingIn.load(), out = m_fadingOut.load();
    if (!in && !out) {
        if (src != dst) std::memcpy(dst, src, n);
        return;
    }
    double gain = m_gain.load();
    const double step = m_gainStep.load();
    const int bits = m_format.bitsPerSample;
    const int channels = m_format.channels;
    const size_t frameBytes = size_t(m_bytesPerFrame);
    size_t at = 0;
    // Frames stop being scaled once no fade is active, and the rest of the region is copied as is.
    for (; at + frameBytes <= n && (in || out); at += frameBytes) {
        if (bits == 16) {
            for (int c = 0; c < channels; ++c) {
                int16_t s;
                std::memcpy(&s, src + at + 2 * c, 2);
                const auto v = int16_t(std::lround(gain * s));
                std::memcpy(dst + at + 2 * c, &v, 2);
            }
        } else {
            for (int c = 0; c < channels; ++c) {
                const int s = src[at + size_t(c)];
                // 8-bit samples are unsigned around 128. Example: gain 0.5 turns 200 into 128 + 36
                // = 164 and 50 into 128 - 39 = 89.
                dst[at + size_t(c)] = s <= 128 ? uint8_t(128 - std::lround(gain * (128 - s)))
                                               : uint8_t(128 + std::lround(gain * (s - 128)));
            }
        }
        if (in) {
            gain += step;
            if (gain >= 1) gain = 1, in = false;
        }
        if (out) {
            gain -= step;
            if (gain <= 0) {
                gain = 0;
                // The gain stays at 0, so later frames are silenced; repeated calls return early
                // once the kill is scheduled.
                ScheduleKill(at + frameBytes);
            }
        }
    }
    // When src equals dst, as in Rerender, the tail is already in place.
    if (at < n && src != dst) std::memcpy(dst + at, src + at, n - at);
    m_gain.store(gain);
    if (!in) m_fadingIn.store(false);
}

// The delay is the time until the silent point is heard: processed bytes plus the bytes still
// queued, over the byte rate. Example: 4 + 17640 bytes at 176400 bytes per second gives 100 ms,
// plus 20, so 120 ms.
void TMusicChannel::ScheduleKill(size_t processedBytes) {
    if (m_closing.load()) return;
    // Once scheduled, only a Stop, which sets m_restartKill, times the kill again.
    if (m_killScheduled && !m_restartKill.load()) return;
    int64_t delay = std::llround((double(processedBytes) + double(m_output->QueuedBytes())) /
                                 m_format.byteRate * 1000.0);
    // A delay of 0 or less becomes 2000 ms before the 20 ms margin is added, so 2020 ms in all.
    if (delay <= 0) delay += 2000;
    delay += 20;
    // Stored as -1 first so a concurrent sweep skips the entry instead of pairing the new delay
    // with the old start.
    m_killDelay.store(-1);
    m_killStart.store(m_device.Now());
    m_killDelay.store(int32_t(delay));
    m_restartKill.store(false);
    if (!m_killScheduled) {
        m_killScheduled = true;
        m_player.Killer().Add(this);
    }
}

// Pads with silence, 128 for 8-bit and 0 for 16-bit, when the pre-render is shorter than the
// region, and frees the pre-render because it is used only once.
void TMusicChannel::FirstFill(uint8_t* region, size_t n) {
    const size_t have = std::min(n, m_preRender.size());
    ApplyGain(m_preRender.data(), region, have);
    if (have < n) std::memset(region + have, m_format.bitsPerSample == 8 ? 128 : 0, n - have);
    m_preRender.clear();
    m_preRender.shrink_to_fit();
}

// At end of data the kill is scheduled with no processed bytes, so its delay covers only what the
// buffer still has queued.
void TMusicChannel::RegularFill(uint8_t* region, size_t n) {
    const bool more = m_converter->Fill(n);
    m_endOfData.store(!more);
    TLocalBuffer& out = m_converter->OutBuf();
    ApplyGain(out.Data(), region, n);
    out.Drop(n);
    if (!more) ScheduleKill(0);
}

// Forces fade-out mode and rewrites the queued region in place.
void TMusicChannel::Rerender(uint8_t* region, size_t n) {
    m_fadingOut.store(true);
    m_fadingIn.store(false);
    ApplyGain(region, region, n);
}

// ---------------------------------------------------------------------------------------------
// Channels

TCustomChannel::TCustomChannel(TMusicPlayerClass& player, std::u16string name)
    : m_player(&player), m_name(std::move(name)) {}

TMusicPlayer& TCustomChannel::Player() { return *m_player; }

// A composite takes its info from the parsed description, and a file is probed through a stream
// that is closed again at once; the channel counts as created only if its first instance opened.
TChannelMusic::TChannelMusic(TMusicPlayerClass& player, std::u16string name)
    : TCustomChannel(player, std::move(name)) {
    if (TCompositeParams::IsDescription(m_name)) {
        TCompositeParams params;
        if (!params.Parse(m_name)) return;
        m_info = TCompositeConverter::InfoOf(params);
        NewInstance();
        m_created = m_instances.size() == 1;
        return;
    }
    OwnPtr<TStream> stream = player.OpenStream(m_name);
    if (!stream) return;
    const bool known = TMediaInfoExtractor::Probe(*stream, m_name, m_info);
    player.CloseStream(std::move(stream));
    if (!known) return;
    NewInstance();
    m_created = m_instances.size() == 1;
}

// An instance whose buffer or open fails is dropped; volume is the channel's own volume times the
// master volume.
bool TChannelMusic::NewInstance() {
    auto inst = MakeOwn<TMusicChannel>(*this, m_info, m_player->Device());
    if (!inst->OutputOk() || !inst->Open(m_name)) return false;
    inst->SetVolume(m_volume * GetMasterVolume());
    m_instances.push_back(std::move(inst));
    return true;
}

float TChannelMusic::GetVolume() {
    std::lock_guard g(m_lock);
    return m_volume;
}

void TChannelMusic::SetVolume(float v) {
    std::lock_guard g(m_lock);
    m_volume = v;
    if (TMusicChannel* c = Current()) c->SetVolume(m_volume * GetMasterVolume());
}

// Returns false while playing; a prepared current instance is reused, and otherwise a new one
// starts at the remembered position, so Play after Stop resumes where it stopped.
bool TChannelMusic::Play(int32_t fadeMs) {
    std::lock_guard g(m_lock);
    TMusicChannel* c = Current();
    if (c && c->State() == TMusicChannel::kPlaying) return false;
    if (!c || c->State() != TMusicChannel::kPrepared) {
        if (!NewInstance()) return false;
        Current()->Prepare(m_rememberedPosition);
    }
    Current()->Play(fadeMs);
    return true;
}

bool TChannelMusic::Stop(int32_t fadeMs) {
    std::lock_guard g(m_lock);
    TMusicChannel* c = Current();
    if (!c || c->State() != TMusicChannel::kPlaying) return false;
    // Saved before the fade so the next Play resumes at this point.
    m_rememberedPosition = c->Position();
    c->Stop(fadeMs);
    return true;
}

// While playing, the current instance fades out over 10 ms and a new one fades in over 10 ms at
// ms, and the killer removes the old one later. A prepared instance is simply re-prepared, and any
// other state gets a new prepared instance.
void TChannelMusic::SetPosition(int32_t ms) {
    std::lock_guard g(m_lock);
    TMusicChannel* c = Current();
    if (c && c->State() == TMusicChannel::kPrepared) {
        c->Prepare(ms);
    } else if (c && c->State() == TMusicChannel::kPlaying) {
        c->Stop(10);
        if (NewInstance()) {
            Current()->Prepare(ms);
            Current()->Play(10);
        }
    } else if (NewInstance()) {
        Current()->Prepare(ms);
    }
}

int32_t TChannelMusic::GetPosition() {
    std::lock_guard g(m_lock);
    if (TMusicChannel* c = Current()) m_rememberedPosition = c->Position();
    return m_rememberedPosition;
}

bool TChannelMusic::IsPlaying() {
    std::lock_guard g(m_lock);
    TMusicChannel* c = Current();
    return c && c->State() == TMusicChannel::kPlaying;
}

size_t TChannelMusic::InstanceCount() {
    std::lock_guard g(m_lock);
    // Instances being freed outside the lock still count, which is what Cleanup waits on.
    return m_instances.size() + size_t(m_freeing.load());
}

size_t TChannelMusic::SoundingCount() {
    std::lock_guard g(m_lock);
    size_t n = size_t(m_freeing.load());
    // Playing and stopping instances both sound; only prepared ones are silent.
    for (const auto& inst : m_instances) n += inst->State() != TMusicChannel::kPrepared;
    return n;
}

TMusicChannel* TChannelMusic::Instance(size_t i) {
    std::lock_guard g(m_lock);
    return i < m_instances.size() ? m_instances[i].get() : nullptr;
}

// Keeps the leaving instance's position as the remembered one before taking it off the list.
void TChannelMusic::RemoveInstance(TMusicChannel* inst) {
    OwnPtr<TMusicChannel> gone;
    {
        std::lock_guard g(m_lock);
        auto it = std::find_if(m_instances.begin(), m_instances.end(),
                               [inst](const OwnPtr<TMusicChannel>& p) { return p.get() == inst; });
        if (it == m_instances.end()) {
            LogWrite("sound " + ToUtf8(m_name) + ": removing an instance it does not have");
            return;
        }
        m_rememberedPosition = inst->Position();
        gone = std::move(*it);
        m_instances.erase(it);
        m_freeing.fetch_add(1);
    }
    // Freed outside the lock: its refill thread is joined, and channel calls must not wait on it.
    // The channel itself waits (InstanceCount counts it until then).
    gone.reset();
    m_freeing.fetch_sub(1);
}

// Instances that have started get a 10 ms fade and are left for the killer; prepared ones go when
// the list is replaced. Then it polls every 10 ms, up to ReleaseWaitMs, for the killer to remove
// the faded ones.
void TChannelMusic::Cleanup() {
    {
        std::lock_guard g(m_lock);
        std::vector<OwnPtr<TMusicChannel>> keep;
        for (auto& inst : m_instances) {
            if (inst->State() == TMusicChannel::kPrepared) continue;  // freed below
            inst->Stop(10);
            keep.push_back(std::move(inst));
        }
        m_instances = std::move(keep);
    }
    if (m_player) {
        const uint32_t wait = m_player->ReleaseWaitMs();
        for (uint32_t waited = 0; InstanceCount() > 0 && waited < wait; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (InstanceCount() > 0) {
            std::vector<OwnPtr<TMusicChannel>> left;
            {
                std::lock_guard g(m_lock);
                left = std::move(m_instances);
                m_instances.clear();
            }
            // No refill may hand an instance to the killer once it is off the killer's list.
            for (auto& inst : left) inst->ReleaseOutput();
            // Also waits for a sweep that is freeing one of ours right now.
            m_player->Killer().Forget(this);
            if (!left.empty())
                LogWrite("sound " + ToUtf8(m_name) + ": " + std::to_string(left.size()) +
                         " fading instances released at once");
            left.clear();
        }
        m_player->RemoveChannel(this);
    } else {
        // Without a player there is no killer to wait for, so every instance is freed at once
        // without fading.
        std::vector<OwnPtr<TMusicChannel>> left;
        {
            std::lock_guard g(m_lock);
            left = std::move(m_instances);
            m_instances.clear();
        }
    }
    TCustomChannel::Cleanup();
}

// ---------------------------------------------------------------------------------------------
// The player

TMusicPlayerClass::TMusicPlayerClass(OwnPtr<TWaveOutDevice> device) : m_device(std::move(device)) {
    // A mixer device that does not run its own threads gets a killer without a thread.
    auto* mixer = dynamic_cast<TMixerDevice*>(m_device.get());
    const bool threaded = !mixer || mixer->Threads() == TMixerDevice::TThreads::kOwn;
    m_killer = MakeOwn<TChannelKiller>(*m_device, threaded);
    // The default opener opens the name as a UTF-8 file path and returns null instead of throwing.
    m_opener = [](std::u16string_view name) -> OwnPtr<TStream> {
        try {
            return MakeOwn<TFileStream>(ToUtf8(std::u16string(name)), TFileMode::OpenRead);
        } catch (const Exception&) {
            return nullptr;
        }
    };
}

bool TMusicPlayerClass::IsAvailable() { return m_device && m_device->IsAvailable(); }

float TMusicPlayerClass::GetVolume() {
    std::lock_guard g(m_lock);
    return m_masterVolume;
}

void TMusicPlayerClass::SetVolume(float v) {
    std::lock_guard g(m_lock);
    m_masterVolume = v;
    for (TChannelMusic* ch : m_channels) ch->SetMasterVolume(v);
}

// The clock is made on the first call and a failure is remembered, so creation is never retried;
// the fallback counts ms since that first call, from the device tick or program time.
int64_t TMusicPlayerClass::Clock() {
    std::lock_guard g(m_lock);
    if (!m_clock && !m_clockFailed) {
        if (IsAvailable()) {
            try {
                m_clock = m_device->CreateClock();
            } catch (const Exception& e) {
                LogWrite("audio clock: " + e.Message() + "; the show follows the tick");
            }
        }
        if (!m_clock) {
            m_clockFailed = true;
            m_tickOrigin = m_device ? m_device->Now() : ProgramMs();
        }
    }
    // Without a clock the tick stands in: a clock stuck at 0 would freeze the show.
    if (!m_clock) return int64_t((m_device ? m_device->Now() : ProgramMs()) - m_tickOrigin);
    // The clock starts on its first read.
    if (!m_clock->IsRunning()) m_clock->Start();
    return m_clock->Time();
}

TChannel* TMusicPlayerClass::CreateChannel(std::u16string_view name, int32_t position) {
    if (!IsAvailable()) return nullptr;
    auto ch = MakeOwn<TChannelMusic>(*this, std::u16string(name));
    if (!ch->Created()) {
        ch->Detach();
        return nullptr;
    }
    std::lock_guard g(m_lock);
    if (m_masterVolume != 1.0f) ch->SetMasterVolume(m_masterVolume);
    // A position of -1 leaves the channel at its start.
    if (position != -1) ch->SetPosition(position);
    m_channels.push_back(ch.get());
    // The caller gets the channel, and the player keeps only a non-owning pointer in its list.
    return ch.release();
}

// Does nothing once the device is gone.
void TMusicPlayerClass::RemoveChannel(TChannelMusic* ch) {
    if (!IsAvailable()) return;
    std::lock_guard g(m_lock);
    auto it = std::find(m_channels.begin(), m_channels.end(), ch);
    if (it == m_channels.end()) {
        LogWrite("sound player: removing a channel it does not have");
        return;
    }
    m_channels.erase(it);
}

size_t TMusicPlayerClass::ChannelCount() {
    std::lock_guard g(m_lock);
    return m_channels.size();
}

OwnPtr<TStream> TMusicPlayerClass::OpenStream(std::u16string_view name) {
    return m_opener ? m_opener(name) : nullptr;
}

void TMusicPlayerClass::CloseStream(OwnPtr<TStream> stream) {
    if (m_closer) m_closer(std::move(stream));
}

void TMusicPlayerClass::Cleanup() {
    Shutdown();
    TMusicPlayer::Cleanup();
}

// The list is copied because freeing a channel calls RemoveChannel, which edits it under the lock.
// Channels go first because their cleanup uses the killer and the device, then the killer with its
// thread, the clock and the device.
void TMusicPlayerClass::Shutdown() {
    std::vector<TChannelMusic*> channels;
    {
        std::lock_guard g(m_lock);
        channels = m_channels;
    }
    for (TChannelMusic* ch : channels) TCommonObject::Free(ch);
    m_killer.reset();
    m_clock.reset();
    m_device.reset();
}

}  // namespace vix
