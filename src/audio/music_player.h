// The music player: plays the show's music in step with the show time line and is the show's
// clock. It turns the music model into play items (a sequence per play list being played, a
// comment per slide sound), opens every sound 5 s before it is due on a loader thread, and starts
// and stops sound channels when the show time crosses their start and end.
//
// Threads: the engine calls PostRun, Seek, SetStopTime, Position, Ready, GetVolume and SetVolume.
// The player thread does all scheduling; the loader thread creates and destroys sound channels.
// Channels are counted and cross threads only inside containers carried by events. Without
// Start (tests, the deterministic harness) nothing runs by itself: the owner calls StepOnce and
// the loader's StepOnce, and PostRun and Seek take effect at once on the caller's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/channels.h"
#include "audio/music_source.h"
#include "audio/show_clock.h"
#include "package/file_accessor.h"
#include "base/object.h"
#include "show/random.h"
#include "show/vix_source.h"
#include "tasks/vix_thread.h"

namespace vix {

class TVixMusicPlayer;

using TChannelOperator = std::vector<RefPtr<class TVixChannel>>;

// One sound scheduled by a play item. Player-thread fields unless noted.
class TVixChannel : public TCommonRefObject {
public:
    TVixChannel(TChannelOperator& op, int32_t owner, std::u16string name, int32_t fileOffset,
                double start, double end);

    // Queues the channel for starting at the end of the step.
    void Play();
    // Dequeues it, or fades a playing one out over 10 ms.
    void Stop();

    TChannelOperator& operatorList;
    // Created and freed on the loader thread; used by the player after the loaded event.
    TChannel* soundChannel = nullptr;
    // The file's length the loader found (ms; -1: none); the player trims End with it.
    int32_t loadedDuration = -1;
    bool stopped = false;
    bool loaded = false;
    bool started = false;
    std::atomic<int32_t> owner;  // -1: orphaned (read by the loader)
    const std::u16string name;
    const int32_t fileOffset;
    double start, end;

protected:
    void Cleanup() override;
};

// Carries one counted reference to a channel between threads.
class TChannelContainer : public TCommonObject {
public:
    explicit TChannelContainer(RefPtr<TVixChannel> ch) : channel(std::move(ch)) {}
    RefPtr<TVixChannel> channel;
};

class TTimeData : public TCommonObject {
public:
    TTimeData(double position, double stopTime) : position(position), stopTime(stopTime) {}
    double position, stopTime;
};

class TPlayItem : public TCommonObject {
public:
    explicit TPlayItem(TVixMusicPlayer& player);
    virtual void Stop(bool force) { done = true; }
    virtual void ChannelLoaded(TVixChannel& ch) = 0;
    virtual void Update(bool running, double t) = 0;

    TVixMusicPlayer& player;
    const int32_t id;
    bool ready = false;
    bool done = false;
};

class TPlayComment : public TPlayItem {
public:
    TPlayComment(TVixMusicPlayer& player, bool syncMode) : TPlayItem(player), syncMode(syncMode) {}
    void Prepare(std::u16string name, int32_t fileOffset, double end, double start);
    void Stop(bool force) override;
    void ChannelLoaded(TVixChannel& ch) override;
    void Update(bool running, double t) override;

    RefPtr<TVixChannel> channel;
    const bool syncMode;

protected:
    void Cleanup() override;
};

class TPlaySequence : public TPlayItem {
public:
    TPlaySequence(TVixMusicPlayer& player, bool random, bool syncMode, TPlayList& list);
    void Begin();
    void AddChannel(const TMusicItemInfo& entry, double skip);
    void Advance(double p);
    void Stop(bool force) override;
    void ChannelLoaded(TVixChannel& ch) override;
    void Update(bool running, double t) override;

    std::vector<RefPtr<TVixChannel>> channels;
    TPlayList* playList;
    OwnPtr<TPlayList> ownedList;  // a shuffled copy
    int64_t nextIndex = 0;
    bool started = false;
    const bool freeRunning;
    double startClock = 0;
    double startTime = 0;
    double offset = 0;

protected:
    void Cleanup() override;

private:
    bool AllLoaded() const;
};

// Creates and destroys sound channels off the player thread.
class TMusicLoader : public TVixThread {
public:
    static constexpr int32_t event_Create = 1;
    static constexpr int32_t event_Release = 3;

    // Without an accessor no sound opens; without a sound player channels load without sound.
    TMusicLoader(TFileAccessor* accessor, TThreadEventList& answers, TMusicPlayer* soundPlayer);
    // Released channels whose sound may still fade wait this long at most before they are freed.
    static constexpr uint32_t kDrainWaitMs = 3000;

    // Manual mode: handles what is queued, creations first, then frees the drained channels.
    void StepOnce();
    size_t Draining() const { return m_draining.size(); }
    // Once the thread has stopped, before the sound player goes.
    void FreeAll() { FreeDrained(true); }

protected:
    void Step() override;
    void HandleEvent(TThreadEventList& queue, int32_t code, bool& handled,
                     TCommonObject* payload) override;
    void Cleanup() override;

private:
    struct TDraining {
        RefPtr<TVixChannel> channel;
        uint32_t since;
    };
    void FreeDrained(bool all);

    TFileAccessor* m_accessor;
    TThreadEventList& m_answers;
    TMusicPlayer* m_soundPlayer;
    // Released while still fading out: freeing them now would wait for the fade on this thread
    // and hold up the channels a seek needs.
    std::vector<TDraining> m_draining;
};

struct TMusicPlayerSetup {
    // Makes the sound player; none, or one that is not available: silent, on the tick.
    std::function<OwnPtr<TMusicPlayer>()> soundPlayer;
    // The generator of shuffled lists; a fresh seed when absent.
    std::optional<uint64_t> seed;
};

class TVixMusicPlayer : public TVixThread, public TShowClock {
public:
    static constexpr double kLookAhead = 5000;
    static constexpr int32_t event_Loaded = 2;
    static constexpr int32_t event_Run = 10;
    static constexpr int32_t event_Pause = 11;
    static constexpr int32_t event_Time = 12;

    // The source is required; owned when `ownsSource`.
    TVixMusicPlayer(TVixSource* source, bool ownsSource, TMusicPlayerSetup setup = {});
    // Also when not freed through Free (a player on the stack).
    ~TVixMusicPlayer() override { Stop(); }

    // The player and loader threads.
    bool Start();
    // Stops both threads, frees the items, then the sound player.
    void Stop();

    // Engine thread.
    void PostRun(bool run);
    // position >= 0 pauses at that position and reschedules; stopTime >= 0 becomes the stop
    // time. Returns once the player has applied it. Not-finite values change nothing.
    void Seek(double stopTime, double position);
    void SetStopTime(double stopTime) { Seek(stopTime, kKeepPosition); }
    bool Ready() const { return m_ready.load(); }
    double LastStopTime() const { return m_lastStopTime.load(); }
    bool ClockRunning() const { return TShowClock::Running(); }
    float GetVolume();
    void SetVolume(float v);
    // The engine hands over the options of a show whose music plays on.
    void TakeSource(OwnPtr<TVixSource> source) { m_ownedSource = std::move(source); }
    bool OwnsSource() const { return m_ownedSource != nullptr; }

    // Manual mode: one step of the player thread without its sleep.
    void StepOnce();
    TMusicLoader& Loader() { return *m_loader; }
    TVixMusicSource& MusicSource() { return *m_musicSource; }
    TMusicPlayer* SoundPlayer() { return m_soundPlayer.get(); }
    size_t ItemCount() const { return m_items.size(); }

    // For the play items (player thread).
    int32_t NextId();
    void AddItem(TPlayItem* item) { m_items.emplace_back(item); }
    void LoadChannel(const RefPtr<TVixChannel>& ch);
    void ReleaseChannel(RefPtr<TVixChannel> ch);
    TChannelOperator& Operator() { return m_operator; }
    TRandom& Random() { return m_random; }
    double ClockMs() const { return Clock(); }
    TPlaySequence* currentSequence = nullptr;
    TPlayComment* currentComment = nullptr;

protected:
    double Clock() const override;
    void Step() override;
    void HandleEvent(TThreadEventList& queue, int32_t code, bool& handled,
                     TCommonObject* payload) override;
    void Cleanup() override;

private:
    void Reset(bool stopItems, double position);
    void Schedule(bool initial, double windowEnd, double windowStart);
    int64_t SlideAt(double t);
    void ApplyTime(const TTimeData& data);
    void UpdateReady();
    void FreeDoneItems();
    bool Threaded() const { return TVixThread::Running(); }

    TVixSource* m_source;
    OwnPtr<TVixSource> m_ownedSource;
    OwnPtr<TFileAccessor> m_accessor;
    TRandom m_random;
    OwnPtr<TVixMusicSource> m_musicSource;
    OwnPtr<TMusicPlayer> m_soundPlayer;
    OwnPtr<TMusicLoader> m_loader;
    TChannelOperator m_operator;
    std::vector<OwnPtr<TPlayItem>> m_items;
    int32_t m_nextId = 0;
    int64_t m_currentSlide = 0;
    bool m_lastPostedRun = false;  // engine thread only
    double m_windowEnd = 0;
    std::atomic<bool> m_ready{false};
    std::atomic<double> m_lastStopTime{kNoStopTime};
    bool m_syncMode = false;
    bool m_stopped = false;
};

}  // namespace vix
