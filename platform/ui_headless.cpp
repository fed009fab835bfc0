#include "platform/ui_headless.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "platform/text.h"
#include "platform/ui_script.h"

namespace platform::ui {

namespace {

// Marks a script action that could not be carried out. Do catches this type alone, so another
// exception that gets out of Perform passes on to the caller.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string Stars(const std::string& s) {
    // One star per character, as the password edit shows it.
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so an "é" stored as C3 A9
    // counts once, for the C3.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return std::string(n, '*');
}

int ParseInt(std::string_view s, const std::string& action) {
    auto v = platform::ParseInteger(platform::Trim(s));
    // The range is tested on the wider value, before the cast below could cut it down to a
    // different number.
    if (!v || *v < INT32_MIN || *v > INT32_MAX) throw ScriptError("not a number in: " + action);
    return static_cast<int>(*v);
}

// "NAME[3]" -> ("NAME", 3); "NAME" -> ("NAME", -1).
std::pair<std::string, int> SplitIndex(std::string_view target, const std::string& action) {
    // For "LIST[12]" open is 4 and the size is 8, so the index text is the 8 - 4 - 2 = 2
    // characters from position 5, "12". An empty target has no bracket and leaves before back() is
    // reached.
    size_t open = target.find('[');
    if (open == std::string_view::npos || target.back() != ']') return {std::string(target), -1};
    return {std::string(target.substr(0, open)),
            ParseInt(target.substr(open + 1, target.size() - open - 2), action)};
}

const char* ButtonsText(Buttons b) {
    switch (b) {
        case Buttons::kOk:
            return "OK";
        case Buttons::kOkCancel:
            return "OK/Cancel";
        case Buttons::kYesNo:
            return "Yes/No";
        case Buttons::kYesNoCancel:
            return "Yes/No/Cancel";
        case Buttons::kRetryCancel:
            return "Retry/Cancel";
        case Buttons::kAbortRetryIgnore:
            return "Abort/Retry/Ignore";
    }
    return "";
}

// Returns 0 for a word it does not know, which tells Perform to read the argument as a number
// instead. Case does not matter.
int AnswerByWord(const std::string& w) {
    static const std::map<std::string, int> words = {
        {"ok", mrOk},         {"cancel", mrCancel}, {"abort", mrAbort}, {"retry", mrRetry},
        {"ignore", mrIgnore}, {"yes", mrYes},       {"no", mrNo}};
    auto it = words.find(platform::AsciiLower(w));
    return it == words.end() ? 0 : it->second;
}

// Builds the control's own line first, with its value and state, then the lines below it (items,
// log lines or rows), then its children one level deeper. This is why the kind is switched on
// twice: the disabled and hidden marks have to end the first line before any further line is
// added.
void DescribeControl(const Control& c, int depth, std::string& out) {
    std::string pad(static_cast<size_t>(depth) * 2, ' ');
    std::string line = pad + std::string(KindName(c.kind())) + " " + c.name();
    switch (c.kind()) {
        case Kind::kEdit: {
            auto& e = static_cast<const Edit&>(c);
            line += " = " + Quote(e.password ? Stars(e.text()) : e.text());
            if (e.has_button) line += " [...]";
            break;
        }
        case Kind::kSpinEdit: {
            auto& s = static_cast<const SpinEdit&>(c);
            line += " = " + std::to_string(s.value()) + " (" + std::to_string(s.min()) + ".." +
                    std::to_string(s.max()) + ")";
            break;
        }
        case Kind::kCheckBox:
            line += std::string(static_cast<const CheckBox&>(c).checked() ? " [x] " : " [ ] ") +
                    Quote(c.caption());
            break;
        case Kind::kProgressBar: {
            auto& p = static_cast<const ProgressBar&>(c);
            line += " " + std::to_string(p.position()) + " of " + std::to_string(p.min()) + ".." +
                    std::to_string(p.max());
            break;
        }
        case Kind::kPageControl:
            line += " page " + std::to_string(static_cast<const PageControl&>(c).active_page());
            break;
        default:
            if (!c.caption().empty()) line += " " + Quote(c.caption());
    }
    if (!c.enabled()) line += " (disabled)";
    if (!c.visible()) line += " (hidden)";
    out += line + "\n";
    // Writes one line per item with its index, the same number that "tick NAME[i]" takes. A sel of
    // -1 matches no item, so a check group gets no ">" mark.
    auto items = [&](const std::vector<CheckItem>& v, int sel) {
        for (size_t i = 0; i < v.size(); ++i)
            out += pad + "  " + (static_cast<int>(i) == sel ? ">" : " ") + "[" + std::to_string(i) +
                   "] " + (v[i].checked ? "[x] " : "[ ] ") + Quote(v[i].text) + "\n";
    };
    switch (c.kind()) {
        case Kind::kCheckGroup:
            items(static_cast<const CheckGroup&>(c).items(), -1);
            break;
        case Kind::kCheckList: {
            auto& l = static_cast<const CheckList&>(c);
            items(l.items(), l.item_index());
            break;
        }
        case Kind::kMemo:
            for (const auto& l : static_cast<const Memo&>(c).lines())
                out += pad + "  | " + l + "\n";
            break;
        case Kind::kListView: {
            // The window of rows the list shows, as a user sees it.
            auto& lv = static_cast<const ListView&>(c);
            std::string head = pad + "  ";
            for (const auto& col : lv.columns) head += col.caption + " | ";
            out += head + "(" + std::to_string(lv.row_count()) + " rows)\n";
            // Clipped to the row count: with 10 rows, top row 7 and 5 visible rows, the end is
            // min(10, 12) = 10 and rows 7 to 9 are printed.
            const int end = std::min(lv.row_count(), lv.top_row() + lv.VisibleRows());
            for (int r = lv.top_row(); r < end; ++r) {
                std::string row =
                    pad + (r == lv.selected() ? "> " : "  ") + "[" + std::to_string(r) + "] ";
                for (size_t col = 0; col < lv.columns.size(); ++col)
                    row += lv.Cell(r, static_cast<int>(col)) + " | ";
                out += row + "\n";
            }
            break;
        }
        default:
            break;
    }
    for (const Control* child : c.children()) DescribeControl(*child, depth + 1, out);
}

}  // namespace

HeadlessUi::HeadlessUi() = default;
HeadlessUi::~HeadlessUi() = default;

std::string HeadlessUi::Describe(const Form& form) {
    std::string out = "== " + form.class_name() + " " + Quote(form.caption()) + "\n";
    for (const Control* c : form.TopLevel()) DescribeControl(*c, 1, out);
    return out;
}

void HeadlessUi::Print(const std::string& text) {
    if (!echo) return;
    std::fputs(text.c_str(), echo);
    // Flushed on each call, so that the text is out before the modal loop stops to wait for input
    // or a worker.
    std::fflush(echo);
}

// Only stores the actions; nothing runs until a modal loop or a pump takes them. Held actions go
// to their own queue without the "~", so the order between held and ordinary actions is not kept,
// only the order within each kind.
void HeadlessUi::Queue(std::string_view script) {
    for (auto& a : SplitScript(script)) {
        if (a[0] == '~')
            pump_actions_.push_back(platform::Trim(std::string_view(a).substr(1)));
        else
            actions_.push_back(std::move(a));
    }
}

// A failed action is recorded and the script goes on with the next one. An action run by a nested
// modal loop is caught in that loop's own call, so its failure does not unwind the handler that
// opened the inner dialog.
void HeadlessUi::Do(Form& form, std::string_view action) {
    std::string a = platform::Trim(action);
    try {
        Perform(form, a);
    } catch (const ScriptError& e) {
        errors_.push_back(e.what());
        Print(std::string("error: ") + e.what() + "\n");
    }
}

// Looks the verb up in a chain of cases and acts on the models as a user would. Anything that
// cannot be done is thrown as a ScriptError for Do to record.
void HeadlessUi::Perform(Form& form, const std::string& action) {
    const ScriptAction parsed = ParseAction(action);
    const std::string &verb = parsed.verb, &arg = parsed.arg, &target = parsed.target,
                      &value = parsed.value;
    // Refuses a control that a user could not reach, so a script cannot operate one that is
    // disabled or hidden. Every verb that names a control goes through here.
    auto find = [&](const std::string& name) -> Control& {
        Control* c = form.Find(name);
        if (!c) throw ScriptError("no control " + name + " in " + form.class_name());
        if (!c->Reachable()) throw ScriptError(name + " is disabled or hidden");
        return *c;
    };

    if (verb == "click") {
        Control& c = find(target);
        if (auto* b = dynamic_cast<Button*>(&c))
            RunEvent([b] { b->Click(); });
        else if (auto* e = dynamic_cast<Edit*>(&c); e && e->has_button)
            RunEvent([e] { e->ButtonClick(); });
        else
            throw ScriptError(target + " cannot be clicked");
    } else if (verb == "tick" || verb == "untick") {
        bool on = verb == "tick";
        // The index is -1 when the target has no brackets. The cases below use it to tell a check
        // box, which takes no index, from a group or list, which needs one within its items.
        auto [name, index] = SplitIndex(target, action);
        Control& c = find(name);
        if (auto* cb = dynamic_cast<CheckBox*>(&c); cb && index < 0) {
            RunEvent([cb, on] { cb->UserSetChecked(on); });
        } else if (auto* cg = dynamic_cast<CheckGroup*>(&c);
                   cg && index >= 0 && index < static_cast<int>(cg->items().size())) {
            RunEvent([cg, index, on] { cg->UserSetChecked(static_cast<size_t>(index), on); });
        } else if (auto* cl = dynamic_cast<CheckList*>(&c);
                   cl && index >= 0 && index < static_cast<int>(cl->items().size())) {
            cl->SetChecked(static_cast<size_t>(index), on);
        } else {
            throw ScriptError("cannot " + verb + " " + target);
        }
    } else if (verb == "type") {
        Control& c = find(target);
        if (auto* e = dynamic_cast<Edit*>(&c)) {
            if (e->read_only) throw ScriptError(target + " is read-only");
            RunEvent([e, value] { e->UserSetText(value); });
        } else if (auto* s = dynamic_cast<SpinEdit*>(&c)) {
            s->SetValue(ParseInt(value, action));
        } else {
            throw ScriptError("cannot type into " + target);
        }
    } else if (verb == "select") {
        Control& c = find(target);
        int i = ParseInt(value, action);
        if (auto* pc = dynamic_cast<PageControl*>(&c)) {
            if (i < 0 || i >= static_cast<int>(pc->Pages().size()))
                throw ScriptError("no page " + value + " in " + target);
            pc->SetActivePage(i);
            RunEvent(pc->on_change);
        } else if (auto* cl = dynamic_cast<CheckList*>(&c)) {
            cl->SetItemIndex(i);
        } else if (auto* lv = dynamic_cast<ListView*>(&c)) {
            if (i < 0 || i >= lv->row_count())
                throw ScriptError("no row " + value + " in " + target);
            // A row outside the visible window is brought to about its middle: with 10 visible
            // rows from top row 0, selecting row 20 sets the top row to 20 - 5 = 15. The handler
            // runs last, so it sees the new selection and scroll position.
            lv->SetSelected(i);
            // The list scrolls to show it.
            if (i < lv->top_row() || i >= lv->top_row() + lv->VisibleRows())
                lv->SetTopRow(i - lv->VisibleRows() / 2);
            RunEvent(lv->on_select);
        } else {
            throw ScriptError("cannot select in " + target);
        }
    } else if (verb == "page") {
        Control& c = find(target);
        // The target is the page itself, so the page control is its parent, and the page's
        // position in Pages() is the index to activate.
        auto* pc = dynamic_cast<PageControl*>(c.parent());
        if (c.kind() != Kind::kPage || !pc) throw ScriptError(target + " is not a page");
        auto pages = pc->Pages();
        pc->SetActivePage(
            static_cast<int>(std::find(pages.begin(), pages.end(), &c) - pages.begin()));
        RunEvent(pc->on_change);
    } else if (verb == "key" || verb == "esc") {
        // 27 is the character code of Escape, so "esc" does the same as "key 27".
        form.KeyPress(verb == "esc" ? 27 : ParseInt(arg, action));
    } else if (verb == "close") {
        form.SysCommand(kScClose);
    } else if (verb == "minimize") {
        // The form is hidden only when SysCommand returns true.
        if (form.SysCommand(kScMinimize)) form.Hide();
    } else if (verb == "answer") {
        int a = AnswerByWord(arg);
        // Words are tried first, then a number: "answer 7" is no known word, gives 0 and is parsed
        // as 7. The answer waits for the next message box, so it has to be queued before the
        // action that opens the box.
        answers_.push_back(a ? a : ParseInt(arg, action));
    } else if (verb == "choose") {
        choices_.push_back(arg);
    } else if (verb == "choose-cancel") {
        // An empty optional is a queued cancel. It uses up one chooser, so a path queued after it
        // goes to the chooser that follows.
        choices_.push_back(std::nullopt);
    } else if (verb == "timer") {
        if (arg.empty()) {
            if (!FireNextTimer()) throw ScriptError("no timer is running");
        } else {
            AdvanceClock(ParseInt(arg, action));
        }
    } else if (verb == "show") {
        Print(Describe(form));
    } else if (verb == "help") {
        Print(
            "actions: click NAME | tick NAME[i] | untick NAME[i] | type NAME=TEXT |"
            " select NAME=I | page NAME | key CODE | esc | close | minimize |"
            " answer ok|cancel|yes|no|N | choose PATH | choose-cancel | timer [MS] | show\n");
    } else {
        throw ScriptError("unknown action: " + action);
    }
}

Form* HeadlessUi::Top() { return modal_stack_.empty() ? nullptr : modal_stack_.back(); }

// Handles count up from 0x10000 in steps of 0x10 (0x10000, 0x10010, ...) and are not reused. Zero
// stays free to mean that a form has no handle yet.
Handle HeadlessUi::NewHandle() {
    Handle h = next_handle_;
    next_handle_ += 0x10;
    return h;
}

// Shows the form and loops until it has a modal result, which it returns. Each turn does the first
// thing that applies: posted work, one script action, waiting for a worker, asking for input,
// firing a timer, and at last closing the window. The order matters: the clock runs on its own,
// and the window is closed, only once everything before has nothing left to do.
int HeadlessUi::RunModal(Form& form) {
    if (!form.handle()) form.SetHandle(NewHandle());
    // Read before the foreground moves to this form. For a nested dialog this is the handle of the
    // form that opened it, unless the foreground was changed in between.
    owners_[&form] = foreground_;
    Rect r{form.left(), form.top(), form.left() + form.width(), form.top() + form.height()};
    windows_[form.handle()] = {r, true};
    Handle previous_foreground = foreground_;
    foreground_ = form.handle();
    modal_stack_.push_back(&form);
    // Whatever ends the run (also an error leaving a handler), the window goes.
    struct Leave {
        HeadlessUi& ui;
        Form& form;
        Handle foreground;
        ~Leave() {
            ui.modal_stack_.pop_back();
            ui.windows_[form.handle()].visible = false;
            ui.foreground_ = foreground;
        }
    } leave{*this, form, previous_foreground};
    form.Resize();  // the window takes its size as it is shown
    form.Activate();
    // Recorded after Resize and Activate, so the caption and size include what their handlers
    // changed.
    shown_.push_back({form.class_name(), form.caption(), form.left(), form.top(), form.width(),
                      form.height(), previous_foreground});
    Print(Describe(form));
    long long idle_start = -1;
    while (form.modal_result() == mrNone) {
        // Posted work goes ahead of the script, so an action sees the results that have already
        // arrived.
        if (RunPosted()) {
            idle_start = -1;
            continue;
        }
        // One action per turn, so the modal result is checked after each. In "click A; click B", B
        // goes to the dialog that A opens if that one runs modally, and if A closes this form, B
        // stays queued for the next run.
        if (!actions_.empty()) {
            idle_start = -1;
            // Copied and removed before it runs, because a dialog opened by the action takes its
            // own actions from the front of the same queue.
            std::string a = actions_.front();
            actions_.pop_front();
            if (!input) Print("> " + a + "\n");  // typed lines are on the screen already
            Do(form, a);
            continue;
        }
        // A worker is busy for the dialog: the user waits for it (its work
        // arrives posted), and that time is no idleness.
        if (BusyWorkers() > 0) {
            WaitForWork(50);
            idle_start = -1;
            continue;
        }
        if (input) {
            if (auto more = input()) {
                Queue(*more);
                continue;
            }
            // Cleared so that neither this loop nor a later modal run asks again. From here on the
            // timers and the idle limit decide when the window closes.
            input = nullptr;  // end of input: the user has gone
        }
        if (idle_start < 0) idle_start = now_;
        // The limit is tested before a timer fires, so the last one may pass it: with a limit of
        // 10000 and one 3000 ms timer started as the idling began, it fires at 3000, 6000, 9000
        // and 12000, and then the window closes.
        if (now_ - idle_start < idle_limit_ms && FireNextTimer()) continue;
        // The close command comes first, as from the close box, and Close follows only if that
        // gave no result. If there is still none, the loop goes round again.
        form.SysCommand(kScClose);
        if (form.modal_result() == mrNone) form.Close();
    }
    Print("== " + form.class_name() + " closed with " + std::to_string(form.modal_result()) + "\n");
    return form.modal_result();
}

void HeadlessUi::ShowForm(Form& form, bool visible) {
    if (!form.handle()) form.SetHandle(NewHandle());
    windows_[form.handle()].visible = visible;
}

void HeadlessUi::BringToFront(Form& form) {
    if (form.handle()) foreground_ = form.handle();
}

void HeadlessUi::ProcessMessages() {
    // A handler run from here may call ProcessMessages itself; that inner call returns at once, so
    // timers and held actions do not nest.
    if (in_pump_) return;
    in_pump_ = true;
    RunPosted();
    // Timers that came due fire; one held action is carried out.
    while (true) {
        // The search starts afresh after each firing, since a handler may start or stop timers and
        // so change the map. The earliest due timer goes first.
        Timer* due = nullptr;
        for (auto& [t, when] : timers_)
            if (when <= now_ && (!due || when < timers_[due])) due = t;
        if (!due) break;
        // The next time is set before Fire, so a handler that disables the timer or changes it has
        // the last word. The minimum of 1 puts it past the current time; with an interval of 0 it
        // would be due again at once and this loop would not end.
        timers_[due] = now_ + std::max(1, due->interval());
        due->Fire();
    }
    // One held action for each call, so two of them need two pumps. It goes to the innermost modal
    // form, and is dropped if no form is running modally.
    if (!pump_actions_.empty()) {
        std::string a = pump_actions_.front();
        pump_actions_.pop_front();
        if (Form* f = Top()) {
            Print("> ~" + a + "\n");
            Do(*f, a);
        }
    }
    in_pump_ = false;
}

bool HeadlessUi::FireNextTimer() {
    Timer* next = nullptr;
    long long when = 0;
    for (auto& [t, w] : timers_)
        if (!next || w < when) next = t, when = w;
    if (!next) return false;
    // The clock does not go back for an overdue timer: at 500, a timer due at 300 fires at 500 and
    // is next due at 500 plus its interval.
    now_ = std::max(now_, when);
    timers_[next] = now_ + std::max(1, next->interval());
    next->Fire();
    return true;
}

// Steps from one due time to the next, so each handler sees the clock at its own moment. Advancing
// by 250 from 0 with a 100 ms timer just started fires it at 100 and 200, ends at 250 and leaves
// it due at 300.
void HeadlessUi::AdvanceClock(int ms) {
    long long end = now_ + ms;
    while (true) {
        Timer* next = nullptr;
        long long when = 0;
        for (auto& [t, w] : timers_)
            if (w <= end && (!next || w < when)) next = t, when = w;
        if (!next) break;
        now_ = std::max(now_, when);
        timers_[next] = now_ + std::max(1, next->interval());
        next->Fire();
    }
    now_ = end;
}

// Keeps the map to enabled timers, which the firing loops rely on, as they do not test for it. A
// call for an enabled timer restarts its full wait from the current time.
void HeadlessUi::TimerChanged(Timer& t) {
    if (t.enabled())
        timers_[&t] = now_ + std::max(1, t.interval());
    else
        timers_.erase(&t);
}

// Shared by the three choosers, which take from one queue whatever their type. With nothing queued
// the chooser counts as cancelled, and is recorded the same as a queued cancel.
std::optional<std::string> HeadlessUi::NextChoice(ShownChooser::Type type,
                                                  const std::string& title) {
    std::optional<std::string> answer;
    if (!choices_.empty()) {
        answer = choices_.front();
        choices_.pop_front();
    }
    choosers_.push_back({type, title, answer});
    Print("chooser " + Quote(title) + " -> " + (answer ? Quote(*answer) : "cancelled") + "\n");
    return answer;
}

int HeadlessUi::ShowMessageBox(const MessageBoxArgs& spec) {
    int answer = MessageBoxButtonAnswer(spec.buttons, spec.default_button);
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    boxes_.push_back({spec, answer});
    Print("message " + Quote(spec.caption) + ": " + spec.text + " [" + ButtonsText(spec.buttons) +
          "] -> " + std::to_string(answer) + "\n");
    return answer;
}

std::optional<std::string> HeadlessUi::ChooseSaveFile(const FileChooserArgs& spec) {
    return NextChoice(ShownChooser::kSave, spec.title);
}
std::optional<std::string> HeadlessUi::ChooseOpenFile(const FileChooserArgs& spec) {
    return NextChoice(ShownChooser::kOpen, spec.title);
}
std::optional<std::string> HeadlessUi::ChooseFolder(const FolderChooserSpec& spec) {
    return NextChoice(ShownChooser::kFolder, spec.title);
}

std::intptr_t HeadlessUi::SendWindowMessage(Handle to, unsigned msg, std::uintptr_t wparam,
                                            std::intptr_t lparam) {
    // Recorded before on_send runs, so the callback already finds the message in sent(). It is
    // handed this local copy, which stays valid even if the callback sends more messages and the
    // vector reallocates.
    SentMessage m{to, msg, wparam, lparam};
    sent_.push_back(m);
    Print("sent " + std::to_string(msg) + " to " + std::to_string(to) + "\n");
    return on_send ? on_send(m) : 0;
}

void HeadlessUi::SetWindow(Handle h, Rect r, bool visible) { windows_[h] = {r, visible}; }

// Hidden windows count too: a form whose modal run has ended remains a window until it is deleted.
bool HeadlessUi::IsWindow(Handle h) { return windows_.count(h) > 0; }

bool HeadlessUi::IsWindowVisible(Handle h) {
    auto it = windows_.find(h);
    return it != windows_.end() && it->second.visible;
}

Rect HeadlessUi::WindowRect(Handle h) {
    auto it = windows_.find(h);
    return it == windows_.end() ? Rect{} : it->second.rect;
}

// Gives 0 for a form that has not been run modally. The entry outlasts the run and goes when the
// form is deleted.
Handle HeadlessUi::OwnerOf(const Form& f) const {
    auto it = owners_.find(&f);
    return it == owners_.end() ? 0 : it->second;
}

void HeadlessUi::ControlChanged(Control& c) {
    // The terminal follows a log as it grows.
    if (!echo || c.kind() != Kind::kMemo || !c.form().visible()) return;
    auto& memo = static_cast<Memo&>(c);
    auto& [revision, shown] = echoed_lines_[&c];
    if (revision != memo.revision()) revision = memo.revision(), shown = 0;
    for (; shown < memo.lines().size(); ++shown)
        Print(c.name() + " | " + memo.lines()[shown] + "\n");
}

// The map is keyed by address, so a new control at the same place would otherwise inherit the old
// line count.
void HeadlessUi::ControlDeleted(Control& c) { echoed_lines_.erase(&c); }

void HeadlessUi::FormDeleted(Form& f) {
    // Drops the form's timers so that a later clock step cannot fire one after it is gone. Each
    // timer is asked for its form, so the timers must still exist when this is called.
    for (auto it = timers_.begin(); it != timers_.end();)
        it = &it->first->form() == &f ? timers_.erase(it) : std::next(it);
    owners_.erase(&f);
    if (f.handle()) windows_.erase(f.handle());
}

void ConfigureFromEnvironment(HeadlessUi& ui) {
    if (const char* s = std::getenv("PLUG_UI_DO")) ui.Queue(s);
    if (const char* e = std::getenv("PLUG_UI_ECHO"); e && std::string(e) == "1") ui.echo = stdout;
    if (const char* i = std::getenv("PLUG_UI_INTERACTIVE"); i && std::string(i) == "1") {
        // The closure refers to ui, which must stay where it is while the closure is in use. The
        // echo stream is looked up at each prompt, so setting it later takes effect. End of input
        // gives nullopt, while an empty line is returned as an empty script.
        ui.input = [&ui]() -> std::optional<std::string> {
            if (ui.echo) std::fputs("> ", ui.echo), std::fflush(ui.echo);
            std::string line;
            if (!std::getline(std::cin, line)) return std::nullopt;
            return line;
        };
    }
}

}  // namespace platform::ui
