/*
 * Opens files and pictures by name through a pluggable source, and shares decoded pictures across
 * the process. A TFileSource opens raw streams; the mapped and packed kinds first follow a file
 * map and can apply a rotation table, both read from ini sections. TFileAccessor wraps each stream
 * in a TPartialStream that reports progress every 32768 bytes. OpenImage finds or makes a handle
 * in the global TImageCache, keyed by the upper-cased name and the source number. Under the
 * handle's own lock it loads the picture once, from the providers, the decoder or a placeholder.
 * Every TPackageImage counts as a user of its handle, and ReleaseEntry frees the handle when the
 * count reaches zero.
 */
#include "package/file_accessor.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "package/disk_names.h"
#include "package/load_yield.h"
#include "package/partial_stream.h"
#include "package/vix_unpack.h"
#include "project/ini_items.h"

namespace vix {

const char16_t kImageNotFoundText[] = u"Image not Found:";
// Chosen once a stream opened but decoding gave no picture; it becomes the first placeholder line.
const char16_t kImageLoadErrorText[] = u"Image load Error:";

// One cached picture of one source.
class TImageHandle {
public:
    // Upper-cased name; a name in another letter case finds the same handle.
    std::u16string key;
    int32_t source = 0;
    std::mutex lock;  // held while the picture is loaded
    RefPtr<TBitmapStore> image;
    // Set before loading, so each handle is loaded once. It is put back to false only when a load
    // is stopped.
    bool tried = false;
    bool placeholder = false;  // image is the placeholder: the name is missing or does not decode
    // One for each TPackageImage, plus one for each OpenImage call still in progress.
    int32_t users = 0;  // guarded by the cache lock
};

namespace {

// Bytes between two calls of the load yield hook on a windowed stream.
constexpr int32_t kRequestedPiece = 32768;
// A chain of file map targets longer than this is treated like a cycle.
constexpr int kMaxMapChain = 64;

// One bucket per upper-cased name, holding at most one handle per source number. live counts
// handles, and nextSource numbers sources.
struct TImageCache {
    std::mutex lock;
    std::unordered_map<std::u16string, std::vector<std::unique_ptr<TImageHandle>>> buckets;
    int32_t live = 0;
    int32_t nextSource = 0;
};

// Never destroyed: pictures may still be let go by threads that end after static destruction.
TImageCache& Cache() {
    static TNeverDestroyed<TImageCache> cache;
    return cache.Get();
}

// Drops one user of a handle. The last user removes the handle from its bucket, removes the bucket
// too when it is left empty, and lowers the live count.
void ReleaseEntry(TImageHandle* e) {
    TImageCache& c = Cache();
    std::unique_ptr<TImageHandle> last;  // freed outside the lock: it may hold a whole picture
    {
        std::lock_guard g(c.lock);
        if (--e->users > 0) return;
        auto it = c.buckets.find(e->key);
        if (it != c.buckets.end()) {
            auto& bucket = it->second;
            for (auto h = bucket.begin(); h != bucket.end(); ++h) {
                if (h->get() != e) continue;
                // Moved out so that the handle and its picture are destroyed after the lock is
                // released.
                last = std::move(*h);
                bucket.erase(h);
                break;
            }
            if (bucket.empty()) c.buckets.erase(it);
        }
        --c.live;
    }
}

std::u16string TrimBlanks(std::u16string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
    return std::u16string(s.substr(a, b - a));
}

std::u16string Unquote(std::u16string s) {
    // Only one surrounding pair of quotes is removed.
    if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') return s.substr(1, s.size() - 2);
    return s;
}

// "source=target" of one file map line; false when the line does not carry one.
bool SplitMapLine(std::u16string_view text, std::u16string& source, std::u16string& target) {
    std::u16string_view t = text;
    while (!t.empty() && (t.front() == u' ' || t.front() == u'\t')) t.remove_prefix(1);
    // A leading ';' after blanks is skipped, so ";a.jpg=b.jpg" maps just like "a.jpg=b.jpg".
    if (!t.empty() && t.front() == u';') t.remove_prefix(1);
    bool quoted = false;
    size_t eq = std::u16string_view::npos;
    // An '=' inside quotes does not split: "\"x=y.jpg\"=z.jpg" gives source x=y.jpg and target
    // z.jpg.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == u'"') quoted = !quoted;
        else if (t[i] == u'=' && !quoted) {
            eq = i;
            break;
        }
    }
    // False when there is no '=' outside quotes, or nothing after it.
    if (eq == std::u16string_view::npos || eq + 1 >= t.size()) return false;
    source = Unquote(TrimBlanks(t.substr(0, eq)));
    target = Unquote(TrimBlanks(t.substr(eq + 1)));
    return !source.empty() && !target.empty();
}

// The text of a line item that carries text (ident, comment or plain line), else null.
const std::u16string* LineText(const TCommonIniItem* item) {
    switch (item->Kind()) {
        case TIniItemKind::Ident:
        case TIniItemKind::Comment:
        case TIniItemKind::TextLine: return &static_cast<const TIniTextLine*>(item)->Text();
        default: return nullptr;
    }
}

OwnPtr<TImage> BlankPlaceholder(const TPlaceholderText& text) {
    // Room for the four lines once the text renderer draws them.
    constexpr int kWidth = 320, kHeight = 80;
    auto bitmap = MakeOwn<TDirectBitmap>(kWidth, kHeight, FormatA8R8G8B8());
    const uint32_t c = text.backColor;
    // Swaps the low and high bytes of backColor into ARGB order at full alpha: 0x0000FF becomes
    // 0xFFFF0000.
    const uint32_t argb = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    bitmap->Fill({0, 0, kWidth, kHeight}, argb);
    return ImageFromBitmap(std::move(bitmap),
                           text.lines.size() > 1 ? text.lines[1] : std::u16string());
}

size_t LastSeparator(std::u16string_view name) {
    return name.find_last_of(u"\\/");
}

}  // namespace

// ---------------------------------------------------------------- sources

TFileSource::TFileSource() {
    TImageCache& c = Cache();
    std::lock_guard g(c.lock);
    // Taken under the cache lock, so every source gets its own number, and cache handles of
    // different sources never mix.
    m_number = c.nextSource++;
}

std::vector<TImageProvider> TFileSource::Providers() {
    // Copied under the lock, so the providers are called without holding it.
    std::lock_guard g(m_lock);
    std::vector<TImageProvider> out;
    for (TCallbackHandle* h : m_providers) out.push_back(h->m_provider);
    return out;
}

OwnPtr<TStream> TRealFileSource::OpenFile(std::u16string_view name) {
    // The name is used as a path as it is, with no root to check it against.
    return OpenRegularFile(ToUtf8(name));
}

OwnPtr<TStream> TMemoryFileSource::OpenFile(std::u16string_view name) {
    const std::u16string key(name);
    // Every attempt is counted, including names that are missing.
    ++opened[key];
    auto it = entries.find(key);
    if (it == entries.end()) return nullptr;
    return MakeOwn<TStringStream>(it->second);
}

TMappedFileSource::TMappedFileSource(std::string folder) { SetFolder(std::move(folder)); }

void TMappedFileSource::SetFolder(std::string folder) { m_folder = std::move(folder); }

void TMappedFileSource::SetFileMap(TIniCollection* section) {
    m_fileMap.clear();
    if (!section) return;
    std::u16string source, target;
    for (TCommonIniItem* item = section->First(); item; item = item->Next()) {
        const std::u16string* text = LineText(item);
        if (!text || !SplitMapLine(*text, source, target)) continue;
        // Keys are upper-cased; a repeated source appends another target, and MapName follows only
        // the first one.
        m_fileMap[ToUpper(source)].push_back({target});
    }
}

void TMappedFileSource::SetRotationState(TIniCollection* section) {
    m_rotation.clear();
    if (!section) return;
    for (TCommonIniItem* item = section->First(); item; item = item->Next()) {
        if (item->Kind() != TIniItemKind::Comment) continue;
        const auto* c = static_cast<const TIniComment*>(item);
        std::u16string_view t = c->Text();
        while (!t.empty() && (t.front() == u' ' || t.front() == u'\t')) t.remove_prefix(1);
        // Only comment lines shaped like ;"name"=n count: `;"a.jpg"=6` gives A.JPG with value 6.
        if (!t.starts_with(u";\"")) continue;
        t.remove_prefix(2);
        const size_t end = t.find(u"\"=");
        if (end == std::u16string_view::npos || end == 0) continue;
        const auto n = ParseInt64(TrimBlanks(t.substr(end + 2)));
        // Only the values 1, 3, 6 and 8 are kept; any other line is ignored.
        if (!n || (*n != 1 && *n != 3 && *n != 6 && *n != 8)) continue;
        m_rotation.emplace(ToUpper(t.substr(0, end)), int(*n));
    }
}

// Follows targets until a name has no entry: with a=b and b=c, "a" gives c. With a=b and b=a, the
// third lookup finds A already seen, so the result is nullopt. A chain longer than kMaxMapChain
// steps also gives nullopt.
std::optional<std::u16string> TMappedFileSource::MapName(std::u16string_view name) const {
    std::u16string current(name);
    std::unordered_set<std::u16string> seen;
    for (int step = 0; step <= kMaxMapChain; ++step) {
        std::u16string key = ToUpper(current);
        auto it = m_fileMap.find(key);
        if (it == m_fileMap.end() || it->second.empty()) return current;
        if (!seen.insert(std::move(key)).second) break;
        current = it->second.front().target;
    }
    LogWrite(u"FileMap: targets of \"" + std::u16string(name) + u"\" chain back, not opened");
    return std::nullopt;
}

int TMappedFileSource::Orientation(std::u16string_view name) const {
    auto it = m_rotation.find(ToUpper(name));
    return it == m_rotation.end() ? 0 : it->second;
}

OwnPtr<TStream> TMappedFileSource::OpenFile(std::u16string_view name) {
    const std::optional<std::u16string> target = MapName(name);
    if (!target) return nullptr;
    return OpenUnmapped(*target);
}

OwnPtr<TStream> TMappedFileSource::OpenUnmapped(std::u16string_view name) {
    // Without a folder nothing opens.
    if (m_folder.empty()) return nullptr;
    return OpenDiskName(m_folder, name);
}

TRotationLookup TMappedFileSource::RotationLookup() {
    if (m_rotation.empty()) return {};
    // The table is fixed once the source is shared; the lookup keeps the source alive.
    RefPtr<TMappedFileSource> self(this);
    return [self](TImageParams& params) -> TPostProcess {
        const int n = self->Orientation(params.name);
        // Value 1, or a name not in the table, needs no post-processing.
        return n > 1 ? PostProcessForOrientation(n, params) : TPostProcess();
    };
}

TPackedFileSource::TPackedFileSource(OwnPtr<TVixUnpack> unpack)
    : m_unpack(unpack.get()), m_owned(std::move(unpack)) {
    VIX_ASSERT(m_unpack != nullptr, "TPackedFileSource without a package");
}

TPackedFileSource::TPackedFileSource(TVixUnpack& unpack) : m_unpack(&unpack) {}

// Drops the package before the base cleanup, so no entry can be opened afterwards.
void TPackedFileSource::Cleanup() {
    m_unpack = nullptr;
    m_owned.reset();
    TMappedFileSource::Cleanup();
}

OwnPtr<TStream> TPackedFileSource::OpenUnmapped(std::u16string_view name) {
    TVixUnpack::TEntryInfo info;
    // The entry info gives the packing method, size and position inside the package. Each opened
    // entry gets a fresh read handle.
    if (!m_unpack->FindEntry(name, info)) return nullptr;
    OwnPtr<TFileStream> handle = m_unpack->OpenReadHandle();
    if (!handle) return nullptr;
    return OpenPackedStream(std::move(handle), info.method, m_unpack->Key(), info.size,
                            info.position);
}

// ---------------------------------------------------------------- providers

TCallbackHandle::TCallbackHandle(TFileSource* source, TImageProvider provider)
    : m_source(source), m_provider(std::move(provider)) {
    VIX_ASSERT(source != nullptr, "image provider without a source");
    // Registered under the source lock, so that Providers sees either all or none of this handle.
    std::lock_guard g(source->m_lock);
    source->m_providers.push_back(this);
}

void TCallbackHandle::Cleanup() {
    {
        std::lock_guard g(m_source->m_lock);
        // Unregistered before the source reference is dropped, so the source never keeps a pointer
        // to a handle that has gone.
        std::erase(m_source->m_providers, this);
    }
    m_source.reset();
    TCommonObject::Cleanup();
}

OwnPtr<TCallbackHandle> RegisterImageProvider(TFileSource* source, TImageProvider provider) {
    return MakeOwn<TCallbackHandle>(source, std::move(provider));
}

// ---------------------------------------------------------------- images

TPackageImage::TPackageImage(RefPtr<TBitmapStore> store, TImageHandle* handle)
    : TImage(std::move(store)), m_handle(handle) {}

OwnPtr<TPackageImage> TPackageImage::Clone() const {
    {
        std::lock_guard g(Cache().lock);
        // Counted under the cache lock before the copy shares the handle.
        ++m_handle->users;
    }
    return MakeOwn<TPackageImage>(RefPtr<TBitmapStore>(Store()), m_handle);
}

bool TPackageImage::IsPlaceholder() const { return m_handle && m_handle->placeholder; }

void TPackageImage::Cleanup() {
    // exchange makes sure the release runs at most once, even if Cleanup is called again.
    if (m_handle) ReleaseEntry(std::exchange(m_handle, nullptr));
    TImage::Cleanup();
}

TPlaceholderText PlaceholderText(std::u16string_view reason, std::u16string_view name) {
    // "C:\pics\a.jpg" gives the file "a.jpg" and the folder "C:\pics\", with its separator kept.
    const size_t sep = LastSeparator(name);
    const std::u16string_view file = sep == std::u16string_view::npos ? name : name.substr(sep + 1);
    const std::u16string_view folder =
        sep == std::u16string_view::npos ? std::u16string_view() : name.substr(0, sep + 1);
    TPlaceholderText t;
    t.lines = {std::u16string(reason), std::u16string(file), u"Path:", std::u16string(folder)};
    return t;
}

int32_t LiveImageHandles() {
    std::lock_guard g(Cache().lock);
    return Cache().live;
}

int32_t ImageHandleUsers(int32_t sourceNumber, std::u16string_view name) {
    TImageCache& c = Cache();
    std::lock_guard g(c.lock);
    auto it = c.buckets.find(ToUpper(name));
    if (it == c.buckets.end()) return 0;
    for (const auto& e : it->second)
        if (e->source == sourceNumber) return e->users;
    return 0;
}

// ---------------------------------------------------------------- accessor

TFileAccessor::TFileAccessor(TFileSource* source, TAccessorServices services)
    : m_source(source), m_services(std::move(services)) {
    VIX_ASSERT(source != nullptr, "TFileAccessor without a source");
}

void TFileAccessor::SetBaseFolder(std::string folder) {
    // A slash is added when missing, so "/shows/x" and "/shows/x/" store the same base folder.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    m_baseFolder = std::move(folder);
}

OwnPtr<TStream> TFileAccessor::OpenWindowed(std::u16string_view name) {
    OwnPtr<TStream> s;
    try {
        // The source's lock makes OpenFile calls on one source run one at a time, across every
        // accessor that uses it.
        std::lock_guard g(m_source->Lock());
        s = m_source->OpenFile(name);
    } catch (const std::exception& e) {
        // A damaged entry reads like a missing one; the reason goes to the log.
        LogWrite("OpenFile \"" + ToUtf8(name) + "\": " + e.what());
        return nullptr;
    }
    if (!s) return nullptr;
    const int64_t size = s->Size();
    // The window covers the whole stream, starting at offset 0.
    auto window = MakeOwn<TPartialStream>(std::move(s), size, 0);
    window->SetPieceCallback(kRequestedPiece, LoadYieldPiece, nullptr);
    return window;
}

OwnPtr<TStream> TFileAccessor::OpenStream(std::u16string_view name) {
    OwnPtr<TStream> s = OpenWindowed(name);
    // The transform may replace the stream; the fallback is used only when nothing opened.
    if (s && m_transform) m_transform(name, s);
    if (!s && m_fallback) return m_fallback(name);
    return s;
}

OwnPtr<TPackageImage> TFileAccessor::OpenImage(std::u16string_view nameView) {
    const std::u16string name(nameView);
    TImageCache& c = Cache();
    TImageHandle* entry = nullptr;
    {
        std::lock_guard g(c.lock);
        // Creates the bucket when it is missing; ReleaseEntry removes it again once it is empty.
        auto& bucket = c.buckets[ToUpper(name)];
        for (const auto& e : bucket)
            if (e->source == m_source->SourceNumber()) entry = e.get();
        if (!entry) {
            auto made = std::make_unique<TImageHandle>();
            made->key = ToUpper(name);
            made->source = m_source->SourceNumber();
            entry = made.get();
            bucket.push_back(std::move(made));
            ++c.live;
        }
        // Counted before the cache lock is released, so another thread's ReleaseEntry cannot free
        // the handle while it is loaded here.
        ++entry->users;
    }
    RefPtr<TBitmapStore> image;
    {
        // A second request for the same handle waits here, then reuses the picture the first
        // request made.
        std::lock_guard g(entry->lock);
        if (!entry->tried) {
            entry->tried = true;
            try {
                // Providers are asked first, in registration order; the first picture one returns
                // wins.
                for (const TImageProvider& p : m_source->Providers()) {
                    if (OwnPtr<TImage> made = p(*m_source, name)) {
                        entry->image = RefPtr<TBitmapStore>(made->Store());
                        break;
                    }
                }
                const char16_t* reason = kImageNotFoundText;
                if (!entry->image) {
                    if (OwnPtr<TStream> s = OpenWindowed(name)) {
                        // The reason becomes a load error once a stream has opened, whatever the
                        // decoder then returns.
                        reason = kImageLoadErrorText;
                        entry->image =
                            LoadImageStore(std::move(s), name, m_source->RotationLookup());
                    }
                }
                if (!entry->image) {
                    const TPlaceholderText text = PlaceholderText(reason, name);
                    // The placeholder service is used when one is given; otherwise a plain
                    // background is drawn.
                    if (OwnPtr<TImage> p = m_services.placeholder ? m_services.placeholder(text)
                                                                  : BlankPlaceholder(text)) {
                        entry->image = RefPtr<TBitmapStore>(p->Store());
                        entry->placeholder = true;
                    }
                }
            } catch (const TLoadStopped&) {
                // Half-made: left untried so that the next request makes it whole.
                entry->tried = false;
                entry->image = nullptr;
            } catch (const std::exception& e) {
                // tried stays true here, so every later request gets null for as long as the
                // handle lives.
                LogWrite("OpenImage \"" + ToUtf8(name) + "\": " + e.what());
            }
        }
        image = entry->image;
    }
    if (!image) {
        // Gives back the user counted above, since no image will hold it.
        ReleaseEntry(entry);
        return nullptr;
    }
    // The image keeps the reference taken above.
    return MakeOwn<TPackageImage>(std::move(image), entry);
}

bool TFileAccessor::ResolveDiskPath(std::u16string_view name, std::string& path) const {
    if (m_baseFolder.empty()) return false;
    return ResolveDiskName(m_baseFolder, name, path);
}

OwnPtr<TStream> TFileAccessor::OpenDiskFile(std::u16string_view name) const {
    if (m_baseFolder.empty()) return nullptr;
    return OpenDiskName(m_baseFolder, name);
}

OwnPtr<TImage> TFileAccessor::Placeholder(std::u16string_view reason, std::u16string_view name) const {
    const TPlaceholderText text = PlaceholderText(reason, name);
    return m_services.placeholder ? m_services.placeholder(text) : BlankPlaceholder(text);
}

OwnPtr<TFileAccessor> TFileAccessor::Clone() const {
    // The clone shares the source and the services, and copies the base folder.
    auto a = MakeOwn<TFileAccessor>(m_source.get(), m_services);
    a->m_baseFolder = m_baseFolder;
    return a;
}

TFileAccessor& ProcessFileAccessor() {
    // Lives to the end of the process: loader threads may still open files while it ends.
    static TNeverDestroyed<TFileAccessor> accessor(MakeRef<TRealFileSource>().get());
    return accessor.Get();
}

OwnPtr<TFileAccessor> CreateRealFileAccessor(TAccessorServices services) {
    auto source = MakeRef<TRealFileSource>();
    auto a = MakeOwn<TFileAccessor>(source.get(), std::move(services));
    // The new accessor takes the base folder of the process accessor, as it stands at the time of
    // the call.
    a->SetBaseFolder(ProcessFileAccessor().BaseFolder());
    return a;
}

}  // namespace vix
