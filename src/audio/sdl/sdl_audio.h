// The sound card through SDL: one device in the mixing format (SDL converts for the sink) whose
// callback runs our mixer. Without a usable device it says so, and the caller runs silent on the
// tick.
#pragma once

#include <cstdint>
#include <string>

#include "audio/mixer_device.h"

namespace vix {

class TSDLAudioDevice : public TMixerDevice {
public:
    // The stream name the sound server shows.
    static constexpr const char* kStreamName = "vixplay";

    TSDLAudioDevice();
    ~TSDLAudioDevice() override;

    // Why the device is not available (empty when it is).
    const std::string& Failure() const { return m_failure; }

private:
    static void Callback(void* user, uint8_t* stream, int len);

    uint32_t m_device = 0;  // SDL_AudioDeviceID
    bool m_subsystem = false;
    std::string m_failure;
};

}  // namespace vix
