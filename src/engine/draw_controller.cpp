/*
 * Keeps one window's request (kind, size, acceleration) and passes it, with the owned controller
 * and drawer slots, to the allocator callback, both for Allocate and for the re-allocations Poll
 * makes after a lost device.
 */
#include "engine/draw_controller.h"

#include <utility>

#include "base/exceptions.h"

namespace vix {

TVixDrawController::TVixDrawController(TAllocatorCallback allocator, TDisplayQuery display)
    : m_allocator(std::move(allocator)), m_display(std::move(display)) {
    VIX_ASSERT(bool(m_allocator), "No allocator for the draw controller");
}

bool TVixDrawController::Allocate(TWindowKind kind, TPixelSize size, bool accelerationAllowed) {
    m_windowKind = kind;
    m_size = size;
    m_accelerationAllowed = accelerationAllowed;
    if (kind == TWindowKind::FullScreen && m_display) m_size = m_display();
    return CallAllocator(false);
}

bool TVixDrawController::CallAllocator(bool reallocation) {
    // The slots are passed by reference, so the allocator's new objects, lowered acceleration or
    // changed size are what the next re-allocation sends.
    TAllocation request{*this,        m_controller, m_drawer, reallocation, m_accelerationAllowed,
                        m_windowKind, m_size};
    return m_allocator(request);
}

TPixelSize TVixDrawController::OutputSize() {
    return m_controller ? m_controller->ClientSize() : kDefaultOutputSize;
}

uint32_t TVixDrawController::Poll() {
    if (!m_controller) return 0;
    uint32_t status = m_controller->Status();
    // A failing allocator stops the loop and returns a status that is still lost, so the next poll
    // retries. One that succeeds without curing the loss is called three times (i 0 to 2), then
    // the lost status is returned.
    for (int i = 0; (status & kDrawDeviceLost) && i < kMaxReallocationsPerPoll; ++i) {
        if (!CallAllocator(true)) break;
        if (!m_controller) return 0;  // the allocator gave up and freed it
        status = m_controller->Status();
    }
    return m_controller ? status : 0;
}

void TVixDrawController::Draw(TRootItem& root) {
    if (m_controller) m_controller->Draw(root);
}

void TVixDrawController::Cleanup() {
    m_controller.reset();
    m_drawer.reset();
    TCommonObject::Cleanup();
}

}  // namespace vix
