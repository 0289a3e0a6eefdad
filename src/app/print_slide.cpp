/*
 * Gathers what printing and saving need from a show: the picture name of each slide, a picture
 * taken as the captured frame or as the slide's own file, and the file name, format and folder
 * that a save proposes. TCallBackClass::Get serves PictureToPrint and PlanSave. Both take the main
 * picture when asked and fall back to the frame. WriteSavedPicture then writes a file's raw bytes
 * as they are, or encodes the bitmap by the path's extension.
 */
#include "app/print_slide.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "imaging/file_replace.h"
#include "imaging/image_export.h"
#include "imaging/jpeg_export.h"

namespace vix {

namespace {

std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return out;
}

std::u16string ExtensionOf(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    const size_t slash = name.find_last_of(u"/\\");
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension. The extension
    // keeps its dot and is lowercased: "x.JPG" gives ".jpg".
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
    return Lower(name.substr(dot));
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::u16string> SlidePictureNames(TIniStorage& project) {
    std::vector<std::u16string> names;
    TIniSection* main = project.FindSection(u"Main");
    const int32_t count = main ? main->ReadInteger(u"opt_slidescount", 0) : 0;
    // Slides are counted by their sections when the main section gives no count.
    for (int32_t i = 1; i <= 100000; ++i) {
        TIniSection* slide = project.FindSection(u"slide" + FromUtf8(std::to_string(i)));
        // Sections are read from slide1 on until one is missing past count. A missing section
        // within count gives an empty name, so an index is always the slide number minus one.
        // Example: count 3 with only slide1 and slide3 gives three names, the second one empty.
        if (!slide && i > count) break;
        names.push_back(slide ? slide->ReadString(u"picture", u"") : std::u16string());
    }
    return names;
}

TCallBackClass::TCallBackClass(TFileAccessor* accessor, std::vector<std::u16string> pictures,
                               OwnPtr<TBitmap> frame, int slideIndex)
    : m_accessor(accessor), m_pictures(std::move(pictures)), m_frame(std::move(frame)), m_slide(slideIndex) {}

bool TCallBackClass::Get(TPictureMode mode, TPictureResult& out) {
    out = TPictureResult();
    out.slideIndex = m_slide;
    // An index outside the names leaves fileName empty, so both picture modes fail and only Frame
    // can succeed.
    if (m_slide >= 0 && size_t(m_slide) < m_pictures.size()) out.fileName = m_pictures[size_t(m_slide)];
    try {
        switch (mode) {
            case TPictureMode::Frame:
                if (!m_frame) return false;
            {
                // A clone is handed out and m_frame keeps the frame, so later requests can still
                // use it.
                OwnPtr<TBitmap> copy = m_frame->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
                out.bitmap = OwnAs<TSysBitmap>(copy);
                return out.bitmap != nullptr;
            }
            case TPictureMode::MainPicture:
            case TPictureMode::MainFile: {
                if (out.fileName.empty() || !m_accessor) return false;
                OwnPtr<TStream> stream = m_accessor->OpenStream(out.fileName);
                if (!stream) return false;
                // A JPEG file is saved as its own bytes with no re-encoding; every other picture
                // is decoded.
                if (mode == TPictureMode::MainFile && HasJpegExtension(out.fileName)) {
                    out.bytes = stream->ReadAll();
                    return !out.bytes.empty();
                }
                out.bitmap = DecodePictureLevel(*stream, out.fileName, 0);
                if (mode == TPictureMode::MainFile) {
                    out.keepAlpha = true;
                    const std::u16string ext = ExtensionOf(out.fileName);
                    // A decoded main file is renamed to PNG with its alpha kept: "pics/Sun.Gif"
                    // becomes "pics/Sun.png", and a name with no extension simply gains ".png".
                    out.fileName = out.fileName.substr(0, out.fileName.size() - ext.size()) + u".png";
                }
                return out.bitmap && out.bitmap->Width() > 0 && out.bitmap->Height() > 0;
            }
        }
    } catch (const std::exception& e) {
        // Any exception while opening, reading or decoding ends in false once it has been logged.
        LogWrite(std::string("The picture for printing is not there: ") + e.what());
    }
    return false;
}

bool PictureToPrint(TCallBackClass& pictures, bool mainImageOnly, TPictureResult& out) {
    // If the main picture cannot be had, the captured frame is used instead; a frame with no width
    // or no height is refused.
    if (mainImageOnly && pictures.Get(TPictureMode::MainPicture, out)) return true;
    return pictures.Get(TPictureMode::Frame, out) && out.bitmap && out.bitmap->Width() > 0 &&
           out.bitmap->Height() > 0;
}

bool PlanSave(TCallBackClass& pictures, bool mainImageOnly, TSavePlan& out) {
    out = TSavePlan();
    // The main file keeps its own name; otherwise the frame is proposed as "SlideN.png".
    if (mainImageOnly && pictures.Get(TPictureMode::MainFile, out.picture)) {
        out.mainPicture = true;
        out.proposedName = ProposedSaveName(out.picture.fileName, out.picture.slideIndex, false);
        return true;
    }
    if (!pictures.Get(TPictureMode::Frame, out.picture)) return false;
    out.proposedName = ProposedSaveName({}, out.picture.slideIndex, true);
    return true;
}

bool HasJpegExtension(std::u16string_view name) {
    const std::u16string ext = ExtensionOf(name);
    return ext == u".jpg" || ext == u".jpeg" || ext == u".jpe" || ext == u".jfif";
}

std::string ProposedSaveName(const std::u16string& pictureName, int slideIndex, bool frame) {
    // Slide indexes start at zero, so index 2 proposes "Slide3".
    const std::string numbered = "Slide" + std::to_string(slideIndex + 1);
    if (frame) return numbered + ".png";
    const size_t slash = pictureName.find_last_of(u"/\\");
    std::u16string last = slash == std::u16string::npos ? pictureName : pictureName.substr(slash + 1);
    std::u16string kept;
    for (char16_t c : last)
        if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0)) kept += c;
    const size_t start = kept.find_first_not_of(u'.');
    kept = start == std::u16string::npos ? std::u16string() : kept.substr(start);
    return kept.empty() ? numbered : ToUtf8(kept);
}

// Adds ".png" in place to a file name that is neither JPEG nor PNG: "shot.bmp" becomes
// "shot.bmp.png".
TSaveFormat SaveFormatFor(std::string& path) {
    const size_t slash = path.rfind('/');
    const std::u16string name = FromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
    if (HasJpegExtension(name)) return TSaveFormat::Jpeg;
    if (ExtensionOf(name) != u".png") path += ".png";
    return TSaveFormat::Png;
}

std::string PicturesFolderFrom(const std::string& userDirsFile, const std::string& home) {
    std::ifstream in(userDirsFile);
    std::string line;
    while (in && std::getline(in, line)) {
        const std::string key = "XDG_PICTURES_DIR=\"";
        // Only XDG_PICTURES_DIR lines count. The value runs to the last quote, and a leading $HOME
        // is replaced: "$HOME/Pictures" with home "/home/u" gives "/home/u/Pictures". It is used
        // only if it is an absolute path to an existing folder.
        if (line.rfind(key, 0) != 0) continue;
        const size_t end = line.rfind('"');
        if (end == std::string::npos || end < key.size()) continue;
        std::string value = line.substr(key.size(), end - key.size());
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (!value.empty() && value[0] == '/' && IsDirectory(value)) return value;
    }
    // With no usable entry, the home folder is used, and failing that the current folder.
    if (IsDirectory(home)) return home;
    return ".";
}

std::string PicturesFolder() {
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string h = home ? home : "";
    // The file is looked for under XDG_CONFIG_HOME when it is set and non-empty, otherwise under
    // HOME/.config; an unset HOME counts as an empty string.
    const std::string dirs = (config && *config ? std::string(config) : h + "/.config") + "/user-dirs.dirs";
    return PicturesFolderFrom(dirs, h);
}

std::string WriteSavedPicture(const std::string& path, const TPictureResult& picture) {
    if (!picture.bytes.empty()) {
        // Raw bytes go unchanged to the path asked for, whatever its extension.
        WriteFileReplacing(path, picture.bytes);
        return path;
    }
    if (!picture.bitmap) throw Exception("nothing to save");
    std::string target = path;
    // The format follows the file name, which may first gain ".png"; the path returned is the one
    // actually written.
    if (SaveFormatFor(target) == TSaveFormat::Jpeg)
        WriteJpeg(*picture.bitmap, target);
    else if (picture.keepAlpha)
        WritePngRgba(*picture.bitmap, target);
    else
        WritePngRgb(*picture.bitmap, target);
    return target;
}

}  // namespace vix
