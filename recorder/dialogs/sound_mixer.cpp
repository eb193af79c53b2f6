/*
 * Reads and writes the playback volume and mute switch of one mixer line through the ALSA
 * simple-mixer API. Every public function builds a MixerLineHandle, which opens the default card's
 * mixer, loads its elements and looks the line's element up by up to two names. The handle closes
 * the mixer when the function returns. Volumes are scaled between the element's own range and
 * 0..65535, and systemPlaybackMixer wraps the speakers line behind the PlaybackMixer interface.
 */
#include "dialogs/sound_mixer.h"

#include "config/operation_log.h"

#include <alsa/asoundlib.h>

#include <QString>

#include <cstdarg>

namespace ls {

namespace {

constexpr unsigned kMaxLevel = 65535;

// Installed as ALSA's error handler so library errors print nothing; failures reach the caller
// through return codes and the operation log instead.
void quietAlsaError(const char *, int, const char *, int, const char *, ...) {}

// The opened mixer of the default card and the element of one line; closed
// when it goes out of scope.
class MixerLineHandle {
public:
    explicit MixerLineHandle(int line)
    {
        snd_lib_error_set_handler(quietAlsaError);
        // When open fails the pointer is reset to null so the destructor skips snd_mixer_close;
        // after any later failure the opened mixer is still closed there.
        if (snd_mixer_open(&mixer_, 0) < 0) {
            mixer_ = nullptr;
            status_ = -1;
            return;
        }
        if (snd_mixer_attach(mixer_, "default") < 0) {
            status_ = -1; // no sound card at all
            return;
        }
        int r = snd_mixer_selem_register(mixer_, nullptr, nullptr);
        if (r >= 0)
            r = snd_mixer_load(mixer_);
        if (r < 0) {
            status_ = r;
            return;
        }
        // Names are tried in order and the first element found wins; a null name ends the list, so
        // a one-name line or an unknown line stops early and element_ stays null.
        for (const char *name : namesOf(line)) {
            if (!name)
                break;
            snd_mixer_selem_id_t *id = nullptr;
            snd_mixer_selem_id_alloca(&id);
            snd_mixer_selem_id_set_index(id, 0);
            snd_mixer_selem_id_set_name(id, name);
            element_ = snd_mixer_find_selem(mixer_, id);
            if (element_)
                break;
        }
    }
    ~MixerLineHandle()
    {
        if (mixer_)
            snd_mixer_close(mixer_);
    }
    MixerLineHandle(const MixerLineHandle &) = delete;
    MixerLineHandle &operator=(const MixerLineHandle &) = delete;

    // 0 when opened (the element may still be missing), else the failure.
    int status() const { return status_; }
    snd_mixer_elem_t *element() const { return element_; }

private:
    static std::array<const char *, 2> namesOf(int line)
    {
        switch (line) {
        case MixerSpeakers:
            return {"Master", "PCM"};
        case MixerMicrophone:
            return {"Mic", "Capture"};
        case MixerWaveOut:
            return {"PCM", nullptr};
        case MixerSynth:
            return {"Synth", nullptr};
        default:
            return {nullptr, nullptr};
        }
    }

    snd_mixer_t *mixer_ = nullptr;
    snd_mixer_elem_t *element_ = nullptr;
    int status_ = 0;
};

void logMixer(const char *text)
{
    WriteLog(QString::fromLatin1(text), LogWarning);
}

} // namespace

unsigned mixerGetVolume(int line)
{
    MixerLineHandle h(line);
    // A missing mixer or element reads as 0 without a log entry; only an element that has no
    // playback volume is logged.
    if (h.status() != 0 || !h.element())
        return 0;
    if (!snd_mixer_selem_has_playback_volume(h.element())) {
        logMixer("GetLineInfo Error");
        return 0;
    }
    long min = 0, max = 0, value = 0;
    snd_mixer_selem_get_playback_volume_range(h.element(), &min, &max);
    // Only the front-left channel is read, while mixerSetVolume writes every channel.
    if (snd_mixer_selem_get_playback_volume(h.element(), SND_MIXER_SCHN_FRONT_LEFT, &value) < 0) {
        logMixer("GetControlDetails Error");
        return 0;
    }
    if (max <= min)
        return 0;
    // Scales into 0..65535 in 64-bit arithmetic: with range 0..87 and value 43, 43 * 65535 / 87 =
    // 32390 after truncation.
    return static_cast<unsigned>((value - min) * static_cast<long long>(kMaxLevel) / (max - min));
}

int mixerSetVolume(int line, unsigned volume)
{
    MixerLineHandle h(line);
    if (h.status() != 0)
        return h.status();
    if (!h.element())
        return 0;
    if (!snd_mixer_selem_has_playback_volume(h.element())) {
        logMixer("GetLineInfo Error");
        return 0;
    }
    long min = 0, max = 0;
    snd_mixer_selem_get_playback_volume_range(h.element(), &min, &max);
    // Inputs above 65535 are clamped, then mapped back into the element's range with truncation:
    // 32768 with range 0..87 gives 32768 * 87 / 65535 = 43, so a get after a set can return a
    // slightly lower level.
    const long value = min + static_cast<long>(std::min(volume, kMaxLevel) *
                                               static_cast<long long>(max - min) / kMaxLevel);
    if (snd_mixer_selem_set_playback_volume_all(h.element(), value) < 0)
        logMixer("SetControlDetails Error");
    return 0;
}

bool mixerGetMute(int line)
{
    MixerLineHandle h(line);
    if (h.status() != 0 || !h.element())
        return false;
    if (!snd_mixer_selem_has_playback_switch(h.element())) {
        logMixer("GetLineInfo Error");
        return false;
    }
    int on = 1;
    if (snd_mixer_selem_get_playback_switch(h.element(), SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) {
        logMixer("GetControlDetails Error");
        return false;
    }
    // on starts at 1, so only a switch actually read as 0 counts as muted.
    return on == 0; // the switch is "sound on"
}

int mixerSetMute(int line, bool mute)
{
    MixerLineHandle h(line);
    if (h.status() != 0)
        return h.status();
    if (!h.element())
        return 0;
    if (!snd_mixer_selem_has_playback_switch(h.element())) {
        logMixer("GetLineInfo Error");
        return 0;
    }
    // The switch is inverted: muting writes 0 to every channel.
    if (snd_mixer_selem_set_playback_switch_all(h.element(), mute ? 0 : 1) < 0)
        logMixer("SetControlDetails Error");
    return 0;
}

bool mixerAvailable()
{
    MixerLineHandle h(MixerSpeakers);
    return h.status() == 0 && h.element() && snd_mixer_selem_has_playback_volume(h.element());
}

std::unique_ptr<PlaybackMixer> systemPlaybackMixer()
{
    class SpeakersMixer : public PlaybackMixer {
    public:
        bool available() const override { return mixerAvailable(); }
        unsigned volume() const override { return mixerGetVolume(MixerSpeakers); }
        void setVolume(unsigned volume) override { mixerSetVolume(MixerSpeakers, volume); }
        bool muted() const override { return mixerGetMute(MixerSpeakers); }
        void setMuted(bool muted) override { mixerSetMute(MixerSpeakers, muted); }
    };
    return std::make_unique<SpeakersMixer>();
}

} // namespace ls
