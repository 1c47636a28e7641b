/*
 * Serves a fixed block of bytes through COM's IStream, without copying it. The factory at the end
 * creates a stream at position 0; reads, seeks and copies then move that position, and calls that
 * would change the bytes are refused. The position is the only state that changes, so one mutex
 * guards it, while the bytes need no lock. The caller must keep the bytes alive for as long as a
 * stream or one of its clones exists.
 */
#include "reader/constant_stream_win.h"

#include <algorithm>
#include <mutex>

namespace {

class ConstantStream final : public ComCounted<IStream> {
 public:
  ConstantStream(std::string_view bytes, ULONGLONG position) : bytes_(bytes), position_(position) {
    // Aggregated free-threaded marshaler: other apartments call this object directly.
    CoCreateFreeThreadedMarshaler(static_cast<IStream*>(this), marshaler_.put());
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream)) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    // If the marshaler could not be created, marshaler_ is empty and the query falls through to
    // E_NOINTERFACE.
    if (IsEqualIID(iid, IID_IMarshal) && marshaler_) return marshaler_->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* read) noexcept override {
    if (!buffer && wanted) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> hold(lock_);
    // Seek may leave the position beyond the end, so the subtraction is guarded against wrapping
    // round; such a read yields 0 bytes.
    ULONGLONG left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(left, wanted));
    if (count) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    if (read) *read = count;
    // S_FALSE marks a short read. With 10 bytes, position 8 and 5 wanted, 2 bytes are copied, the
    // position becomes 10 and the result is S_FALSE.
    return count < wanted ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) noexcept override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* result) noexcept override {
    std::lock_guard<std::mutex> hold(lock_);
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(bytes_.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // The move is signed: -3 from the end of 10 bytes gives 7. A target below 0 is refused and
    // leaves the position as it was.
    LONGLONG target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (result) result->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) noexcept override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) noexcept override {
    if (!target) return STG_E_INVALIDPOINTER;
    ULONGLONG start, length;
    {
      // The range is claimed and the position advanced under the lock, which is then released:
      // target->Write is foreign code, and std::mutex must not be locked again by the same thread
      // if that code calls back here.
      std::lock_guard<std::mutex> hold(lock_);
      start = std::min<ULONGLONG>(position_, bytes_.size());
      length = std::min<ULONGLONG>(bytes_.size() - start, count.QuadPart);
      position_ = start + length;
    }
    ULONGLONG done = 0;
    HRESULT result = S_OK;
    while (done < length && SUCCEEDED(result)) {
      // Write takes a 32-bit count, so long ranges go in pieces of at most 1 GiB; 2.5 GiB takes
      // three full writes.
      ULONG piece = static_cast<ULONG>(std::min<ULONGLONG>(length - done, 1u << 30));
      ULONG wrote = 0;
      result = target->Write(bytes_.data() + start + done, piece, &wrote);
      done += wrote;
      // A target that accepts nothing yet reports success would otherwise keep this loop running
      // for ever.
      if (wrote == 0) break;
    }
    if (read) read->QuadPart = length;
    if (written) written->QuadPart = done;
    return FAILED(result) ? result : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() noexcept override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) noexcept override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  // The clone shares the bytes but has its own lock and position, starting where this stream
  // stands now.
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) noexcept override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *out = new ConstantStream(bytes_, position_);
    return S_OK;
  }

 private:
  ~ConstantStream() = default;

  ComPtr<IUnknown> marshaler_;
  std::string_view bytes_;
  std::mutex lock_;
  ULONGLONG position_;
};

}  // namespace

ComPtr<IStream> make_constant_stream(std::string_view bytes) {
  return ComPtr<IStream>::adopt(new ConstantStream(bytes, 0));
}
