#include "app/cursor_state.h"

#include <gtest/gtest.h>

namespace vix {
namespace {

TEST(CursorState, HidingByTheShowsSetting) {
    // Mode 1: hidden from the start and for good, whatever the mouse does.
    TCursorState forever(1, 0, false, 0);
    forever.Moved(0, 0, 10);
    forever.Moved(300, 300, 20);
    EXPECT_TRUE(forever.Hidden());
    // Other modes: always shown.
    TCursorState shown(0, 5, true, 0);
    shown.Tick(1000000);
    EXPECT_FALSE(shown.Hidden());

    // Mode 2: hidden after 2 s without a move of more than 4 pixels; a real move shows it.
    TCursorState later(2, 2, false, 1000);
    later.Moved(100, 100, 1000);  // where it is
    later.Tick(2900);
    EXPECT_FALSE(later.Hidden());
    later.Moved(104, 96, 2950);  // a tremble: not activity
    later.Tick(3001);
    EXPECT_TRUE(later.Hidden());
    later.Moved(103, 99, 3100);
    EXPECT_TRUE(later.Hidden()) << "within 4 pixels of the last active place";
    later.Moved(110, 100, 3200);
    EXPECT_FALSE(later.Hidden());
    later.Tick(5100);
    EXPECT_FALSE(later.Hidden());
    later.Tick(5201);
    EXPECT_TRUE(later.Hidden());

    // Hidden at the start when asked; a delay of 0 or nonsense never hides by time.
    EXPECT_TRUE(TCursorState(2, 3, true, 0).Hidden());
    for (double seconds : {0.0, -1.0, 0.0 / 0.0}) {
        TCursorState never(2, seconds, false, 0);
        never.Tick(4000000000u);
        EXPECT_FALSE(never.Hidden()) << seconds;
    }
    // The program clock wraps after 49 days: the quiet spell still counts right.
    TCursorState wrap(2, 1, false, 4294967000u);
    wrap.Tick(800);
    EXPECT_TRUE(wrap.Hidden());
}

TEST(CursorState, ShapeFollowsWhatLiesUnderTheMouse) {
    TCursorState shown(0, 0, false, 0);
    EXPECT_EQ(shown.Shape(THoverKind::None), TCursorShape::Arrow);
    EXPECT_EQ(shown.Shape(THoverKind::Other), TCursorShape::Hand);
    EXPECT_EQ(shown.Shape(THoverKind::Button), TCursorShape::Arrow);
    TCursorState hidden(1, 0, false, 0);
    EXPECT_EQ(hidden.Shape(THoverKind::Other), TCursorShape::None);
    EXPECT_EQ(hidden.Shape(THoverKind::NavPanel), TCursorShape::Arrow);
}

}  // namespace
}  // namespace vix
