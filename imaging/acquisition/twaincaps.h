// TWAIN capabilities: typed helpers that read or write one capability
// through a capability container, the negotiation every acquisition runs
// between opening and enabling the source (IETW_SetCapabilities: 33 items in
// a fixed order), and the reader that opens the selected source on its own
// and fills the settings object's cache (IETW_GetCapabilities).
//
// Containers the source answers with are untrusted: every reader checks the
// container's size against what it reads, and an enumeration's current
// index outside its items gives no current value.
#pragma once

#include <string>

#include "imaging/acquisition/twainparams.h"
#include "imaging/acquisition/twainprotocol.h"
#include "imaging/model/containers.h"

namespace ie {

// Reads one capability (ConType TWON_DONTCARE16); the caller frees the
// container the answer holds (TWGlobalFree of Cap.hContainer).
bool GetCapability(tgrec& grec, TW_CAPABILITY& Cap, TW_UINT16 Id);
bool GetOneBoolCapability(tgrec& grec, bool& Value, TW_UINT16 Id);
bool GetOneUINT16Capability(tgrec& grec, uint16_t& Value, TW_UINT16 Id);
bool GetOneINT16Capability(tgrec& grec, int16_t& Value, TW_UINT16 Id);
bool GetOneINT32Capability(tgrec& grec, int32_t& Value, TW_UINT16 Id);
bool GetOneFIX32asDouble(tgrec& grec, double& Value, TW_UINT16 Id);
bool GetOneStringCapability(tgrec& grec, std::string& Value, TW_UINT16 Id);
bool GetFix32asDouble(tgrec& grec, TIEDoubleList* List, TW_UINT16 Id);
bool GetUINT16asInteger(tgrec& grec, TIEIntegerList* List, TW_UINT16 Id);

bool SetOnBoolCapability(tgrec& grec, bool Value, TW_UINT16 Id);
bool SetOneUINT16Capability(tgrec& grec, uint16_t Value, TW_UINT16 Id);
bool SetOneINT16Capability(tgrec& grec, int16_t Value, TW_UINT16 Id);
bool SetOneINT32Capability(tgrec& grec, int32_t Value, TW_UINT16 Id);
bool SetOneDoubleAsFIX32Capability(tgrec& grec, double Value, TW_UINT16 Id);
bool SetIntegerAsUINT16Capability(tgrec& grec, TIEIntegerList* List, TW_UINT16 Id);
bool SetDoubleAsFIX32Capability(tgrec& grec, TIEDoubleList* List, TW_UINT16 Id);

void GetAcquireFrame(tgrec& grec, TIEDRect& Frame);
void SetAcquireFrame(tgrec& grec, double Left, double Top, double Right, double Bottom);

// The negotiation, at state 4; always true.
bool IETW_SetCapabilities(tgrec& grec);
// Opens the selected source, optionally sends the changed settings first,
// reads every cached value and closes the source; false when the manager or
// the source cannot be opened (the cache keeps its values then).
bool IETW_GetCapabilities(TIETwainParams* Params, TIETWSourceCaps* Caps, bool SetFirst, HWND hwnd,
                          TIETwainShared* Shared);

}  // namespace ie
