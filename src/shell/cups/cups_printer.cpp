/*
 * Wraps the CUPS client library for printing. CupsDestinations lists the queues with the default
 * first, and PrintableArea turns a media's printable area into a portrait paper size in points. A
 * TCupsPrinter connects lazily on Paper or Start and sends one PDF document per job. The order is
 * Start, any number of Write calls, then Finish; Abort cancels a job that Start created. Fail
 * records and logs each error, and once Connect has failed it keeps failing without retrying.
 */
#include "shell/cups/cups_printer.h"

#include <cups/cups.h>

#include <algorithm>

#include "base/log.h"

namespace vix {

namespace {

// Builds "queue/instance" when an instance is set (queue "office", instance "duplex" gives
// "office/duplex"); Connect splits the name again at the first slash.
std::string DestName(const cups_dest_t& dest) {
    std::string name = dest.name ? dest.name : "";
    if (dest.instance && *dest.instance) name += std::string("/") + dest.instance;
    return name;
}

std::string LastCupsError() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : "the print service gave no reason";
}

}  // namespace

std::vector<TCupsDestination> CupsDestinations(std::string& error) {
    error.clear();
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<TCupsDestination> out;
    for (int i = 0; i < count; ++i) out.push_back({DestName(dests[i]), dests[i].is_default != 0});
    cupsFreeDests(count, dests);
    // An empty list counts as an error only when the last status is past the successful range; an
    // empty server leaves error empty.
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) error = LastCupsError();
    // The stable partition puts the default first and keeps the service's order for the rest.
    std::stable_partition(out.begin(), out.end(),
                          [](const TCupsDestination& d) { return d.isDefault; });
    return out;
}

// Sizes are in hundredths of a millimetre, and negative margins count as zero. A4 (21000 × 29700)
// with 500 on each side gives 20000 × 28700, about 566.9 × 813.5 points.
TPaperSize PrintableArea(int width, int length, int left, int right, int bottom, int top) {
    const double w = double(width) - std::max(0, left) - std::max(0, right);
    const double h = double(length) - std::max(0, bottom) - std::max(0, top);
    if (width <= 0 || length <= 0 || w <= 0 || h <= 0) return PaperA4();
    constexpr double kPointsPerHmm = 72.0 / 2540.0;
    TPaperSize paper{w * kPointsPerHmm, h * kPointsPerHmm};
    // Landscape media is swapped so the result is always portrait.
    if (paper.width > paper.height) std::swap(paper.width, paper.height);
    return paper;
}

TCupsPrinter::TCupsPrinter(std::string destination) : m_destination(std::move(destination)) {}

TCupsPrinter::~TCupsPrinter() {
    Close();
}

void TCupsPrinter::Close() {
    if (m_info) cupsFreeDestInfo(m_info);
    if (m_dest) cupsFreeDests(1, m_dest);
    // Nulled so a second Close, from the destructor, frees nothing twice.
    m_info = nullptr;
    m_dest = nullptr;
}

bool TCupsPrinter::Fail(const std::string& what) {
    m_error = what + ": " + LastCupsError();
    LogWrite("Printer " + m_destination + ": " + m_error);
    return false;
}

// Every call goes over the thread's connection to the configured server (CUPS_SERVER,
// client.conf); libcups closes it when the thread ends.
bool TCupsPrinter::Connect() {
    if (m_info) return true;
    // A stored error makes a failed connection permanent for this object.
    if (!m_error.empty()) return false;
    const size_t slash = m_destination.find('/');
    const std::string queue = m_destination.substr(0, slash);
    // Without a slash, find returns npos, so the queue is the whole name and a null instance is
    // passed.
    const std::string instance = slash == std::string::npos ? "" : m_destination.substr(slash + 1);
    m_dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(),
                              instance.empty() ? nullptr : instance.c_str());
    if (!m_dest) return Fail("the printer \"" + m_destination + "\" is not there");
    m_info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, m_dest);
    if (!m_info) return Fail("the printer \"" + m_destination + "\" does not describe itself");
    return true;
}

TPaperSize TCupsPrinter::Paper() {
    cups_size_t size{};
    if (!Connect() || !cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, m_dest, m_info,
                                               CUPS_MEDIA_FLAGS_DEFAULT, &size))
        return PaperA4();
    return PrintableArea(size.width, size.length, size.left, size.right, size.bottom, size.top);
}

bool TCupsPrinter::Start(const std::string& title, bool landscape) {
    if (!Connect()) return false;
    cups_option_t* options = nullptr;
    // These are the IPP orientation values: 3 is portrait, 4 is landscape.
    int count = cupsAddOption("orientation-requested", landscape ? "4" : "3", 0, &options);
    int job = 0;
    const ipp_status_t created =
        cupsCreateDestJob(CUPS_HTTP_DEFAULT, m_dest, m_info, &job, title.c_str(), count, options);
    if (created > IPP_STATUS_OK_EVENTS_COMPLETE || job <= 0) {
        cupsFreeOptions(count, options);
        return Fail("the print job cannot be created");
    }
    m_jobId = job;
    const http_status_t started =
        cupsStartDestDocument(CUPS_HTTP_DEFAULT, m_dest, m_info, m_jobId, title.c_str(),
                              CUPS_FORMAT_PDF, count, options, 1);
    cupsFreeOptions(count, options);
    // m_jobId is already set here, so Abort can still cancel the created job.
    if (started != HTTP_STATUS_CONTINUE) return Fail("the page cannot be sent");
    m_documentOpen = true;
    return true;
}

bool TCupsPrinter::Write(std::string_view bytes) {
    // Without an open document this returns false and sets no error.
    if (!m_documentOpen) return false;
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE)
        return Fail("the page cannot be sent");
    return true;
}

bool TCupsPrinter::Finish() {
    if (!m_documentOpen) return false;
    // Cleared before finishing so that Abort never finishes the same document twice.
    m_documentOpen = false;
    if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, m_dest, m_info) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return Fail("the print service refused the page");
    LogWrite("Printer " + m_destination + ": job " + std::to_string(m_jobId) + " sent");
    return true;
}

void TCupsPrinter::Abort() {
    if (m_jobId <= 0 || !m_dest) return;
    if (m_documentOpen) {
        // Ends the half-sent request so that the connection can carry the cancel.
        cupsFinishDestDocument(CUPS_HTTP_DEFAULT, m_dest, m_info);
        m_documentOpen = false;
    }
    if (cupsCancelDestJob(CUPS_HTTP_DEFAULT, m_dest, m_jobId) > IPP_STATUS_OK_EVENTS_COMPLETE)
        LogWrite("Printer " + m_destination + ": job " + std::to_string(m_jobId) +
                 " cannot be cancelled: " + LastCupsError());
    else
        LogWrite("Printer " + m_destination + ": job " + std::to_string(m_jobId) + " cancelled");
    // Reset so a second Abort does nothing.
    m_jobId = 0;
}

}  // namespace vix
