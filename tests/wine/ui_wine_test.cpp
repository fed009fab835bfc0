// The Windows view of the dialog model on real windows: a list of 100,000 rows
// (an owner-data list view, asked only for the rows it draws), a log that a
// worker thread fills through posted work, a row selected through the window,
// and the application's top-most windows given their flag back when the form
// repaints (as the import dialog does). Run by run-wine with the picture's path:
//
//   wine_ui_test.exe Z:\...\list-dialog.png
//
// Prints "ok: ..." or "FAILED: ..." per check; the exit code is 1 on a failure.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "platform/ui.h"
#include "standin/driver/window_driver.h"

namespace ui = platform::ui;

namespace {

constexpr int kRows = 100000;
constexpr int kLines = 1000;

class ListForm : public ui::Form {
  public:
    ListForm() : Form("TLISTFORM") {
        SetCaption("Список");
        SetSize(560, 420);
        SetPosition(40, 40);
        list = &Add<ui::ListView>(nullptr, "LVRows");
        list->SetBounds(8, 8, 528, 220);
        list->columns = {{"id", "Код", 80, ui::Align::kRight},
                         {"title", "Название", 300},
                         {"state", "Состояние", 120}};
        list->cell = [this](int row, int col) -> std::string {
            ++asked;
            if (col == 0) return std::to_string(row + 1);
            if (col == 1) return "Книга номер " + std::to_string(row + 1);
            return row % 3 == 0 ? "нет файла" : "есть";
        };
        list->row_image = [](int row) { return row % 3 == 0 ? 1 : 0; };
        list->SetRowCount(kRows);
        log = &Add<ui::Memo>(nullptr, "MLog");
        log->SetBounds(8, 236, 528, 100);
        auto& start = Add<ui::Button>(nullptr, "BtnStart");
        start.SetCaption("Пуск");
        start.SetBounds(8, 344, 100, 28);
        start.on_click = [this] {
            worker.Start([this] {
                for (int i = 0; i < kLines; ++i)
                    Post([this, i] { log->Add("строка журнала " + std::to_string(i)); });
                Post([this] { look.SetEnabled(true); });
            });
        };
        // A moment after the last line: what the log's edit shows (its lines
        // reach it in batches, the last once the dialog waits for input).
        look.on_timer = [this] {
            look.SetEnabled(false);
            HWND edit = FindWindowExW(reinterpret_cast<HWND>(handle()), nullptr, L"EDIT", nullptr);
            std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
            text.resize(static_cast<size_t>(
                GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
            shown = platform::WideToUtf8(text);
        };
    }
    void FormPaint() override {
        ++paints;
        ui::CurrentUi().RestoreTopMosts();
    }
    ui::ListView* list;
    ui::Memo* log;
    ui::Timer look{*this, "TLook", 300};
    std::string shown;  // the log's edit text, as the timer found it
    int paints = 0;
    std::atomic<long> asked{0};
    ui::Worker worker;
};

int failed = 0;
void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) failed = 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wine_ui_test PICTURE.png\n");
        return 2;
    }
    const std::string shot = platform::WideToUtf8(argv[1]);

    // The host's main window, in the foreground (it owns the dialog), and a
    // top-most window of the application (a tool window of the host, say),
    // its flag taken as a message box takes it.
    HWND main_window =
        CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(main_window);
    HWND tool = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC",
                                L"tool", WS_POPUP, 700, 40, 120, 60, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ShowWindow(tool, SW_SHOWNOACTIVATE);
    auto top_most = [tool] { return (GetWindowLongW(tool, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    Check(tool && top_most(), "a top-most window of the application");
    ui::CurrentUi().NormalizeTopMosts();
    Check(!top_most(), "normalizing takes the top-most flag");

    auto form = ui::MakeForm<ListForm>();
    ui::WindowDriver user("click BtnStart; wait 1500; select LVRows=" + std::to_string(kRows - 1) +
                          "; shot " + shot + "; close");
    form->ShowModal();
    for (const auto& problem : user.Finish()) Check(false, problem);
    form->worker.Join();
    ui::CurrentUi().RunPosted();  // what the worker posted after the window closed

    Check(form->list->selected() == kRows - 1,
          "the last of 100,000 rows is selected through the window");
    Check(form->asked < 5000, "the list asked for the rows it drew only (" +
                                  std::to_string(form->asked.load()) + " cells)");
    bool in_order = form->log->lines().size() == kLines;
    for (int i = 0; in_order && i < kLines; ++i)
        in_order = form->log->lines()[i] == "строка журнала " + std::to_string(i);
    Check(in_order, "the worker's " + std::to_string(kLines) + " log lines arrived in order");
    std::string all;
    for (const auto& line : form->log->lines()) all += line + "\r\n";
    Check(form->shown == all, "the log's edit shows every line, in order, once the dialog idles (" +
                                  std::to_string(form->shown.size()) + " of " +
                                  std::to_string(all.size()) + " bytes)");
    Check(!form->worker.error(), "the worker ended without an error");
    Check(form->paints > 0 && top_most(), "the form's repaint gave the top-most flag back (" +
                                              std::to_string(form->paints) + " repaints)");
    DestroyWindow(tool);
    DestroyWindow(main_window);
    std::fflush(stdout);
    return failed;
}
