// TWAIN acquisition, everything a caller needs: the settings object
// (twainparams.h), the modal acquisition (twaintransfer.h), and the source
// list, the source dialog and the modeless acquisition (twainsources.h).
// The protocol steps below them are in twainprotocol.h and twaincaps.h;
// docs/architecture/acquisition.md describes the whole.
#pragma once

#include "imaging/acquisition/twaincaps.h"
#include "imaging/acquisition/twainparams.h"
#include "imaging/acquisition/twainprotocol.h"
#include "imaging/acquisition/twainsources.h"
#include "imaging/acquisition/twaintransfer.h"
