// The source manager as a loadable library (libietwaindsm.so): what a
// program loads from the manager's folder, as it would load a manager of
// the system. It exports DSM_Entry and forwards every call to the manager
// the loading program hands it with TWShimAttach (the program's own
// manager, which hosts the SANE and fake sources); before that, and after
// a detach (a null entry), every call fails.
#include <atomic>

#include "platform/devices/twain.h"

namespace {
std::atomic<plat::DSMENTRYPROC> gEntry{nullptr};
}

extern "C" __attribute__((visibility("default"))) void TWShimAttach(plat::DSMENTRYPROC Entry) { gEntry.store(Entry); }

extern "C" __attribute__((visibility("default"))) plat::TW_UINT16 DSM_Entry(plat::TW_IDENTITY* pOrigin,
                                                                             plat::TW_IDENTITY* pDest,
                                                                             plat::TW_UINT32 DG, plat::TW_UINT16 DAT,
                                                                             plat::TW_UINT16 MSG,
                                                                             plat::TW_MEMREF pData) {
  const plat::DSMENTRYPROC entry = gEntry.load();
  return entry ? entry(pOrigin, pDest, DG, DAT, MSG, pData) : plat::TWRC_FAILURE;
}
