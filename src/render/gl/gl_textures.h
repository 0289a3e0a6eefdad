// Picture textures of the OpenGL drawer. A picture level becomes a TMultiTexture: one RGBA8
// texture when it fits the device's limit, else bordered tiles (TTextureTile) cut by
// CutIntoTiles; sprite sheets are read through TTileBitmap. TTextureStore2 keeps them per
// picture, within a byte budget (least recently drawn go first); TGLTextureManager makes and
// deletes the GL names.
//
// Threads: tile pixels may be prepared on any thread (the slide loader); GL names are made,
// filled and deleted only on the drawing thread. The store's map has its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/object.h"
#include "imaging/image_store.h"
#include "render/draw_interface.h"
#include "render/gl/tiling.h"

namespace vix {

class TGLScreen;

// What tells one texture of a picture from another.
struct TTextureKey {
    const TBitmapStore* store = nullptr;
    int32_t level = 0;
    int32_t columns = 1, rows = 1;
    bool edgeSmoothing = false;
    uint8_t variant = 0;
    bool operator==(const TTextureKey&) const = default;
};

class TTextureTile {
public:
    TTileArea area;
    uint32_t texture = 0;          // GL name, 0 before the upload
    std::vector<uint32_t> pixels;  // prepared texels (area's size), dropped after the upload
};

class TMultiTexture : public TCommonObject {
public:
    TTextureKey key;
    RefPtr<TBitmapStore> store;  // the pixels stay while the texture may be re-made from them
    int32_t width = 0, height = 0;  // the source's size (sprite sheets: padded)
    std::vector<TTextureTile> tiles;
    bool prepared = false;  // every tile has its pixels or its texture
    bool uploaded = false;
    uint64_t lastDrawn = 0;
    size_t Bytes() const;

    // Cuts the level into tiles no larger than maxTexture and fills their texels (any thread).
    // False when the level has no pixels.
    bool Prepare(int32_t maxTexture);
};

class TGLTextureManager {
public:
    explicit TGLTextureManager(TGLScreen& screen) : m_screen(screen) {}
    // Makes and fills the tile's texture. evict is asked once to make room when GL refuses;
    // a second refusal raises EDeviceError.
    void Upload(TTextureTile& tile, const std::function<bool()>& evict);
    void Delete(TTextureTile& tile);
    size_t uploadedBytes = 0;  // over the manager's life

private:
    TGLScreen& m_screen;
};

class TTextureStore2 {
public:
    static constexpr size_t kDefaultBudget = size_t(512) << 20;

    TTextureStore2(TGLScreen& screen, size_t budget = kDefaultBudget)
        : m_manager(screen), m_budget(budget) {}
    ~TTextureStore2();

    // The texture drawing image with params needs, made and uploaded when missing (drawing
    // thread). frame marks it drawn. Null when the picture has no pixels.
    TMultiTexture* Get(TImage* image, const ImageDrawParams& params, uint64_t frame,
                       int32_t maxTexture);
    // Prepares the texels ahead (any thread); the upload waits for the drawing thread.
    void Prepare(TImage* image, const ImageDrawParams& params, int32_t maxTexture);
    // Forgets image's textures (any thread); their GL names go at the next Collect.
    void Release(TImage* image);
    // Deletes the GL names of released textures (drawing thread).
    void Collect();
    // Deletes everything (drawing thread).
    void Clear();
    // Drops everything without a GL call (the context is out of reach).
    void Forget();

    size_t Bytes() const { return m_bytes; }
    size_t Budget() const { return m_budget; }
    size_t TextureCount();
    size_t UploadedBytes() const { return m_manager.uploadedBytes; }

private:
    static TTextureKey KeyOf(TImage* image, const ImageDrawParams& params);
    OwnPtr<TMultiTexture> Make(TImage* image, const ImageDrawParams& params, int32_t maxTexture);
    // Drops least recently drawn textures other than keep until need more bytes fit; with
    // everything true, drops all but keep. False when nothing could go.
    bool Evict(size_t need, const TMultiTexture* keep, bool everything);
    void Unload(TMultiTexture& t);

    TGLTextureManager m_manager;
    size_t m_budget;
    size_t m_bytes = 0;  // uploaded textures' bytes (drawing thread)
    std::mutex m_lock;
    std::unordered_map<const TImage*, std::vector<OwnPtr<TMultiTexture>>> m_textures;
    std::vector<OwnPtr<TMultiTexture>> m_released;
};

}  // namespace vix
