// The device layer alone: the back buffer's round trip and the camera's pixel mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/gl/gl_context.h"
#include "render/gl/gl_screen.h"

using namespace vix;

namespace {

// SetUp skips the test when no EGL context can be created or made current, but fails when Init or
// Resize to 13 × 7 fails. TearDown destroys the screen before releasing the context, and releases
// only a context that was made.
struct ScreenFixture : ::testing::Test {
    void SetUp() override {
        std::string reason;
        context = TEglSurfacelessContext::Create(reason);
        if (!context || !context->MakeCurrent()) GTEST_SKIP() << "no EGL: " << reason;
        screen = std::make_unique<TGLScreen>(*context);
        ASSERT_TRUE(screen->Init(reason)) << reason;
        ASSERT_TRUE(screen->Resize(13, 7, reason)) << reason;
    }
    void TearDown() override {
        screen.reset();
        if (context) context->Release();
    }
    // Sizes the buffer from the screen's current dimensions; callers index it row-major from the
    // top as y * 13 + x.
    std::vector<uint32_t> Read() {
        std::vector<uint32_t> p(size_t(screen->Width()) * size_t(screen->Height()));
        screen->ReadBackBuffer(p.data());
        return p;
    }
    std::unique_ptr<TEglSurfacelessContext> context;
    std::unique_ptr<TGLScreen> screen;
};

}  // namespace

// The rectangle {2, 1, 5, 3} is read as left, top, right, bottom: the check expects x in 2..4 and
// y in 1..2 to hold the second colour.
TEST_F(ScreenFixture, ClearedRectanglesComeBackTopDownWithTheirColours) {
    screen->BindBackBuffer();
    screen->Clear(0xFF102030u, {0, 0, 13, 7});
    screen->Clear(0xFFA0B0C0u, {2, 1, 5, 3});  // near the top: catches a missing flip
    auto p = Read();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            bool in = x >= 2 && x < 5 && y >= 1 && y < 3;
            ASSERT_EQ(p[size_t(y * 13 + x)], in ? 0xFFA0B0C0u : 0xFF102030u) << x << "," << y;
        }
}

// Vertices here give x, y, z, u, v; the quad spans (4, 2) to (8, 6) with texture coordinates 0..1.
TEST_F(ScreenFixture, QuadsCoverThePixelsWhoseCentresTheyHoldAndTexturesKeepTheirColours) {
    screen->BindBackBuffer();
    screen->Clear(0xFF000000u, {0, 0, 13, 7});
    // A 2 × 2 picture drawn at (4, 2) scaled 2: nearest sampling repeats each pixel twice.
    const uint32_t pixels[4] = {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu};
    uint32_t tex = screen->CreateTexture(2, 2, pixels);
    ASSERT_NE(tex, 0u);
    TGLVertex q[4];
    q[0] = {4, 2, 0, 0, 0};
    q[1] = {8, 2, 0, 1, 0};
    q[2] = {8, 6, 0, 1, 1};
    q[3] = {4, 6, 0, 0, 1};
    screen->DrawQuad(TGLProgramKind::Textured, q, tex, false);
    // A half-transparent white box over column 10..11 (its edges on pixel centres' far side).
    TGLVertex b[4];
    // The extra fields are colour and alpha, giving white at 0.5. Edges at 9.6 and 11.6 hold the
    // pixel centres 10.5 and 11.5 but not 9.5 or 12.5, so only columns 10 and 11 change.
    b[0] = {9.6f, 0, 0, 0, 0, 1, 1, 1, 0.5f};
    b[1] = {11.6f, 0, 0, 0, 0, 1, 1, 1, 0.5f};
    b[2] = {11.6f, 7, 0, 0, 0, 1, 1, 1, 0.5f};
    b[3] = {9.6f, 7, 0, 0, 0, 1, 1, 1, 0.5f};
    screen->DrawQuad(TGLProgramKind::Colour, b, 0, false);
    auto p = Read();
    screen->DeleteTexture(tex);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            uint32_t want = 0xFF000000u;
            // Each texel covers 2 × 2 pixels: pixel (6, 4) gives index (2 / 2) · 2 + 2 / 2 = 3,
            // which is 0xFFAABBCC.
            if (x >= 4 && x < 8 && y >= 2 && y < 6) want = pixels[(y - 2) / 2 * 2 + (x - 4) / 2];
            uint32_t got = p[size_t(y * 13 + x)];
            if (x == 10 || x == 11) {
                // Half-white over black rounds to 128 ± 1 in each colour channel.
                for (int s = 0; s < 24; s += 8) EXPECT_NEAR(int(got >> s & 0xFF), 128, 1);
                EXPECT_EQ(got >> 24, 0xFFu);
            } else {
                ASSERT_EQ(got, want) << x << "," << y;
            }
        }
}

// wide and tall are one past the smaller of the viewport and texture limits. The zero width must
// be refused too, and every refusal must say "exceeds" and leave the 13 × 7 size unchanged.
TEST_F(ScreenFixture, OutputsBeyondTheViewportOrTextureLimitAreRefused) {
    const TPoint vp = screen->MaxViewport();
    ASSERT_GT(vp.x, 0);
    const int32_t wide = std::min(vp.x, screen->MaxTextureSize()) + 1;
    const int32_t tall = std::min(vp.y, screen->MaxTextureSize()) + 1;
    for (TPoint size : {TPoint{wide, 8}, TPoint{8, tall}, TPoint{0, 8}}) {
        std::string reason;
        EXPECT_FALSE(screen->Resize(size.x, size.y, reason)) << size.x << "x" << size.y;
        EXPECT_NE(reason.find("exceeds"), std::string::npos) << reason;
        // The back buffer stays as it was.
        EXPECT_EQ(screen->Width(), 13);
        EXPECT_EQ(screen->Height(), 7);
    }
}
