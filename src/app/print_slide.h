// What the print dialog works with: the picture callback over the show package, the names a
// save proposes, where it proposes them, and writing the chosen file.
#pragma once

#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "package/file_accessor.h"
#include "project/ini_file.h"

namespace vix {

// The "picture" value of each slide (section "slide" + (index + 1)), in slide order; empty
// where a slide has none.
std::vector<std::u16string> SlidePictureNames(TIniStorage& project);

// The pictures a print or a save asks for.
enum class TPictureMode {
    MainPicture = 0,  // the slide's main picture, decoded
    Frame = 1,        // the frame as shown (logo in, bar out)
    MainFile = 2,     // the main picture's file: a JPEG's own bytes, anything else as PNG
};

struct TPictureResult {
    int slideIndex = -1;
    std::u16string fileName;       // the "picture" value; MainFile: ".png" put in place of another
                                   // extension when the picture was converted
    std::string bytes;             // MainFile
    OwnPtr<TSysBitmap> bitmap;     // MainPicture, Frame
    bool keepAlpha = false;        // a converted main picture keeps its transparency; a frame
                                   // has none worth keeping
};

class TCallBackClass {
public:
    // accessor: the show's package (borrowed, outlives this); frame: the captured frame or null.
    TCallBackClass(TFileAccessor* accessor, std::vector<std::u16string> pictures,
                   OwnPtr<TBitmap> frame, int slideIndex);
    // False when the picture is not there (no frame, no "picture" value, undecodable).
    bool Get(TPictureMode mode, TPictureResult& out);
    int SlideIndex() const { return m_slide; }

private:
    TFileAccessor* m_accessor;
    std::vector<std::u16string> m_pictures;
    OwnPtr<TBitmap> m_frame;
    int m_slide;
};

// The picture a print uses: the main picture when the box is ticked and it is there, else the
// frame. False when neither is there.
bool PictureToPrint(TCallBackClass& pictures, bool mainImageOnly, TPictureResult& out);

// What a save writes and the name it proposes: with the box ticked the main picture's file when
// there is one, else the frame. False when there is nothing to save.
struct TSavePlan {
    TPictureResult picture;
    std::string proposedName;
    bool mainPicture = false;  // cancelling its save keeps the print dialog open
};
bool PlanSave(TCallBackClass& pictures, bool mainImageOnly, TSavePlan& out);

// True for ".jpg", ".jpeg", ".jpe", ".jfif" (any case).
bool HasJpegExtension(std::u16string_view name);

// The file name a save proposes: the last part of the picture's name (after either slash), with
// no leading dots and no control characters; "Slide" + (index + 1) when nothing is left. The
// rendered frame is always "Slide" + (index + 1) + ".png".
std::string ProposedSaveName(const std::u16string& pictureName, int slideIndex, bool frame);

enum class TSaveFormat { Png, Jpeg };
// The format a typed name asks for and the path written: JPEG for the JPEG extensions, PNG for
// ".png", anything else gets ".png" appended.
TSaveFormat SaveFormatFor(std::string& path);

// The folder a save proposes: the desktop's pictures folder (user-dirs.dirs) when it exists,
// else $HOME, else the working folder. env and home are parameters for tests.
std::string PicturesFolder();
std::string PicturesFolderFrom(const std::string& userDirsFile, const std::string& home);

// Writes what the save asked for: bytes as they are when given, else the bitmap in the format
// of the path (".png" appended when the name asks for neither). The target is replaced only by
// a whole new file. Throws EFileError. The path written.
std::string WriteSavedPicture(const std::string& path, const TPictureResult& picture);

}  // namespace vix
