// The start-up steps the services of the vector layer add to
// IERegisterVectorUnits (private to this folder): each is defined in its
// service's topic file and does nothing until the service is built.
#pragma once

namespace ie {

// Object streams (vectstream.cpp): input/output's content probes and loads
// of object streams and layers-and-objects streams.
void IERegisterVectorStreamServices();
// The memo editor (vectmemo.cpp): its unit (the "REDARAZ TEXTMEMO" format).
void IERegisterTextMemoServices();
// The grid's morphing sequence (vectmorph.cpp): installs its hook.
void IERegisterMorphingService();
// Imaging annotations (vectannot.cpp): input/output's annotation hooks.
void IERegisterAnnotationServices();

}  // namespace ie
