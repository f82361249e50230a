// libjpeg's managers over TStream.
#include <cstring>
#include <exception>
#include <string>

#include "imaging/formats/jpeg/jpeg_p.h"

namespace ie::jpegcodec {

namespace {

constexpr size_t kBufferSize = 65536;

void ErrorExit(j_common_ptr Info) {
  auto* err = reinterpret_cast<ErrorManager*>(Info->err);
  if (err->aborting) err->aborting->store(true, std::memory_order_relaxed);
  err->code = err->pub.msg_code;
  longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr Info, int Level) {
  if (Level != -1) return;
  Info->err->num_warnings++;
  // The entropy decoder needed bits a segment did not hold.
  if (Info->err->msg_code == JWRN_HIT_MARKER) reinterpret_cast<ErrorManager*>(Info->err)->segmentCut = true;
}

void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* Buffer) { Buffer[0] = 0; }
void ResetError(j_common_ptr Info) {
  Info->err->num_warnings = 0;
  Info->err->msg_code = 0;
}

struct SourceManager {
  jpeg_source_mgr pub;
  plat::TStream* stream;
  std::atomic<bool>* aborting;
  bool startOfFile;
  // A stream in memory is handed to libjpeg in place, in one piece.
  bool inPlace;
  // The data ended before libjpeg met an end-of-image marker.
  bool endMet;
  JOCTET* buffer;
};

void InitSource(j_decompress_ptr Info) {
  auto* src = reinterpret_cast<SourceManager*>(Info->src);
  src->startOfFile = src->pub.bytes_in_buffer == 0;
}

boolean FillInput(j_decompress_ptr Info) {
  auto* src = reinterpret_cast<SourceManager*>(Info->src);
  int64_t n = 0;
  if (src->inPlace) {
    // The bytes in place were all handed out at once: this is the end.
    src->inPlace = false;
  } else {
    try {
      n = src->stream->Read(src->buffer, kBufferSize);
    } catch (...) {
      n = 0;
    }
  }
  if (n <= 0) {
    if (src->startOfFile && src->aborting) src->aborting->store(true, std::memory_order_relaxed);
    // As libjpeg's own sources do: the end of the data is a warning (once),
    // and an end-of-image marker stands in for the rest.
    if (!src->startOfFile && !src->endMet) WARNMS(Info, JWRN_JPEG_EOF);
    src->endMet = true;
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  src->startOfFile = false;
  return TRUE;
}

void SkipInput(j_decompress_ptr Info, long Count) {
  auto* src = reinterpret_cast<SourceManager*>(Info->src);
  if (Count <= 0) return;
  while (Count > static_cast<long>(src->pub.bytes_in_buffer)) {
    Count -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInput(Info);
  }
  src->pub.next_input_byte += Count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(Count);
}

void TermSource(j_decompress_ptr) {}

struct DestinationManager {
  jpeg_destination_mgr pub;
  plat::TStream* stream;
  std::atomic<bool>* aborting;
  std::string* failure;  // the first write's failure, kept for the writer
  JOCTET* buffer;
};

void WriteOut(DestinationManager* dest, size_t Count) {
  // After a write that failed nothing more is written.
  if (dest->failure != nullptr && !dest->failure->empty()) return;
  int64_t done = 0;
  try {
    while (done < static_cast<int64_t>(Count)) {
      const int64_t n = dest->stream->Write(dest->buffer + done, static_cast<int64_t>(Count) - done);
      if (n <= 0) dest->stream->RaiseWriteError();
      done += n;
    }
  } catch (const std::exception& e) {
    if (dest->failure != nullptr) *dest->failure = e.what();
  } catch (...) {
    // Nothing leaves through libjpeg's C frames.
  }
  if (done != static_cast<int64_t>(Count) && dest->aborting) dest->aborting->store(true, std::memory_order_relaxed);
}

void InitDestination(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<DestinationManager*>(Info->dest);
  dest->buffer =
      static_cast<JOCTET*>((*Info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(Info), JPOOL_IMAGE, kBufferSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutput(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<DestinationManager*>(Info->dest);
  WriteOut(dest, kBufferSize);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<DestinationManager*>(Info->dest);
  const size_t count = kBufferSize - dest->pub.free_in_buffer;
  if (count > 0) WriteOut(dest, count);
}

}  // namespace

void SetupErrorManager(j_common_ptr Info, ErrorManager& Err, std::atomic<bool>* Aborting) {
  jpeg_std_error(&Err.pub);
  Err.pub.error_exit = ErrorExit;
  Err.pub.emit_message = EmitMessage;
  Err.pub.output_message = OutputMessage;
  Err.pub.format_message = FormatMessage;
  Err.pub.reset_error_mgr = ResetError;
  Err.aborting = Aborting;
  Info->err = &Err.pub;
}

std::string JpegMessage(j_common_ptr Info, int Code) {
  const jpeg_error_mgr* err = Info->err;
  if (err == nullptr || Code < 0 || Code > err->last_jpeg_message || err->jpeg_message_table[Code] == nullptr)
    return "Corrupted";
  std::string out;
  for (const char* p = err->jpeg_message_table[Code]; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // A parameter: skip the conversion up to its letter.
    while (p[1] && !((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z') || p[1] == '%')) ++p;
    if (p[1]) ++p;
    out += '?';
  }
  return out;
}

void SetStreamSource(j_decompress_ptr Info, plat::TStream* Stream, std::atomic<bool>* Aborting) {
  auto* src = reinterpret_cast<SourceManager*>(Info->src);
  if (src == nullptr) {
    src = static_cast<SourceManager*>(
        (*Info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(Info), JPOOL_PERMANENT, sizeof(SourceManager)));
    src->buffer = static_cast<JOCTET*>(
        (*Info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(Info), JPOOL_PERMANENT, kBufferSize));
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInput;
    src->pub.skip_input_data = SkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    Info->src = &src->pub;
  }
  src->stream = Stream;
  src->aborting = Aborting;
  src->endMet = false;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->inPlace = false;
  // A stream in memory needs no copy into the buffer: libjpeg reads the
  // rest of its block where it lies, and the stream is left at its end as a
  // read of everything would leave it.
  if (auto* memory = dynamic_cast<plat::TCustomMemoryStream*>(Stream); memory != nullptr && memory->Memory() != nullptr) {
    const int64_t at = memory->Position(), size = memory->Size();
    if (at >= 0 && at < size) {
      src->pub.next_input_byte = static_cast<const JOCTET*>(memory->Memory()) + at;
      src->pub.bytes_in_buffer = static_cast<size_t>(size - at);
      src->inPlace = true;
      src->startOfFile = false;
      memory->SetPosition(size);
    }
  }
}

bool SourceEndMet(j_decompress_ptr Info) {
  const auto* src = reinterpret_cast<const SourceManager*>(Info->src);
  return src != nullptr && src->endMet;
}

void SetStreamDestination(j_compress_ptr Info, plat::TStream* Stream, std::atomic<bool>* Aborting,
                          std::string* Failure) {
  auto* dest = static_cast<DestinationManager*>(
      (*Info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(Info), JPOOL_PERMANENT, sizeof(DestinationManager)));
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutput;
  dest->pub.term_destination = TermDestination;
  dest->stream = Stream;
  dest->aborting = Aborting;
  dest->failure = Failure;
  dest->buffer = nullptr;
  Info->dest = &dest->pub;
}

}  // namespace ie::jpegcodec
