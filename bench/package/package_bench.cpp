// Reading a 200 MB package: stored entries should stream at close to the speed of reading the
// file itself (the "cat" baseline below), deflated entries at zlib's inflate speed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/stream.h"
#include "base/strings.h"
#include "package/load_yield.h"
#include "package/package_writer.h"
#include "package/partial_stream.h"
#include "package/vix_unpack.h"

namespace {

constexpr int kEntries = 20;
constexpr size_t kEntrySize = 10 << 20;  // 20 x 10 MiB = 200 MiB

std::string PackagePath() {
    return (std::filesystem::temp_directory_path() / "vixpack-bench-200mb.pkg").string();
}

// Half the entries stored, half deflated; the data is half random, half repeated text so that
// deflate has some work and some gain.
const std::string& Package() {
    static const std::string path = [] {
        std::string p = PackagePath();
        vix::TPackageWriter w(p);
        uint32_t seed = 1;
        for (int i = 0; i < kEntries; ++i) {
            std::string data(kEntrySize, '\0');
            for (size_t j = 0; j < kEntrySize / 2; ++j) {
                seed = seed * 1664525u + 1013904223u;
                data[j] = char(seed >> 24);
            }
            for (size_t j = kEntrySize / 2; j < kEntrySize; ++j) data[j] = "slideshow "[j % 10];
            w.AddData("entry" + std::to_string(i), data,
                      i % 2 ? vix::TPackMethod::Deflated : vix::TPackMethod::Stored);
        }
        w.Finish(vix::TPackageForm::Separate);
        return p;
    }();
    return path;
}

void ReadEntries(benchmark::State& state, int parity, bool yieldHook) {
    vix::TVixUnpack unpack(Package());
    std::vector<char> buf(65536);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int i = parity; i < kEntries; i += 2) {
            auto s = unpack.OpenEntry(vix::AsciiToU16("entry" + std::to_string(i)));
            if (yieldHook)
                if (auto* w = dynamic_cast<vix::TPartialStream*>(s.get()))
                    w->SetPieceCallback(256, vix::LoadYieldPiece, nullptr);
            for (int32_t got; (got = s->Read(buf.data(), int32_t(buf.size()))) > 0;) bytes += got;
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_StoredEntries(benchmark::State& state) {
    ReadEntries(state, 0, false);
}
void BM_StoredEntriesWithYieldHook(benchmark::State& state) {
    ReadEntries(state, 0, true);
}
void BM_DeflatedEntries(benchmark::State& state) {
    ReadEntries(state, 1, false);
}

// The baseline: the whole file read with 64 KiB preads, as cat does.
void BM_CatWholeFile(benchmark::State& state) {
    int fd = ::open(Package().c_str(), O_RDONLY);
    std::vector<char> buf(65536);
    int64_t bytes = 0;
    for (auto _ : state) {
        off_t at = 0;
        for (ssize_t got; (got = ::pread(fd, buf.data(), buf.size(), at)) > 0; at += got)
            bytes += got;
    }
    ::close(fd);
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_CatWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredEntriesWithYieldHook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflatedEntries)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(PackagePath());
    return 0;
}
