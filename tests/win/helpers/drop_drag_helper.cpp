// Drags files the way a file manager does, from a process of its own: the cursor is put on the point
// and the drag is dropped on the third check of the drag loop.
// Usage: drop_drag_helper X Y PATH... ; exit code 0 when the drop was taken (copy effect).
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "win/file_data_object.h"

namespace {
class DropOnThirdCheck final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropSource)) {
      *out = static_cast<IDropSource*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
    if (escape || ++checks_ > 50) return DRAGDROP_S_CANCEL;
    return checks_ >= 3 ? DRAGDROP_S_DROP : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  int checks_ = 0;
};
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  OleInitialize(nullptr);
  std::vector<std::wstring> paths(argv + 3, argv + argc);
  SetCursorPos(_wtoi(argv[1]), _wtoi(argv[2]));
  auto* data = new FileDataObject(paths);
  DropOnThirdCheck source;
  DWORD effect = DROPEFFECT_NONE;
  HRESULT result = DoDragDrop(data, &source, DROPEFFECT_COPY, &effect);
  data->Release();
  OleUninitialize();
  return result == DRAGDROP_S_DROP && effect == DROPEFFECT_COPY ? 0 : 1;
}
