/*
 * Builds the data that a drag carries and serves it through the COM data interface, without a real
 * file manager. Whether the path list is empty decides everything: with paths the object offers a
 * file list, without them Unicode text. GetData first asks QueryGetData, so a format is delivered
 * only if it would also be announced, and EnumFormatEtc makes the same choice. Each successful
 * GetData allocates a new memory block that then belongs to the receiver.
 */
#pragma once
// A small IDataObject that offers a file list (CF_HDROP) or only plain text, as a file manager or an
// editor would, for the drop target's tests and the dragging helper.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/com_win.h"

// A DROPFILES block holding the paths (wide, NUL between, two NULs at the end).
inline HGLOBAL make_file_list(const std::vector<std::wstring>& paths) {
  std::wstring names;
  // Each path brings its own NUL and one more ends the list: "a" and "b" give a, NUL, b, NUL, NUL.
  // That is 5 wide characters or 10 bytes after the header. With no paths only the final NUL
  // remains.
  for (const std::wstring& path : paths) names += path + L'\0';
  names += L'\0';
  SIZE_T bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  // GHND gives movable memory filled with zeros, so the header fields not set below stay zero. The
  // caller owns the handle and must free it or pass it on.
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  // The offset is counted in bytes from the start of the block, so the names must begin exactly
  // where the header ends.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

class FileDataObject final : public ComObject<IDataObject> {
 public:
  // With no paths the object offers text only.
  explicit FileDataObject(std::vector<std::wstring> paths) : ComObject(IID_IDataObject), paths_(std::move(paths)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    // A null pointer here tells the receiver to free the memory itself through ReleaseStgMedium,
    // so this object keeps no hold on the block.
    medium->pUnkForRelease = nullptr;
    if (format->cfFormat == CF_HDROP) {
      medium->hGlobal = make_file_list(paths_);
    } else {
      static const wchar_t text[] = L"du texte";
      medium->hGlobal = GlobalAlloc(GHND, sizeof text);
      memcpy(GlobalLock(medium->hGlobal), text, sizeof text);
      GlobalUnlock(medium->hGlobal);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    // The medium is a set of flags, so a caller that accepts several kinds passes as long as
    // global memory is among them.
    if (!format || !(format->tymed & TYMED_HGLOBAL) || format->dwAspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    if (format->cfFormat == CF_HDROP && !paths_.empty()) return S_OK;
    if (format->cfFormat == CF_UNICODETEXT && paths_.empty()) return S_OK;
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    // COM callers may look at this pointer even after a failure, so it is cleared before the
    // refusal.
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC format{static_cast<CLIPFORMAT>(paths_.empty() ? CF_UNICODETEXT : CF_HDROP), nullptr, DVASPECT_CONTENT,
                     -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &format, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<std::wstring> paths_;
};
