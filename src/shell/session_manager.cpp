/*
 * Gives the single process-wide manager, made on first use as a function-local static.
 */
#include "shell/session_manager.h"

namespace vix {

TSessionManager& TSessionManager::Instance() {
    static TSessionManager manager;
    return manager;
}

}  // namespace vix
