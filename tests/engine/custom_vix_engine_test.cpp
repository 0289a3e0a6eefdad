/*
 * Tests how an engine's notifications reach its callbacks through the application's channel.
 * Notifications are posted, then run only when the fake application delivers them. A position
 * report carries the request number it answers and is dropped once a newer request exists, and an
 * owned payload is freed along with its notification. Freeing the engine must take its channel
 * handlers away.
 */
#include "engine/custom_vix_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "support/fake_application.h"
#include "tasks/payload_probe.h"

namespace vix {
namespace {

using test::TFakeApplication;
using test::TProbe;

// An engine whose every step only waits for work, up to 50 per call, so nothing but posted
// notifications happens.
class TIdleEngine : public TCustomVixEngine {
public:
    using TCustomVixEngine::TCustomVixEngine;

protected:
    void Step() override { WaitForWork(50); }
};

TEST(CustomVixEngine, NotificationsReachCallbacksAndStalePositionsAreDropped) {
    TFakeApplication app;
    std::atomic<int> freed{0};
    auto* engine = new TIdleEngine(app);
    std::vector<std::vector<int32_t>> positions;
    int firstFrames = 0, events = 0;
    engine->OnFirstFrame = [&](TCustomVixEngine&) { ++firstFrames; };
    engine->OnPosition = [&](TCustomVixEngine&, int32_t pos, bool end, int32_t total) {
        positions.push_back({pos, end ? 1 : 0, total});
    };
    engine->OnEvent = [&](TCustomVixEngine&, TVixEventData& d) {
        // Only action events whose second integer is 77 are counted.
        events += d.kind == notify_Action && d.Integer(1) == 77;
    };
    int32_t request = engine->NextRequestNumber();
    // Fields are request number, position, total and end flag, as the later report {counter, 9000,
    // 9000, 1} arrives at OnPosition as {9000, 1, 9000}.
    const int32_t fresh[] = {request, 1500, 9000, 0};
    engine->PostNotification(notify_Position, fresh);
    engine->NextRequestNumber();  // a newer seek is under way: the report above is stale now
    // Posted notifications run only here, after the request number has moved on.
    app.Deliver();
    EXPECT_TRUE(positions.empty());

    const int32_t current[] = {engine->RequestCounter(), 9000, 9000, 1};
    engine->PostNotification(notify_Position, current);
    engine->PostNotification(notify_FirstFrame, {});
    const int32_t action[] = {8, 77};
    engine->PostNotification(notify_Action, action, MakePayload<TProbe>(&freed));
    app.Deliver();
    EXPECT_EQ(positions, (std::vector<std::vector<int32_t>>{{9000, 1, 9000}}));
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(events, 1);
    // The probe raises freed when the payload is destroyed.
    EXPECT_EQ(freed, 1) << "an owned object goes with its notification";

    int32_t channel = engine->Channel();
    // Once the engine is freed, no handler remains on the channel it used.
    TCommonObject::Free(engine);
    EXPECT_FALSE(app.HasHandlers(channel)) << "the engine unregisters its channel";
}

}  // namespace
}  // namespace vix
