/*
 * Draws texts into PNG pictures for the text and picture forms of vixpack. DrawTextWithFont parses
 * a style and "^&"-split lines, prints which fonts the layout reaches, then renders the lines
 * through a text producer. ShowTexts loads each chosen slide's object tree, walks its texts in
 * tree order, and prints their expanded lines and picture sizes, optionally saving the pictures.
 * ShowPicture opens one picture name through a slide host and saves its level 0.
 */
#include "text_commands.h"

#include <ostream>
#include <set>

#include "base/strings.h"
#include "imaging/image_export.h"
#include "engine/slide_host.h"
#include "package/show_locator.h"
#include "project/ini_file.h"
#include "show/object_kinds.h"
#include "show/vix_source.h"
#include "text/text_layout.h"
#include "text/text_picture.h"
#include "text/text_producer.h"

namespace vix {

namespace {

// "^&" separates lines; a "^" before anything else stays with that character.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
    // The list starts with one empty line, so an empty text gives one empty line and "a^&" gives
    // "a" plus an empty line; "a^xb" stays one line with its "^".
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
        // The end of the text also closes a word, so the last word counts. Blanks and tabs are
        // dropped and letter case is ignored: "Bold, italic" sets bits 0 and 1 (value 3), and
        // unknown words add nothing.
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
    // Only the bold and italic bits (1 and 2) take part in choosing the font; underline and
    // strikeout go to the render call below as flags.
    const TFontChoice requested = FindInstalledFont(request.name, request.style & 3);
    if (!requested.font) {
        err << "no outline font is installed\n";
        return 1;
    }
    // A run not marked substituted gives none, and a run in a font other than the chosen one is a
    // fallback. Otherwise the choice decides: substitute when the choice is not flagged as
    // requested, installed when the run's family equals the given name (letter case aside), and
    // alias when it does not.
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
    // Duplicates are detected on the whole printed line, so the same font reached with a different
    // kind prints again.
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
    // Black ink on a fully transparent background at scale 1; the style's underline and strikeout
    // bits become the two flags.
    TTextProducer::TResult r = producer.Render(0xFF000000, 0x00000000, {}, request.style & kStyleUnderline,
                                               request.style & kStyleStrikeOut, 1.0f);
    if (!r.bitmap) {
        err << "the text is too large for a picture\n";
        return 1;
    }
    out << "size: " << r.bitmap->Width() << " x " << r.bitmap->Height() << "\n";
    // A write failure throws out of here after the size line has already printed; RunVixpack
    // reports it and returns 1.
    WritePngRgba(*r.bitmap, path);
    return 0;
}

}  // namespace vix

namespace vix {

namespace {

// Slide objects in tree order, texts only.
void CollectTexts(TVixObject& o, std::vector<TVixText*>& texts) {
    // Pre-order: an object comes before its children, and children come in the order Children()
    // gives them.
    if (auto* t = dynamic_cast<TVixText*>(&o)) texts.push_back(t);
    for (TVixObject* c : o.Children()) CollectTexts(*c, texts);
}

std::string JoinLines(const std::vector<std::u16string>& lines) {
    std::u16string s;
    // This reverses SplitLines for display: the lines {"a","b"} give "a^&b".
    for (size_t i = 0; i < lines.size(); ++i) s += (i ? u"^&" : u"") + lines[i];
    return ToUtf8(s);
}

}  // namespace

int ShowTexts(TVixShowLocator& show, int slide, const std::string& dir, std::ostream& out,
              std::ostream& err) {
    TIniFile* project = show.Project();
    TFileAccessor* accessor = show.Accessor();
    if (!project || !accessor) return 1;
    TVixSource source(*project, {false, 1});
    const int32_t count = source.SlideCount();
    // 0 selects every slide, and 1..count selects that one slide.
    if (slide < 0 || slide > count) {
        err << "no slide " << slide << " (the show has " << count << ")\n";
        return 1;
    }
    TAccessorSlideHost host(accessor, count);
    const auto open = [accessor](std::u16string_view name) { return accessor->OpenStream(name); };
    // Slide 3 walks only index 2, and slide 0 with 10 slides walks 0..9. With no slides and slide
    // 0 nothing prints and 0 is returned.
    for (int32_t i = slide ? slide - 1 : 0; i < (slide ? slide : count); ++i) {
        out << "Slide " << i + 1 << " of " << count << "\n";
        TIniSection* section = source.SlideSection(i);
        // A slide without a section keeps its header line but lists no texts.
        if (!section) continue;
        TVixSlide s(&host, i);
        s.Load(*source.MainSection(), *section, 0, 0, i);
        std::vector<TVixText*> texts;
        CollectTexts(s, texts);
        int k = 0;
        for (TVixText* t : texts) {
            // k counts every text, including those without a picture, so slideN_textK.png keeps
            // the text's place in tree order.
            ++k;
            t->BuildText();
            out << "text: " << ToUtf8(t->name) << "\n";
            out << "  expanded: " << JoinLines(t->Lines()) << "\n";
            const std::u16string& key = t->LookKey(TVixText::kLookNormal);
            // An empty normal look key gives an empty picture, and so "size: none".
            TTextPicture picture = key.empty() ? TTextPicture() : MakeTextPicture(key, open, {});
            if (!picture.image) {
                out << "  size: none\n";
                continue;
            }
            const TImageParams& p = picture.image->Params();
            out << "  size: " << p.width << " x " << p.height << "\n";
            out << "  glyphs: " << (picture.source.package ? "package" : "installed: " + picture.source.family)
                << "\n";
            if (dir.empty()) continue;
            const std::string path =
                dir + "/slide" + std::to_string(i + 1) + "_text" + std::to_string(k) + ".png";
            try {
                WritePngRgba(*picture.image->GetBitmap(), path);
                out << "  png: " << path << "\n";
            } catch (const std::exception& e) {
                err << "cannot write " << path << ": " << e.what() << "\n";
                // The first failed write ends the whole listing with 1; texts after it are not
                // listed.
                return 1;
            }
        }
    }
    return 0;
}

int ShowPicture(TVixShowLocator& show, const std::u16string& name, const std::string& path,
                std::ostream& out, std::ostream& err) {
    TFileAccessor* accessor = show.Accessor();
    if (!accessor) return 1;
    // The slide count only sizes the host. Without a project it is 0, and pictures are still
    // opened through the accessor.
    const int32_t count = show.Project() ? TVixSource(*show.Project(), {false, 1}).SlideCount() : 0;
    TAccessorSlideHost host(accessor, count);
    if (TIniSection* main = show.Project() ? show.Project()->FindSection(u"Main") : nullptr)
        host.SetButtonsFolder(main->ReadString(u"PathToButtons", u""));
    OwnPtr<TImage> image = host.OpenImage(name, 0, 0);
    TBitmap* level0 = image ? image->GetBitmap() : nullptr;
    // No image and an image without a bitmap both count as not opened.
    if (!level0) {
        err << "cannot open " << ToUtf8(name) << "\n";
        return 1;
    }
    try {
        WritePngRgba(*level0, path);
    } catch (const std::exception& e) {
        err << "cannot write " << path << ": " << e.what() << "\n";
        return 1;
    }
    out << "size: " << level0->Width() << " x " << level0->Height() << "\n";
    return 0;
}

}  // namespace vix
