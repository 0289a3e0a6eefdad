// Texts made on several threads at once share the font libraries and one glyph cache; a package
// font cache changing identity meanwhile does not disturb them (built with ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "text/text_layout.h"
#include "text/text_producer.h"

namespace vix {
namespace {

TEST(TextThreads, TwoMakersAndAnIdentityChange) {
    const std::vector<std::u16string> texts[2] = {{u"Hello World", u"\u05E9\u05DC\u05D5\u05DD"},
                                                  {u"\u0928\u092E\u0938\u094D\u0924\u0947", u"Bold AVA"}};
    // What one thread alone makes, as the reference.
    std::vector<uint8_t> alone[2];
    for (int t = 0; t < 2; ++t) {
        TFontCache fonts;
        alone[t] = Vectorise({u"Arial", 0, kVectoriseSize}, texts[t], fonts)->Write();
    }
    TFontCache shared, package;
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    auto maker = [&](int t) {
        for (int i = 0; i < 6; ++i) {
            OwnPtr<TCachedVectorText> text = Vectorise({u"Arial", 0, kVectoriseSize}, texts[t], shared);
            if (!text || text->Write() != alone[t]) ++mismatches;
            TTextProducer producer;
            producer.SetText(*text);
            if (!producer.RenderSimple(0xFF000000, 0, 0.25f).bitmap) ++mismatches;
        }
    };
    std::thread identity([&] {
        for (int i = 0; !done; ++i) {
            package.SetIdentity(i % 2 ? u"{A}" : u"{B}");
            package.FindOrAdd(u"Arial:");
            std::this_thread::yield();
        }
    });
    std::thread a(maker, 0), b(maker, 1);
    a.join();
    b.join();
    done = true;
    identity.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vix
