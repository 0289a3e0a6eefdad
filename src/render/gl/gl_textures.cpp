/*
 * Turns one mip level of a picture into RGBA texels, uploads them as GL textures and keeps them
 * per picture under a byte budget. TMultiTexture::Prepare reads the level row by row into the
 * pixel vectors of its tiles. TTextureStore2::Get finds or makes the texture for a key, evicts the
 * least recently drawn textures to fit the budget, then uploads each tile through
 * TGLTextureManager and drops its pixels. Release moves textures to m_released so Collect can
 * delete their GL names later on the drawing thread. m_lock guards the map and the released list;
 * m_bytes is changed outside it.
 */
#include "render/gl/gl_textures.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/log.h"
#include "imaging/pixel_format.h"
#include "render/gl/gl_screen.h"

namespace vix {

namespace {
// Clamps the level to 0..30, so -2 gives 0 and 40 gives 30.
int32_t LevelOf(const ImageDrawParams& params) { return std::clamp(params.level, 0, 30); }
}  // namespace

// ---- TMultiTexture -------------------------------------------------------------------------------

size_t TMultiTexture::Bytes() const {
    size_t n = 0;
    // Counts 4 bytes per texel over each tile's whole area, borders included: a 258x258 tile adds
    // 266,256 bytes.
    for (const TTextureTile& t : tiles) n += size_t(t.area.area.Width()) * size_t(t.area.area.Height()) * 4;
    return n;
}

bool TMultiTexture::Prepare(int32_t maxTexture) {
    // Already cut: the texels or their textures are in the tiles.
    if (prepared) return true;
    // The own-format level is read only to learn whether it has alpha; the pixels come from the
    // A8R8G8B8 copy.
    TBitmap* own = store->GetMipLevel(key.level);
    TBitmap* bgra = store->GetMipLevel(key.level, FormatA8R8G8B8());
    if (!own || !bgra || bgra->Width() <= 0 || bgra->Height() <= 0) return false;
    // With no format or no alpha, every texel gets alpha 0xFF below.
    const bool opaque = !(own->Format() && own->Format()->HasAlpha());
    // Sprite columns or rows above 1 read through the sheet, whose size replaces the bitmap's.
    const bool sprites = key.columns > 1 || key.rows > 1;
    TTileBitmap sheet(*bgra, key.columns, key.rows);
    width = sprites ? sheet.Width() : bgra->Width();
    height = sprites ? sheet.Height() : bgra->Height();
    std::vector<uint32_t> row(static_cast<size_t>(width));
    // The row held in row; -1 makes the first call read.
    int32_t rowRead = -1;
    auto readRow = [&](int32_t y) {
        if (y == rowRead) return;
        rowRead = y;
        if (sprites) {
            sheet.ReadRow(y, 0, width, row.data(), opaque);
            return;
        }
        // Reads one row at y into row, with a stride of width × 4 bytes.
        bgra->GetPixels(reinterpret_cast<uint8_t*>(row.data()), row.size() * 4, width, y, 0, 0);
        if (opaque)
            for (uint32_t& p : row) p |= 0xFF000000u;
    };
    tiles.clear();
    // Each tile's pixels are sized to its area before any are filled.
    for (const TTileArea& a : CutIntoTiles(width, height, maxTexture)) {
        TTextureTile tile;
        tile.area = a;
        tile.pixels.resize(size_t(a.area.Width()) * size_t(a.area.Height()));
        tiles.push_back(std::move(tile));
    }
    // Row by row of the source, so each row is read once per band of tiles.
    for (TTextureTile& tile : tiles) {
        const TRect& a = tile.area.area;
        for (int32_t ty = 0; ty < a.Height(); ++ty) {
            int32_t y = a.top + ty;
            // Tile areas can reach past the picture for their borders; clamping repeats the
            // nearest edge, so a tile with top -1 reads row 0 for its first line.
            int32_t sy = std::clamp(y, 0, height - 1);
            readRow(sy);
            uint32_t* out = tile.pixels.data() + size_t(ty) * size_t(a.Width());
            for (int32_t tx = 0; tx < a.Width(); ++tx) {
                int32_t x = a.left + tx;
                int32_t sx = std::clamp(x, 0, width - 1);
                uint32_t p = row[size_t(sx)];
                // Beyond the picture's outline the border repeats it; smoothed edges fade out there.
                if (key.edgeSmoothing && (sx != x || sy != y)) p &= 0x00FFFFFFu;
                out[tx] = p;
            }
        }
    }
    // Set only once every tile is filled; an early false leaves it unset.
    prepared = true;
    return true;
}

// ---- TGLTextureManager ---------------------------------------------------------------------------

void TGLTextureManager::Upload(TTextureTile& tile, const std::function<bool()>& evict) {
    // A tile that already has a name is not uploaded again.
    if (tile.texture) return;
    const TRect& a = tile.area.area;
    // An empty vector passes null rather than its data pointer.
    const uint32_t* pixels = tile.pixels.empty() ? nullptr : tile.pixels.data();
    tile.texture = m_screen.CreateTexture(a.Width(), a.Height(), pixels);
    // Exactly one retry, and only when evict reports that something was freed.
    if (!tile.texture && evict && evict())
        tile.texture = m_screen.CreateTexture(a.Width(), a.Height(), pixels);
    if (!tile.texture)
        throw EDeviceError("OpenGL could not make a texture of " + std::to_string(a.Width()) +
                           "x" + std::to_string(a.Height()));
    // Only grows; Delete does not subtract.
    uploadedBytes += size_t(a.Width()) * size_t(a.Height()) * 4;
}

void TGLTextureManager::Delete(TTextureTile& tile) {
    m_screen.DeleteTexture(tile.texture);
    tile.texture = 0;
}

// ---- TTextureStore2 ------------------------------------------------------------------------------

TTextureStore2::~TTextureStore2() = default;

// Two draws share a texture only when every field matches, including the store pointer.
TTextureKey TTextureStore2::KeyOf(TImage* image, const ImageDrawParams& params) {
    TTextureKey k;
    k.store = image->Store();
    k.level = LevelOf(params);
    // Sprite counts of 0 or below mean a single picture.
    k.columns = std::max(params.spriteColumns, 1);
    k.rows = std::max(params.spriteRows, 1);
    k.edgeSmoothing = params.edgeSmoothing;
    k.variant = params.textureVariant;
    return k;
}

OwnPtr<TMultiTexture> TTextureStore2::Make(TImage* image, const ImageDrawParams& params,
                                           int32_t maxTexture) {
    auto t = MakeOwn<TMultiTexture>();
    t->key = KeyOf(image, params);
    // Holds a reference to the store so the texels can be cut again after an unload.
    t->store = RefPtr<TBitmapStore>(image->Store());
    // A level without pixels gives null, and nothing is stored.
    if (!t->Prepare(maxTexture)) return nullptr;
    return t;
}

void TTextureStore2::Prepare(TImage* image, const ImageDrawParams& params, int32_t maxTexture) {
    if (!image || !image->Store()) return;
    TTextureKey key = KeyOf(image, params);
    {
        std::lock_guard lock(m_lock);
        // Same key already stored, prepared or not: nothing to do.
        for (auto& t : m_textures[image])
            if (t->key == key) return;
    }
    // The texels are cut outside the lock: the drawing thread keeps drawing meanwhile.
    OwnPtr<TMultiTexture> made = Make(image, params, maxTexture);
    if (!made) return;
    std::lock_guard lock(m_lock);
    auto& list = m_textures[image];
    // Checked again after relocking, since another thread may have stored the same key meanwhile;
    // the first one stays and made is dropped.
    for (auto& t : list)
        if (t->key == key) return;
    list.push_back(std::move(made));
}

TMultiTexture* TTextureStore2::Get(TImage* image, const ImageDrawParams& params, uint64_t frame,
                                   int32_t maxTexture) {
    if (!image || !image->Store()) return nullptr;
    TTextureKey key = KeyOf(image, params);
    TMultiTexture* found = nullptr;
    {
        std::lock_guard lock(m_lock);
        auto& list = m_textures[image];
        for (auto& t : list)
            if (t->key == key) found = t.get();
        if (!found) {
            // A picture whose store was replaced keeps no texture of the old pixels.
            for (auto& t : list)
                if (t->key.store != key.store) m_released.push_back(std::move(t));
            std::erase_if(list, [](const OwnPtr<TMultiTexture>& t) { return !t; });
        }
    }
    if (!found) {
        // Made outside the lock, as in Prepare.
        OwnPtr<TMultiTexture> made = Make(image, params, maxTexture);
        if (!made) return nullptr;
        found = made.get();
        std::lock_guard lock(m_lock);
        m_textures[image].push_back(std::move(made));
    }
    // Sets the order Evict uses.
    found->lastDrawn = frame;
    if (!found->uploaded) {
        // An unloaded texture had prepared cleared, so its texels are cut again here.
        if (!found->prepared && !found->Prepare(maxTexture)) return nullptr;
        size_t need = found->Bytes();
        // Frees only the excess: with a 512 MiB budget, 500 MiB in use and 20 MiB needed, at least
        // 8 MiB goes.
        if (m_bytes + need > m_budget) Evict(m_bytes + need - m_budget, found, false);
        for (TTextureTile& tile : found->tiles) {
            // When GL refuses a tile, every other uploaded texture may go before the one retry.
            m_manager.Upload(tile, [&] { return Evict(0, found, true); });
            tile.pixels.clear();
            // shrink_to_fit also gives back the capacity, not just the size.
            tile.pixels.shrink_to_fit();
        }
        found->uploaded = true;
        // Counted even when eviction could not bring the total under the budget.
        m_bytes += need;
    }
    return found;
}

bool TTextureStore2::Evict(size_t need, const TMultiTexture* keep, bool everything) {
    // Candidates are gathered under the lock; the GL deletes run after it is released.
    std::vector<TMultiTexture*> loaded;
    {
        std::lock_guard lock(m_lock);
        for (auto& [image, list] : m_textures)
            for (auto& t : list)
                if (t.get() != keep && t->uploaded) loaded.push_back(t.get());
    }
    // Oldest lastDrawn first.
    std::sort(loaded.begin(), loaded.end(),
              [](const TMultiTexture* a, const TMultiTexture* b) { return a->lastDrawn < b->lastDrawn; });
    size_t freed = 0;
    bool any = false;
    for (TMultiTexture* t : loaded) {
        // With everything set, need is ignored and every candidate goes.
        if (!everything && freed >= need) break;
        freed += t->Bytes();
        // Unload also clears prepared, so the texture is cut again the next time it is drawn.
        Unload(*t);
        any = true;
    }
    return any;
}

void TTextureStore2::Unload(TMultiTexture& t) {
    if (!t.uploaded) return;
    // The min keeps m_bytes from wrapping below zero.
    m_bytes -= std::min(m_bytes, t.Bytes());
    for (TTextureTile& tile : t.tiles) m_manager.Delete(tile);
    t.uploaded = false;
    t.prepared = false;  // the texels went with the upload; they are cut again when drawn
}

void TTextureStore2::Release(TImage* image) {
    std::lock_guard lock(m_lock);
    auto it = m_textures.find(image);
    if (it == m_textures.end()) return;
    // Only moved; their GL names are deleted at the next Collect on the drawing thread.
    for (auto& t : it->second) m_released.push_back(std::move(t));
    m_textures.erase(it);
}

void TTextureStore2::Collect() {
    std::vector<OwnPtr<TMultiTexture>> gone;
    {
        std::lock_guard lock(m_lock);
        // Takes the list under the lock and unloads it outside; the textures are destroyed when
        // gone leaves scope.
        gone.swap(m_released);
    }
    for (auto& t : gone) Unload(*t);
}

void TTextureStore2::Clear() {
    // Released textures go first so their names are deleted too.
    Collect();
    std::lock_guard lock(m_lock);
    for (auto& [image, list] : m_textures)
        for (auto& t : list) {
            // Only uploaded textures were counted in m_bytes.
            m_bytes -= std::min(m_bytes, t->uploaded ? t->Bytes() : 0);
            for (TTextureTile& tile : t->tiles) m_manager.Delete(tile);
            t->uploaded = false;
        }
    m_textures.clear();
}

void TTextureStore2::Forget() {
    std::lock_guard lock(m_lock);
    // No GL call is made; the names are simply dropped with the objects.
    m_released.clear();
    m_textures.clear();
    m_bytes = 0;
}

size_t TTextureStore2::TextureCount() {
    std::lock_guard lock(m_lock);
    size_t n = 0;
    for (auto& [image, list] : m_textures) n += list.size();
    return n;
}

}  // namespace vix
