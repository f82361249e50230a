// TIEBitmap::Read and TIEBitmap::Write: the image model loads and saves a
// bitmap through a short-lived TRedarAzIO attached to it. The input/output
// unit installs these functions into the model's hooks at start-up.
#include "imaging/io/bitmapio.h"

#include "imaging/io/redarazio.h"
#include "imaging/model/upcalls.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

// The caller's parameters record; another class is a programming error.
TIOParamsVals* ParamsOf(TObject* IOParams) {
  if (!IOParams) return nullptr;
  auto* p = dynamic_cast<TIOParamsVals*>(IOParams);
  if (!p) throw EInvalidCast("Invalid class typecast");
  return p;
}

// A component over Bitmap with the caller's parameters.
std::unique_ptr<TRedarAzIO> ComponentFor(TIEBitmap* Bitmap, TIOParamsVals* Params) {
  auto io = TRedarAzIO::CreateFromBitmap(Bitmap);
  if (Params) io->Params().Assign(Params);
  return io;
}

// Loads with Load, hands the parameters back and returns whether it failed.
template <typename F>
bool ReadWith(TIEBitmap* Bitmap, TObject* IOParams, F Load) {
  TIOParamsVals* params = ParamsOf(IOParams);
  const auto io = ComponentFor(Bitmap, params);
  Load(*io);
  if (params) params->Assign(&io->Params());
  return io->Aborting();
}

bool ReadFile(TIEBitmap* Bitmap, const std::string& FileName, TObject* IOParams) {
  return ReadWith(Bitmap, IOParams, [&](TRedarAzIO& io) { io.LoadFromFile(FileName, -1); });
}

bool ReadStream(TIEBitmap* Bitmap, TStream* Stream, TObject* IOParams) {
  return ReadWith(Bitmap, IOParams, [&](TRedarAzIO& io) { io.LoadFromStream(Stream); });
}

bool WriteFile(TIEBitmap* Bitmap, const std::string& FileName, TObject* IOParams) {
  const auto io = ComponentFor(Bitmap, ParamsOf(IOParams));
  io->SaveToFile(FileName, -1);
  return !io->Aborting();
}

bool WriteStream(TIEBitmap* Bitmap, TStream* Stream, int32_t FileType, TObject* IOParams) {
  const auto io = ComponentFor(Bitmap, ParamsOf(IOParams));
  io->SaveToStream(Stream, FileType);
  return !io->Aborting();
}

}  // namespace

void IEInstallBitmapIO() {
  IEBitmapReadFileHook.Install(ReadFile);
  IEBitmapReadStreamHook.Install(ReadStream);
  IEBitmapWriteFileHook.Install(WriteFile);
  IEBitmapWriteStreamHook.Install(WriteStream);
}

void IERemoveBitmapIO() {
  IEBitmapReadFileHook.Install(nullptr);
  IEBitmapReadStreamHook.Install(nullptr);
  IEBitmapWriteFileHook.Install(nullptr);
  IEBitmapWriteStreamHook.Install(nullptr);
}

}  // namespace ie
