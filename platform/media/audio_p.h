// The sound output a graph plays into: the installed factory's sink, else
// the system's.
#pragma once

#include <memory>

#include "platform/media/capture.h"

namespace plat {

std::unique_ptr<TMediaAudioSink> MakeMediaAudioSink(int32_t Rate, int32_t Channels);
// A PulseAudio server runs for this user (asked before connecting, so that
// no server is started on the way). Raises EInOutError when the system
// cannot tell whether its socket is there.
bool MediaPulseRunning();

}  // namespace plat
