#include "text_commands.h"

#include <ostream>
#include <set>

#include "base/strings.h"
#include "imaging/image_export.h"
#include "text/text_layout.h"
#include "text/text_producer.h"

namespace vix {

namespace {

// "^&" separates lines; a "^" before anything else stays with that character.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
    std::vector<std::u16string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'^' && i + 1 < text.size() && text[i + 1] == u'&') {
            lines.emplace_back();
            ++i;
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

uint8_t StyleFromText(const std::string& text) {
    uint8_t style = 0;
    const char* words[] = {"bold", "italic", "underline", "strikeout"};
    std::string word;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            for (int k = 0; k < 4; ++k)
                if (AsciiLower(word) == words[k]) style |= uint8_t(1 << k);
            word.clear();
        } else if (text[i] != ' ' && text[i] != '\t') {
            word += text[i];
        }
    }
    return style;
}

}  // namespace

int DrawTextWithFont(const std::string& font, const std::string& styleText, const std::string& text,
                     const std::string& path, std::ostream& out, std::ostream& err) {
    const TFontRequest request{FromUtf8(font), StyleFromText(styleText), kVectoriseSize};
    const std::vector<std::u16string> lines = SplitLines(FromUtf8(text));
    const TFontChoice requested = FindInstalledFont(request.name, request.style & 3);
    if (!requested.font) {
        err << "no outline font is installed\n";
        return 1;
    }
    auto kind = [&](const TTextRun& run) -> std::string {
        if (!run.substituted) return "none";
        if (run.font != requested.font) return "fallback";
        if (!requested.requested) return "substitute";
        return AsciiLower(run.font->family) == AsciiLower(font) ? "installed" : "alias";
    };
    auto line = [&](const TTextRun& run) {
        return "font: " + font + " -> " + run.font->family + " (" + run.font->file + ") " + kind(run);
    };
    // The requested font first, then each other font in the order the text meets it.
    TTextRun first;
    first.font = requested.font;
    out << line(first) << "\n";
    std::set<std::string> printed = {line(first)};
    for (const std::u16string& l : lines) {
        for (const TTextRun& run : LayoutLine(l, request).runs) {
            if (printed.insert(line(run)).second) out << line(run) << "\n";
        }
    }
    OwnPtr<TSimpleVectorText> vt = TSimpleVectorText::Make(request, lines);
    if (!vt) {
        err << "no outline font is installed\n";
        return 1;
    }
    TTextProducer producer;
    producer.SetText(*vt);
    TTextProducer::TResult r = producer.Render(0xFF000000, 0x00000000, {}, request.style & kStyleUnderline,
                                               request.style & kStyleStrikeOut, 1.0f);
    if (!r.bitmap) {
        err << "the text is too large for a picture\n";
        return 1;
    }
    out << "size: " << r.bitmap->Width() << " x " << r.bitmap->Height() << "\n";
    WritePngRgba(*r.bitmap, path);
    return 0;
}

}  // namespace vix
