// Where the sound kit's player thread puts its mix: the system's default output, one file per
// system (ALSA, WinMM). Called from the player thread only, one call at a time.
#pragma once

#include <cstdint>
#include <string>

// Quiets the library's own complaints: a missing or busy device is no error to the intro.
void outputPrepare();
// Opens the default output for interleaved 16-bit stereo at sampleRate, about latency
// microseconds deep, without waiting for a busy device. False with the reason in why.
bool outputOpen(int sampleRate, unsigned latencyMicroseconds, std::string& why);
// Whether outputOpen succeeded.
bool outputIsOpen();
// The device's whole buffer in frames: at most this much is handed over in one poll.
long outputBufferFrames();
// Frames the device takes now without waiting; 0 when none, or while it is brought back after
// an underrun or a suspend.
long outputRoom();
// Hands over up to frames frames of samples; returns how many were taken (0 for none now).
long outputWrite(const std::int16_t* samples, long frames);
