// Where a printed page goes: a print queue (shell/cups/), a PDF file, or a recording for tests.
// A document is one PDF made by the caller; the target is told its title and orientation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/pdf_export.h"

namespace vix {

class TPrintTarget {
public:
    virtual ~TPrintTarget() = default;
    // The sheet the page is laid out on (portrait), known before Start.
    virtual TPaperSize Paper() = 0;
    virtual bool Start(const std::string& title, bool landscape) = 0;
    virtual bool Write(std::string_view bytes) = 0;
    virtual bool Finish() = 0;
    // After a failed Start, Write or Finish: the document is dropped.
    virtual void Abort() = 0;
    // Why the last call failed.
    virtual std::string LastError() const = 0;
};

// Prints to a PDF file: the file appears whole at Finish, never half-written.
class TFilePrintTarget : public TPrintTarget {
public:
    TFilePrintTarget(std::string path, TPaperSize paper) : m_path(std::move(path)), m_paper(paper) {}
    TPaperSize Paper() override { return m_paper; }
    bool Start(const std::string& title, bool landscape) override;
    bool Write(std::string_view bytes) override;
    bool Finish() override;
    void Abort() override;
    std::string LastError() const override { return m_error; }

private:
    std::string m_path;
    TPaperSize m_paper;
    std::string m_bytes;
    std::string m_error;
};

// Records the calls ("start Slideshow landscape", "write <n>", "finish", "abort"); Write fails
// when failWrite is set.
class TRecordingPrintTarget : public TPrintTarget {
public:
    TPaperSize paper = PaperA4();
    bool failWrite = false;
    std::vector<std::string> calls;
    std::string document;

    TPaperSize Paper() override { return paper; }
    bool Start(const std::string& title, bool landscape) override;
    bool Write(std::string_view bytes) override;
    bool Finish() override;
    void Abort() override;
    std::string LastError() const override { return failWrite ? "the write failed" : ""; }
};

// Prints the picture on one page of the target: landscape when it is wider than high, fitted
// and centred, document title "Slideshow". On failure the document is aborted and false is
// returned with the target's reason in error.
bool PrintPicture(const TBitmap& picture, TPrintTarget& target, std::string& error);

}  // namespace vix
