// Whether the user's session is locked. Linux offers the player no lock/unlock notification it
// could rely on, so the session counts as never locked; the drawer still asks through here.
#pragma once

#include "base/object.h"

namespace vix {

class TSessionManager : public TCommonObject {
public:
    // Any thread.
    static TSessionManager& Instance();
    bool Locked() const { return false; }
    bool Registered() const { return false; }
};

}  // namespace vix
