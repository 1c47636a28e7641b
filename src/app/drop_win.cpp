/*
 * Turns the OLE drag events of a window into two callbacks, one for the hover reaction and one for
 * the dropped path. OLE calls DragEnter, then DragOver repeatedly, and ends with DragLeave or
 * Drop. DragEnter's verdict is kept for the DragOver calls, while Drop asks the data object again.
 * The target's callbacks run inside guarded, so no exception crosses the COM boundary.
 */
#include "app/drop_win.h"

#include <atomic>
#include <exception>

#include "app/intake.h"
#include "common/com_win.h"
#include "core/fault.h"

namespace {

// An index of -1 asks for the whole content, handed over in global memory.
FORMATETC file_list_format() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// A fault inside a COM method must not unwind into OLE: the process ends (the hook has logged it).
template <class F>
void guarded(F&& body) {
  try {
    body();
  } catch (const InternalFault&) {
    TerminateProcess(GetCurrentProcess(), 3);
  } catch (const std::exception& e) {
    report_fault({"drop target", e.what()});
    TerminateProcess(GetCurrentProcess(), 3);
  } catch (...) {
    report_fault({"drop target", "exception inconnue"});
    TerminateProcess(GetCurrentProcess(), 3);
  }
}

class DropTarget final : public ComObject<IDropTarget> {
 public:
  DropTarget(DropHoverCallback hover, DropCallback drop)
      : ComObject(IID_IDropTarget), hover_(std::move(hover)), drop_(std::move(drop)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    guarded([&] {
      FORMATETC format = file_list_format();
      accepted_ = data && SUCCEEDED(data->QueryGetData(&format));
      // Hover is switched on only for a file list; DragLeave and Drop switch it off whatever was
      // dragged.
      if (accepted_ && hover_) hover_(true);
      set(effect, accepted_);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    // DragOver is given no data object, so it repeats the answer that DragEnter stored.
    guarded([&] { set(effect, accepted_); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    guarded([&] {
      if (hover_) hover_(false);
    });
    return S_OK;
  }
  // Judged by the data itself, not by what DragEnter found.
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    guarded([&] {
      // OLE sends no DragLeave after a Drop, so the hover reaction has to end here.
      if (hover_) hover_(false);
      set(effect, false);
      if (!data) return;
      FORMATETC format = file_list_format();
      STGMEDIUM medium{};
      if (FAILED(data->GetData(&format, &medium))) return;
      std::optional<std::filesystem::path> path;
      if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) path = first_dropped_path(static_cast<HDROP>(medium.hGlobal));
      // The path has been copied out by now: the file list lives in this medium and cannot be read
      // once it is released.
      ReleaseStgMedium(&medium);
      if (!path) return;
      set(effect, true);
      if (drop_) drop_(*path);
    });
    return S_OK;
  }

 private:
  static void set(DWORD* effect, bool copy) {
    if (effect) *effect = copy ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }

  DropHoverCallback hover_;
  DropCallback drop_;
  bool accepted_ = false;
};

}  // namespace

IDropTarget* create_drop_target(DropHoverCallback hover, DropCallback drop) {
  return new DropTarget(std::move(hover), std::move(drop));
}

bool register_drop_target(HWND window, DropHoverCallback hover, DropCallback drop) {
  IDropTarget* target = create_drop_target(std::move(hover), std::move(drop));
  // RegisterDragDrop fails on a thread where OLE has not been initialised.
  OleInitialize(nullptr);
  bool registered = SUCCEEDED(RegisterDragDrop(window, target));
  target->Release();  // OLE holds its own reference while registered
  return registered;
}

std::optional<std::filesystem::path> first_dropped_path(HDROP list) {
  // A null buffer makes the call return the length without the terminator. A path of 10 characters
  // thus gets a buffer of 11, the second call returns 10, and the resize removes the extra null.
  UINT length = DragQueryFileW(list, 0, nullptr, 0);
  std::wstring buffer(length + 1, L'\0');
  UINT copied = DragQueryFileW(list, 0, buffer.data(), length + 1);
  if (copied == 0) return std::nullopt;
  buffer.resize(copied);
  return std::filesystem::path(buffer);
}

void on_drop_hover(bool on) { set_drop_hover(on); }
