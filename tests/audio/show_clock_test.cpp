#include "audio/music_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "project/ini_file.h"

namespace vix {
namespace {

// A show without music: the player is then the bare clock.
TVixSource* SilentShow() {
    auto ini = MakeOwn<TIniFile>();
    EXPECT_TRUE(ini->LoadFromMemory("[Main]\nopt_slidecount=0\n"));
    TVixSource::Options o;
    o.seed = 1;
    return new TVixSource(OwnPtr<TIniStorage>(ini.release()), o);
}

struct TSilentPlayer : TVixMusicPlayer {
    TSilentPlayer() : TVixMusicPlayer(SilentShow(), true) {}
};

// Drives the program clock by hand; the real one comes back at the end of each test.
class ShowClock : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockSource([this] { return m_now.load(); });
    }
    void TearDown() override { SetClockSource(nullptr); }
    void At(uint32_t ms) { m_now.store(ms); }

    std::atomic<uint32_t> m_now{1000};
};

struct Step {
    uint32_t clock;
    std::function<void(TVixMusicPlayer&)> act;  // may be empty: only read
    double position;
    bool running;
};

void RunScript(const std::vector<Step>& steps, const std::function<void(uint32_t)>& at) {
    TSilentPlayer player;
    for (size_t i = 0; i < steps.size(); ++i) {
        at(steps[i].clock);
        if (steps[i].act) steps[i].act(player);
        EXPECT_EQ(player.Position(), steps[i].position) << "step " << i;
        EXPECT_EQ(player.ClockRunning(), steps[i].running) << "step " << i;
        EXPECT_TRUE(player.Ready()) << "step " << i;
    }
}

const auto RunIt = [](TVixMusicPlayer& p) { p.PostRun(true); };
const auto PauseIt = [](TVixMusicPlayer& p) { p.PostRun(false); };

TEST_F(ShowClock, RunningAndPausedPositions) {
    RunScript(
        {
            {1000, nullptr, 0, false},  // made paused at 0
            {5000, nullptr, 0, false},
            {5000, RunIt, 0, true},
            {5250, nullptr, 250, true},
            {5300, RunIt, 300, true},  // a repeated request changes nothing
            {5400, PauseIt, 400, false},
            {9000, nullptr, 400, false},  // paused: the clock does not move it
            {9000, PauseIt, 400, false},
            {9000, RunIt, 400, true},  // continues exactly where it stopped
            {9100, nullptr, 500, true},
        },
        [this](uint32_t ms) { At(ms); });
}

TEST_F(ShowClock, StopTimeHoldsThePosition) {
    RunScript(
        {
            {1000, RunIt, 0, true},
            {1000, [](TVixMusicPlayer& p) { p.SetStopTime(600); }, 0, true},
            {1599, nullptr, 599, true},
            {1700, nullptr, 600, true},
            {9000, nullptr, 600, true},
            // a later stop time lets it go on from where the clock is
            {9000, [](TVixMusicPlayer& p) { p.SetStopTime(20000); }, 8000, true},
            {9000, [](TVixMusicPlayer& p) { p.Seek(-1, 30000); }, 20000, false},
        },
        [this](uint32_t ms) { At(ms); });
    TSilentPlayer player;
    EXPECT_EQ(player.StopTime(), TVixMusicPlayer::kNoStopTime);
    player.SetStopTime(600);
    EXPECT_EQ(player.StopTime(), 600);
    EXPECT_EQ(player.LastStopTime(), 600);
    player.Seek(-1, 100);  // no stop time given: kept
    EXPECT_EQ(player.StopTime(), 600);
    EXPECT_EQ(player.LastStopTime(), 600);
}

TEST_F(ShowClock, SeekPausesAtThePositionAndRunResumesFromIt) {
    RunScript(
        {
            // while paused
            {1000, [](TVixMusicPlayer& p) { p.Seek(-1, 5000); }, 5000, false},
            {2000, nullptr, 5000, false},
            {2000, RunIt, 5000, true},
            {2300, nullptr, 5300, true},
            // while running: the clock pauses at the new position, and the next run
            // request is carried out even though the last one asked to run as well
            {2400, [](TVixMusicPlayer& p) { p.Seek(-1, 8000); }, 8000, false},
            {2500, nullptr, 8000, false},
            {2500, RunIt, 8000, true},
            {2600, nullptr, 8100, true},
            // a seek that only sets the stop time keeps running
            {2600, [](TVixMusicPlayer& p) { p.Seek(9000, TVixMusicPlayer::kKeepPosition); }, 8100,
             true},
            {2700, nullptr, 8200, true},
            {2800, [](TVixMusicPlayer& p) { p.Seek(9000, 0); }, 0, false},
        },
        [this](uint32_t ms) { At(ms); });
}

TEST_F(ShowClock, NotFiniteValuesAreIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double stopTime, position;
        double wantStop;
        bool wantPaused;  // at wantPosition
        double wantPosition;
    };
    for (const Case& c : std::vector<Case>{
             {nan, nan, 5000, false, 300},
             {inf, inf, 5000, false, 300},
             {-inf, -inf, 5000, false, 300},
             {nan, 200, 5000, true, 200},
             {inf, 200, 5000, true, 200},
             {700, nan, 700, false, 300},
             {700, inf, 700, false, 300},
         }) {
        At(1000);
        TSilentPlayer player;
        player.SetStopTime(5000);
        player.PostRun(true);
        At(1300);
        player.Seek(c.stopTime, c.position);
        const std::string what = std::to_string(c.stopTime) + ", " + std::to_string(c.position);
        EXPECT_EQ(player.StopTime(), c.wantStop) << what;
        EXPECT_EQ(player.ClockRunning(), !c.wantPaused) << what;
        EXPECT_EQ(player.Position(), c.wantPosition) << what;
        At(1400);
        EXPECT_EQ(player.Position(), c.wantPaused ? c.wantPosition : 400) << what;
    }
}

// A player following its own device clock instead of the program clock.
class TDevicePlayer : public TSilentPlayer {
public:
    std::atomic<double> device{0};

protected:
    double Clock() const override { return device.load(); }
};

TEST(ShowClockSource, PositionFollowsAnOverriddenClock) {
    TDevicePlayer player;
    player.device = 123456;
    player.PostRun(true);
    player.device = 123456 + 40;
    EXPECT_EQ(player.Position(), 40);
}

// Run and pause swap the meaning of Base, so a reader seeing one of Running and Base without the
// other would get a wild position. With a clock that stands still, every consistent read gives
// the paused position.
TEST(ShowClockSource, ReadersNeverSeeATornRunningAndBase) {
    TDevicePlayer player;
    player.device = 1000000;
    player.Seek(-1, 250);
    std::atomic<bool> done{false}, reading{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        reading = true;
        while (!done.load())
            if (player.Position() != 250) ++wrong;
    });
    while (!reading.load()) std::this_thread::yield();
    for (int i = 0; i < 200000; ++i) player.PostRun(i % 2 == 0);
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vix
