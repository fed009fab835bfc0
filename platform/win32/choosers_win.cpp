// Message boxes and the file and folder choosers of the Win32 view.
#include "platform/win32/view_win.h"
// clang-format off
#include <commdlg.h>
#include <shlobj.h>
// clang-format on

namespace platform::ui::win32 {

int ShowMessageBoxOver(HWND owner, const MessageBoxArgs& spec) {
    V6Scope v6;
    UINT type = 0;
    switch (spec.buttons) {
        case Buttons::kOk:
            type = MB_OK;
            break;
        case Buttons::kOkCancel:
            type = MB_OKCANCEL;
            break;
        case Buttons::kYesNo:
            type = MB_YESNO;
            break;
        case Buttons::kYesNoCancel:
            type = MB_YESNOCANCEL;
            break;
        case Buttons::kRetryCancel:
            type = MB_RETRYCANCEL;
            break;
        case Buttons::kAbortRetryIgnore:
            type = MB_ABORTRETRYIGNORE;
            break;
    }
    switch (spec.icon) {
        case Icon::kNone:
            break;
        case Icon::kError:
            type |= MB_ICONERROR;
            break;
        case Icon::kQuestion:
            type |= MB_ICONQUESTION;
            break;
        case Icon::kWarning:
            type |= MB_ICONWARNING;
            break;
        case Icon::kInformation:
            type |= MB_ICONINFORMATION;
            break;
    }
    if (spec.default_button == 2) type |= MB_DEFBUTTON2;
    if (spec.default_button == 3) type |= MB_DEFBUTTON3;
    return MessageBoxW(owner, W(spec.text).c_str(), W(spec.caption).c_str(), type);
}

std::optional<std::string> ChooseFileOver(HWND owner, const FileChooserArgs& spec, bool save) {
    V6Scope v6;
    // "description|mask|description|mask" -> NUL-separated pairs, ending in two NULs.
    std::wstring filter = W(spec.filter);
    for (auto& ch : filter)
        if (ch == L'|') ch = L'\0';
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    std::wstring title = W(spec.title), ext = W(spec.default_ext), dir = W(spec.initial_dir);
    std::wstring file = W(spec.file_name);
    file.resize(std::max<size_t>(file.size() + 1, 32768), L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = spec.filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING |
                (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!ok) return std::nullopt;
    return U(file.c_str(), wcslen(file.c_str()));
}

namespace {

// The folder browser's caption and starting folder, set when it opens.
struct BrowseInit {
    // Both pointers are borrowed from locals of ChooseFolderOver, which live until
    // SHBrowseForFolderW has returned.
    const std::wstring* title;
    const std::wstring* start;
};

int CALLBACK BrowseCallback(HWND h, UINT msg, LPARAM, LPARAM data) {
    // This message comes once the dialog's window exists, the earliest moment at which its caption
    // and selection can be set.
    if (msg == BFFM_INITIALIZED) {
        auto* in = reinterpret_cast<BrowseInit*>(data);
        if (!in->title->empty()) SetWindowTextW(h, in->title->c_str());
        // TRUE says that lParam is a path and not an item id list.
        if (!in->start->empty())
            SendMessageW(h, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(in->start->c_str()));
    }
    return 0;
}

}  // namespace

std::optional<std::string> ChooseFolderOver(HWND owner, const FolderChooserSpec& spec) {
    V6Scope v6;
    // The new dialog style needs COM in a single-threaded apartment. If the thread already runs in
    // another mode this call fails, and then no CoUninitialize may follow; S_FALSE counts as
    // success and does need one.
    HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring label = W(spec.label), title = W(spec.title), start = W(spec.start_folder);
    BrowseInit init{&title, &start};
    BROWSEINFOW bi{};
    bi.hwndOwner = owner;
    bi.lpszTitle = label.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(&init);
    std::optional<std::string> result;
    if (PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi)) {
        wchar_t path[MAX_PATH + 1] = {};
        // A chosen item without a file system path leaves the result empty, just as cancelling
        // does.
        if (SHGetPathFromIDListW(pidl, path)) result = U(path, wcslen(path));
        // The shell allocated the list and the caller has to free it, here before COM is closed.
        CoTaskMemFree(pidl);
    }
    if (SUCCEEDED(co)) CoUninitialize();
    return result;
}

}  // namespace platform::ui::win32
