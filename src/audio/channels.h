// The sound player: named channels over one output device. A channel plays one sound from a
// position, fades in and out without clicks, stops and resumes, and tells its position. Each
// playing instance has its own streaming buffer; a stopped instance keeps sounding while its
// fade drains, and the channel killer frees it once that audio has played. Restarting a channel
// therefore makes a new instance, so a fade-in can overlap the previous fade-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/converter.h"
#include "audio/wave_out.h"
#include "base/stream.h"
#include "base/threads.h"
#include "tasks/vix_thread.h"

namespace vix {

class TChannel;
class TChannelMusic;
class TMusicChannel;
class TMusicPlayerClass;

// Opens a source stream by name (none when it cannot); the closer gives it back.
using TStreamOpener = std::function<OwnPtr<TStream>(std::u16string_view name)>;
using TStreamCloser = std::function<void(OwnPtr<TStream> stream)>;

class TMusicPlayer : public TCommonObject {
public:
    virtual bool IsAvailable() = 0;
    virtual float GetVolume() = 0;
    virtual void SetVolume(float v) = 0;
    virtual void SetStreamCloser(TStreamCloser closer) = 0;
    virtual void SetStreamOpener(TStreamOpener opener) = 0;
    virtual const TStreamOpener& GetStreamOpener() = 0;
    virtual const TStreamCloser& GetStreamCloser() = 0;
    virtual int64_t Clock() = 0;
    // The channel belongs to the player: free it with TCommonObject::Free (it leaves the player)
    // or leave it to the player's end. None when the sound cannot be played.
    virtual TChannel* CreateChannel(std::u16string_view name, int32_t position) = 0;
};

class TChannel : public TCommonObject {
public:
    virtual TMusicPlayer& Player() = 0;
    virtual std::u16string GetName() = 0;
    virtual float GetVolume() = 0;
    virtual void SetVolume(float v) = 0;
    virtual int32_t Duration() = 0;
    virtual int32_t GetPosition() = 0;
    virtual void SetPosition(int32_t ms) = 0;
    virtual float GetMasterVolume() { return m_masterVolume.load(); }
    virtual void SetMasterVolume(float v) {
        m_masterVolume.store(v);
        SetVolume(GetVolume());
    }
    virtual bool Play(int32_t fadeMs) = 0;
    virtual bool Stop(int32_t fadeMs) = 0;
    virtual bool IsPlaying() = 0;

protected:
    std::atomic<float> m_masterVolume{1.0f};
};

// Frees stopped instances once their audio has played: one per sound player.
class TChannelKiller : public TCommonObject {
public:
    // kOwn: a thread sweeps every 10 ms while instances wait, else every 100 ms or when woken.
    // Otherwise the owner calls Sweep.
    TChannelKiller(TWaveOutDevice& device, bool threaded);
    ~TChannelKiller() override;

    void Add(TMusicChannel* inst);
    // Takes the instances of `owner` off the list (the owner frees them itself).
    void Forget(TChannelMusic* owner);
    // Frees every instance whose delay has passed.
    void Sweep();
    size_t Pending();

private:
    TWaveOutDevice& m_device;
    std::recursive_mutex m_sweepLock;  // held while an instance is being freed
    std::mutex m_lock;
    std::vector<TMusicChannel*> m_pending;
    OwnPtr<TVixThread> m_thread;
};

// One playing instance of a channel.
class TMusicChannel : public TCommonObject {
public:
    enum TState : int { kPrepared = 0, kPlaying = 1, kStopping = 2 };

    TMusicChannel(TChannelMusic& owner, const TMediaInfo& info, TWaveOutDevice& device);
    ~TMusicChannel() override;

    bool OutputOk() const { return m_outputOk; }
    bool Open(std::u16string_view name);
    void Prepare(int32_t ms);
    void Play(int32_t fadeMs);
    void Stop(int32_t fadeMs);
    int32_t Position();
    void SetVolume(float v);
    int State() const { return m_state.load(); }
    // Stops and frees the output now (its refill thread ends): the instance schedules nothing
    // more. The pointer stays set while the buffer goes: a refill pass still running finishes
    // (the buffer waits for it) and may ask the output how much is queued.
    void ReleaseOutput() {
        m_closing.store(true);
        if (!m_output) return;
        TCommonObject::Free(m_output.get());
        (void)m_output.release();
    }
    TChannelMusic& Owner() { return m_owner; }
    bool HasPreRender() const { return m_hasPreRender; }

    // The killer's view.
    int32_t KillDelay() const { return m_killDelay.load(); }
    uint32_t KillStart() const { return m_killStart.load(); }
    double Gain() const { return m_gain.load(); }
    bool EndOfData() const { return m_endOfData.load(); }

private:
    void ApplyGain(const uint8_t* src, uint8_t* dst, size_t n);
    void ScheduleKill(size_t processedBytes);
    void FirstFill(uint8_t* region, size_t n);
    void RegularFill(uint8_t* region, size_t n);
    void Rerender(uint8_t* region, size_t n);

    TChannelMusic& m_owner;
    TMusicPlayerClass& m_player;
    TWaveOutDevice& m_device;
    OwnPtr<TWaveOutBuffer> m_output;
    bool m_outputOk = false;
    // Set once the output is going: a last refill pass must not hand the instance to the killer.
    std::atomic<bool> m_closing{false};
    std::u16string m_name;
    OwnPtr<TStream> m_stream;
    std::atomic<int> m_state{kPrepared};
    // Fade fields: written by the channel's calls, read and advanced by the refill thread.
    std::atomic<int32_t> m_fadeOutFrames{0};
    std::atomic<int32_t> m_fadeInFrames{0};
    std::atomic<double> m_gain{1.0};
    std::atomic<double> m_gainStep{0.0};
    std::atomic<bool> m_fadingIn{false};
    std::atomic<bool> m_fadingOut{false};
    std::atomic<int32_t> m_killDelay{-1};
    std::atomic<uint32_t> m_killStart{0};
    std::atomic<bool> m_restartKill{false};
    bool m_killScheduled = false;  // refill thread only
    std::atomic<bool> m_endOfData{false};
    int32_t m_startPosition = 0;
    TMediaInfo m_info;
    OwnPtr<TWavConverter> m_converter;
    TWaveFormat m_format;
    int m_bytesPerFrame = 0;
    std::vector<uint8_t> m_preRender;
    bool m_hasPreRender = false;
};

class TCustomChannel : public TChannel {
public:
    TCustomChannel(TMusicPlayerClass& player, std::u16string name);
    TMusicPlayer& Player() override;
    std::u16string GetName() override { return m_name; }
    int32_t Duration() override { return m_info.duration; }
    bool Created() const { return m_created; }

protected:
    bool m_created = false;
    TMediaInfo m_info;
    TSafeCriticalSection m_lock;
    TMusicPlayerClass* m_player;
    std::u16string m_name;
};

class TChannelMusic : public TCustomChannel {
public:
    TChannelMusic(TMusicPlayerClass& player, std::u16string name);

    float GetVolume() override;
    void SetVolume(float v) override;
    int32_t GetPosition() override;
    void SetPosition(int32_t ms) override;
    bool Play(int32_t fadeMs) override;
    bool Stop(int32_t fadeMs) override;
    bool IsPlaying() override;

    // The killer: takes the instance off the list and frees it.
    void RemoveInstance(TMusicChannel* inst);
    size_t InstanceCount();
    // Instances playing or draining (those being freed included).
    size_t SoundingCount();
    // The i-th instance, oldest first; none past the end.
    TMusicChannel* Instance(size_t i);
    TMusicPlayerClass& PlayerClass() { return *m_player; }
    // The player left first.
    void Detach() { m_player = nullptr; }

protected:
    void Cleanup() override;

private:
    bool NewInstance();
    TMusicChannel* Current() { return m_instances.empty() ? nullptr : m_instances.back().get(); }

    std::vector<OwnPtr<TMusicChannel>> m_instances;  // the last one is current
    std::atomic<int> m_freeing{0};  // taken off the list, not yet freed
    int32_t m_rememberedPosition = 0;
    float m_volume = 1.0f;
};

class TMusicPlayerClass : public TMusicPlayer {
public:
    // How long a freed channel waits for the killer to free its draining instances before it
    // frees them itself.
    static constexpr uint32_t kReleaseWaitMs = 3000;

    explicit TMusicPlayerClass(OwnPtr<TWaveOutDevice> device);
    // Also when not freed through Free (a player on the stack).
    ~TMusicPlayerClass() override { Shutdown(); }

    bool IsAvailable() override;
    float GetVolume() override;
    void SetVolume(float v) override;
    void SetStreamCloser(TStreamCloser closer) override { m_closer = std::move(closer); }
    void SetStreamOpener(TStreamOpener opener) override { m_opener = std::move(opener); }
    const TStreamOpener& GetStreamOpener() override { return m_opener; }
    const TStreamCloser& GetStreamCloser() override { return m_closer; }
    int64_t Clock() override;
    TChannel* CreateChannel(std::u16string_view name, int32_t position) override;

    void RemoveChannel(TChannelMusic* ch);
    TWaveOutDevice& Device() { return *m_device; }
    TChannelKiller& Killer() { return *m_killer; }
    OwnPtr<TStream> OpenStream(std::u16string_view name);
    void CloseStream(OwnPtr<TStream> stream);
    uint32_t ReleaseWaitMs() const { return m_releaseWaitMs; }
    void SetReleaseWaitMs(uint32_t ms) { m_releaseWaitMs = ms; }
    size_t ChannelCount();

protected:
    void Cleanup() override;

private:
    void Shutdown();

    std::vector<TChannelMusic*> m_channels;
    TSafeCriticalSection m_lock;
    float m_masterVolume = 1.0f;
    OwnPtr<TWaveOutDevice> m_device;
    OwnPtr<TTimerChannel> m_clock;
    bool m_clockFailed = false;
    uint32_t m_tickOrigin = 0;
    OwnPtr<TChannelKiller> m_killer;
    TStreamOpener m_opener;
    TStreamCloser m_closer;
    uint32_t m_releaseWaitMs = kReleaseWaitMs;
};

}  // namespace vix
