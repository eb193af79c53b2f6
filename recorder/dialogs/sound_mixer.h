// The PC's master playback volume and mute, through the ALSA simple mixer of
// the default card ("Master", else "PCM"). Each call opens and closes the
// mixer. Without a mixer reads give 0 / false and writes -1, silently; a
// missing control or a failed read or write is logged ("GetLineInfo Error",
// "GetControlDetails Error", "SetControlDetails Error") rather than shown in a
// box, since a slider calls these on every move.
#pragma once

#include <memory>

namespace ls {

// Line selectors: only the speakers line (0) is used by the program.
enum MixerLine { MixerSpeakers = 0, MixerMicrophone = 1, MixerWaveOut = 2, MixerSynth = 3 };

// 0 .. 65535; 0 when there is no mixer or the control cannot be read.
unsigned mixerGetVolume(int line);
// 0 on success (or a silently missing line), -1 without a mixer device, the
// mixer's negative error code when it cannot be opened.
int mixerSetVolume(int line, unsigned volume);
bool mixerGetMute(int line);
int mixerSetMute(int line, bool mute);
// Whether there is a mixer with a master volume (the volume controls are
// hidden otherwise).
bool mixerAvailable();

// The playback volume and mute as the search view's controls use them. The
// program's is the speakers line of the PC's mixer; tests put their own.
class PlaybackMixer {
public:
    virtual ~PlaybackMixer() = default;
    virtual bool available() const = 0;
    virtual unsigned volume() const = 0; // 0 .. 65535
    virtual void setVolume(unsigned volume) = 0;
    virtual bool muted() const = 0;
    virtual void setMuted(bool muted) = 0;
};

std::unique_ptr<PlaybackMixer> systemPlaybackMixer();

} // namespace ls
