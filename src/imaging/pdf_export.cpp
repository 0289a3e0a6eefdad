/*
 * Builds a one-page PDF that shows a bitmap as a Flate-compressed RGB image, scaled to fit the
 * page and centred on it, with the paper turned to match the picture's shape. TPdfBuilder appends
 * the objects to one string and records each object's byte offset when it begins, so Finish can
 * write the cross-reference table and trailer. EncodePdfPage makes the six objects in a fixed
 * order. The paper helpers give A4 or Letter, and DefaultPaper picks between them from the first
 * word of a settings file.
 */
#include "imaging/pdf_export.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/exceptions.h"
#include "base/huge_pages.h"
#include "imaging/file_replace.h"
#include "imaging/image_export.h"
#include "imaging/pixel_format.h"

namespace vix {

namespace {

// Locale-free, at most three decimals, no trailing zeros: "595.276", "842", "0.5".
std::string Number(double v) {
    char buf[64];
    // Fixed notation with three decimals rounds the value, so 841.89 gives "841.890", which the
    // loop below trims to "841.89"; 842.0 gives "842.000", which trims to "842".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    if (ec != std::errc()) return "0";
    std::string s(buf, end);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative value such as -0.0001 rounds to "-0.000" and is trimmed to "-0", which is
    // written as "0".
    return s == "-0" ? "0" : s;
}

// A literal string: printable ASCII only, the three special characters escaped.
std::string Literal(const std::string& text) {
    std::string out = "(";
    for (unsigned char c : text) {
        // Control and non-ASCII bytes are dropped, so the non-ASCII letters of a UTF-8 title are
        // lost.
        if (c < 0x20 || c > 0x7e) continue;
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += char(c);
    }
    return out + ")";
}

class TPdfBuilder {
public:
    // Starts object number n (1-based, in order).
    void Begin(int n) {
        // Numbers must come 1, 2, 3 and so on, because Finish lists every recorded offset as an
        // object in use.
        if (int(m_offsets.size()) < n) m_offsets.resize(size_t(n));
        m_offsets[size_t(n - 1)] = m_out.size();
        m_out += std::to_string(n) + " 0 obj\n";
    }
    void End() { m_out += "endobj\n"; }
    std::string& Out() { return m_out; }

    std::string Finish(int root, int info) {
        const size_t xref = m_out.size();
        // The entry for object 0 is the required free head with generation 65535. /Size counts it,
        // so six objects give 7.
        m_out += "xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t offset : m_offsets) {
            char line[24];
            // Each entry is exactly 20 bytes (ten-digit offset, five-digit generation, "n", and
            // the line end), which fits the buffer with its terminator.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            m_out += line;
        }
        m_out += "trailer\n<< /Size " + std::to_string(m_offsets.size() + 1) + " /Root " +
                 std::to_string(root) + " 0 R /Info " + std::to_string(info) +
                 " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        // The output is moved out, so a builder can finish only once.
        return std::move(m_out);
    }

private:
    std::string m_out;
    std::vector<size_t> m_offsets;
};

}  // namespace

TPaperSize PaperA4() { return {595.276, 841.89}; }
TPaperSize PaperLetter() { return {612, 792}; }

// Only the first whitespace-separated word counts, compared after lowering ASCII case, so "Letter"
// selects Letter. A missing or empty file, or any other word, gives A4.
TPaperSize DefaultPaper(const std::string& file) {
    std::ifstream in(file);
    std::string word;
    if (in && (in >> word)) {
        for (char& c : word)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (word == "letter") return PaperLetter();
    }
    return PaperA4();
}

TFitRect FitPicture(int pictureWidth, int pictureHeight, double pageWidth, double pageHeight) {
    TFitRect r;
    // Any non-positive size returns a default-constructed rectangle.
    if (pictureWidth <= 0 || pictureHeight <= 0 || pageWidth <= 0 || pageHeight <= 0) return r;
    // For 1920x1080 on landscape A4 (841.89 by 595.276), this gives 1058.27, which is too wide.
    // The width becomes 841.89 and the height 473.56, centred with y about 60.86.
    const double widthAtFullHeight = double(pictureWidth) * pageHeight / pictureHeight;
    if (widthAtFullHeight < pageWidth) {
        r.width = widthAtFullHeight;
        r.height = pageHeight;
    } else {
        r.width = pageWidth;
        r.height = double(pictureHeight) * pageWidth / pictureWidth;
    }
    r.x = (pageWidth - r.width) / 2;
    r.y = (pageHeight - r.height) / 2;
    return r;
}

TPaperSize OrientedFor(TPaperSize paper, int pictureWidth, int pictureHeight) {
    const double shortSide = std::min(paper.width, paper.height);
    const double longSide = std::max(paper.width, paper.height);
    // Only a strictly wider picture gets landscape paper; square pictures get portrait.
    if (pictureHeight < pictureWidth) return {longSide, shortSide};
    return {shortSide, longSide};
}

std::string EncodePdfPage(const TBitmap& bitmap, TPaperSize paper, const std::string& title) {
    VIX_ASSERT(bitmap.RowAddress(0) != nullptr, "Assertion failure");
    const int w = bitmap.Width(), h = bitmap.Height();
    const TPaperSize page = OrientedFor(paper, w, h);
    const TFitRect fit = FitPicture(w, h, page.width, page.height);
    // Neighbouring rows of a slide are alike: behind the "Up" tag they pack far better.
    const THugeVector<uint8_t> image = DeflatedRgbRows(bitmap, TPngRowFilter::Up);

    TPdfBuilder pdf;
    std::string& out = pdf.Out();
    // The comment's high bytes mark the file as binary for tools that guess.
    out += "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    pdf.Begin(1);
    out += "<< /Type /Catalog /Pages 2 0 R >>\n";
    pdf.End();
    pdf.Begin(2);
    out += "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n";
    pdf.End();
    pdf.Begin(3);
    // The object numbers are fixed: catalog 1, pages 2, page 3, contents 4, image 5, info 6.
    out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(page.width) + " " +
           Number(page.height) + "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>\n";
    pdf.End();
    // PDF's y axis points up; the image space maps the unit square, top row first.
    const std::string draw = "q " + Number(fit.width) + " 0 0 " + Number(fit.height) + " " +
                             Number(fit.x) + " " + Number(fit.y) + " cm /Im0 Do Q\n";
    pdf.Begin(4);
    out += "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "endstream\n";
    pdf.End();
    pdf.Begin(5);
    // Predictor 12 declares PNG Up filtering, matching the rows made by DeflatedRgbRows; Columns
    // gives the row width needed to undo it.
    out += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
           std::to_string(h) +
           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms "
           "<< /Predictor 12 /Colors 3 /BitsPerComponent 8 /Columns " +
           std::to_string(w) + " >> /Length " + std::to_string(image.size()) + " >>\nstream\n";
    out.append(reinterpret_cast<const char*>(image.data()), image.size());
    // The newline before endstream is not counted in /Length.
    out += "\nendstream\n";
    pdf.End();
    pdf.Begin(6);
    out += "<< /Title " + Literal(title) + " /Producer (vixplay) >>\n";
    pdf.End();
    // The trailer names object 1 as the root and object 6 as the info dictionary.
    return pdf.Finish(1, 6);
}

void WritePdfPage(const TBitmap& bitmap, const std::string& path, TPaperSize paper,
                  const std::string& title) {
    WriteFileReplacing(path, EncodePdfPage(bitmap, paper, title));
}

}  // namespace vix
