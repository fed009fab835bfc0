#include "aliasdump/alias_form.h"

#include <cstdio>

#include "plug/alias/dump.h"
#include "plug/alias/prepare.h"

namespace aliasdump {

namespace {

// The counters' words in the tool's window (the tool reads no language file).
constexpr std::string_view kPassesText = "Проходов";
constexpr std::string_view kReplacementsText = "Замен";

}  // namespace

plug::alias::AliasDumpLayout ToolAliasLayout() {
    return {std::string(plug::alias::kAliasDumpTable),
            ") ENGINE=MyISAM AUTO_INCREMENT=13189 DEFAULT CHARSET=utf8 COLLATE=utf8_unicode_ci "
            "COMMENT='Таблица замены авторов';",
            "INSERT"};
}

std::string FormatElapsed(std::chrono::milliseconds elapsed, const std::string& separator) {
    long long ms = elapsed.count();
    if (ms < 0) ms = 0;
    char seconds[8], millis[8];
    std::snprintf(seconds, sizeof seconds, "%02lld", ms / 1000 % 60);
    std::snprintf(millis, sizeof millis, "%03lld", ms % 1000);
    return seconds + separator + millis;
}

AliasDumpWindow::AliasDumpWindow(plug::catalogue::ConnectionSettings settings)
    : ui::Form("TForm1"),
      memo(Add<ui::Memo>(nullptr, "Memo1")),
      run_button(Add<ui::Button>(nullptr, "Button1")),
      conn_(std::move(settings)) {
    SetCaption("Form1");
    SetSize(462, 645);
    client_width = 446;
    client_height = 606;
    // The program's main window, with a taskbar button of its own.
    owned_by_foreground = false;
    memo.SetBounds(8, 8, 185, 590);
    memo.read_only = false;
    memo.vertical_scroll = false;
    memo.SetLines({"Memo1"});
    run_button.SetBounds(216, 8, 75, 25);
    run_button.SetCaption("Button1");
    run_button.on_click = [this] { RunClick(); };
}

void AliasDumpWindow::RunClick() {
    // A steady clock, so that a change of the wall clock during the run does
    // not falsify the elapsed time.
    auto start = std::chrono::steady_clock::now();
    ResolveAndWrite();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    memo.Add(FormatElapsed(elapsed, TimeSeparator()));
}

void AliasDumpWindow::ResolveAndWrite() {
    try {
        conn_.Open();
        plug::alias::LoadAliasTable(conn_, std::string(plug::alias::kAliasDumpTable), bad_ids_,
                                    good_ids_);
    } catch (const plug::catalogue::DbError& e) {
        // A lost link is opened afresh on the next click instead of failing for good.
        if (e.ConnectionLost()) conn_.Close();
        throw;
    }
    auto counters = plug::alias::ResolveAliases(bad_ids_, good_ids_);
    plug::alias::WriteAliasDump(kOutputName, ToolAliasLayout(),
                                plug::alias::KeptAliases(bad_ids_, good_ids_));
    bad_ids_.clear();
    good_ids_.clear();
    memo.Add(plug::alias::AliasCounterLine(kPassesText, kReplacementsText, counters));
}

}  // namespace aliasdump
