#include "tests/support/test_startup.h"

// IE_TEST_LEVEL: 0 the platform and the core (nothing to register), 1 input/
// output, 2 the file formats, 3 the views, 4 the processing component, 5 the
// vector objects.
#if IE_TEST_LEVEL >= 1
#include "imaging/io/iounit.h"
#endif
#if IE_TEST_LEVEL >= 2
#include "imaging/formats/registry.h"
#endif
#if IE_TEST_LEVEL >= 3
#include "imaging/views/viewsunit.h"
#endif
#if IE_TEST_LEVEL >= 4
#include "imaging/processing/procunit.h"
#endif
#if IE_TEST_LEVEL >= 5
#include "imaging/vector/vectorunit.h"
#endif

void IETestRegisterUnits() {
#if IE_TEST_LEVEL >= 1
  ie::IERegisterIOUnits();
#endif
#if IE_TEST_LEVEL >= 2
  ie::IERegisterFormatCodecs();
#endif
#if IE_TEST_LEVEL >= 3
  ie::IERegisterViewsUnits();
#endif
#if IE_TEST_LEVEL >= 4
  ie::IERegisterProcessingUnits();
#endif
#if IE_TEST_LEVEL >= 5
  ie::IERegisterVectorUnits();
#endif
}
