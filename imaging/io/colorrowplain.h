// Whether a codec may convert colour rows by the plain rules itself.
#pragma once

namespace ie {

class TIOParamsVals;

// True when IEColorRowConverterHook is IEConvertColorRow and Params' rows
// take its plain conversions (no profiles apply; Params may be nullptr): a
// codec may then convert rows by those rules itself, fused with its own
// steps.
bool IEColorRowConvertsPlainly(TIOParamsVals* Params);

}  // namespace ie
