/*
 * Implements the dialog model's behaviour and the parts of Ui that do not depend on a window
 * system. A setter stores the new state and then notifies the installed Ui, while user input comes
 * in through separate methods that also run the handlers. Other threads reach the dialog through a
 * mutex-guarded queue, which RunPosted empties on the dialogs' thread. Event handlers called
 * through RunEvent have their errors shown in a message box. Deleting a form first withdraws its
 * timers, queued work and controls from the Ui.
 */
#include "platform/ui.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "platform/pump.h"
#include "platform/trace.h"

namespace platform::ui {

namespace {

std::unique_ptr<Ui>& Slot() {
    static std::unique_ptr<Ui> ui;
    return ui;
}

// Notifications go to the installed Ui only: a model that changes while no Ui
// exists (or while the process ends) has nobody to tell.
Ui* Installed() { return Slot().get(); }

// The pump holds a plain pointer to the Ui, so it must be set again whenever the slot changes; an
// empty pump replaces it when there is no Ui.
void InstallPump(Ui* ui) {
    if (ui)
        platform::SetMessagePump([ui] { ui->ProcessMessages(); });
    else
        platform::SetMessagePump({});
}

}  // namespace

std::string_view KindName(Kind k) {
    switch (k) {
        case Kind::kButton:
            return "button";
        case Kind::kLabel:
            return "label";
        case Kind::kEdit:
            return "edit";
        case Kind::kSpinEdit:
            return "spin";
        case Kind::kCheckBox:
            return "check";
        case Kind::kGroupBox:
            return "group";
        case Kind::kPanel:
            return "panel";
        case Kind::kCheckGroup:
            return "checkgroup";
        case Kind::kCheckList:
            return "checklist";
        case Kind::kPageControl:
            return "pages";
        case Kind::kPage:
            return "page";
        case Kind::kProgressBar:
            return "progress";
        case Kind::kMemo:
            return "memo";
        case Kind::kListView:
            return "list";
    }
    return "?";
}

Ui& CurrentUi() {
    auto& slot = Slot();
    if (!slot) {
        slot = MakePlatformUi();
        InstallPump(slot.get());
    }
    return *slot;
}

std::unique_ptr<Ui> SetCurrentUi(std::unique_ptr<Ui> ui) {
    // The old Ui stays alive in `previous` until the pump points to the new one, so the pump is
    // not left with a deleted Ui.
    auto previous = std::exchange(Slot(), std::move(ui));
    InstallPump(Slot().get());
    return previous;
}

UiScope::UiScope(std::unique_ptr<Ui> ui) : previous_(SetCurrentUi(std::move(ui))) {}
// The scope's own Ui comes back as the ignored return value and is destroyed here, after the
// previous one is in place.
UiScope::~UiScope() { SetCurrentUi(std::move(previous_)); }

void Ui::Post(std::function<void()> work, const void* owner) {
    if (!work) return;
    {
        std::lock_guard lock(posted_mutex_);
        posted_.emplace_back(owner, std::move(work));
    }
    // Wakes a thread in the base WaitForWork; WakeUp then serves a view that waits in some other
    // way.
    posted_cv_.notify_all();
    WakeUp();
}

void Ui::DropPosted(const void* owner) {
    std::lock_guard lock(posted_mutex_);
    // Owners are compared by address only. A null owner matches the work that was posted without
    // one.
    std::erase_if(posted_, [owner](const auto& p) { return p.first == owner; });
}

bool Ui::HasPosted() const {
    std::lock_guard lock(posted_mutex_);
    return !posted_.empty();
}

bool Ui::RunPosted() {
    bool any = false;
    // One at a time: a closure may post more, or delete the form whose work is
    // still queued (DropPosted then removes it).
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(posted_mutex_);
            if (posted_.empty()) break;
            // The closure is moved out and the lock released before it runs: it may call Post or
            // DropPosted, which take the same non-recursive mutex. Work it posts is run by this
            // same call.
            work = std::move(posted_.front().second);
            posted_.pop_front();
        }
        any = true;
        RunEvent(work);
    }
    return any;
}

void Ui::WaitForWork(int ms) {
    std::unique_lock lock(posted_mutex_);
    // A worker's end leaves nothing in the queue, so the wait compares a counter: if it was 3 on
    // entry and a worker ends, it becomes 4 and the wait is over. Work already queued returns at
    // once.
    const uint64_t seen = worker_ends_;
    posted_cv_.wait_for(lock, std::chrono::milliseconds(ms),
                        [&] { return !posted_.empty() || worker_ends_ != seen; });
}

void Ui::WorkerEnded() {
    {
        // Under the lock, so that a waiter that saw the worker alive is
        // already waiting when it is told.
        std::lock_guard lock(posted_mutex_);
        busy_workers_.fetch_sub(1);
        ++worker_ends_;
    }
    posted_cv_.notify_all();
    WakeUp();
}

Worker::~Worker() { Join(); }

void Worker::Join() {
    if (thread_.joinable()) thread_.join();
}

void Worker::Start(std::function<void()> body) {
    if (running_) throw std::logic_error("the worker is already running");
    // A body that has finished leaves its thread joinable, and assigning to a joinable std::thread
    // terminates the process. Joining also ensures that the old thread is done with error_ before
    // it is reset.
    Join();
    // The thread keeps this reference, so the Ui that counted the worker is also the one told of
    // its end, even if another is installed meanwhile. It must therefore outlive the thread.
    Ui& ui = CurrentUi();
    error_ = nullptr;
    // Set before the thread starts, or a short body could store false first and the worker would
    // seem to run for ever.
    running_ = true;
    ui.busy_workers_.fetch_add(1);
    try {
        thread_ = std::thread([this, &ui, body = std::move(body)] {
            // Nothing leaves a thread's entry.
            try {
                body();
            } catch (...) {
                error_ = std::current_exception();
                TraceCurrentException("worker");
            }
            // Cleared after error_ is stored and before the Ui is told: whoever sees Running()
            // false can read the error, and a waiter woken by WorkerEnded finds the worker
            // stopped.
            running_ = false;
            ui.WorkerEnded();
        });
    } catch (...) {
        // No thread was created, so its count is taken back here; otherwise the Ui would stay
        // busy.
        running_ = false;
        ui.WorkerEnded();
        throw;
    }
}

void Ui::ShowError(const std::string& message) {
    MessageBoxArgs spec;
    spec.caption = "Error";
    spec.text = message;
    spec.icon = Icon::kError;
    spec.owner = AppHandle();
    ShowMessageBox(spec);
}

void RunEvent(const std::function<void()>& handler) {
    if (!handler) return;
    try {
        handler();
    } catch (const std::exception& e) {
        CurrentUi().ShowError(e.what());
    } catch (...) {
        CurrentUi().ShowError("Unknown error");
    }
}

int MessageBoxButtonAnswer(Buttons buttons, int n) {
    // The rows follow the order of the Buttons enum, whose value is the index; a new member needs
    // its row at the same place.
    static const std::vector<std::vector<int>> answers = {
        {mrOk},
        {mrOk, mrCancel},
        {mrYes, mrNo},
        {mrYes, mrNo, mrCancel},
        {mrRetry, mrCancel},
        {mrAbort, mrRetry, mrIgnore},
    };
    const auto& a = answers[static_cast<size_t>(buttons)];
    // A number outside the row counts as the first button: for kYesNoCancel, 3 gives mrCancel,
    // while 0 and 4 give mrYes.
    if (n < 1 || n > static_cast<int>(a.size())) n = 1;
    return a[static_cast<size_t>(n - 1)];
}

// ---- Control ----

Control::Control(Form& form, Control* parent, Kind kind, std::string name)
    : form_(form), parent_(parent), kind_(kind), name_(std::move(name)) {
    // The parent only refers to its children, in creation order; controls added through Form::Add
    // are owned by the form's list.
    if (parent_) parent_->children_.push_back(this);
}

// The view is handed the control and not the new value, so setters store their state before they
// call this.
void Control::Changed() {
    form_.CheckThread();
    if (auto* ui = Installed()) ui->ControlChanged(*this);
}

void Label::SetTextColor(Color c) {
    if (c == text_color_) return;
    text_color_ = c;
    Changed();
}

void Control::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Changed();
}
void Control::SetEnabled(bool on) {
    enabled_ = on;
    Changed();
}
void Control::SetVisible(bool on) {
    visible_ = on;
    Changed();
}
bool Control::Reachable() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->enabled_ || !c->visible_) return false;
    return true;
}
void Control::SetBounds(int left, int top, int width, int height) {
    bounds_ = {left, top, width, height};
    Changed();
}

void Button::Click() {
    // The result is set before the handler runs, so on_click can still change it, for instance
    // back to mrNone to keep the dialog open.
    if (modal_result != mrNone) form().SetModalResult(modal_result);
    if (on_click) on_click();
}

void Edit::SetText(std::string text) {
    text_ = std::move(text);
    Changed();
}
void Edit::UserSetText(std::string text) {
    SetText(std::move(text));
    if (on_change) on_change();
}
void Edit::ButtonClick() {
    if (on_button_click) on_button_click();
}

void SpinEdit::SetValue(int v) {
    // std::clamp requires min_ <= max_. With a range of 1 to 10, 25 is stored as 10.
    value_ = std::clamp(v, min_, max_);
    Changed();
}

void CheckBox::SetChecked(bool on) {
    checked_ = on;
    Changed();
}
void CheckBox::UserSetChecked(bool on) {
    // Compared before SetChecked overwrites the old state.
    bool changed = on != checked_;
    SetChecked(on);
    if (changed && on_click) on_click();
}

void CheckGroup::SetItems(std::vector<CheckItem> items) {
    items_ = std::move(items);
    Changed();
}
void CheckGroup::SetItemText(size_t i, std::string text) {
    // Naming an item past the end creates those before it too: index 5 in a list of 2 gives 6
    // items, with items 2 to 4 blank and unchecked.
    if (i >= items_.size()) items_.resize(i + 1);
    items_[i].text = std::move(text);
    Changed();
}
void CheckGroup::SetChecked(size_t i, bool on) {
    if (i >= items_.size()) return;
    items_[i].checked = on;
    Changed();
}
void CheckGroup::UserSetChecked(size_t i, bool on) {
    if (i >= items_.size() || items_[i].checked == on) return;
    SetChecked(i, on);
    if (on_change) on_change(i);
}

void CheckList::Clear() {
    items_.clear();
    item_index_ = -1;
    Changed();
}
void CheckList::Add(std::string text, bool checked) {
    items_.push_back({std::move(text), checked});
    Changed();
}
void CheckList::Delete(size_t i) {
    if (i >= items_.size()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    // Only an index past the new end moves: with 3 lines and the last selected, deleting one
    // selects index 1. Deleting the only line gives -1.
    if (item_index_ >= static_cast<int>(items_.size()))
        item_index_ = static_cast<int>(items_.size()) - 1;
    Changed();
}
void CheckList::SetChecked(size_t i, bool on) {
    if (i >= items_.size()) return;
    items_[i].checked = on;
    Changed();
}
void CheckList::SetItemIndex(int i) {
    item_index_ = i >= 0 && i < static_cast<int>(items_.size()) ? i : -1;
    Changed();
}

std::vector<Container*> PageControl::Pages() const {
    std::vector<Container*> pages;
    for (auto* c : children())
        if (c->kind() == Kind::kPage) pages.push_back(static_cast<Container*>(c));
    return pages;
}
void PageControl::SetActivePage(int i) {
    active_ = i;
    Changed();
}

void ProgressBar::SetRange(int min, int max) {
    min_ = min;
    max_ = max;
    // Taking the larger bound keeps std::clamp valid when max is below min: a range of 0 to -1
    // puts the position at 0.
    position_ = std::clamp(position_, min_, std::max(min_, max_));
    Changed();
}
void ProgressBar::SetPosition(int pos) {
    position_ = std::clamp(pos, min_, std::max(min_, max_));
    Changed();
}

void Memo::Add(std::string line) {
    // The revision stays as it is, which tells a view that lines were only appended.
    lines_.push_back(std::move(line));
    Changed();
}
void Memo::Clear() {
    lines_.clear();
    ++revision_;
    Changed();
}
void Memo::SetLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    ++revision_;
    Changed();
}
std::string Memo::Text() const {
    size_t n = 0;
    for (const auto& l : lines_) n += l.size() + 2;
    std::string s;
    s.reserve(n);
    for (const auto& l : lines_) s.append(l).append("\r\n");
    return s;
}

void ListView::SetColumnCaption(size_t i, std::string caption) {
    if (i < columns.size()) columns[i].caption = std::move(caption);
    Changed();
}
void ListView::SetRowCount(int rows) {
    row_count_ = std::max(0, rows);
    // A selection that fell off the end is cleared, while the top row moves to the last row. Going
    // from 100 rows to 30 with row 50 selected and row 40 on top leaves no selection and row 29 on
    // top.
    if (selected_ >= row_count_) selected_ = -1;
    top_row_ = std::clamp(top_row_, 0, std::max(0, row_count_ - 1));
    ++revision_;
    Changed();
}
std::string ListView::Cell(int row, int column) const {
    // A view may still ask for a row that has just gone; it gets empty text and the callback is
    // not run.
    if (!cell || row < 0 || row >= row_count_ || column < 0 ||
        column >= static_cast<int>(columns.size()))
        return {};
    return cell(row, column);
}
void ListView::SetSelected(int row) {
    selected_ = row >= 0 && row < row_count_ ? row : -1;
    Changed();
}
void ListView::SetTopRow(int row) {
    top_row_ = std::clamp(row, 0, std::max(0, row_count_ - 1));
    Changed();
}
int ListView::VisibleRows() const {
    // A header and rows of the system font's height.
    constexpr int kHeader = 24, kRow = 17;
    // A height of 194 gives (194 - 24) / 17 = 10 rows. A list lower than its header still counts
    // one.
    return std::max(1, (bounds().height - kHeader) / kRow);
}

// ---- Timer ----

Timer::~Timer() {
    if (enabled_)
        if (auto* ui = Installed()) {
            enabled_ = false;
            ui->TimerChanged(*this);
        }
}
void Timer::SetInterval(int ms) {
    interval_ = ms;
    if (auto* ui = Installed()) ui->TimerChanged(*this);
}
void Timer::SetEnabled(bool on) {
    enabled_ = on;
    // A timer needs a Ui to run it, so this one is made if none exists, unlike in SetInterval.
    CurrentUi().TimerChanged(*this);
}
void Timer::Fire() {
    // A tick that arrives after the timer was disabled is ignored.
    if (enabled_) RunEvent(on_timer);
}

// ---- Form ----

Form::Form(std::string class_name) : class_name_(std::move(class_name)) {}

Form::~Form() {
    // Members of the derived form are already gone here, so a Worker among them has been joined
    // and posts no more. The order below counts: queued closures may hold the form's address and
    // go first, then the Ui hears of each control while it still exists, and of the form last.
    timers_.clear();  // each stops itself
    if (auto* ui = Installed()) {
        ui->DropPosted(this);
        for (auto& c : controls_) ui->ControlDeleted(*c);
        ui->FormDeleted(*this);
    }
}

void Form::Post(std::function<void()> work) { CurrentUi().Post(std::move(work), this); }

void Form::CheckThread() const {
#ifndef NDEBUG
    if (std::this_thread::get_id() != thread_)
        throw std::logic_error("a control of " + class_name_ +
                               " was changed from another thread than the dialog's");
#endif
}

void Form::SetCaption(std::string caption) {
    CheckThread();
    caption_ = std::move(caption);
    if (auto* ui = Installed()) ui->FormChanged(*this);
}
void Form::SetSize(int width, int height) {
    CheckThread();
    width_ = width;
    height_ = height;
    if (auto* ui = Installed()) ui->FormChanged(*this);
}
void Form::SetPosition(int left, int top) {
    CheckThread();
    left_ = left;
    top_ = top;
    if (auto* ui = Installed()) ui->FormChanged(*this);
}
void Form::SetModalResult(int r) { modal_result_ = r; }
void Form::Close() { modal_result_ = mrCancel; }

void Form::Show() {
    visible_ = true;
    CurrentUi().ShowForm(*this, true);
}
void Form::Hide() {
    visible_ = false;
    CurrentUi().ShowForm(*this, false);
}
void Form::BringToFront() { CurrentUi().BringToFront(*this); }

int Form::ShowModal() {
    // Cleared so that the result of an earlier run does not end this one at once.
    modal_result_ = mrNone;
    visible_ = true;
    int r = CurrentUi().RunModal(*this);
    visible_ = false;
    return r;
}

void Form::Activate() {
    RunEvent([this] { FormActivate(); });
}
void Form::Resize() {
    RunEvent([this] { FormResize(); });
}
void Form::Paint() {
    RunEvent([this] { FormPaint(); });
}
void Form::KeyPress(int key) {
    RunEvent([&] {
        if (key_preview) FormKeyPress(key);
        // Tested after FormKeyPress, which gets the key by reference: a handler that sets it to 0
        // also keeps Esc from the cancel button. Only the first reachable cancel button is
        // clicked.
        if (key == 27)
            for (auto& c : controls_)
                if (auto* b = dynamic_cast<Button*>(c.get()); b && b->is_cancel && b->Reachable()) {
                    b->Click();
                    return;
                }
    });
}
bool Form::SysCommand(unsigned command) {
    bool handled = false;
    RunEvent([&] { handled = WMSysCommand(command); });
    // The system uses the low four bits of the command itself, so 0xF063 must also match kScClose
    // (0xF060). If the handler throws, `handled` stays false and the command takes its normal
    // course.
    if (!handled && (command & 0xFFF0) == kScClose) Close();
    return !handled;
}

Timer& Form::AddTimer(std::string name, int interval_ms) {
    // Each timer is allocated on its own, so the returned reference stays valid when the vector
    // grows. It starts disabled.
    timers_.push_back(std::make_unique<Timer>(*this, std::move(name), interval_ms));
    return *timers_.back();
}

Control* Form::Find(std::string_view name) const {
    for (auto& c : controls_)
        if (c->name() == name) return c.get();
    return nullptr;
}
Timer* Form::FindTimer(std::string_view name) const {
    for (auto& t : timers_)
        if (t->name() == name) return t.get();
    return nullptr;
}
std::vector<Control*> Form::TopLevel() const {
    std::vector<Control*> out;
    for (auto& c : controls_)
        if (!c->parent()) out.push_back(c.get());
    return out;
}

void Form::Create() {
    if (created_) return;
    // Set before the handler, so a nested call or one after an exception does not run FormCreate
    // again.
    created_ = true;
    FormCreate();
}
void Form::Destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // Timers stop before FormDestroy, so none fires on a form that is being taken down.
    for (auto& t : timers_)
        if (t->enabled()) t->SetEnabled(false);
    FormDestroy();
}

void FormDeleter::operator()(Form* f) const {
    if (!f) return;
    try {
        // Called here and not from ~Form, where a virtual call would no longer reach the derived
        // class's FormDestroy. An exception leaving a unique_ptr's deleter would end the process,
        // so it is traced and the form is deleted all the same.
        f->Destroy();
    } catch (...) {
        TraceCurrentException(f->class_name() + ".FormDestroy");
    }
    delete f;
}

}  // namespace platform::ui
