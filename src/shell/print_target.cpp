/*
 * Sends a finished PDF page to a print target. The file target collects bytes in memory and writes
 * the file only at Finish. The recording target logs each call as text. PrintPicture encodes the
 * picture, then drives Start, Write and Finish, and calls Abort on the first failure.
 */
#include "shell/print_target.h"

#include "base/exceptions.h"
#include "imaging/file_replace.h"

namespace vix {

bool TFilePrintTarget::Start(const std::string&, bool) {
    m_bytes.clear();
    m_error.clear();
    return true;
}

bool TFilePrintTarget::Write(std::string_view bytes) {
    m_bytes.append(bytes);
    return true;
}

bool TFilePrintTarget::Finish() {
    try {
        // A thrown error becomes LastError. The bytes are kept until Abort or the next Start
        // clears them.
        WriteFileReplacing(m_path, m_bytes);
    } catch (const std::exception& e) {
        m_error = e.what();
        return false;
    }
    m_bytes.clear();
    return true;
}

void TFilePrintTarget::Abort() { m_bytes.clear(); }

bool TRecordingPrintTarget::Start(const std::string& title, bool landscape) {
    calls.push_back("start " + title + (landscape ? " landscape" : " portrait"));
    return true;
}

bool TRecordingPrintTarget::Write(std::string_view bytes) {
    calls.push_back("write " + std::to_string(bytes.size()));
    if (failWrite) return false;
    document.append(bytes);
    return true;
}

bool TRecordingPrintTarget::Finish() {
    calls.push_back("finish");
    return true;
}

void TRecordingPrintTarget::Abort() { calls.push_back("abort"); }

bool PrintPicture(const TBitmap& picture, TPrintTarget& target, std::string& error) {
    error.clear();
    if (picture.Width() <= 0 || picture.Height() <= 0) {
        error = "no picture to print";
        return false;
    }
    std::string pdf;
    try {
        pdf = EncodePdfPage(picture, target.Paper(), "Slideshow");
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // A square picture counts as portrait, because landscape needs strictly more width than
    // height.
    const bool landscape = picture.Height() < picture.Width();
    // Short-circuiting stops at the first failing step. With failWrite set, the recording shows
    // "start", "write n" and then "abort", with no "finish".
    if (target.Start("Slideshow", landscape) && target.Write(pdf) && target.Finish()) return true;
    error = target.LastError();
    // A fallback reason is used when the target reports none.
    if (error.empty()) error = "the printing failed";
    target.Abort();
    return false;
}

}  // namespace vix
