// Every show file is opened by the name its project uses through a TFileAccessor, which hides
// where it comes from: plain disk files, a bare project's folder (with the project's file map
// and rotation states), or a show package. The accessor also hands out decoded pictures through
// one process-wide cache, so a picture used on several slides is decoded once.
//
// Threads: OpenStream, OpenImage and OpenDiskFile may be called from any thread (main and loader
// threads). Opening is serialised per source by the source's lock; the image cache has one
// process-wide lock for its table and reference counts and a lock per picture, so two threads
// asking for one picture decode it once (the second waits). Decoding runs outside the global
// lock. Streams handed out belong to the caller and are used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/object.h"
#include "base/stream.h"
#include "base/threads.h"
#include "imaging/image_store.h"
#include "package/vix_unpack.h"

namespace vix {

class TIniCollection;
class TVixUnpack;
class TFileSource;
class TCallbackHandle;
class TImageHandle;

// A generated picture for a name (texts, shadows, buttons ...), or null to pass. Called with the
// picture's cache lock held, from any thread.
using TImageProvider = std::function<OwnPtr<TImage>(TFileSource& source, const std::u16string& name)>;

// Abstract source of named streams. Counted: accessors hold one reference each.
class TFileSource : public TCommonRefObject {
public:
    // Unique in the process; pictures are cached per source number.
    int32_t SourceNumber() const { return m_number; }
    TSafeCriticalSection& Lock() { return m_lock; }

    // The stream for a name, or null when there is none. Called with Lock() held.
    virtual OwnPtr<TStream> OpenFile(std::u16string_view name) = 0;
    // The rotation lookup handed to the decoders (empty when the source has none).
    virtual TRotationLookup RotationLookup() { return {}; }

    // The providers in registration order (a copy, so that a provider may unregister).
    std::vector<TImageProvider> Providers();

protected:
    TFileSource();

private:
    friend class TCallbackHandle;
    TSafeCriticalSection m_lock;
    int32_t m_number;
    std::vector<TCallbackHandle*> m_providers;
};

// Plain disk files by their path, as the program gives them (never a name from show data):
// regular files only.
class TRealFileSource : public TFileSource {
public:
    TRealFileSource() = default;
    OwnPtr<TStream> OpenFile(std::u16string_view name) override;
};

// Entries held in memory, by exact name (tests, tools and benchmarks build shows this way);
// counts how often each name was asked for, found or not (read with Lock() held).
class TMemoryFileSource : public TFileSource {
public:
    TMemoryFileSource() = default;
    OwnPtr<TStream> OpenFile(std::u16string_view name) override;
    std::map<std::u16string, std::string> entries;
    std::map<std::u16string, int> opened;
};

// One target of a file map line.
struct TMappingStr {
    std::u16string target;
};

// Disk files of a show's folder, looked up through the disk-name resolver (never outside the
// folder), with the project's "FileMap" and "RotationState".
class TMappedFileSource : public TFileSource {
public:
    // folder: the show's folder, UTF-8 (may be empty: then nothing opens from disk).
    explicit TMappedFileSource(std::string folder = {});

    const std::string& Folder() const { return m_folder; }
    void SetFolder(std::string folder);

    // Read the project's sections (null clears). Call before the source is shared.
    void SetFileMap(TIniCollection* section);
    void SetRotationState(TIniCollection* section);

    // The name a request is served under: the map followed to its final target (the first line
    // of a source wins). nullopt when the targets chain back onto themselves.
    std::optional<std::u16string> MapName(std::u16string_view name) const;
    // 0 when the name has no rotation entry, else 1, 3, 6 or 8.
    int Orientation(std::u16string_view name) const;

    OwnPtr<TStream> OpenFile(std::u16string_view name) override;
    TRotationLookup RotationLookup() override;

protected:
    // Opens a name the map does not redirect.
    virtual OwnPtr<TStream> OpenUnmapped(std::u16string_view name);

private:
    std::string m_folder;
    // Keys folded to upper case.
    std::unordered_map<std::u16string, std::vector<TMappingStr>> m_fileMap;
    std::unordered_map<std::u16string, int> m_rotation;
};

// Entries of a show package (plus the project's file map, which points into it).
class TPackedFileSource : public TMappedFileSource {
public:
    // unpack must be open. The first form takes the package over; the second borrows one that
    // outlives the source.
    explicit TPackedFileSource(OwnPtr<TVixUnpack> unpack);
    explicit TPackedFileSource(TVixUnpack& unpack);
    TVixUnpack* Unpack() const { return m_unpack; }

protected:
    void Cleanup() override;
    OwnPtr<TStream> OpenUnmapped(std::u16string_view name) override;

private:
    TVixUnpack* m_unpack;
    OwnPtr<TVixUnpack> m_owned;  // set when the package is ours
};

// One registered image provider; freeing it removes it from its source.
class TCallbackHandle : public TCommonObject {
public:
    TCallbackHandle(TFileSource* source, TImageProvider provider);

protected:
    void Cleanup() override;

private:
    friend class TFileSource;
    RefPtr<TFileSource> m_source;
    TImageProvider m_provider;
};

[[nodiscard]] OwnPtr<TCallbackHandle> RegisterImageProvider(TFileSource* source,
                                                            TImageProvider provider);

// An image that keeps its cached picture alive.
class TPackageImage : public TImage {
public:
    TPackageImage(RefPtr<TBitmapStore> store, TImageHandle* handle);
    [[nodiscard]] OwnPtr<TPackageImage> Clone() const;
    // The accessor's placeholder stands in for it: the name is missing or does not decode.
    bool IsPlaceholder() const;

protected:
    void Cleanup() override;

private:
    TImageHandle* m_handle;  // one reference of the cache's count
};

// Placeholder pictures for pictures that are missing or do not decode. The painter draws lines
// of text; colours are Windows colour values (red in the low byte).
struct TPlaceholderText {
    std::vector<std::u16string> lines;
    uint32_t textColor = 0x00FFFF;  // yellow
    uint32_t backColor = 0xFF0000;  // blue
    double factor = 0.25;
};
// Called from any thread that opens pictures, so it must be thread-safe.
using TPlaceholderPainter = std::function<OwnPtr<TImage>(const TPlaceholderText& text)>;

// What an accessor needs from the program, handed in when it is made and copied to its clones.
// The program's services fill it (the text renderer's painter); a default one paints the
// placeholder background without text.
struct TAccessorServices {
    TPlaceholderPainter placeholder;  // empty: the background without text
};
// The lines of a placeholder: the reason, the file name part, "Path:", the folder part.
TPlaceholderText PlaceholderText(std::u16string_view reason, std::u16string_view name);
extern const char16_t kImageNotFoundText[];   // "Image not Found:"
extern const char16_t kImageLoadErrorText[];  // "Image load Error:"

// Stream transform: may replace the stream just opened for a name.
using TStreamTransform = std::function<void(std::u16string_view name, OwnPtr<TStream>& stream)>;
// Fallback opener for names no source answers.
using TFallbackOpener = std::function<OwnPtr<TStream>(std::u16string_view name)>;

class TFileAccessor : public TCommonObject {
public:
    // Takes a reference on source (null is a programming error).
    explicit TFileAccessor(TFileSource* source, TAccessorServices services = {});

    TFileSource* Source() const { return m_source.get(); }

    // Null when no source has the name. The stream is windowed with the load yield hook.
    [[nodiscard]] OwnPtr<TStream> OpenStream(std::u16string_view name);
    // The decoded picture through the process-wide cache, a provider's picture, or a
    // placeholder; null only when even the placeholder could not be made.
    [[nodiscard]] OwnPtr<TPackageImage> OpenImage(std::u16string_view name);

    // The placeholder picture for a name that does not decode (media the picture decoders do
    // not read), painted by the accessor's services; not cached, nothing logged.
    [[nodiscard]] OwnPtr<TImage> Placeholder(std::u16string_view reason, std::u16string_view name) const;

    // The disk file for a medium that may lie beside the show: looked up by the disk-name
    // resolver under the base folder. UTF-8 path.
    bool ResolveDiskPath(std::u16string_view name, std::string& path) const;
    [[nodiscard]] OwnPtr<TStream> OpenDiskFile(std::u16string_view name) const;

    // Folder of the show for media outside it, UTF-8 with a trailing '/' (empty: none).
    const std::string& BaseFolder() const { return m_baseFolder; }
    void SetBaseFolder(std::string folder);

    void SetStreamTransform(TStreamTransform transform) { m_transform = std::move(transform); }
    void SetFallbackOpener(TFallbackOpener opener) { m_fallback = std::move(opener); }

    // Same source, services and base folder; transform and fallback are not copied.
    [[nodiscard]] virtual OwnPtr<TFileAccessor> Clone() const;

private:
    OwnPtr<TStream> OpenWindowed(std::u16string_view name);

    RefPtr<TFileSource> m_source;
    TAccessorServices m_services;
    TFallbackOpener m_fallback;
    TStreamTransform m_transform;
    std::string m_baseFolder;
};

// An accessor over plain disk files with the base folder of the process-wide accessor.
[[nodiscard]] OwnPtr<TFileAccessor> CreateRealFileAccessor(TAccessorServices services = {});
// The process-wide accessor (created on first use, empty base folder).
TFileAccessor& ProcessFileAccessor();

// Cache diagnostics for tests: pictures held, and the users of one picture of a source.
int32_t LiveImageHandles();
int32_t ImageHandleUsers(int32_t sourceNumber, std::u16string_view name);

}  // namespace vix
