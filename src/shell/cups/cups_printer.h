// Printing through the system's print service (libcups): the destinations it offers and a print
// target sending the page to one of them as a PDF job.
//
// Threads: every call here may wait on the print server (seconds when it is slow or gone), so
// the player makes them on a worker thread, never on the main thread. One object is used by one
// thread at a time; libcups keeps its last error per thread.
#pragma once

#include <string>
#include <vector>

#include "shell/print_target.h"

typedef struct cups_dest_s cups_dest_t;
typedef struct _cups_dinfo_s cups_dinfo_t;

namespace vix {

struct TCupsDestination {
    std::string name;  // "queue" or "queue/instance", as TCupsPrinter takes it
    bool isDefault = false;
};

// The destinations the print service knows, the default one first. When there are none, error
// says why (none set up, or the service cannot be asked).
std::vector<TCupsDestination> CupsDestinations(std::string& error);

// The sheet for a media size in hundredths of millimetres minus its margins, turned portrait;
// A4 when the size is missing or the margins leave nothing.
TPaperSize PrintableArea(int width, int length, int left, int right, int bottom, int top);

class TCupsPrinter : public TPrintTarget {
public:
    // destination: a name from CupsDestinations.
    explicit TCupsPrinter(std::string destination);
    ~TCupsPrinter() override;
    TCupsPrinter(const TCupsPrinter&) = delete;
    TCupsPrinter& operator=(const TCupsPrinter&) = delete;

    // The printable area of the destination's default media (A4 when it says nothing usable).
    TPaperSize Paper() override;
    bool Start(const std::string& title, bool landscape) override;
    bool Write(std::string_view bytes) override;
    bool Finish() override;
    // Cancels the job when one was created.
    void Abort() override;
    std::string LastError() const override { return m_error; }

    int JobId() const { return m_jobId; }

private:
    bool Connect();
    bool Fail(const std::string& what);
    void Close();

    std::string m_destination;
    cups_dest_t* m_dest = nullptr;
    cups_dinfo_t* m_info = nullptr;
    int m_jobId = 0;
    bool m_documentOpen = false;
    std::string m_error;
};

}  // namespace vix
