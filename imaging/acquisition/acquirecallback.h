// What every acquisition path (TWAIN, WIA, camera cards) hands each image
// to: TIEMultiCallBack, declared with the shared acquisition records.
#pragma once

#include "imaging/io/acquiretypes.h"
