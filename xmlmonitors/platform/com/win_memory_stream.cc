// Memory streams on ole32's stream on global memory.
#include "platform/com/memory_stream.h"

namespace platform {

IStream* CreateMemoryStream() {
  IStream* stream = nullptr;
  return SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ? stream : nullptr;
}

bool TakeMemoryStreamContent(IStream* stream, std::string* content) {
  HGLOBAL memory = nullptr;
  if (stream == nullptr || FAILED(GetHGlobalFromStream(stream, &memory))) return false;
  // The block may be larger than the stream; the stream knows its size.
  STATSTG status{};
  if (FAILED(stream->Stat(&status, STATFLAG_NONAME))) return false;
  const void* bytes = GlobalLock(memory);
  if (bytes == nullptr && status.cbSize.QuadPart > 0) return false;
  content->assign(static_cast<const char*>(bytes), static_cast<size_t>(status.cbSize.QuadPart));
  GlobalUnlock(memory);
  ULARGE_INTEGER empty{};
  LARGE_INTEGER start{};
  stream->SetSize(empty);
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return true;
}

}  // namespace platform
