/*
 * Opens SDL's default audio output at 44100 Hz, 16-bit stereo, with a callback that hands each
 * buffer to the mixer. Any failure records a reason in m_failure and leaves the device
 * unavailable. The destructor closes the device and quits the audio subsystem only if each was
 * opened.
 */
#include "audio/sdl/sdl_audio.h"

#include <SDL.h>

#include "base/log.h"

namespace vix {

TSDLAudioDevice::TSDLAudioDevice() : TMixerDevice(TThreads::kOwn) {
    // Marked unavailable first, so every early return below leaves it so.
    SetAvailable(false);
    // Our signal watch keeps SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kStreamName);
    TraceCall("->", "SDL_InitSubSystem");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        m_failure = std::string("no audio: ") + SDL_GetError();
        TraceFailure("<- SDL_InitSubSystem: " + m_failure);
        return;
    }
    TraceCall("<-", "SDL_InitSubSystem");
    m_subsystem = true;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &TSDLAudioDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    TraceCall("->", "SDL_OpenAudioDevice");
    // No changes allowed: SDL converts to whatever the sink takes.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        m_failure = std::string("no audio device: ") + SDL_GetError();
        TraceFailure("<- SDL_OpenAudioDevice: " + m_failure);
        return;
    }
    TraceCall("<-", "SDL_OpenAudioDevice");
    LogWrite("AudioDevice <> nil");
    LogWrite(std::string("audio: ") + SDL_GetCurrentAudioDriver() + ", 44100 Hz, 16-bit stereo");
    // Becomes available only once the device is open. Unpausing next starts the callbacks on SDL's
    // audio thread.
    SetAvailable(true);
    TraceCall("->", "SDL_PauseAudioDevice");
    SDL_PauseAudioDevice(m_device, 0);
    TraceCall("<-", "SDL_PauseAudioDevice");
}

TSDLAudioDevice::~TSDLAudioDevice() {
    if (m_device != 0) {
        TraceCall("->", "SDL_CloseAudioDevice");
        SDL_CloseAudioDevice(m_device);
        TraceCall("<-", "SDL_CloseAudioDevice");
    }
    if (m_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void TSDLAudioDevice::Callback(void* user, uint8_t* stream, int len) {
    auto* self = static_cast<TSDLAudioDevice*>(user);
    // len is in bytes and a stereo 16-bit frame takes 4, so 4096 bytes are 1024 frames.
    self->Mixer().Mix(reinterpret_cast<int16_t*>(stream), size_t(len) / 4);
}

}  // namespace vix
