/*
 * Drives dialogs without a screen: a test queues script text or posted work, then ShowModal or
 * ProcessMessages carries it out and the test checks what the form recorded. The two forms below
 * hold the controls and count their callbacks, and the scripts address those controls by name.
 * Queued actions wait for the modal loop, while Do acts at once. Refused actions collect in
 * errors(), and message boxes and sent window messages are kept for checking. The headless view
 * has to be current before a form is made and has to outlive it, so each test declares its
 * Headless first.
 */
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/pump.h"
#include "platform/ui_headless.h"

namespace ui = platform::ui;

namespace {

// A small dialog of the kinds the plug-in's dialogs use.
class TestForm : public ui::Form {
  public:
    TestForm() : Form("TTESTFORM") {
        SetSize(300, 200);
        // Lets FormKeyPress see keys before the controls do; Esc is recorded there even though it
        // also presses the cancel button.
        key_preview = true;
        auto& pages = Add<ui::PageControl>(nullptr, "PC");
        auto& p1 = AddContainer(&pages, ui::Kind::kPage, "P1");
        AddContainer(&pages, ui::Kind::kPage, "P2");
        auto& e = Add<ui::Edit>(&p1, "ED");
        e.on_change = [this] { ++changes; };
        Add<ui::SpinEdit>(&p1, "SE", 1, 10);
        Add<ui::CheckBox>(&p1, "CB").on_click = [this] { ++cb_clicks; };
        auto& cg = Add<ui::CheckGroup>(&p1, "CG");
        cg.SetItems({{"a", true}, {"b", false}});
        cg.on_change = [this](size_t i) { last_cg = static_cast<int>(i); };
        Add<ui::CheckList>(&p1, "CL");
        log = &Add<ui::Memo>(nullptr, "MLog");
        auto& ok = Add<ui::Button>(nullptr, "BTOK");
        ok.on_click = [this] {
            if (fail_ok) throw std::runtime_error("Cannot write file \"x.ini\"");
            SetModalResult(ui::mrOk);
        };
        auto& cancel = Add<ui::Button>(nullptr, "BTCANCEL");
        // No click handler is needed: the click closes the dialog with this result, and is_cancel
        // makes Esc count as that click.
        cancel.modal_result = ui::mrCancel;
        cancel.is_cancel = true;
        auto& t = AddTimer("Timer1", 1000);
        t.on_timer = [this, &t] {
            ++ticks;
            if (close_on_tick) {
                // Stopped before closing, so a later ShowModal on the same form starts with the
                // timer off until a test enables it again.
                t.SetEnabled(false);
                SetModalResult(ui::mrOk);
            }
        };
    }
    void FormCreate() override { created = true; }
    void FormActivate() override { ++activations; }
    void FormResize() override { ++resizes; }
    // Writes through a pointer, since the form's own members are gone by the time a test can look.
    // The target must outlive the form.
    void FormDestroy() override { *destroyed = true; }
    void FormKeyPress(int& key) override { last_key = key; }
    // True means the command was dealt with here; anything but minimize is left to the form's
    // default handling.
    bool WMSysCommand(unsigned cmd) override {
        if (cmd != ui::kScMinimize) return false;
        platform::ui::CurrentUi().SendWindowMessage(0x77, ui::kWmUser, 0, 0);
        return true;
    }

    ui::Memo* log;
    bool created = false, fail_ok = false, close_on_tick = false;
    // Points at the form's own flag until a test supplies one, so FormDestroy can write without a
    // null check.
    bool* destroyed = &dummy;
    bool dummy = false;
    int activations = 0, resizes = 0, changes = 0, cb_clicks = 0, last_cg = -1, ticks = 0,
        last_key = 0;
};

struct Headless {
    // Not owning: scope holds the view, and this pointer keeps the headless type at hand for
    // queueing and checks. It is valid as long as scope is.
    ui::HeadlessUi* ui;
    ui::UiScope scope;
    Headless() : Headless(new ui::HeadlessUi) {}
    explicit Headless(ui::HeadlessUi* u) : ui(u), scope(std::unique_ptr<ui::Ui>(u)) {}
};

TEST(Ui, ScriptDrivesControlsAndModalResult) {
    Headless h;
    bool destroyed = false;
    {
        auto f = ui::MakeForm<TestForm>();
        f->destroyed = &destroyed;
        EXPECT_TRUE(f->created);
        h.ui->Queue(
            "type ED=hello; type SE=42; tick CB; untick CG[0]; tick CL[0]; page P2; click BTOK");
        // The script has only been queued so far, so this item exists by the time "tick CL[0]"
        // runs inside ShowModal.
        f->Get<ui::CheckList>("CL").Add("/books/", false);
        EXPECT_EQ(f->ShowModal(), ui::mrOk);
        EXPECT_TRUE(h.ui->errors().empty()) << h.ui->errors().front();
        EXPECT_EQ(f->activations, 1);
        EXPECT_EQ(f->resizes, 1);
        EXPECT_EQ(f->Get<ui::Edit>("ED").text(), "hello");
        EXPECT_EQ(f->changes, 1);
        EXPECT_EQ(f->Get<ui::SpinEdit>("SE").value(), 10);  // kept within its range
        EXPECT_TRUE(f->Get<ui::CheckBox>("CB").checked());
        EXPECT_EQ(f->cb_clicks, 1);
        EXPECT_FALSE(f->Get<ui::CheckGroup>("CG").Checked(0));
        // Item 0 starts ticked, so unticking it is a real change and reports index 0 in place of
        // the initial -1.
        EXPECT_EQ(f->last_cg, 0);
        EXPECT_TRUE(f->Get<ui::CheckList>("CL").items()[0].checked);
        EXPECT_EQ(f->Get<ui::PageControl>("PC").active_page(), 1);
    }
    EXPECT_TRUE(destroyed);
}

TEST(Ui, HandlerErrorIsShownAndTheDialogStaysOpen) {
    Headless h;
    auto f = ui::MakeForm<TestForm>();
    f->fail_ok = true;
    h.ui->Queue("click BTOK; click BTCANCEL");
    // The exception from BTOK becomes a message box and sets no modal result, so the loop goes on
    // to the second click.
    EXPECT_EQ(f->ShowModal(), ui::mrCancel);
    ASSERT_EQ(h.ui->message_boxes().size(), 1u);
    EXPECT_NE(h.ui->message_boxes()[0].spec.text.find("x.ini"), std::string::npos);
    EXPECT_EQ(h.ui->message_boxes()[0].spec.icon, ui::Icon::kError);
}

TEST(Ui, KeysCloseBoxAndSystemCommands) {
    Headless h;
    auto f = ui::MakeForm<TestForm>();
    h.ui->Queue("minimize; key 65; esc");
    EXPECT_EQ(f->ShowModal(), ui::mrCancel);  // Esc pressed the cancel button
    // Esc came after key 65 and overwrote it, which shows that the form saw the key as well as the
    // cancel button.
    EXPECT_EQ(f->last_key, 27);
    ASSERT_EQ(h.ui->sent().size(), 1u);
    EXPECT_EQ(h.ui->sent()[0].to, 0x77u);
    EXPECT_EQ(h.ui->sent()[0].msg, ui::kWmUser);

    h.ui->Queue("close");
    EXPECT_EQ(f->ShowModal(), ui::mrCancel);
    // With nothing left to do the user closes the window.
    EXPECT_EQ(f->ShowModal(), ui::mrCancel);
}

TEST(Ui, DisabledControlsRefuseAndUnknownActionsAreReported) {
    Headless h;
    auto f = ui::MakeForm<TestForm>();
    f->Get<ui::Button>("BTOK").SetEnabled(false);
    h.ui->Queue("click BTOK; frobnicate X; type NOPE=1");
    EXPECT_EQ(f->ShowModal(), ui::mrCancel);
    // One error for each action: a disabled button, an unknown verb and a control that does not
    // exist. None of them closes the dialog, so it ends as closed by the user.
    EXPECT_EQ(h.ui->errors().size(), 3u);
}

TEST(Ui, TimersRunOnTheVirtualClockAndCloseTheDialog) {
    Headless h;
    auto f = ui::MakeForm<TestForm>();
    f->close_on_tick = true;
    f->FindTimer("Timer1")->SetEnabled(true);
    EXPECT_EQ(f->ShowModal(), ui::mrOk);  // idle: the clock runs to the timer
    EXPECT_EQ(f->ticks, 1);
    EXPECT_EQ(h.ui->now_ms(), 1000);

    f->close_on_tick = false;
    f->FindTimer("Timer1")->SetEnabled(true);
    h.ui->Queue("timer 3500; click BTCANCEL");
    EXPECT_EQ(f->ShowModal(), ui::mrCancel);
    // Enabled again at 1000 ms, the timer fires after another 1000, 2000 and 3000 ms of the 3500:
    // three ticks on top of the first.
    EXPECT_EQ(f->ticks, 4);
}

TEST(Ui, AnswersAndChoicesAreQueued) {
    Headless h;
    h.ui->QueueAnswer(ui::mrNo);
    auto f = ui::MakeForm<TestForm>();
    h.ui->Do(*f, "answer yes");
    h.ui->Do(*f, "choose /tmp/a.sql");
    ui::MessageBoxArgs spec{"Cap", "Text?", ui::Buttons::kYesNo, ui::Icon::kQuestion, 2};
    // Answers are used first in, first out, whether they came from QueueAnswer or from an "answer"
    // action: No, then Yes.
    EXPECT_EQ(h.ui->ShowMessageBox(spec), ui::mrNo);
    EXPECT_EQ(h.ui->ShowMessageBox(spec), ui::mrYes);
    EXPECT_EQ(h.ui->ShowMessageBox(spec), ui::mrNo);  // no answer queued: the default button
    EXPECT_EQ(h.ui->ChooseFolder({}).value_or(""), "/tmp/a.sql");
    // The only queued path went to ChooseFolder, so this chooser behaves as if cancelled.
    EXPECT_FALSE(h.ui->ChooseSaveFile({}).has_value());
}

TEST(Ui, PumpRunsHeldActionsInsideLongWork) {
    Headless h;
    auto f = ui::MakeForm<TestForm>();
    int steps = 0;
    f->Get<ui::Button>("BTOK").on_click = [&] {
        // A long run: pumps between steps until the stop box is ticked.
        while (!f->Get<ui::CheckBox>("CB").checked() && steps < 100) {
            ++steps;
            platform::ProcessMessages();
        }
        f->SetModalResult(ui::mrOk);
    };
    // The "~" holds the tick for a pump made while the BTOK handler is still running. The first
    // ProcessMessages delivers it, so the loop stops after one step.
    h.ui->Queue("click BTOK; ~tick CB");
    EXPECT_EQ(f->ShowModal(), ui::mrOk);
    EXPECT_EQ(steps, 1);
}

TEST(Ui, DescribeShowsFieldsWithoutPasswords) {
    Headless h;
    auto f = ui::MakeForm<TestForm>();
    auto& e = f->Get<ui::Edit>("ED");
    e.password = true;
    e.SetText("secret");
    f->log->Add("line one");
    std::string d = ui::HeadlessUi::Describe(*f);
    EXPECT_NE(d.find("edit ED = \"******\""), std::string::npos) << d;
    EXPECT_EQ(d.find("secret"), std::string::npos);
    EXPECT_NE(d.find("| line one"), std::string::npos);
    EXPECT_NE(d.find("[0] [x] \"a\""), std::string::npos);
}

// A dialog whose start button hands a long job to a worker, which reports
// through posted work only.
class WorkForm : public ui::Form {
  public:
    WorkForm() : Form("TWORKFORM") {
        log = &Add<ui::Memo>(nullptr, "MLog");
        Add<ui::Button>(nullptr, "BtnStart").on_click = [this] {
            worker.Start([this] {
                // Late enough that the script is used up before anything arrives.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                for (int i = 0; i < 500; ++i) Post([this, i] { log->Add(std::to_string(i)); });
                // Posted last, so it closes the dialog only after the 500 lines before it have
                // been added.
                Post([this] { SetModalResult(ui::mrOk); });
            });
        };
    }
    ui::Memo* log;
    // Members go before the Form base that holds the controls, and the last declared goes first;
    // keep it here so the thread has ended before anything it uses is destroyed.
    ui::Worker worker;  // joined before the controls go
};

TEST(Ui, WorkerPostsReachTheDialogInOrderWhileTheModalLoopWaits) {
    Headless h;
    auto f = ui::MakeForm<WorkForm>();
    h.ui->Queue("click BtnStart");
    EXPECT_EQ(f->ShowModal(), ui::mrOk);  // not closed when the script ran out
    ASSERT_EQ(f->log->lines().size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(f->log->lines()[i], std::to_string(i));
    EXPECT_EQ(h.ui->now_ms(), 0);  // waiting for the worker is not idle time
    EXPECT_FALSE(f->worker.error());
}

TEST(Ui, PostedWorkRunsFromThePumpAndIsDroppedWithItsForm) {
    Headless h;
    std::vector<std::string> ran;
    auto f = ui::MakeForm<TestForm>();
    // Joined before the pump, so both items are waiting and their order is fixed. Work posted
    // through the form and through the view shares one order.
    std::thread([&] {
        f->Post([&] { ran.push_back("form"); });
        h.ui->Post([&] { ran.push_back("ui"); });
    }).join();
    platform::ProcessMessages();
    EXPECT_EQ(ran, (std::vector<std::string>{"form", "ui"}));

    // The dialog closes while its work is still queued: that work never runs.
    ran.clear();
    f->Post([&] { ran.push_back("late"); });
    h.ui->Post([&] { ran.push_back("other"); });
    f.reset();
    // True because "other" ran; the second call finds the queue empty and returns false.
    EXPECT_TRUE(h.ui->RunPosted());
    EXPECT_EQ(ran, std::vector<std::string>{"other"});
    EXPECT_FALSE(h.ui->RunPosted());
}

#ifndef NDEBUG
TEST(Ui, AControlChangedFromAWorkerIsCaughtInDebugBuilds) {
    Headless h;
    auto f = ui::MakeForm<WorkForm>();
    f->worker.Start([&] { f->log->Add("from the worker"); });
    // The worker keeps the exception its job threw; joining first makes sure it is there to read.
    f->worker.Join();
    ASSERT_TRUE(f->worker.error());
    EXPECT_THROW(std::rethrow_exception(f->worker.error()), std::logic_error);
}
#endif

TEST(Ui, ListOfAnyLengthAsksOnlyForTheRowsShown) {
    Headless h;
    auto f = ui::MakeForm<TestForm>();
    auto& lv = f->Add<ui::ListView>(nullptr, "LV");
    lv.SetBounds(0, 0, 400, 24 + 17 * 10);  // ten rows high
    lv.columns = {{"id", "Id"}, {"title", "Title"}};
    int asked = 0, selects = 0;
    lv.cell = [&](int row, int col) {
        ++asked;
        return col == 0 ? std::to_string(row) : "book " + std::to_string(row);
    };
    lv.on_select = [&] { ++selects; };
    lv.SetRowCount(100000);
    // Taken after the row count is set, so that only later changes can move it.
    const uint64_t revision = lv.revision();

    std::string d = ui::HeadlessUi::Describe(*f);
    EXPECT_NE(d.find("Id | Title | (100000 rows)"), std::string::npos) << d;
    EXPECT_NE(d.find("[9] 9 | book 9 |"), std::string::npos) << d;
    EXPECT_EQ(d.find("[10] "), std::string::npos);
    // Ten visible rows of two columns make 20 cell calls, however many rows the list has.
    EXPECT_EQ(asked, 20);

    h.ui->Do(*f, "select LV=99999");  // the list scrolls to the row, nothing is rebuilt
    EXPECT_EQ(lv.selected(), 99999);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(lv.revision(), revision);
    d = ui::HeadlessUi::Describe(*f);
    EXPECT_NE(d.find("> [99999] 99999 | book 99999 |"), std::string::npos) << d;
    // Rows count from 0, so 99999 is the last one and 100000 is refused with an error.
    h.ui->Do(*f, "select LV=100000");
    EXPECT_EQ(h.ui->errors().size(), 1u);

    // Row 99999 no longer exists among ten rows, so the selection falls back to -1.
    lv.SetRowCount(10);  // a new query: fewer rows, the selection goes
    EXPECT_EQ(lv.selected(), -1);
    EXPECT_GT(lv.revision(), revision);
}

TEST(Ui, MemoAppendsWithoutANewRevision) {
    Headless h;
    auto f = ui::MakeForm<TestForm>();
    const uint64_t r = f->log->revision();
    for (int i = 0; i < 3; ++i) f->log->Add("line " + std::to_string(i));
    // Appending leaves the revision alone, so a growing log does not count as new content; Clear
    // does change it.
    EXPECT_EQ(f->log->revision(), r);
    EXPECT_EQ(f->log->Text(), "line 0\r\nline 1\r\nline 2\r\n");
    f->log->Clear();
    EXPECT_NE(f->log->revision(), r);
}

}  // namespace
