/*
 * Takes a picture of the web view in two stages. capture_page_snapshot starts a PNG capture into a
 * memory stream and returns. When the completed handler runs, read_snapshot_png copies the stream
 * into a byte buffer and decode_snapshot_png turns that through WIC into straight BGRA, which
 * snapshot_from_straight_bgra checks and premultiplies. A failed step in reading or decoding
 * yields a null pointer.
 */
#include "reader/snapshot_win.h"

#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "common/com_win.h"

namespace {

// COM for the calling thread, when it has none yet (the UI thread has it from start-up).
class ComForThisThread {
 public:
  // S_FALSE, COM already up in this mode, counts as success and needs its own CoUninitialize; a
  // thread in another mode fails here and is left as it is.
  ComForThisThread() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComForThisThread() {
    if (started_) CoUninitialize();
  }

 private:
  bool started_;
};

// The WIC stream reads the caller's bytes in place, so they must outlive the returned frame.
ComPtr<IWICBitmapSource> png_frame(IWICImagingFactory* factory, const std::uint8_t* bytes, std::size_t size) {
  ComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(size))))
    return nullptr;
  // The PNG decoder itself, not whichever decoder recognises the bytes: a capture is a PNG.
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put())) ||
      FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)))
    return nullptr;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.put()))) return nullptr;
  return frame.as<IWICBitmapSource>(IID_IWICBitmapSource);
}

}  // namespace

std::shared_ptr<PageSnapshot> decode_snapshot_png(const std::uint8_t* bytes, std::size_t size) {
  // WIC takes the length as a DWORD; the cast in png_frame would cut a larger size short.
  if (!bytes || size == 0 || size > std::numeric_limits<DWORD>::max()) return nullptr;
  // Declared before the COM pointers so that it is destroyed after them: they must be released
  // before CoUninitialize.
  ComForThisThread com;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.put()))))
    return nullptr;
  ComPtr<IWICBitmapSource> frame = png_frame(factory.get(), bytes, size);
  UINT width = 0, height = 0;
  if (!frame || FAILED(frame->GetSize(&width, &height)) || !snapshot_size_fits(width, height)) return nullptr;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)))
    return nullptr;
  try {
    std::vector<std::uint8_t> bgra(std::size_t(width) * height * 4);
    // The size limit keeps these numbers within 32 bits: 2^28 pixels make 2^30 bytes at most.
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(bgra.size()), bgra.data()))) return nullptr;
    return snapshot_from_straight_bgra(width, height, std::move(bgra));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<PageSnapshot> read_snapshot_png(IStream* stream) {
  if (!stream) return nullptr;
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return nullptr;
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return nullptr;
  ULONG wanted = static_cast<ULONG>(std::min<ULONGLONG>(stat.cbSize.QuadPart, std::numeric_limits<ULONG>::max()));
  try {
    std::vector<std::uint8_t> bytes(wanted);
    ULONG read = 0;
    // An empty stream skips Read and ends as null, since decoding refuses size 0.
    if (wanted && FAILED(stream->Read(bytes.data(), wanted, &read))) return nullptr;
    bytes.resize(std::min(read, wanted));  // a short read keeps what came
    return decode_snapshot_png(bytes.data(), bytes.size());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool capture_page_snapshot(ICoreWebView2* view, SnapshotDone done) {
  if (!view) return false;
  IStream* made = SHCreateMemStream(nullptr, 0);
  if (!made) return false;
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(made);
  auto handler = Callback<ICoreWebView2CapturePreviewCompletedHandler, HRESULT>::make(
      wv2::IID_ICoreWebView2CapturePreviewCompletedHandler,
      [stream, done = std::move(done)](HRESULT result) mutable {
        // The stream doubles as the flag: the first call empties it, so a second one finds null
        // and leaves.
        if (!stream) return S_OK;  // once only
        ComPtr<IStream> written = std::move(stream);
        stream.reset();
        std::shared_ptr<PageSnapshot> snapshot = SUCCEEDED(result) ? read_snapshot_png(written.get()) : nullptr;
        written.reset();
        // Moved to a local so that what done holds is freed when this call ends, not when the
        // handler is.
        SnapshotDone finish = std::move(done);
        if (finish) finish(std::move(snapshot));
        return S_OK;
      });
  return SUCCEEDED(view->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream.get(), handler.get()));
}
