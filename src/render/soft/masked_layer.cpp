#include "render/soft/masked_layer.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "render/soft/pixel_kernels.h"

namespace vix {

void TMaskedLayer::RasteriseRun(int band, int cx0, int cx1) const {
    if (!frame || !content.surface) return;
    TGdiEffSurface& s = *content.surface;
    const int bx = box.left / 8, by = box.top / 8;
    const int lk = band - by;
    if (lk < 0 || lk >= s.CellRows()) return;
    const int l0 = std::max(cx0 - bx, 0), l1 = std::min(cx1 - bx, s.CellCols());
    if (l0 >= l1) return;
    const int lx0 = l0 * 8, lx1 = std::min(l1 * 8, s.Width());
    const int ly0 = lk * 8, ly1 = std::min(ly0 + 8, s.Height());
    const TRect run{lx0, ly0, lx1, ly1};

    // Background, then the content over it.
    if (mode == TMaskBackground::Behind) {
        for (int y = ly0; y < ly1; ++y)
            std::copy(frame->Row(y + box.top) + box.left + lx0, frame->Row(y + box.top) + box.left + lx1,
                      s.Row(y) + lx0);
    } else {
        s.Fill(run, fillArgb);
    }
    for (const TAffinn* q : content.queued)
        if (q->alpha > 0 && !q->Degenerate()) q->RasteriseRun(lk, l0, l1);

    // Each mask's alpha (blue of a white tint over black); alphas add and saturate. A mask's
    // cells keep their pixels until its quads change there: only stale cells are drawn again.
    const int cols = s.CellCols();
    for (int i = 0; i < maskCount && size_t(i) < masks.size(); ++i) {
        TGdiEffSurface& m = *masks[size_t(i)]->surface;
        uint8_t* stale = maskStale[size_t(i)].data() + size_t(lk) * size_t(cols);
        for (int c = l0; c < l1;) {
            if (!stale[c]) {
                ++c;
                continue;
            }
            int e = c;
            for (; e < l1 && stale[e]; ++e) stale[e] = 0;
            m.Fill(TRect{c * 8, ly0, std::min(e * 8, s.Width()), ly1}, 0xFF000000u);
            for (const TAffinn* q : masks[size_t(i)]->queued)
                if (q->alpha > 0 && !q->Degenerate()) q->RasteriseRun(lk, c, e);
            c = e;
        }
    }
    thread_local std::vector<uint16_t> alpha;
    const size_t n = size_t(lx1 - lx0);
    alpha.resize(n);
    for (int y = ly0; y < ly1; ++y) {
        std::fill(alpha.begin(), alpha.end(), uint16_t(0));
        for (int i = 0; i < maskCount && size_t(i) < masks.size(); ++i)
            AddMaskAlpha(alpha.data(), masks[size_t(i)]->surface->Row(y) + lx0, n);
        ComposeThroughAlpha(frame->Row(y + box.top) + box.left + lx0, s.Row(y) + lx0, alpha.data(), n);
    }
}

// ---- the drawer's side -------------------------------------------------------------------------

namespace {

// Cells dirty in a layer surface made dirty in the frame surface, then forgotten in the layer.
void MapDirty(TGdiEffSurface& layer, TGdiEffSurface& frame, const TRect& box) {
    for (int cy = 0; cy < layer.CellRows(); ++cy)
        for (int cx = 0; cx < layer.CellCols(); ++cx)
            if (layer.Cell(cx, cy).dirty)
                frame.MarkDirty(layer.CellRect(cx, cy).Offset(box.left, box.top));
    layer.ResetCells();
}

uint64_t LookKey(TMaskBackground mode, uint32_t argb, const TImage* pattern) {
    return (uint64_t(mode) << 56) ^ (uint64_t(argb) << 20) ^ uint64_t(reinterpret_cast<uintptr_t>(pattern));
}

}  // namespace

void TAffinnDrawer::MarkTargetChanges(TAffinnType& t) {
    TGdiEffSurface& s = *t.surface;
    if (t.needsFull) {
        s.MarkAllDirty();
        t.needsFull = false;
    }
    for (size_t i = 0; i < t.queued.size(); ++i) {
        TAffinn* q = t.queued[i];
        if (q->lastIn != &t || q->lastPos != int32_t(i)) q->changed = true;
        if (q->changed || q->vanished) q->MarkBandsDirty();
    }
    for (TAffinn* q : t.last)
        if (q->queuedIn != &t && q->Surface() == &s) q->MarkBandsDirty();
    // The layer composes whole cells itself: nothing is owed to a later frame.
    t.finished = true;
}

void TAffinnDrawer::ForgetLayerTarget(TAffinnType& t) {
    for (auto* list : {&t.last, &t.queued})
        for (TAffinn* q : *list) {
            if (q->Surface() == t.surface.get()) q->ForgetSurface();
            if (q->lastIn == &t) q->lastIn = nullptr;
            if (q->queuedIn == &t) q->queuedIn = nullptr;
        }
    t.last.clear();
    t.queued.clear();
}

void TAffinnDrawer::DropLayer(std::unique_ptr<TMaskedLayer> layer) {
    ForgetLayerTarget(layer->content);
    for (auto& m : layer->masks) ForgetLayerTarget(*m);
    // The frame's target may still list the hooked quad: it goes the way of released quads.
    layer->quad->hook = nullptr;
    std::lock_guard lock(m_releaseLock);
    m_released.push_back(std::move(layer->quad));
}

bool TAffinnDrawer::DrawMasked(const MaskedDrawParams& params) {
    // A view port inside masked content draws its children plainly into the layer.
    if (m_maskDepth > 0 || !m_current || !m_current->surface || !params.viewPort) return false;
    TAffinnType* const target = m_current;
    TGdiEffSurface& frame = *target->surface;
    const size_t count = size_t(std::clamp<int64_t>(params.count, 0, int64_t(params.masks.size())));

    struct Restore {
        TAffinnDrawer& d;
        TAffinnType* target;
        ~Restore() {
            d.m_current = target;
            d.m_layerShift = {0, 0};
            d.m_maskExtents = nullptr;
            d.m_maskPass = false;
            --d.m_maskDepth;
        }
    } restore{*this, target};
    ++m_maskDepth;

    // Where the masks reach decides the scratch size: nothing shows outside them.
    std::vector<TRect> extents;
    m_maskExtents = &extents;
    for (size_t i = 0; i < count; ++i)
        if (params.masks[i]) params.masks[i]->Draw(*this);
    m_maskExtents = nullptr;
    TRect box;
    for (const TRect& r : extents) box = box.IsEmpty() ? r : box.Union(r);
    box = box.Intersect(frame.Bounds());
    if (!box.IsEmpty()) {
        box.left &= ~7;
        box.top &= ~7;
        box.right = std::min((box.right + 7) & ~7, frame.Width());
        box.bottom = std::min((box.bottom + 7) & ~7, frame.Height());
    }

    auto& slot = m_layers[params.viewPort];
    if (!slot) slot = std::make_unique<TMaskedLayer>();
    TMaskedLayer& layer = *slot;
    layer.lastFrame = m_frame;
    if (box.IsEmpty()) return true;  // no mask covers any pixel: the layer is left out

    // A new size needs new scratch surfaces; the quads drawn into the old ones forget them.
    const bool resized = !layer.content.surface || layer.content.surface->Width() != box.Width() ||
                         layer.content.surface->Height() != box.Height();
    if (resized) {
        ForgetLayerTarget(layer.content);
        layer.content.surface = std::make_unique<TGdiEffSurface>(box.Width(), box.Height());
        for (auto& m : layer.masks) {
            ForgetLayerTarget(*m);
            m->surface = std::make_unique<TGdiEffSurface>(box.Width(), box.Height());
        }
    }
    while (layer.masks.size() < count) {
        layer.masks.push_back(std::make_unique<TAffinnType>());
        layer.masks.back()->surface = std::make_unique<TGdiEffSurface>(box.Width(), box.Height());
    }
    // A new surface has drawn nothing yet: every cell is stale.
    const size_t cells = size_t(layer.content.surface->CellCols()) * size_t(layer.content.surface->CellRows());
    layer.maskStale.resize(layer.masks.size());
    for (auto& stale : layer.maskStale)
        if (resized || stale.size() != cells) stale.assign(cells, 1);

    TImage* pattern = params.mode == TMaskBackground::Pattern ? params.settings.pattern : nullptr;
    TBitmap* patternBitmap = pattern ? pattern->GetBitmap() : nullptr;
    int pw = patternBitmap ? patternBitmap->Width() : 0, ph = patternBitmap ? patternBitmap->Height() : 0;
    const TRect c = ContentRect();
    // Tiles beyond this many would cost more than they show; such a pattern is left out.
    constexpr int64_t kMaxTiles = 4096;
    int64_t i0 = 0, j0 = 0, i1 = 0, j1 = 0;
    if (pw > 0 && ph > 0) {
        double ox = double(params.settings.origin.x) - c.left, oy = double(params.settings.origin.y) - c.top;
        i0 = int64_t(std::floor((box.left - ox) / pw));
        i1 = int64_t(std::ceil((box.right - ox) / pw));
        j0 = int64_t(std::floor((box.top - oy) / ph));
        j1 = int64_t(std::ceil((box.bottom - oy) / ph));
        if (!std::isfinite(ox) || !std::isfinite(oy) || (i1 - i0) * (j1 - j0) > kMaxTiles) pw = ph = 0;
    }
    layer.mode = params.mode;
    if (params.mode == TMaskBackground::FillColour)
        layer.fillArgb = params.settings.fillColour.Opaque();
    else
        layer.fillArgb = 0xFF000000u;
    if (params.mode == TMaskBackground::Pattern && !(pw > 0 && ph > 0)) layer.mode = TMaskBackground::FillColour;
    uint64_t key = LookKey(layer.mode, layer.fillArgb, pw > 0 ? pattern : nullptr);
    if (key != layer.lookKey || resized) {
        layer.lookKey = key;
        layer.content.surface->MarkAllDirty();
    }

    // The content, drawn the usual way into the scratch target.
    m_current = &layer.content;
    m_layerShift = {float(box.left), float(box.top)};
    if (pw > 0 && ph > 0) {
        ImageDrawParams tile;
        tile.filterMode = 0;
        for (int64_t j = j0; j < j1; ++j)
            for (int64_t i = i0; i < i1; ++i)
                DrawImage(pattern,
                          {params.settings.origin.x + float(i * pw), params.settings.origin.y + float(j * ph), 0},
                          tile, {0, 1, 0}, {1, 0, 0}, {0, 0});
    }
    for (TDrawItem* item : params.content)
        if (item) DrawChild(*item);

    // The masks, each into its own alpha target.
    m_maskPass = true;
    for (size_t i = 0; i < count; ++i) {
        m_current = layer.masks[i].get();
        if (params.masks[i]) DrawChild(*params.masks[i]);
    }
    m_maskPass = false;
    layer.maskCount = int(count);

    MarkTargetChanges(layer.content);
    MapDirty(*layer.content.surface, frame, box);
    for (size_t i = 0; i < layer.masks.size(); ++i) {
        TAffinnType& m = *layer.masks[i];
        MarkTargetChanges(m);
        TGdiEffSurface& ms = *m.surface;
        std::vector<uint8_t>& stale = layer.maskStale[i];
        for (int cy = 0; cy < ms.CellRows(); ++cy)
            for (int cx = 0; cx < ms.CellCols(); ++cx)
                if (ms.Cell(cx, cy).dirty) stale[size_t(cy) * size_t(ms.CellCols()) + size_t(cx)] = 1;
        MapDirty(ms, frame, box);
    }

    // The hooked quad in the frame's target.
    m_current = target;
    m_layerShift = {0, 0};
    layer.frame = &frame;
    layer.box = box;
    TAffinn* q = layer.quad.get();
    q->hook = &layer;
    q->isBox = true;
    q->hasAlpha = true;  // never owns cells: what lies under it shows through
    q->alpha = 255;
    q->frameTag = m_frame;
    TRect src{0, 0, box.Width(), box.Height()};
    if (!(src == q->sourceRect)) {
        q->sourceRect = src;
        q->changed = true;
    }
    Queue(q, {float(box.left), float(box.top)}, {1, 0}, {0, 1});
    return true;
}

}  // namespace vix
