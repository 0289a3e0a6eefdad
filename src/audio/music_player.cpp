/*
 * Implements the player thread that keeps the show's music in step with the show time, and the
 * loader thread that opens and frees the sounds. Schedule turns the music source into play items
 * for a window reaching kLookAhead ms past the position. Each item makes TVixChannel objects and
 * posts a Create event to the loader, which opens the sound and posts event_Loaded back. The
 * player's HandleEvent then hands the channel to the item whose id matches its owner. Items queue
 * channels with Play, and StepOnce starts the queued sounds together after every item has updated.
 * Finished channels go back to the loader in Release events, where they are freed at once or left
 * to finish fading.
 */
#include "audio/music_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/clock.h"
#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "package/file_accessor.h"
#include "package/temp_folders.h"

namespace vix {

namespace {

// A stream name that starts with this prefix opens from disk with the prefix cut off; any other
// name opens as a stream of the show's package.
constexpr std::u16string_view kFromDisk = u"LoadFromDisk:";
// Fade length in ms used for every start and stop of a sound channel; the player's Stop sleeps 15
// ms on each side of dropping the device so these fades can finish.
constexpr int32_t kChannelFadeMs = 10;

std::string N(double v) { return FloatText(v); }

// Logs only when more than 1 ms has passed; the unsigned subtraction still gives the right
// difference if ProgramMs wraps between the two readings.
void LogIfSlow(const char* what, uint32_t since) {
    const uint32_t spent = ProgramMs() - since;
    if (spent > 1) LogWrite(std::string(what) + std::to_string(spent));
}

}  // namespace

// ---- channels ------------------------------------------------------------------------------

TVixChannel::TVixChannel(TChannelOperator& op, int32_t owner, std::u16string name,
                         int32_t fileOffset, double start, double end)
    : operatorList(op), owner(owner), name(std::move(name)), fileOffset(fileOffset), start(start),
      end(end) {}

// Only a loaded channel that has not started is queued. The sound itself starts later, when
// StepOnce walks the operator list after all items have updated, so channels queued in one step
// start together.
void TVixChannel::Play() {
    if (!loaded || started) return;
    started = true;
    operatorList.emplace_back(this);
}

// A channel still in the operator list has no sound playing yet, so dropping it from the list is
// enough. Otherwise its sound fades out, and `stopped` records this so Cleanup does not stop it a
// second time.
void TVixChannel::Stop() {
    if (!started) return;
    started = false;
    auto it = std::find_if(operatorList.begin(), operatorList.end(),
                           [this](const RefPtr<TVixChannel>& c) { return c.get() == this; });
    if (it != operatorList.end()) {
        operatorList.erase(it);
        return;
    }
    if (soundChannel) soundChannel->Stop(kChannelFadeMs);
    LogWrite(u"+++++++++++++++++++ Channel " + name + u" Stop Time " + FromUtf8(std::to_string(ProgramMs())));
    stopped = true;
}

// std::exchange clears the pointer before Free runs, so a second Cleanup cannot free the same
// sound channel again.
void TVixChannel::Cleanup() {
    if (soundChannel) {
        if (started && !stopped) soundChannel->Stop(kChannelFadeMs);
        TCommonObject::Free(std::exchange(soundChannel, nullptr));
        LogWrite(u"+++++++++++++++++++ Destroy Channel " + name + u" Time " +
                 FromUtf8(std::to_string(ProgramMs())));
    }
    TCommonRefObject::Cleanup();
}

// ---- play items ----------------------------------------------------------------------------

TPlayItem::TPlayItem(TVixMusicPlayer& player) : player(player), id(player.NextId()) {}

// The owner is this comment's id, which is how the player's HandleEvent routes the loaded channel
// back here. Note that the parameter order is end before start.
void TPlayComment::Prepare(std::u16string name, int32_t fileOffset, double end, double start) {
    VIX_ASSERT(!channel, "TPlayComment.Prepare: the channel exists already");
    channel = RefPtr<TVixChannel>::Adopt(
        new TVixChannel(player.Operator(), id, std::move(name), fileOffset, start, end));
    player.LoadChannel(channel);
}

void TPlayComment::ChannelLoaded(TVixChannel& ch) {
    VIX_ASSERT(&ch == channel.get(), "TPlayComment.ChannelLoaded: not its channel");
    ch.loaded = true;
    ready = true;
}

// The comment stops 10 ms before its channel's end: with end 12000 it stops at any t ≥ 11990. It
// starts only while the show runs and once t reaches the start, and it then becomes the player's
// current comment.
void TPlayComment::Update(bool running, double t) {
    if (done || !ready) return;
    if (t >= channel->end - 10) {
        Stop(true);
    } else if (channel->started) {
        // A synchronised slide sound pauses with the show; its sound channel resumes where it
        // stopped.
        if (!running && syncMode) channel->Stop();
    } else if (running && t >= channel->start) {
        channel->Play();
        player.currentComment = this;
    }
}

// A channel that never started gets owner -1. If the loader has not yet handled its Create event,
// it then skips opening the sound, and the loaded answer matches no item. Moving the channel out
// leaves the pointer empty, so a second Stop returns early.
void TPlayComment::Stop(bool force) {
    done = true;
    if (!channel) return;
    if (channel->started)
        channel->Stop();
    else
        channel->owner.store(-1);
    player.ReleaseChannel(std::move(channel));
}

void TPlayComment::Cleanup() {
    Stop(true);
    if (player.currentComment == this) {
        player.currentComment = nullptr;
        LogWrite("Clear CurComment !!!!!!!!!!!");
    } else {
        LogWrite("Dispose noncurrent channel !!!!!!!!!!!");
    }
    TPlayItem::Cleanup();
}

// In random mode the sequence plays a shuffled copy that it owns instead of the shared list.
// Without sync mode the sequence is free-running and is timed by the player clock, not by the show
// time. An empty list is ready from the start.
TPlaySequence::TPlaySequence(TVixMusicPlayer& player, bool random, bool syncMode, TPlayList& list)
    : TPlayItem(player), playList(&list), freeRunning(!syncMode) {
    if (random) {
        ownedList = MakeOwn<TPlayList>(list.repeat);
        ownedList->FillShuffled(list, list.repeat ? 7 : 1, player.Random());
        playList = ownedList.get();
    }
    ready = playList->Empty();
}

// A free-running sequence keeps the clock value at which it began; from then on its position is
// the clock minus startClock plus offset.
void TPlaySequence::Begin() {
    if (started) return;
    if (freeRunning) startClock = player.ClockMs();
    started = true;
}

// skip is the number of ms already past the entry's start. Example: start 10000, length 60000,
// offset 500, skip 2000 gives file offset 2500, start 12000 and end 70000, so the sound picks up
// where the position already is.
void TPlaySequence::AddChannel(const TMusicItemInfo& entry, double skip) {
    if (skip > entry.length) return;
    auto ch = RefPtr<TVixChannel>::Adopt(new TVixChannel(
        player.Operator(), id, entry.name, int32_t(std::trunc(skip + entry.offset)),
        skip + entry.start, entry.start + entry.length));
    channels.push_back(ch);
    player.LoadChannel(ch);
}

bool TPlaySequence::AllLoaded() const {
    return std::all_of(channels.begin(), channels.end(), [](const auto& c) { return c->loaded; });
}

// Each call opens the entries that start within kLookAhead of p and that have not ended yet.
// nextIndex keeps where the walk stopped, so each entry is opened once. Once started, the sequence
// starts due channels and releases those whose end has passed.
void TPlaySequence::Advance(double p) {
    const uint32_t began = ProgramMs();
    TPlayList& list = *playList;
    int64_t bound;
    if (list.repeat) {
        // A repeating list without length has nothing to repeat.
        if (list.Empty() || !(list.total > 0)) {
            ready = AllLoaded();
            return;
        }
        bound = INT64_MAX;
        // Every entry of an earlier cycle ends by the start of p's cycle: none is due.
        const double cycle = std::floor(p / list.total);
        // Example: total 60000, 4 entries, p 130000 gives cycle 2, so the walk starts at index 8
        // or later. The 1e15 limit keeps the conversion to int64 in range.
        if (cycle > 0 && cycle < 1e15) nextIndex = std::max(nextIndex, int64_t(cycle) * list.Count());
    } else {
        // A list that does not repeat ends the whole sequence once p is past its total length.
        if (p > list.total) {
            Stop(true);
            return;
        }
        bound = list.Count();
    }
    int64_t i = nextIndex;
    for (; i < bound; ++i) {
        const TMusicItemInfo e = list.ItemAt(i);
        // Entries are walked in order of start, so the first entry beyond the look-ahead ends the
        // walk.
        if (e.start >= p + TVixMusicPlayer::kLookAhead) break;
        if (p >= e.start + e.length) continue;
        LogWrite(u"Preload " + e.name);
        LogWrite("Preload to time start " + N(e.start));
        AddChannel(e, std::max(0.0, p - e.start));
    }
    nextIndex = i;

    if (started) {
        for (size_t k = 0; k < channels.size();) {
            TVixChannel& ch = *channels[k];
            if (p < ch.end) {
                if (ch.loaded && !ch.started && p >= ch.start) {
                    ch.Play();
                    LogWrite(u"Start Channel: " + ch.name + u"   IntTime: " + FromUtf8(N(p)));
                }
                ++k;
                continue;
            }
            const uint32_t releaseBegan = ProgramMs();
            // The channel is moved out before the erase, so its reference stays alive until it is
            // handed to the loader.
            RefPtr<TVixChannel> gone = std::move(channels[k]);
            channels.erase(channels.begin() + ptrdiff_t(k));
            if (gone->started) {
                gone->Stop();
                LogWrite(u"Stop Channel: " + gone->name + u"   IntTime: " + FromUtf8(N(p)));
            } else {
                gone->owner.store(-1);
            }
            player.ReleaseChannel(std::move(gone));
            LogWrite("Release Channel Time " + std::to_string(ProgramMs() - releaseBegan));
        }
    }
    // A sequence that made no channel is ready: the show must not wait for it.
    ready = AllLoaded();
    LogIfSlow("|||||||||||||||||||||||||| Watch Synch Time ", began);
}

// In sync mode a pause stops the playing channels and clears `started`. The next running Update
// then goes back through Begin. A free-running sequence ignores pauses. Example: startTime 60000,
// offset 0 and t 75000 give position 15000.
void TPlaySequence::Update(bool running, double t) {
    if (done) return;
    if (started) {
        if (!running && !freeRunning) {
            for (auto& ch : channels)
                if (ch->started) ch->Stop();
            started = false;
        }
        // The second check is needed because the pause branch above may have just cleared
        // `started`.
        if (started) Advance(freeRunning ? player.ClockMs() - startClock + offset : t - startTime + offset);
        return;
    }
    // The sequence takes over as the current one while the show runs, or in sync mode even when
    // paused. The sequence it replaces is stopped by force, because a free-running sequence
    // ignores a stop that is not forced.
    if (t >= startTime) {
        if (running) {
            Begin();
            LogWrite("Sequence started at abs Time " + N(t));
        }
        Advance(freeRunning ? offset : t - startTime + offset);
        if (done) return;
        if (running || !freeRunning) {
            if (player.currentSequence && player.currentSequence != this)
                player.currentSequence->Stop(true);
            player.currentSequence = this;
        }
    } else {
        Advance(offset);  // opens the first entries ahead of time
    }
}

void TPlaySequence::ChannelLoaded(TVixChannel& ch) {
    VIX_ASSERT(std::any_of(channels.begin(), channels.end(), [&](const auto& c) { return c.get() == &ch; }),
               "TPlaySequence.ChannelLoaded: not its channel");
    ch.loaded = true;
    ready = AllLoaded();
}

// Without force a free-running sequence keeps playing; Reset stops items without force, so such
// music plays on across a seek.
void TPlaySequence::Stop(bool force) {
    if (done || (freeRunning && !force)) return;
    done = true;
    LogWrite("Finally sequence stop " + N(player.ClockMs() - startClock));
    for (auto& ch : channels) {
        if (ch->started) {
            LogWrite(u"Stop Channel: " + ch->name);
            ch->Stop();
        } else {
            ch->owner.store(-1);
        }
        // Moving out of each element leaves only empty pointers, which the clear below removes.
        player.ReleaseChannel(std::move(ch));
    }
    channels.clear();
}

void TPlaySequence::Cleanup() {
    Stop(true);
    if (player.currentSequence == this) {
        player.currentSequence = nullptr;
        LogWrite("Clear CurSequence");
    }
    ownedList = nullptr;
    LogWrite("TPlaySequence.Disposed");
    TPlayItem::Cleanup();
}

// ---- loader --------------------------------------------------------------------------------

TMusicLoader::TMusicLoader(TFileAccessor* accessor, TThreadEventList& answers,
                           TMusicPlayer* soundPlayer)
    : m_accessor(accessor), m_answers(answers), m_soundPlayer(soundPlayer) {
    SetName("music loader");
    if (!m_soundPlayer) return;
    // The stream opener runs when the sound player opens a sound. Without an accessor nothing
    // opens.
    m_soundPlayer->SetStreamOpener([this](std::u16string_view name) -> OwnPtr<TStream> {
        if (!m_accessor) return nullptr;
        // Disk names stay inside the show's folder and open regular files only.
        if (name.substr(0, kFromDisk.size()) == kFromDisk)
            return m_accessor->OpenDiskFile(name.substr(kFromDisk.size()));
        return m_accessor->OpenStream(name);
    });
    // The closer takes ownership of the stream and simply lets it go.
    m_soundPlayer->SetStreamCloser([](OwnPtr<TStream>) {});
}

void TMusicLoader::StepOnce() {
    // A seek releases the old channels and asks for new ones at once: the new ones come first.
    Queue().DrainOnly(event_Create);
    Queue().Drain();
    FreeDrained(false);
}

void TMusicLoader::Step() {
    StepOnce();
    WaitForWork(10);
}

// A drained channel is freed when `all` is set, when its sound has stopped sounding, or after
// kDrainWaitMs (3000 ms). The subtraction is unsigned, so a ProgramMs wrap does not extend the
// wait.
void TMusicLoader::FreeDrained(bool all) {
    const uint32_t now = ProgramMs();
    for (size_t i = 0; i < m_draining.size();) {
        TVixChannel& ch = *m_draining[i].channel;
        auto* music = dynamic_cast<TChannelMusic*>(ch.soundChannel);
        const bool sounding = music && music->SoundingCount() > 0;
        if (all || !sounding || now - m_draining[i].since > kDrainWaitMs) {
            m_draining.erase(m_draining.begin() + ptrdiff_t(i));  // freed here when the last reference
        } else {
            ++i;
        }
    }
}

void TMusicLoader::Cleanup() {
    TVixThread::Cleanup();
    FreeDrained(true);
}

void TMusicLoader::HandleEvent(TThreadEventList&, int32_t code, bool& handled, TCommonObject* payload) {
    handled = true;
    auto* box = dynamic_cast<TChannelContainer*>(payload);
    if (!box || !box->channel) return;
    // A released channel is parked only while its sound is still audible and this container holds
    // the last reference. Freeing it now would wait out the fade on this thread.
    if (code == event_Release) {
        auto* music = dynamic_cast<TChannelMusic*>(box->channel->soundChannel);
        if (music && music->SoundingCount() > 0 && box->channel->RefCount() == 1)
            m_draining.push_back({std::move(box->channel), ProgramMs()});
        box->channel = nullptr;  // otherwise destroyed here when it was the last reference
        return;
    }
    // The sound opens only for a channel whose owner is not -1 (orphaned) and only when a sound
    // player exists. The loaded answer is posted in every case, so an item whose sound failed
    // still becomes ready.
    if (code != event_Create) return;
    TVixChannel& ch = *box->channel;
    if (ch.owner.load() >= 0 && m_soundPlayer) {
        ch.soundChannel = m_soundPlayer->CreateChannel(ch.name, ch.fileOffset);
        if (!ch.soundChannel) LogWrite("+++++++++++++++++++ Channel Create ERROR");
    }
    if (ch.soundChannel) ch.loadedDuration = ch.soundChannel->Duration();
    m_answers.Post(TVixMusicPlayer::event_Loaded, MakePayload<TChannelContainer>(box->channel));
}

// ---- player --------------------------------------------------------------------------------

TVixMusicPlayer::TVixMusicPlayer(TVixSource* source, bool ownsSource, TMusicPlayerSetup setup)
    : m_source(source), m_random(setup.seed ? *setup.seed : TRandom::FreshSeed()) {
    VIX_ASSERT(source != nullptr, "No VixSource for VixMusicPlayer");
    SetName("music player");
    if (ownsSource) m_ownedSource.reset(source);
    if (auto* acc = dynamic_cast<TFileAccessor*>(source->Accessor())) {
        m_accessor = acc->Clone();
        // Carried decoder libraries are never loaded; this says so once per show.
        LoadShowPlugins(*m_accessor, source->Storage());
    }
    m_musicSource = MakeOwn<TVixMusicSource>(*source, m_random);
    m_syncMode = m_musicSource->syncMode;
    if (setup.soundPlayer) {
        // The factory raises with the reason when there is no sound.
        std::string why = "no usable audio device";
        // A factory that throws, or that returns a player that is not available, leaves the show
        // without sound; the player then keeps time by the show clock.
        try {
            m_soundPlayer = setup.soundPlayer();
            if (m_soundPlayer && !m_soundPlayer->IsAvailable()) m_soundPlayer = nullptr;
        } catch (const std::exception& e) {
            why = e.what();
            m_soundPlayer = nullptr;
        }
        if (!m_soundPlayer) LogWrite("Music: " + why + "; the show plays silently");
    }
    // The loader gets the cloned accessor, which is empty when the source has no file accessor; in
    // that case no sound opens.
    m_loader = MakeOwn<TMusicLoader>(m_accessor.get(), Queue(), m_soundPlayer.get());
    // The main sequence plays the music source's own list. Reset(false, 0) then schedules the
    // first kLookAhead window from position 0.
    auto* main = new TPlaySequence(*this, m_musicSource->random, m_syncMode, m_musicSource->PlayList());
    AddItem(main);
    currentSequence = main;
    Reset(false, 0);
    UpdateReady();
}

// The loader starts first, so that it is running when the player thread posts its first Create
// events; if the loader fails, the player thread does not start.
bool TVixMusicPlayer::Start() {
    if (!m_loader->Start()) return false;
    return TVixThread::Start();
}

// The player thread stops first, so no item touches channels while they are torn down. Clearing
// the operator list and the items releases their channels. FreeAll frees the drained channels
// while the sound player still exists.
void TVixMusicPlayer::Stop() {
    if (m_stopped) return;
    m_stopped = true;
    TVixThread::Stop();
    m_loader->Stop();  // the queue is closed: later releases free their channels here
    m_operator.clear();
    m_items.clear();
    m_loader->FreeAll();
    if (m_soundPlayer) {
        // Lets the 10 ms fade-outs play before the device goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        m_soundPlayer = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

void TVixMusicPlayer::Cleanup() {
    Stop();
    m_loader = nullptr;
    m_musicSource = nullptr;
    m_accessor = nullptr;
    m_ownedSource = nullptr;
    TVixThread::Cleanup();
}

// The show time follows the sound device's clock when there is one, and the show clock otherwise.
double TVixMusicPlayer::Clock() const {
    if (m_soundPlayer) return double(m_soundPlayer->Clock());
    return TShowClock::Clock();
}

// Ids wrap to 0 instead of going negative, so no item id can be -1, the owner value of an orphaned
// channel.
int32_t TVixMusicPlayer::NextId() {
    const int32_t id = m_nextId;
    m_nextId = m_nextId == INT32_MAX ? 0 : m_nextId + 1;
    return id;
}

void TVixMusicPlayer::LoadChannel(const RefPtr<TVixChannel>& ch) {
    m_loader->Queue().Post(TMusicLoader::event_Create, MakePayload<TChannelContainer>(ch));
}

void TVixMusicPlayer::ReleaseChannel(RefPtr<TVixChannel> ch) {
    if (!ch) return;
    m_loader->Queue().Post(TMusicLoader::event_Release, MakePayload<TChannelContainer>(std::move(ch)));
}

// Without a sound player the volume reads as 0 and setting it does nothing.
float TVixMusicPlayer::GetVolume() { return m_soundPlayer ? m_soundPlayer->GetVolume() : 0.0f; }

void TVixMusicPlayer::SetVolume(float v) {
    if (m_soundPlayer) m_soundPlayer->SetVolume(v);
}

// Repeated requests for the same state are dropped. Seek sets the remembered state to paused, so a
// run request after a seek always gets through.
void TVixMusicPlayer::PostRun(bool run) {
    if (run == m_lastPostedRun) return;
    m_lastPostedRun = run;
    if (Threaded())
        Queue().Post(run ? event_Run : event_Pause, nullptr);
    else
        SetRunning(run);
}

// m_ready is cleared before the seek is applied, so the engine sees the player as not ready until
// it has recomputed readiness after the reschedule.
void TVixMusicPlayer::Seek(double stopTime, double position) {
    // Not-finite values are dropped: +inf would pass the ">= 0" tests and freeze the position.
    if (!std::isfinite(stopTime)) stopTime = -1;
    if (!std::isfinite(position)) position = -1;
    if (position >= 0) {
        m_lastPostedRun = false;
        m_ready.store(false);
    }
    if (stopTime >= 0) m_lastStopTime.store(stopTime);
    TTimeData data(position, stopTime);
    // The payload points at `data` on this stack; Send returns once the player has applied it.
    if (Threaded() && Queue().Send(event_Time, &data)) return;
    // No thread (or it has ended): applied here, as the step would.
    ApplyTime(data);
}

// Reset stops the items without force, so only free-running sequences survive a seek.
void TVixMusicPlayer::ApplyTime(const TTimeData& data) {
    LogWrite("Set Time " + N(data.position));
    if (data.stopTime >= 0) SetStopTimeNow(data.stopTime);
    if (data.position >= 0) {
        Reset(true, data.position);
        // Known at once when nothing is left to load (no music, or all of it ready).
        UpdateReady();
    }
}

// A channel whose owner is -1, or whose item has already been freed, matches no item and is
// dropped once this event's container goes.
void TVixMusicPlayer::HandleEvent(TThreadEventList&, int32_t code, bool& handled, TCommonObject* payload) {
    handled = true;
    switch (code) {
    case event_Loaded: {
        auto* box = dynamic_cast<TChannelContainer*>(payload);
        if (!box || !box->channel) return;
        TVixChannel& ch = *box->channel;
        LogWrite(u"Receive Channel: " + ch.name);
        // The file may be shorter than the list said: trimmed here, where End is read.
        if (ch.soundChannel && ch.loadedDuration >= 0)
            ch.end = std::min(ch.end, double(ch.loadedDuration) - ch.fileOffset + ch.start);
        for (auto& item : m_items)
            if (item->id == ch.owner.load()) {
                item->ChannelLoaded(ch);
                break;
            }
        return;
    }
    case event_Run:
    case event_Pause:
        SetRunning(code == event_Run);
        return;
    case event_Time:
        if (payload) ApplyTime(*static_cast<TTimeData*>(payload));
        return;
    default:
        VIX_ASSERT(false, "Unknown EventID");
    }
}

// Resets the clock to the position and opens a new window from the position to kLookAhead ms past
// it.
void TVixMusicPlayer::Reset(bool stopItems, double position) {
    ResetClock(position);
    if (stopItems)
        for (auto& item : m_items) item->Stop(false);
    m_windowEnd = position + kLookAhead;
    Schedule(true, m_windowEnd, position);
}

// Returns a slide index counted across loops: index k is slide k % n of loop k / n. The walk
// starts from m_currentSlide, or jumps to the loop holding t when that is more than two loops
// away. Example: n 10, length 60000, t 130000 gives loop 2, so the walk starts from index 20. Near
// INT32_MAX the loop's first index is returned without walking.
int64_t TVixMusicPlayer::SlideAt(double t) {
    const int32_t n = m_source->SlideCount();
    const double length = m_source->TotalTime();
    if (t < 0) return -1;
    // A show without length has no later loops to walk into.
    if (n <= 0 || !(length > 0)) return n > 0 ? n - 1 : -1;
    int64_t s = std::clamp<int64_t>(m_currentSlide, -1, INT32_MAX - 1);
    // Far away: start at the loop that holds t instead of walking there.
    const double loop = std::floor(t / length);
    if (loop * n > double(INT32_MAX) - 2.0 * n) return int64_t(loop) * n;
    if (std::abs(double(s) - loop * n) > 2.0 * n) s = int64_t(loop) * n;
    auto info = [&](int64_t i) { return m_source->GetSlideInfo(int32_t(i)); };
    if (t >= info(s).start) {
        while (s < INT32_MAX - 1 && t >= info(s).end) ++s;
    } else {
        while (s > -1 && t < info(s).start) --s;
    }
    return s;
}

void TVixMusicPlayer::Schedule(bool initial, double windowEnd, double windowStart) {
    TVixMusicSource& ms = *m_musicSource;
    const double length = ms.ShowLength();
    // In sync mode one sequence is made for each cycle of the show that the window reaches. The
    // first call includes the cycle holding windowStart; later calls start at the next cycle.
    // Example: length 60000 and an initial window of 70000 to 75000 gives one sequence with d
    // 60000, offset 10000 and startTime 70000. A window later crossing 120000 adds the sequence
    // for cycle 2 with startTime 120000. Without repeat only cycle 0 is ever made.
    if (m_syncMode) {
        // A show without length has one cycle, made once.
        int64_t first = 0, last = 0;
        if (length > 0) {
            first = int64_t(std::trunc(windowStart / length)) + (initial ? 0 : 1);
            last = m_source->RepeatMode() == TRepeatMode::Repeat ? int64_t(std::trunc(windowEnd / length)) : 0;
        } else if (!initial) {
            first = 1;
        }
        for (int64_t c = first; c <= last; ++c) {
            auto* seq = new TPlaySequence(*this, ms.random, m_syncMode, ms.PlayList());
            AddItem(seq);
            const double d = double(c) * length;
            if (windowStart < d) {
                seq->startTime = d;
            } else {
                seq->offset = windowStart - d;
                seq->startTime = windowStart;
            }
        }
    }

    const int64_t s0 = SlideAt(windowStart);
    m_currentSlide = s0;
    const int64_t n = ms.SlideInfoCount();
    if (n == 0) return;
    // The first window reaches back up to n slides, so a slide sound that is still playing from an
    // earlier slide is heard. Later windows start after the slide of the previous window's end, so
    // each slide is scheduled once.
    const int64_t first = initial ? std::max<int64_t>(0, s0 - n) : s0 + 1;
    const int64_t last = SlideAt(windowEnd);
    for (int64_t k = first; k <= last; ++k) {
        TSlideMusicInfo& info = ms.SlideInfo(int32_t(k % n));
        const double slideStart = double(k / n) * length + info.slideStart;
        double start = slideStart;
        if (!info.sound.empty()) {
            LogWrite(u"New Comment begin " + info.sound);
            double skip = 0;
            // Example: a slide starting at 40000 with a 30000 ms sound and a window starting at
            // 55000 gives a comment from 55000 that skips 15000 ms and ends at 70000.
            if (windowStart > slideStart) {
                start = windowStart;
                skip = windowStart - slideStart;
            }
            if (skip < info.soundLength) {
                LogWrite("~~~~~~~~~~~~~~~~~~~~~~~New Comment params " + N(start) + " " + N(skip));
                auto* c = new TPlayComment(*this, m_syncMode);
                AddItem(c);
                c->Prepare(info.sound, int32_t(std::lround(skip)), start + info.soundLength - skip, start);
            }
        }
        // Only slides from the window's own slide onward start their personal play list; earlier
        // slides only contribute their still-playing sounds.
        if (k >= s0 && info.personalPlayList) {
            auto* seq = new TPlaySequence(*this, ms.random, m_syncMode, *info.personalPlayList);
            AddItem(seq);
            seq->startTime = start;
        }
    }
}

// While the clock runs, the player always reports ready. When paused, it is ready only once every
// item is done or has loaded what it needs.
void TVixMusicPlayer::UpdateReady() {
    m_ready.store(ClockRunning() || std::all_of(m_items.begin(), m_items.end(),
                                                [](const auto& i) { return i->done || i->ready; }));
}

void TVixMusicPlayer::FreeDoneItems() {
    // Freeing an item may clear the current pointers; erase one at a time.
    for (size_t i = 0; i < m_items.size();) {
        if (m_items[i]->done) {
            OwnPtr<TPlayItem> gone = std::move(m_items[i]);
            m_items.erase(m_items.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

// Queued events are handled first, so loaded channels and seeks take effect in this step. The
// position is held below the stop time. While running, the window slides from its old end to
// kLookAhead ms past the position.
void TVixMusicPlayer::StepOnce() {
    Queue().Drain();
    uint32_t began = ProgramMs();
    double d = Position();
    if (d > StopTime() - 1) d = StopTime() - 1;
    const bool running = ClockRunning();
    if (running) {
        Schedule(false, d + kLookAhead, m_windowEnd);
        m_windowEnd = d + kLookAhead;
    }
    LogIfSlow("+++++++++++++++++++ Main Synch Time ", began);
    began = ProgramMs();
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i]->done) m_items[i]->Update(running, d);
    LogIfSlow("+++++++++++++++++++ Total Synch Time ", began);
    began = ProgramMs();
    // The sounds queued by this step's updates start here together, each fading in over
    // kChannelFadeMs.
    for (auto& ch : m_operator) {
        if (!ch->soundChannel) continue;
        ch->soundChannel->Play(kChannelFadeMs);
        ch->stopped = false;
        LogWrite(u"+++++++++++++++++++ Play Channel " + ch->name + u" Time " +
                 FromUtf8(std::to_string(ProgramMs())));
    }
    m_operator.clear();
    // Items that became done during the updates are freed before readiness is recomputed, so their
    // flags no longer count.
    FreeDoneItems();
    UpdateReady();
    LogIfSlow("+++++++++++++++++++ Total Free and Pack Time ", began);
}

// In threaded mode, each pass waits up to 5 ms for new work after a step.
void TVixMusicPlayer::Step() {
    StepOnce();
    WaitForWork(5);
}

}  // namespace vix
