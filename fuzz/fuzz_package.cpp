// vix-fuzz-libs: vix_package vix_base
// Opens the input as a show package and reads every entry it lists, through the cache stream
// with a few seeks, the way the player reads pictures.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stream.h"
#include "package/cache_stream.h"
#include "package/unpack_struc.h"
#include "package/vix_unpack.h"

namespace {
std::string ScratchFile() {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/fuzz-package-" + std::to_string(getpid()) + ".bin";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = ScratchFile();
    vix::WriteStringToFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    vix::TVixUnpack unpack(path);
    if (!unpack.IsOpen()) return 0;
    for (const std::u16string& name : unpack.Directory()->SectionNames()) {
        try {
            vix::OwnPtr<vix::TStream> entry = unpack.OpenEntry(name);
            vix::TCacheStream cache(*entry);
            char buf[4096];
            while (cache.Read(buf, sizeof buf) > 0) {
            }
            int64_t size = cache.Size();
            cache.SetPosition(size / 2);
            cache.Read(buf, 17);
            cache.SetPosition(0);
            cache.Read(buf, 1);
        } catch (const std::exception&) {
            // Damaged entries raise; crashing, hanging or leaking is what we look for.
        }
    }
    return 0;
}
