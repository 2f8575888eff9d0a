#pragma once
// Sound alerts without a sound library: each sound is played by the desktop's own WAV
// player (pw-play, paplay or aplay) in a child process. Playing never waits; a new sound
// cuts off the one still playing (its player is killed and reaped), and a file that
// cannot be played gives silence, never a fallback sound.

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace qb {

class SoundPlayer {
  public:
    // `player`: the command that plays one file, given as its last argument. Empty: every
    // sound is silence.
    explicit SoundPlayer(std::vector<std::string> player);
    // Stops the sound: no player outlives its owner.
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Cuts off the sound now playing and starts `file`. A missing or unreadable file, a
    // folder, an empty name or a player that cannot be started: silence, no child.
    void Play(const std::string& file);
    void Stop();
    // The player of the sound now playing; 0 when none plays (one that has ended by
    // itself is reaped here).
    pid_t PlayingChild();

  private:
    void StopLocked();
    std::mutex mutex_;
    std::vector<std::string> player_;
    pid_t child_ = 0;
};

// The first of pw-play, paplay and aplay installed, as a player command for SoundPlayer;
// empty when none is.
std::vector<std::string> SystemSoundPlayer();

// Whether a desktop session's sound server (PipeWire or PulseAudio) can be reached: a
// program without a session (a daemon at boot) has nobody to play to.
bool SessionAudioServerReachable();

// The program's one sound, played with SystemSoundPlayer(): the alerts and the sound
// buttons of the dialogs share it, so any new sound replaces the last.
void PlaySoundFile(const std::string& path);
void StopSound();

}  // namespace qb
