/*
 * Keeps retained quads for pictures and boxes, queues them into per-surface targets and
 * re-rasterises only the 8×8 cells that changed, then copies those cells into a window buffer.
 * Compose runs a frame: BeginFrame bumps the frame counter, items draw through DrawChild, and
 * DrawImage or DrawBox find or make a quad and Queue it into the current target. FinishTarget
 * compares the new queue with last frame's list and redraws the dirty cells band by band, possibly
 * on worker threads. EndFrame picks the surface to show and layers the overlay on it, Present
 * blits dirty cells, and ResetAfterPresent turns each queue into the next frame's last list.
 * Wrappers own the quads; a dying wrapper hands its quad to m_released under m_releaseLock, and
 * FreeReleased removes it from all target lists before destroying it.
 */
#include "render/soft/affinn_drawer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/exceptions.h"
#include "base/log.h"
#include "imaging/pixel_format.h"
#include "render/soft/masked_layer.h"

namespace vix {

namespace {
// The level DrawImage samples, and the picture's own-format and 32-bit bitmaps of it (made and
// cached by the store on first request, under the store's lock).
// Sharpened pixels x0..x1−1 of row y of a surface; rows beyond its edges clamp to the edge row.
void SharpenSurfaceRow(uint32_t* out, const TGdiEffSurface& s, int y, int x0, int x1,
                       const TSharpen& sharpen) {
    const int h = s.Height();
    // The neighbour rows are clamped to the surface, so the first and last rows stand in for their
    // missing neighbours: with h = 4 and y = 3 the rows passed are 2, 3 and 3.
    SharpenRow(out, s.Row(std::max(y - 1, 0)), s.Row(y), s.Row(std::min(y + 1, h - 1)), s.Width(), x0,
               x1, sharpen);
}
// A negative level draws level 0, and the upper bound keeps `1 << level` and the `>> level` shifts
// in DrawImage within a 32-bit int.
int DrawnLevel(const ImageDrawParams& params) { return std::clamp(params.level, 0, 30); }
// DrawImage reads only the format of the picture's own bitmap, to learn whether it has alpha; the
// pixels it binds come from the 32-bit bitmap below.
TBitmap* LevelBitmap(TImage& image, int level) { return image.GetMipLevel(level); }
TBitmap* LevelBitmap32(TImage& image, int level) {
    return image.GetMipLevel(level, FormatA8R8G8B8());
}
}  // namespace

// ---- TAffinnWrapper ----------------------------------------------------------------------------

TAffinnWrapper::TAffinnWrapper(TAffinnDrawer* drawer, OwnPtr<TAffinn> quad)
    : m_drawer(drawer), m_quad(std::move(quad)) {
    // The set lets the drawer reach every live wrapper when it rebuilds or dies; it is guarded by
    // the release lock because wrappers may be made or destroyed off the drawing thread.
    std::lock_guard lock(drawer->m_releaseLock);
    drawer->m_wrappers.insert(this);
}

// The quad is not destroyed here: it may still be listed in a target's queued or last list, so it
// moves to m_released and FreeReleased drops it from those lists at the end of a frame. When the
// drawer is already gone, m_drawer is null and the quad dies with this wrapper.
TAffinnWrapper::~TAffinnWrapper() {
    TAffinnDrawer* drawer = nullptr;
    {
        // The drawer cuts wrappers loose under its release lock; read the link the same way.
        if (m_drawer) {
            std::lock_guard lock(m_drawer->m_releaseLock);
            drawer = m_drawer;
            drawer->m_wrappers.erase(this);
            // The quad may still sit in a target's list of the frame being drawn.
            drawer->m_released.push_back(std::move(m_quad));
        }
    }
}

// ---- TAffinnDrawer -----------------------------------------------------------------------------

TAffinnDrawer::TAffinnDrawer() = default;

// The image cache and layers go first, while the drawer is whole, so their wrappers can still hand
// their quads to m_released. Wrappers held elsewhere, such as box cache slots, then lose their
// link, so their later destructors leave the drawer alone.
TAffinnDrawer::~TAffinnDrawer() {
    m_imageCache.clear();
    m_layers.clear();
    std::lock_guard lock(m_releaseLock);
    for (TAffinnWrapper* w : m_wrappers) w->m_drawer = nullptr;
    m_wrappers.clear();
    m_released.clear();
}

// Called under m_surfaceLock whenever the output or content rectangle changes. Every surface,
// target and transition state is discarded and made again at the current sizes. Quads keep their
// pixels and are rebound to a surface when next queued.
void TAffinnDrawer::Rebuild() {
    // Quads keep pointers to the old surfaces: cut them first.
    {
        std::lock_guard lock(m_releaseLock);
        for (TAffinnWrapper* w : m_wrappers) {
            TAffinn* q = w->Quad();
            q->ForgetSurface();
            q->queuedIn = q->lastIn = nullptr;
        }
        for (auto& q : m_released) {
            q->ForgetSurface();
            q->queuedIn = q->lastIn = nullptr;
        }
    }
    // Layer targets hold quads bound to layer surfaces; they forget them before the layers are
    // destroyed.
    for (auto& [item, layer] : m_layers) {
        (void)item;
        ForgetLayerTarget(layer->content);
        for (auto& m : layer->masks) ForgetLayerTarget(*m);
    }
    m_layers.clear();
    m_effect.reset();
    // The generator's map count is carried over, so the running total survives the generator being
    // replaced.
    if (m_generator) m_mapsBuiltBefore += m_generator->MapsBuilt();
    m_generator.reset();
    m_a.reset();
    m_b.reset();
    m_overlay.reset();
    m_current = nullptr;
    m_shown = nullptr;
    m_lastShown = nullptr;
    TRect out = GetOutputRect();
    // A negative width or height counts as 0, which leaves the window buffer empty; it starts
    // opaque black.
    m_window.width = std::max(out.Width(), 0);
    m_window.height = std::max(out.Height(), 0);
    m_window.originX = out.left;
    m_window.originY = out.top;
    m_window.pixels.assign(size_t(m_window.width) * size_t(m_window.height), 0xFF000000u);
    TRect c = ContentRect();
    m_transW = c.Width();
    m_transH = c.Height();
    m_started = m_pairFrames = 0;
    m_pairOut = m_pairIn = m_lastTopLevel = nullptr;
    m_anyPair = false;
    m_transitionFrame = m_held = m_fullRefreshPending = m_halfFrame = m_halfParity = false;
    m_overlayShownLast = false;
    SetShift({0, 0});
    // With an empty or oversized content rectangle no targets exist, so m_current stays null and
    // DrawImage, DrawBox and Queue return at once.
    if (c.IsEmpty() || c.Width() > TGdiEffSurface::kMaxSide ||
        c.Height() > TGdiEffSurface::kMaxSide) {
        m_transW = m_transH = 0;
        return;
    }
    auto make = [&] {
        auto t = std::make_unique<TAffinnType>();
        t->surface = std::make_unique<TGdiEffSurface>(c.Width(), c.Height());
        return t;
    };
    m_a = make();
    m_b = make();
    m_overlay = make();
    m_current = m_a.get();
    // The generator gets its own output surface and reads the two slide targets' surfaces;
    // EndFrame shows that output during an unheld transition.
    m_generator = MakeOwn<TEffectGenerator>(std::make_unique<TGdiEffSurface>(c.Width(), c.Height()),
                                            m_b->surface.get(), m_a->surface.get(), m_transW,
                                            m_transH);
    m_invalid = {};
    // Invalidating the whole output also marks every cell of the new surfaces invalid, so the
    // first Present repaints everything.
    Invalidate(out);
    // m_transW and m_transH were reset to the content size above; a size the caller set earlier is
    // applied again to the new generator.
    if (m_transitionSizeSet) SetTransitionSize(m_reqW, m_reqH);
}

void TAffinnDrawer::AttachWindow(OwnPtr<TSysDevice> device, const TRect& rect, bool exclusive) {
    std::lock_guard lock(m_surfaceLock);
    bool otherWindow = AdoptDevice(std::move(device));
    // The same device with an equal rectangle, or two empty ones, keeps the existing surfaces and
    // only updates ready.
    if (!otherWindow && (rect == m_outputRect || (rect.IsEmpty() && m_outputRect.IsEmpty()))) {
        ready = !rect.IsEmpty();
        return;
    }
    // An empty rectangle leaves the old surfaces in place but marks the drawer not ready.
    if (rect.IsEmpty()) {
        ready = false;
        return;
    }
    m_outputRect = rect;
    Rebuild();
    ready = true;
}

void TAffinnDrawer::SetContentRect(const TRect& rect) {
    std::lock_guard lock(m_surfaceLock);
    // Two empty rectangles count as equal whatever their coordinates; skipping Rebuild here avoids
    // discarding all surfaces and repainting the whole window.
    if (rect == m_contentRect || (rect.IsEmpty() && m_contentRect.IsEmpty())) return;
    m_contentRect = rect;
    Rebuild();
}

void TAffinnDrawer::SetTransitionSize(int32_t width, int32_t height) {
    // PrepareTransition reads the size from the loader thread.
    std::lock_guard lock(m_surfaceLock);
    // The requested size is remembered even when not positive, so Rebuild can apply it again; only
    // a size with both sides positive takes effect. For example, (0, 600) is stored while m_transW
    // and m_transH keep the content size.
    m_transitionSizeSet = true;
    m_reqW = width;
    m_reqH = height;
    if (width > 0 && height > 0) {
        m_transW = width;
        m_transH = height;
        if (m_generator) m_generator->SetTransitionSize(width, height);
    }
}

void TAffinnDrawer::Invalidate(const TRect& rect) {
    std::lock_guard lock(m_surfaceLock);
    // m_invalid stays in output coordinates and grows as the union of all invalidated areas until
    // Present clears it.
    TRect r = rect.Intersect(m_outputRect);
    if (r.IsEmpty()) return;
    m_invalid = m_invalid.Union(r);
    TRect c = ContentRect();
    // Cells are addressed relative to the content rectangle: with content at (100, 50), the output
    // rectangle (120, 60, 200, 100) becomes (20, 10, 100, 50) on the surfaces.
    TRect inside = r.Intersect(c).Offset(-c.left, -c.top);
    if (inside.IsEmpty()) return;
    for (TAffinnType* t : {m_a.get(), m_b.get(), m_overlay.get()})
        if (t) t->surface->MarkInvalid(inside);
    if (m_generator) m_generator->Output()->MarkInvalid(inside);
}

// Writes straight into the window buffer and not into any surface. The area is clipped to the
// content rectangle, then moved into buffer coordinates, and alpha is forced to 0xFF.
void TAffinnDrawer::PaintWindow(const TRect& rect, uint32_t argb) {
    TRect r = rect.Intersect(ContentRect());
    r = r.Offset(-m_window.originX, -m_window.originY)
            .Intersect({0, 0, m_window.width, m_window.height});
    if (r.IsEmpty()) return;
    for (int y = r.top; y < r.bottom; ++y)
        std::fill(m_window.Row(y) + r.left, m_window.Row(y) + r.right, argb | 0xFF000000u);
}

void TAffinnDrawer::Clear(uint32_t argb) { PaintWindow(ContentRect(), argb); }

void TAffinnDrawer::FillRect(uint32_t argb, const TRect& rect) { PaintWindow(rect, argb); }

void TAffinnDrawer::FillRectF(TVec2 topLeft, TVec2 bottomRight, uint32_t argb) {
    // Rounds to the nearest integer and clamps to ±1e9 first, so the conversion to int cannot
    // overflow.
    auto round = [](float v) { return int(std::clamp(std::nearbyint(double(v)), -1e9, 1e9)); };
    PaintWindow({round(topLeft.x), round(topLeft.y), round(bottomRight.x), round(bottomRight.y)},
                argb);
}

void TAffinnDrawer::BeginFrame() {
    // The frame counter becomes each used quad's frameTag, which lets DrawImage tell quads already
    // taken this frame.
    ++m_frame;
    // The sharpening is reset each frame, so a frame without a sharpen amount presents
    // unsharpened.
    m_frameSharpen = {};
    m_sharpenBegun = false;
    TDeviceDrawer::BeginFrame();
}

// ---- frames ------------------------------------------------------------------------------------

void TAffinnDrawer::DrawItem(TDrawItem& item) {
    // The frame state is shared with window calls from other threads (both locks recurse).
    std::lock_guard global(GlobalDrawLock());
    std::lock_guard lock(m_surfaceLock);
    // Items met while another item, the overlay or a transition is drawing are children of that
    // frame and draw into the current target.
    if (m_drawDepth > 0 || m_overlayDrawing || m_transitionFrame) {
        DrawChild(item);
        return;
    }
    if (auto* root = dynamic_cast<TRootItem*>(&item)) {
        Compose(*root);
        return;
    }
    if (m_inFrame) {
        DrawChild(item);
        return;
    }
    // A lone item drawn as a whole frame.
    TRootItem root;
    // Compose draws all items but the last and passes the last to EndFrame as the overlay; the
    // trailing null means this lone item has no overlay.
    root.items = {&item, nullptr};
    Compose(root);
}

void TAffinnDrawer::Compose(TRootItem& root) {
    std::lock_guard global(GlobalDrawLock());
    std::lock_guard lock(m_surfaceLock);
    m_inFrame = true;
    // The guard clears m_inFrame on every exit, exceptions included, so a failed frame does not
    // make later items look nested.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_inFrame};
    try {
        BeginFrame();
        m_stats = {};
        if (root.sharpenAmount > 0) BeginSharpen();
        // A transition takes its outgoing and incoming items from the first two slots.
        if (root.transition && root.items.size() >= 2) {
            DrawTransition(root.items[0], root.items[1], root.hold, root.transition);
        } else {
            // The bound `i + 1 < size` leaves out the last slot, which is the overlay.
            for (size_t i = 0; i + 1 < root.items.size(); ++i)
                if (root.items[i]) DrawChild(*root.items[i]);
        }
        if (root.sharpenAmount > 0) EndSharpen(root.sharpenThreshold, root.sharpenAmount);
        m_borderColour = root.borderColour;
        EndFrame(root.items.empty() ? nullptr : root.items.back());
        Present();
    } catch (...) {
        // AfterDraw runs on both paths; the exception is rethrown afterwards.
        root.AfterDraw(*this);
        throw;
    }
    root.AfterDraw(*this);
}

void TAffinnDrawer::DrawChild(TDrawItem& item, bool select) {
    // At top level with select set, an item of the current transition pair draws into that pair's
    // target, so each side keeps its surface from frame to frame. DrawTransition passes select =
    // false because it chooses the targets itself.
    if (m_drawDepth == 0 && !m_overlayDrawing && select) {
        m_lastTopLevel = &item;
        if (&item == m_pairOut)
            m_current = OutgoingTarget();
        else if (&item == m_pairIn)
            m_current = IncomingTarget();
    }
    ++m_drawDepth;
    {
        // The depth drops again even if Draw throws; a non-zero depth makes DrawItem treat later
        // items as children.
        struct Depth {
            int& d;
            ~Depth() { --d; }
        } guard{m_drawDepth};
        CallDrawStage(&item, TDrawStage::BeforeItem);
        item.Draw(*this);
        CallDrawStage(&item, TDrawStage::AfterItem);
    }
    // During a transition or overlay the next item switches m_current, so this target is
    // rasterised as soon as its outermost item is done. For example, the outgoing slide is
    // finished before the incoming one is drawn, and both are done before the effect steps.
    if (m_drawDepth == 0 && (m_transitionFrame || m_overlayDrawing) && m_current)
        FinishTarget(*m_current);
}

void TAffinnDrawer::EndFrame(TDrawItem* overlay) {
    // The generator output is shown only while a non-plain effect runs unheld; its slide targets
    // were already finished in DrawChild. In every other case the current target is rasterised
    // here.
    if (!m_current) {
        m_shown = nullptr;
    } else {
        m_shown = m_current->surface.get();
        if (m_transitionFrame && !m_held && m_effect && !m_effect->IsPlain())
            m_shown = m_generator->Output();
        else
            FinishTarget(*m_current);
    }
    if (!overlay) {
        TDeviceDrawer::EndFrame(nullptr);
        m_overlayShownLast = false;
        return;
    }
    // Without an overlay target or a shown surface, the overlay is skipped and m_overlayShownLast
    // keeps its value.
    if (!m_overlay || !m_shown) return;
    bool savedFlag = m_overlayDrawing;
    TAffinnType* savedTarget = m_current;
    m_overlayDrawing = true;
    m_current = m_overlay.get();
    // FinishTarget calls this hook on the overlay target before rasterising. It copies the shown
    // surface under the overlay's dirty cells and stops FinishTarget from clearing them to black.
    m_overlay->merge = [this] { MergeOverlay(); };
    try {
        DrawChild(*overlay);
    } catch (...) {
        m_overlayDrawing = savedFlag;
        m_current = savedTarget;
        m_overlay->merge = nullptr;
        throw;
    }
    m_overlayDrawing = savedFlag;
    m_current = savedTarget;
    m_overlay->merge = nullptr;
    // An overlay whose list changed is shown even with nothing visible, so the cells its quads
    // left are sent with the copied background.
    bool show = m_overlay->anyVisible || m_overlay->listChanged;
    if (show) m_shown = m_overlay->surface.get();
    m_overlayShownLast = show;
}

// Cells dirty in either surface become dirty in both: Present then sends them, and the overlay's
// quads are drawn over a fresh copy of the underlying pixels.
void TAffinnDrawer::MergeOverlay() {
    TGdiEffSurface& shown = *m_shown;
    TGdiEffSurface& over = *m_overlay->surface;
    // The overlay surface holds an old background when it was not shown last frame.
    if ((m_fullRefreshPending && (!m_transitionFrame || m_held)) || !m_overlayShownLast)
        shown.MarkAllDirty();
    // Each cell of the shown surface is copied into the overlay surface when dirty.
    for (int cy = 0; cy < shown.CellRows(); ++cy) {
        for (int cx = 0; cx < shown.CellCols(); ++cx) {
            bool d = shown.Cell(cx, cy).dirty || over.Cell(cx, cy).dirty;
            shown.Cell(cx, cy).dirty = d;
            over.Cell(cx, cy).dirty = d;
            if (d) shown.CopyCellTo(over, cx, cy);
        }
    }
}

// Appends the quad to the current target's queue; queuedPos is its slot in the queue and so its
// draw order.
void TAffinnDrawer::Queue(TAffinn* quad, TVec2 corner, TVec2 axisX, TVec2 axisY) {
    TAffinnType* t = m_current;
    if (!t) return;
    // The layer shift is taken off, so the quad is placed in the coordinates of the surface being
    // drawn.
    corner = corner - m_layerShift;
    quad->BindSurface(t->surface.get());
    quad->queuedIn = t;
    quad->queuedPos = int32_t(t->queued.size());
    t->queued.push_back(quad);
    // With unchanged geometry and look, only the bands are recomputed.
    if (!quad->SetGeometry(corner, axisX, axisY) && !quad->changed) {
        quad->ComputeBands();
        return;
    }
    // The old bands are marked dirty before the mapping and bands are replaced, so the cells the
    // quad leaves are repainted. FinishTarget later marks the new bands dirty because changed is
    // set.
    quad->MarkBandsDirty();
    quad->UpdateMapping();
    quad->changed = true;
    quad->ComputeBands();
}

void TAffinnDrawer::FinishTarget(TAffinnType& t) {
    // Runs once per target per frame; ResetAfterPresent clears the flag.
    if (t.finished) return;
    t.finished = true;
    TGdiEffSurface& s = *t.surface;
    // A target that missed a frame while it had quads needs every cell redrawn.
    if (t.needsFull) {
        s.MarkAllDirty();
        t.needsFull = false;
    }
    bool listChanged = t.queued.size() != t.last.size();
    bool anyChanged = false;
    for (size_t i = 0; i < t.queued.size(); ++i) {
        TAffinn* q = t.queued[i];
        // A quad that moved to another slot or target is redrawn in full, because ownership and
        // overlap depend on list order.
        if (q->lastIn != &t || q->lastPos != int32_t(i)) {
            q->changed = true;
            listChanged = true;
        }
        anyChanged |= q->changed || q->vanished;
    }
    // Quads from last frame that are not queued here leave their cells dirty, provided they are
    // still bound to this surface.
    for (TAffinn* q : t.last) {
        if (q->queuedIn == &t) continue;
        if (q->Surface() == &s) q->MarkBandsDirty();
        listChanged = true;
    }
    t.listChanged = listChanged;
    t.anyVisible = std::any_of(t.queued.begin(), t.queued.end(),
                               [](TAffinn* q) { return q->alpha > 0; });
    // A quad that just went invisible still has cells to repaint.
    if (!listChanged && !t.anyVisible && !anyChanged && !s.AnyDirty()) return;
    for (size_t j = 0; j < t.queued.size(); ++j) {
        TAffinn* q = t.queued[j];
        if (q->changed || q->vanished) q->MarkBandsDirty();
        // Quads at full opacity claim the cells they cover with their list index; SetOwnership
        // decides which cells that is.
        if (q->alpha == 255) q->SetOwnership(int32_t(j));
    }
    if (t.merge) t.merge();
    // Without a merge hook, unowned dirty cells are cleared to black before drawing; with one,
    // they keep the copied background.
    bool clear = !t.merge;
    std::vector<int> counts(size_t(s.CellRows()), 0);
    // Each band writes only its own row of cells and its own slot of counts, so bands can run in
    // parallel.
    auto band = [&](int k) {
        int cols = s.CellCols();
        int dirty = 0;
        for (int cx = 0; cx < cols; ++cx) {
            if (!s.Cell(cx, k).dirty) continue;
            ++dirty;
            // An owned cell is painted whole by its opaque owner.
            if (clear && s.Cell(cx, k).owner < 0) s.Fill(s.CellRect(cx, k), 0xFF000000u);
        }
        counts[size_t(k)] = dirty;
        if (!dirty) return;
        for (size_t j = 0; j < t.queued.size(); ++j) {
            const TAffinn* q = t.queued[j];
            if (q->alpha == 0 || q->Degenerate()) continue;
            const TAffinnBand& b = q->Bands()[size_t(k)];
            if (b.Empty()) continue;
            // The outer span is turned into cells of 8 pixels and widened by one cell on the left
            // and two on the right, then clamped to the surface. For example, a span of 20.5 to
            // 37.2 gives c0 = 20/8 − 1 = 1 and c1 = 37/8 + 2 = 6, so cells 1 to 5, pixels 8 to 47.
            int c0 = std::clamp(int(std::floor(b.outerLeft)) / 8 - 1, 0, cols);
            int c1 = std::clamp(int(std::floor(b.outerRight)) / 8 + 2, 0, cols);
            int cx = c0;
            while (cx < c1) {
                const TEffCell& cell = s.Cell(cx, k);
                // A cell owned by a later quad is skipped: with owner 3, quads 0 to 2 lie under
                // the opaque owner and are not drawn there. An owner of −1 lets every quad draw.
                if (!cell.dirty || cell.owner > int32_t(j)) {
                    ++cx;
                    continue;
                }
                int start = cx;
                while (cx < c1 && s.Cell(cx, k).dirty && s.Cell(cx, k).owner <= int32_t(j)) ++cx;
                q->RasteriseRun(k, start, cx);
            }
        }
    };
    if (useWorkers)
        m_workers.Run(s.CellRows(), band);
    else
        for (int k = 0; k < s.CellRows(); ++k) band(k);
    // The per-band counts are summed only after all bands are done, so no counter is shared
    // between workers.
    for (int c : counts) m_stats.cellsRasterised += c;
}

// ---- drawing operations --------------------------------------------------------------------------

void TAffinnDrawer::DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& drawParams,
                              TVec3 axisY, TVec3 axisX, TVec2 anchor) {
    if (!image || !m_current) return;
    // The measuring pass only records where the picture lands, in content-surface pixels; no quad
    // is used.
    if (m_maskExtents) {
        // Only where a mask reaches (frame surface pixels); invisible or flat masks reach nowhere.
        TBitmap* full = image->GetBitmap();
        if (!full || SoftwareAlpha(drawParams.opacity) == 0) return;
        TRect src = drawParams.sourceRect.IsEmpty() ? TRect{0, 0, full->Width(), full->Height()}
                                                    : drawParams.sourceRect;
        double det = double(axisX.x) * axisY.y - double(axisX.y) * axisY.x;
        // A zero or non-finite determinant means the axes span no area, so nothing is recorded.
        if (src.IsEmpty() || !std::isfinite(det) || std::fabs(det) < 1e-6) return;
        TRect c = ContentRect();
        double cx = double(origin.x) - anchor.x * axisX.x - anchor.y * axisY.x - c.left;
        double cy = double(origin.y) - anchor.x * axisX.y - anchor.y * axisY.y - c.top;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (double u : {double(src.left), double(src.right)})
            for (double v : {double(src.top), double(src.bottom)}) {
                // The four corners of the source rectangle are mapped, and their bounding box is
                // kept. For example, src (0, 0, 10, 5) with axes (2, 0) and (0, 2) and the corner
                // at (4, 4) gives (4, 4, 24, 14), which is stored as (3, 3, 25, 15).
                double x = cx + u * axisX.x + v * axisY.x, y = cy + u * axisX.y + v * axisY.y;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
        auto clampInt = [](double v) { return int(std::clamp(v, -1e8, 1e8)); };
        // A pixel more all round: bilinear samples reach half a pixel past the corners.
        m_maskExtents->push_back({clampInt(std::floor(x0)) - 1, clampInt(std::floor(y0)) - 1,
                                  clampInt(std::ceil(x1)) + 1, clampInt(std::ceil(y1)) + 1});
        return;
    }
    ImageDrawParams maskParams;
    // The mask pass reuses the picture path with a white tint, so the picture's alpha becomes
    // white coverage.
    if (m_maskPass) {
        // A mask draws its alpha: white coverage over black.
        maskParams = drawParams;
        maskParams.tint = true;
        maskParams.tintColour = TColor3{255, 255, 255};
        maskParams.edgeSmoothing = false;
    }
    const ImageDrawParams& params = m_maskPass ? maskParams : drawParams;
    int level = DrawnLevel(params);
    auto& list = m_imageCache[image];
    TAffinn* quad = nullptr;
    // The first quad not yet tagged this frame is taken, so the k-th draw of a picture in a frame
    // always gets the k-th wrapper of its list and finds last frame's state for that occurrence.
    for (auto& w : list)
        if (w->Quad()->frameTag != m_frame) {
            quad = w->Quad();
            break;
        }
    if (!quad) {
        list.push_back(MakeOwn<TAffinnWrapper>(this, MakeOwn<TAffinn>()));
        quad = list.back()->Quad();
    }
    quad->frameTag = m_frame;
    // A new level or picture store rebinds the pixels; the serial is synced so the check below
    // does not fire as well.
    if (quad->level != level || quad->store.get() != image->Store()) {
        TBitmap* own = LevelBitmap(*image, level);
        TBitmap* bgra = LevelBitmap32(*image, level);
        bool alpha = own && own->Format() && own->Format()->HasAlpha();
        ReleaseEdges(*quad);  // built from the old pixels
        // When binding fails, nothing is queued this frame although the quad stays tagged.
        if (!quad->BindPicture(RefPtr<TBitmapStore>(image->Store()), level, bgra, alpha)) return;
        quad->contentSerial = params.contentSerial;
    }
    if (params.contentSerial != quad->contentSerial) {
        // Same picture, new pixels: only this quad's cells are rasterised again.
        quad->contentSerial = params.contentSerial;
        ReleaseEdges(*quad);
        quad->changed = true;
    }
    TRect src = {0, 0, quad->source.width, quad->source.height};
    if (!params.sourceRect.IsEmpty()) {
        // The source rectangle is given at level 0 and is shifted down to the bound level, then
        // clipped to it: at level 2, (10, 6, 50, 30) becomes (2, 1, 12, 7).
        const TRect& r = params.sourceRect;
        src = TRect{r.left >> level, r.top >> level, r.right >> level, r.bottom >> level}.Intersect(src);
    }
    // With soft edges the kept rectangle is the inner one (set below); comparing with src here
    // too would mark the quad changed on every frame.
    const bool edgesAhead = params.edgeSmoothing &&
                            (params.filterMode == 1 || (params.filterMode == 2 && quality)) &&
                            quad->source.width >= 2 && quad->source.height >= 2;
    if (!edgesAhead && !(src == quad->sourceRect)) {
        quad->sourceRect = src;
        quad->changed = true;
    }
    // The axes step one level-0 pixel, and a pixel of level n spans 2^n of them.
    float scale = float(1 << level);
    TRect c = ContentRect();
    TVec2 corner{origin.x - anchor.x * axisX.x - anchor.y * axisY.x - float(c.left),
                 origin.y - anchor.x * axisX.y - anchor.y * axisY.y - float(c.top)};
    uint8_t alpha = SoftwareAlpha(params.opacity);
    if (alpha != quad->alpha) {
        // vanished makes FinishTarget repaint the cells of a quad that drops to opacity 0, since a
        // quad with alpha 0 is no longer rasterised.
        if (quad->alpha > 0 && alpha == 0) quad->vanished = true;
        quad->alpha = alpha;
        quad->changed = true;
    }
    // Filter mode 1 always smooths; mode 2 smooths only when quality is set.
    bool smooth = params.filterMode == 1 || (params.filterMode == 2 && quality);
    if (smooth != quad->smooth || params.tint != quad->tint ||
        (params.tint && !(params.tintColour == quad->tintColour))) {
        quad->smooth = smooth;
        quad->tint = params.tint;
        quad->tintColour = params.tintColour;
        quad->changed = true;
    }
    TVec2 ax{axisX.x * scale, axisX.y * scale}, ay{axisY.x * scale, axisY.y * scale};
    bool edges = params.edgeSmoothing && smooth && quad->source.width >= 2 && quad->source.height >= 2;
    if (!edges) {
        ReleaseEdges(*quad);
        Queue(quad, corner, ax, ay);
        return;
    }
    // Soft outer edges: the picture's pixel centres move half a pixel in, its last column and
    // row go (bilinear samples then stay inside), and four fading strips lie along the sides.
    int pw = quad->source.width, ph = quad->source.height;
    // The shift is half a level pixel along both axes. With pw = 100 and the full source, inner
    // keeps columns 0 to 98.
    corner = corner + (ax + ay) * 0.5f;
    TRect inner{src.left, src.top, std::min(src.right, pw - 1), std::min(src.bottom, ph - 1)};
    if (!(inner == quad->sourceRect)) {
        quad->sourceRect = inner;
        quad->changed = true;
    }
    // Strips are built from the bound pixels once; ReleaseEdges empties the list when those pixels
    // change, so they are rebuilt here.
    if (quad->edges.empty()) quad->BuildEdges();
    // The main quad is queued before its strips, so the strips come later in the list and draw
    // over it.
    Queue(quad, corner, ax, ay);
    auto at = [&](float u, float v) { return corner + ax * u + ay * v; };
    // A side cut off by the source rectangle gets no fading strip; the order is left, top, right,
    // bottom, as in edges.
    const bool reaches[4] = {src.left == 0, src.top == 0, src.right == pw, src.bottom == ph};
    const TVec2 places[4] = {at(-1, -1), at(0, -0.99f), at(float(pw - 1), -1), at(0, float(ph - 1))};
    for (size_t i = 0; i < quad->edges.size(); ++i) {
        if (!reaches[i]) continue;
        TAffinn* e = quad->edges[i].get();
        e->frameTag = m_frame;
        if (e->alpha != quad->alpha) {
            // Each strip follows the quad's opacity and is marked vanished in the same way.
            if (e->alpha > 0 && quad->alpha == 0) e->vanished = true;
            e->alpha = quad->alpha;
            e->changed = true;
        }
        Queue(e, places[i], ax, ay);
    }
}

void TAffinnDrawer::DrawBox(TVec3 origin, TVec2 anchor, BoxDrawParams& params, TVec3 axisY,
                            TVec3 axisX) {
    // Masks are pictures: a box met while measuring or drawing them is left out.
    if (!m_current || m_maskExtents || m_maskPass) return;
    // The box keeps its quad in the caller's cache slot across frames; a slot that is empty or of
    // another type is also replaced.
    auto* wrapper = dynamic_cast<TAffinnWrapper*>(params.cacheSlot.Get());
    if (!wrapper || wrapper->Drawer() != this) {
        // A slot made by another drawer (the allocator may swap drawers) is replaced.
        ReleaseBoxCache(params);
        auto made = MakeOwn<TAffinnWrapper>(this, MakeOwn<TAffinn>());
        wrapper = made.get();
        params.cacheSlot.Reset(std::move(made));
    }
    TAffinn* quad = wrapper->Quad();
    quad->frameTag = m_frame;
    quad->isBox = true;
    double lx = std::hypot(double(axisX.x), double(axisX.y));
    double ly = std::hypot(double(axisY.x), double(axisY.y));
    // The virtual source has cx units per box unit, where cx is the axis length rounded up, and
    // the axis is divided by cx. For example, an axis of length 2.5 gives cx = 3: a width of 40
    // becomes 120 source units, each about 0.83 pixels apart, which still spans 100 pixels.
    int cx = int(std::clamp(std::ceil(lx), 1.0, 65536.0));
    int cy = int(std::clamp(std::ceil(ly), 1.0, 65536.0));
    int64_t w = std::clamp<int64_t>(int64_t(cx) * std::max(params.width, 0), 0, 1 << 30);
    int64_t h = std::clamp<int64_t>(int64_t(cy) * std::max(params.height, 0), 0, 1 << 30);
    TRect src{0, 0, int(w), int(h)};
    double dx, dy;
    BoxGradientDirection(params.fillKind, params.gradientSlope, dx, dy);
    // For fill kinds 8 and up, the second colour is the first one, so both ends of the gradient
    // are equal.
    uint32_t c2 = params.fillKind >= 8 ? params.colour1 : params.colour2;
    // A colour that is not fully opaque means the box cannot own its cells.
    bool hasAlpha = (params.colour1 >> 24) != 0xFF || (c2 >> 24) != 0xFF;
    uint8_t alpha = SoftwareAlpha(params.opacity);
    // Any change of size, gradient, colour or opacity redraws the whole box; the same rule for
    // vanished applies as for pictures.
    if (!(src == quad->sourceRect) || dx != quad->gradDx || dy != quad->gradDy ||
        params.colour1 != quad->colour1 || c2 != quad->colour2 || hasAlpha != quad->hasAlpha ||
        alpha != quad->alpha) {
        if (quad->alpha > 0 && alpha == 0) quad->vanished = true;
        quad->sourceRect = src;
        quad->gradDx = dx;
        quad->gradDy = dy;
        quad->colour1 = params.colour1;
        quad->colour2 = c2;
        quad->hasAlpha = hasAlpha;
        quad->alpha = alpha;
        quad->changed = true;
    }
    TRect c = ContentRect();
    TVec2 corner{origin.x - anchor.x * axisX.x - anchor.y * axisY.x - float(c.left),
                 origin.y - anchor.x * axisX.y - anchor.y * axisY.y - float(c.top)};
    Queue(quad, corner, {axisX.x / float(cx), axisX.y / float(cx)},
          {axisY.x / float(cy), axisY.y / float(cy)});
}

// Asking for both bitmaps makes the store build and cache them in advance, so the first DrawImage
// finds them ready.
void TAffinnDrawer::PrepareImage(TImage* image, const ImageDrawParams& params) {
    // Only the store is touched: the drawing thread may be drawing other pictures, and the
    // quads of this one are bound when it is first drawn.
    if (!image) return;
    const int level = DrawnLevel(params);
    LevelBitmap(*image, level);
    LevelBitmap32(*image, level);
}

void TAffinnDrawer::ReleaseImage(TImage* image) {
    std::lock_guard lock(m_surfaceLock);
    // Erasing destroys the wrappers, which pass their quads to m_released; they leave the target
    // lists at the next ResetAfterPresent.
    m_imageCache.erase(image);
}

void TAffinnDrawer::ReleaseBoxCache(BoxDrawParams& params) {
    std::lock_guard lock(m_surfaceLock);
    // The slot's wrapper is destroyed here, and its quad goes the same way as a released picture
    // quad.
    params.cacheSlot.Reset();
}

// ---- transitions -------------------------------------------------------------------------------

namespace {
// The soft edge of a transition in pixels of the transition frame's width.
int32_t SmoothWidth(int32_t transWidth, const TTransitionParams& params) {
    // The result is truncated and clamped to 0 to 1e6: a width of 800 with a smooth line of 0.05
    // gives 40.
    return int32_t(std::clamp(std::trunc(double(transWidth) * params.smoothLine), 0.0, 1e6));
}
}  // namespace

// Builds the threshold map ahead of time so that creating the effect does not have to. The key
// includes all the sizes, so a resize or a new transition size leads to a new map.
void TAffinnDrawer::PrepareTransition(TVixFilter& filter) {
    int width, height, transW, transH;
    {
        // The window side may resize the surfaces and the drawing thread set another
        // transition size meanwhile: take the sizes of one moment.
        std::lock_guard lock(m_surfaceLock);
        if (!m_generator) return;
        width = m_generator->Output()->Width();
        height = m_generator->Output()->Height();
        transW = m_transW;
        transH = m_transH;
    }
    char letter = TEffectGenerator::TypeLetter(filter.effectType);
    TThresholdKey key = MakeThresholdKey(filter.effectClass, letter,
                                         SmoothWidth(transW, filter.params), width, height,
                                         transW, transH, filter.params);
    // A map already prepared for the same key is kept.
    if (auto* ready = dynamic_cast<TPreparedTransition*>(filter.acceleratedFilter.get()))
        if (ready->key == key && ready->map) return;
    std::shared_ptr<const TThresholdMap> map = BuildThresholdMap(key);
    if (!map) return;  // set up in no time when drawn
    auto prepared = MakeOwn<TPreparedTransition>();
    prepared->key = key;
    prepared->map = std::move(map);
    // Whatever another drawer kept here was built for that drawer.
    filter.acceleratedFilter = std::move(prepared);
}

void TAffinnDrawer::DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, bool hold,
                                   TFilterParams* filter) {
    auto* vf = dynamic_cast<TVixFilter*>(filter);
    // Without a usable filter or surfaces, only the incoming item is drawn, as in a frame without
    // a transition.
    if (!vf || !m_generator || !m_a || !m_b) {
        if (incoming) DrawChild(*incoming);
        return;
    }
    // Outside [0, duration) and not held, the transition is over or has not begun: only the
    // incoming item is drawn.
    if (!hold && (vf->position < 0 || vf->position >= vf->duration)) {
        if (incoming) DrawChild(*incoming);
        return;
    }
    double p = vf->Progress();
    m_transitionFrame = true;
    bool stepDue;
    // The same pair as last frame keeps its effect and steps only when the progress has changed.
    if (outgoing == m_pairOut && incoming == m_pairIn && m_anyPair) {
        ++m_pairFrames;
        stepDue = !hold && p != m_lastProgress;
    } else {
        // A new pair means both items differ from the last pair. Before the first pair, an
        // incoming item that was the last one drawn at top level does not count as new.
        bool newPair = outgoing != m_pairOut && incoming != m_pairIn &&
                       !(!m_anyPair && incoming == m_lastTopLevel);
        if (newPair) {
            ++m_started;
            m_generator->SwapSlides();
        }
        m_generator->SetParams(vf->params);
        m_effect.reset();
        m_halfParity = false;
        int32_t cls = vf->effectClass < 0 ? -vf->effectClass : vf->effectClass;
        char letter = TEffectGenerator::TypeLetter(vf->effectType);
        LogWrite("effnum " + std::to_string(vf->effectType));
        m_effect = m_generator->Create(cls, letter, SmoothWidth(m_transW, vf->params),
                                       dynamic_cast<TPreparedTransition*>(
                                           vf->acceleratedFilter.get()));
        m_effectFresh = true;
        m_effectClass = cls;
        m_pairOut = outgoing;
        m_pairIn = incoming;
        m_anyPair = true;
        m_pairFrames = 0;
        stepDue = !hold;
    }
    // The two sides draw into their own targets with select off; DrawChild finishes each target as
    // soon as its item is done.
    m_lastTopLevel = incoming;
    m_current = OutgoingTarget();
    if (outgoing) DrawChild(*outgoing, false);
    m_current = IncomingTarget();
    if (incoming) DrawChild(*incoming, false);
    // A held transition shows the outgoing target, with no effect step. A progress of −1 makes the
    // next unheld frame step for any progress.
    if (hold) {
        m_held = true;
        m_current = OutgoingTarget();
        m_lastProgress = -1.0;
        return;
    }
    if (!m_effect || m_effect->IsPlain() || !stepDue) return;
    // For class 2, d is the progress change in steps of 1/256. Hysteresis turns off above 22 and
    // on below 14, so small wobbles do not toggle it: a change from 0.50 to 0.55 gives d = 12.8,
    // which turns it on.
    if (m_effectClass == 2) {
        double d = std::fabs(p - m_lastProgress) * 256;
        if (m_hysteresis && d > 22)
            m_hysteresis = false;
        else if (!m_hysteresis && d < 14)
            m_hysteresis = true;
    }
    m_lastProgress = p;
    // With hysteresis on, only a slide whose list changed is redrawn whole; otherwise the revealed
    // surface is redrawn whole on every step.
    if (m_hysteresis) {
        if (OutgoingTarget()->listChanged) OutgoingTarget()->surface->fullRedraw = true;
        if (IncomingTarget()->listChanged) IncomingTarget()->surface->fullRedraw = true;
    } else {
        m_effect->revealed->fullRedraw = true;
    }
    // A freshly created effect starts with every generator cell dirty.
    if (m_effectFresh) {
        m_generator->MarkAllDirty();
        m_effectFresh = false;
    }
    // The progress is mapped into the generator's range: a range of 0 to 255 with p = 0.25 gives
    // 63.75.
    double v = m_generator->rangeStart + p * (m_generator->rangeEnd - m_generator->rangeStart);
    m_effect->Step(float(v));
    // Class 2 steps are presented as half frames, with the row parity alternating each step.
    if (m_effectClass == 2) {
        m_halfFrame = true;
        m_halfParity = !m_halfParity;
    }
}

// ---- sharpening -------------------------------------------------------------------------------

void TAffinnDrawer::BeginSharpen() { m_sharpenBegun = true; }

void TAffinnDrawer::EndSharpen(uint8_t threshold, float amount) {
    // Sharpening only applies when it was begun in the same frame.
    if (!m_sharpenBegun) return;
    m_sharpenBegun = false;
    m_frameSharpen = MakeSharpen(threshold, amount);
}

// ---- presenting --------------------------------------------------------------------------------

void TAffinnDrawer::Present() {
    std::lock_guard lock(m_surfaceLock);
    std::vector<TRect> rects;
    if (m_shown && !captureMode) {
        // The first frame after an unheld transition frame invalidates the whole output, since the
        // window showed the generator output.
        if (m_fullRefreshPending && (!m_transitionFrame || m_held)) Invalidate(m_outputRect);
        // Other sharpening than the window shows: every pixel changes.
        if (!(m_frameSharpen == m_presentedSharpen)) Invalidate(m_outputRect);
        const TSharpen sharpen = m_frameSharpen;
        TRect c = ContentRect();
        TVec2 shift = Shift();
        // The offsets take surface pixels to the window buffer; the shift is truncated and
        // clamped, so it cannot overflow int.
        int ox = c.left + int(std::clamp(std::trunc(double(shift.x)), -1e6, 1e6)) - m_window.originX;
        int oy = c.top + int(std::clamp(std::trunc(double(shift.y)), -1e6, 1e6)) - m_window.originY;
        TRect clip = c.Offset(-m_window.originX, -m_window.originY)
                         .Intersect({0, 0, m_window.width, m_window.height});
        TGdiEffSurface& s = *m_shown;
        // Another surface than last frame's: all of it must reach the window.
        if (m_shown != m_lastShown) s.MarkInvalid(s.Bounds());
        // Copies the rectangle r of the shown surface into the window buffer, sharpened or raw,
        // and records the copied area in output coordinates.
        auto blit = [&](TRect r) {
            // A sharpened pixel depends on its eight neighbours: one more pixel all round.
            if (sharpen.Active()) r = TRect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}.Intersect(s.Bounds());
            TRect d = r.Offset(ox, oy).Intersect(clip);
            if (d.IsEmpty()) return;
            for (int y = d.top; y < d.bottom; ++y) {
                if (sharpen.Active())
                    SharpenSurfaceRow(m_window.Row(y) + d.left, s, y - oy, d.left - ox, d.right - ox,
                                      sharpen);
                else
                    std::memcpy(m_window.Row(y) + d.left, s.Row(y - oy) + (d.left - ox),
                                size_t(d.Width()) * 4);
            }
            rects.push_back(d.Offset(m_window.originX, m_window.originY));
        };
        bool slidesFull = m_generator && (m_generator->Outgoing()->fullRedraw ||
                                          m_generator->Incoming()->fullRedraw);
        if (m_halfFrame && !slidesFull) {
            // A half frame copies every other row, starting at row 1 or 0 by parity, unless a
            // slide was redrawn whole.
            for (int y = m_halfParity ? 1 : 0; y < s.Height(); y += 2) blit({0, y, s.Width(), y + 1});
            m_stats.cellsPresented = s.CellCols() * s.CellRows() / 2;
        } else {
            // Each run of consecutive dirty or invalid cells in a cell row is copied in one blit.
            for (int cy = 0; cy < s.CellRows(); ++cy) {
                int cx = 0;
                while (cx < s.CellCols()) {
                    const TEffCell& cell = s.Cell(cx, cy);
                    if (!cell.dirty && !cell.invalid) {
                        ++cx;
                        continue;
                    }
                    int start = cx;
                    while (cx < s.CellCols() && (s.Cell(cx, cy).dirty || s.Cell(cx, cy).invalid))
                        ++cx;
                    m_stats.cellsPresented += cx - start;
                    TRect a = s.CellRect(start, cy);
                    // The last cell may be partial: with a width of 100 there are 13 cells, and a
                    // run ending there stops at min(104, 100) = 100.
                    blit({a.left, a.top, std::min(cx * 8, s.Width()), a.bottom});
                }
            }
        }
        // Border bands inside the invalid area.
        TRect o = m_outputRect;
        uint32_t border = m_borderColour.Opaque();
        // These are the four bands between the output and content rectangles, above, left, right
        // and below; only their parts inside the invalid area are painted.
        for (TRect band : {TRect{o.left, o.top, o.right, c.top}, TRect{o.left, c.top, c.left, c.bottom},
                           TRect{c.right, c.top, o.right, c.bottom},
                           TRect{o.left, c.bottom, o.right, o.bottom}}) {
            TRect b = band.Intersect(m_invalid);
            TRect d = b.Offset(-m_window.originX, -m_window.originY)
                          .Intersect({0, 0, m_window.width, m_window.height});
            if (d.IsEmpty()) continue;
            for (int y = d.top; y < d.bottom; ++y)
                std::fill(m_window.Row(y) + d.left, m_window.Row(y) + d.right, border);
            rects.push_back(b);
        }
    }
    // A captured frame leaves the last-shown surface and presented sharpening unchanged, because
    // the window did not receive it.
    bool capture = captureMode;
    if (!capture) m_lastShown = m_shown;
    if (!capture && m_shown) m_presentedSharpen = m_frameSharpen;
    ResetAfterPresent();
    // A captured frame never reached the window: the next frame must show everything.
    if (capture) Invalidate(m_outputRect);
    if (!rects.empty() && onPresent) onPresent(m_window, rects);
}

// Ends the frame after Present or capture, and turns this frame's queues into next frame's
// comparison lists.
void TAffinnDrawer::ResetAfterPresent() {
    m_invalid = {};
    m_halfFrame = false;
    // An unheld transition frame asks for a full refresh on the next frame.
    m_fullRefreshPending = m_transitionFrame && !m_held;
    m_transitionFrame = false;
    m_held = false;
    if (m_generator) {
        m_generator->Output()->ResetCells();
        m_generator->Outgoing()->fullRedraw = false;
        m_generator->Incoming()->fullRedraw = false;
    }
    // Masked view ports not drawn this frame go with their scratch surfaces.
    for (auto it = m_layers.begin(); it != m_layers.end();) {
        // Layers drawn this frame carry the current frame number; the others are dropped.
        if (it->second->lastFrame == m_frame) {
            ++it;
            continue;
        }
        DropLayer(std::move(it->second));
        it = m_layers.erase(it);
    }
    std::vector<TAffinnType*> targets = LayerTargets();
    for (TAffinnType* t : {m_a.get(), m_b.get(), m_overlay.get()}) targets.push_back(t);
    for (TAffinnType* t : targets) {
        if (!t) continue;
        t->surface->ResetCells();
        // A target not finished this frame was not drawn at all: if it held quads, or has dirty
        // cells, its next drawing redraws every cell.
        if (!t->finished && !t->last.empty()) t->needsFull = true;
        if (!t->finished && !t->needsFull && t->surface->AnyDirty()) t->needsFull = true;
        // Quads from the old list that point here lose the link first, so a quad no longer queued
        // stops matching this target.
        for (TAffinn* q : t->last)
            if (q->lastIn == t) q->lastIn = nullptr;
        for (size_t i = 0; i < t->queued.size(); ++i) {
            TAffinn* q = t->queued[i];
            // lastIn and lastPos record the slot that FinishTarget compares with next frame.
            q->lastIn = t;
            q->lastPos = int32_t(i);
            q->queuedIn = nullptr;
            q->changed = q->vanished = false;
        }
        t->last = std::move(t->queued);
        t->queued.clear();
        t->finished = false;
    }
    // Released quads are dropped only after the lists are rotated, so they are removed from both
    // the last and the queued lists.
    FreeReleased();
}

void TAffinnDrawer::ReleaseEdges(TAffinn& quad) {
    if (quad.edges.empty()) return;
    // The strips may still sit in a target's list: they go the way of released quads.
    std::lock_guard lock(m_releaseLock);
    // The strips may still be listed in a target, so they wait in m_released like a wrapper's
    // quad.
    for (auto& e : quad.edges) m_released.push_back(std::move(e));
    quad.edges.clear();
}

std::vector<TAffinnType*> TAffinnDrawer::LayerTargets() {
    std::vector<TAffinnType*> v;
    for (auto& [item, layer] : m_layers) {
        (void)item;
        // A layer without a content surface contributes no targets, not even its masks.
        if (!layer->content.surface) continue;
        v.push_back(&layer->content);
        for (auto& m : layer->masks) v.push_back(m.get());
    }
    return v;
}

// Removes the quad from the queued and last lists of every target. Where it was bound to that
// target's surface, its cells are marked dirty so the next FinishTarget repaints them.
void TAffinnDrawer::DropQuadFromTargets(TAffinn* quad) {
    std::vector<TAffinnType*> targets = LayerTargets();
    for (TAffinnType* t : {m_a.get(), m_b.get(), m_overlay.get()}) targets.push_back(t);
    for (TAffinnType* t : targets) {
        if (!t) continue;
        for (auto* list : {&t->last, &t->queued}) {
            auto it = std::find(list->begin(), list->end(), quad);
            if (it == list->end()) continue;
            if (quad->Surface() == t->surface.get()) quad->MarkBandsDirty();
            list->erase(it);
        }
    }
}

void TAffinnDrawer::FreeReleased() {
    std::vector<OwnPtr<TAffinn>> released;
    {
        std::lock_guard lock(m_releaseLock);
        // The list is taken under the lock, so wrappers dying on other threads can keep appending
        // while these quads are dropped.
        released.swap(m_released);
    }
    for (auto& q : released) {
        DropQuadFromTargets(q.get());
        // The quads and their strips are destroyed when released goes out of scope, after they
        // have left every list.
        for (auto& e : q->edges) DropQuadFromTargets(e.get());
    }
}

// ---- capture -----------------------------------------------------------------------------------

bool TAffinnDrawer::CaptureTo(TBitmap* target) {
    // Outside capture mode nothing is written and true is returned.
    if (!captureMode) return true;
    if (!target) return false;
    int w = target->Width(), h = target->Height();
    if (w <= 0 || h <= 0) return false;
    // The frame is filled with the border colour, and the shown surface is placed at the content
    // rectangle's offset within the output rectangle.
    THugeVector<uint32_t> frame(size_t(w) * size_t(h), defaultBorderColour.Opaque());
    TRect c = ContentRect();
    int ox = c.left - m_outputRect.left, oy = c.top - m_outputRect.top;
    if (m_shown) {
        const TGdiEffSurface& s = *m_shown;
        TRect d = TRect{ox, oy, ox + s.Width(), oy + s.Height()}.Intersect({0, 0, w, h});
        for (int y = d.top; y < d.bottom; ++y) {
            uint32_t* out = frame.data() + size_t(y) * size_t(w) + d.left;
            // The capture applies the frame's sharpening in the same way as Present.
            if (m_frameSharpen.Active())
                SharpenSurfaceRow(out, s, y - oy, d.left - ox, d.right - ox, m_frameSharpen);
            else
                std::memcpy(out, s.Row(y - oy) + (d.left - ox), size_t(d.Width()) * 4);
        }
    }
    std::vector<uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[size_t(y)] = reinterpret_cast<uint8_t*>(frame.data() + size_t(y) * size_t(w));
    TSysBitmap view(w, h, rows, FormatA8R8G8B8());
    target->CopyRect({0, 0, w, h}, view, {0, 0});
    return true;
}

OwnPtr<TBitmap> TAffinnDrawer::Snapshot() {
    // The bitmap has the size of the output rectangle; an empty output, a failed allocation or a
    // failed capture returns nullptr.
    int w = m_outputRect.Width(), h = m_outputRect.Height();
    if (w <= 0 || h <= 0) return nullptr;
    OwnPtr<TBitmap> bmp(NewSysBitmap(w, h, FormatA8R8G8B8()).release());
    if (!bmp || !CaptureTo(bmp.get())) return nullptr;
    return bmp;
}

}  // namespace vix
