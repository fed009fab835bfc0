#pragma once
// The dialog model: forms and their controls as plain objects, and the `Ui`
// service that shows them. A dialog class derives from Form, creates its
// controls in its constructor (named as the dialog's design names them) and
// overrides the handlers it needs. It never calls the OS: whatever it needs
// from the window system it asks of CurrentUi().
//
// Two views implement Ui: the headless one (platform/ui_headless.h; Linux,
// tests, plughost) and the Win32 one (platform/win32/). A view learns about
// model changes through Ui::ControlChanged / FormChanged / TimerChanged, which
// every setter below calls, and feeds the user's input back through the
// "user" operations (Button::Click, CheckBox::UserSetChecked, Edit::UserSetText,
// ...), which run the handlers.
//
// A form and its controls belong to the thread that created the form. Long
// work runs on a Worker, which never touches a control: it hands closures to
// Form::Post (or Ui::Post), and the dialog's thread runs them from its modal
// loop or its message pump. A control changed from another thread throws
// std::logic_error in debug builds.
//
//   worker_.Start([this] {            // a member Worker worker_ of the form
//       for (...) {
//           ... long step ...
//           Post([this, line] { MLog.Add(line); });
//       }
//   });
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::ui {

using Handle = std::uintptr_t;  // a window handle, 0 for none

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// Position and size of a control inside its parent's client area.
struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
};

// Modal results and message-box answers share their numbers with the system's.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// Window messages the dialogs send to the host window, and system commands.
constexpr unsigned kWmUser = 0x0400;
constexpr unsigned kScMinimize = 0xF020;
constexpr unsigned kScClose = 0xF060;

class Form;
class Ui;

enum class Kind {
    kButton,
    kLabel,
    kEdit,
    kSpinEdit,
    kCheckBox,
    kGroupBox,
    kPanel,
    kCheckGroup,
    kCheckList,
    kPageControl,
    kPage,
    kProgressBar,
    kMemo,
    kListView,
};
std::string_view KindName(Kind k);

// A control: a named object inside a form, with a parent (a panel, group box or
// page; null for the form's client area) and the properties every kind shares.
class Control {
  public:
    Control(Form& form, Control* parent, Kind kind, std::string name);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control() = default;

    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }
    Form& form() const { return form_; }
    Control* parent() const { return parent_; }
    const std::vector<Control*>& children() const { return children_; }

    const std::string& caption() const { return caption_; }
    void SetCaption(std::string caption);
    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool visible() const { return visible_; }
    void SetVisible(bool on);
    // Enabled and visible, and so are all its parents (what a user can reach).
    bool Reachable() const;
    const Bounds& bounds() const { return bounds_; }
    void SetBounds(int left, int top, int width, int height);

  protected:
    // Tells the view; throws std::logic_error in a debug build when called
    // from another thread than the form's.
    void Changed();

  private:
    Form& form_;
    Control* parent_;
    Kind kind_;
    std::string name_;
    std::vector<Control*> children_;
    std::string caption_;
    bool enabled_ = true;
    bool visible_ = true;
    Bounds bounds_;
};

class Button : public Control {
  public:
    Button(Form& f, Control* p, std::string name) : Control(f, p, Kind::kButton, std::move(name)) {}
    int modal_result = mrNone;  // given to the form when clicked
    bool is_default = false;    // Enter presses it
    bool is_cancel = false;     // Esc presses it
    std::function<void()> on_click;
    // A click: the button's modal result goes to the form, then on_click runs.
    void Click();
};

// A text colour as 0xRRGGBB, or the system's colour for the control's text.
using Color = uint32_t;
constexpr Color kSystemColor = 0xFFFFFFFF;
constexpr Color kBlue = 0x0000FF;
constexpr Color kGreen = 0x008000;
constexpr Color kRed = 0xFF0000;

class Label : public Control {
  public:
    Label(Form& f, Control* p, std::string name) : Control(f, p, Kind::kLabel, std::move(name)) {}
    bool bold = false;
    Color text_color() const { return text_color_; }
    void SetTextColor(Color c);

  private:
    Color text_color_ = kSystemColor;
};

class Edit : public Control {
  public:
    Edit(Form& f, Control* p, std::string name) : Control(f, p, Kind::kEdit, std::move(name)) {}
    const std::string& text() const { return text_; }
    void SetText(std::string text);
    void UserSetText(std::string text);  // typed by the user: runs on_change
    bool password = false;               // characters shown as "*"
    bool read_only = false;
    bool has_button = false;  // a button inside the edit (folder choice)
    std::function<void()> on_change;
    std::function<void()> on_button_click;
    void ButtonClick();

  private:
    std::string text_;
};

class SpinEdit : public Control {
  public:
    SpinEdit(Form& f, Control* p, std::string name, int min, int max)
        : Control(f, p, Kind::kSpinEdit, std::move(name)), min_(min), max_(max), value_(min) {}
    int value() const { return value_; }
    int min() const { return min_; }
    int max() const { return max_; }
    void SetValue(int v);  // kept within the range

  private:
    int min_, max_, value_;
};

class CheckBox : public Control {
  public:
    CheckBox(Form& f, Control* p, std::string name)
        : Control(f, p, Kind::kCheckBox, std::move(name)) {}
    bool checked() const { return checked_; }
    void SetChecked(bool on);
    void UserSetChecked(bool on);  // runs on_click when the state changes
    std::function<void()> on_click;

  private:
    bool checked_ = false;
};

// Group box, panel, status panel and page: containers with a caption.
class Container : public Control {
  public:
    Container(Form& f, Control* p, std::string name, Kind kind)
        : Control(f, p, kind, std::move(name)) {}
    bool bold = false;
};

struct CheckItem {
    std::string text;
    bool checked = false;
};

// A group of check boxes (import options, backup data sets).
class CheckGroup : public Control {
  public:
    CheckGroup(Form& f, Control* p, std::string name)
        : Control(f, p, Kind::kCheckGroup, std::move(name)) {}
    const std::vector<CheckItem>& items() const { return items_; }
    void SetItems(std::vector<CheckItem> items);
    void SetItemText(size_t i, std::string text);
    bool Checked(size_t i) const { return i < items_.size() && items_[i].checked; }
    void SetChecked(size_t i, bool on);
    void UserSetChecked(size_t i, bool on);  // runs on_change(i) when the state changes
    std::function<void(size_t)> on_change;

  private:
    std::vector<CheckItem> items_;
};

// A list of lines each with a check box, one of them selectable (folder lists).
class CheckList : public Control {
  public:
    CheckList(Form& f, Control* p, std::string name)
        : Control(f, p, Kind::kCheckList, std::move(name)) {}
    const std::vector<CheckItem>& items() const { return items_; }
    void Clear();
    void Add(std::string text, bool checked);
    void Delete(size_t i);
    void SetChecked(size_t i, bool on);
    int item_index() const { return item_index_; }  // -1: nothing selected
    void SetItemIndex(int i);

  private:
    std::vector<CheckItem> items_;
    int item_index_ = -1;
};

class PageControl : public Control {
  public:
    PageControl(Form& f, Control* p, std::string name)
        : Control(f, p, Kind::kPageControl, std::move(name)) {}
    // The pages are the children of kind kPage, in creation order.
    std::vector<Container*> Pages() const;
    int active_page() const { return active_; }
    void SetActivePage(int i);
    std::function<void()> on_change;

  private:
    int active_ = 0;
};

class ProgressBar : public Control {
  public:
    ProgressBar(Form& f, Control* p, std::string name)
        : Control(f, p, Kind::kProgressBar, std::move(name)) {}
    int min() const { return min_; }
    int max() const { return max_; }
    int position() const { return position_; }
    void SetRange(int min, int max);
    void SetPosition(int pos);

  private:
    int min_ = 0, max_ = 100, position_ = 0;
};

// A multi-line text; the dialogs' logs are read-only memos. Add appends: the
// views show the new line without rewriting the others, so a log of any length
// grows at a constant cost per line.
class Memo : public Control {
  public:
    Memo(Form& f, Control* p, std::string name) : Control(f, p, Kind::kMemo, std::move(name)) {}
    const std::vector<std::string>& lines() const { return lines_; }
    void Add(std::string line);
    void Clear();
    void SetLines(std::vector<std::string> lines);
    std::string Text() const;  // lines joined with CR LF, each ended by it
    // Counts the changes that were not appends (Clear, SetLines): a view that
    // saw the same revision only needs the lines past those it has.
    uint64_t revision() const { return revision_; }
    bool read_only = true;
    bool vertical_scroll = true;

  private:
    std::vector<std::string> lines_;
    uint64_t revision_ = 0;
};

enum class Align { kLeft, kCenter, kRight };
struct Column {
    std::string field;  // the query column shown
    std::string caption;
    int width = 80;
    Align align = Align::kLeft;
    // The column shows the row's image (ListView::row_image) and not its text
    // (the text stays the cell's, for readers of the model).
    bool image_only = false;
};

// A read-only list of rows with columns, of any size: the model holds a row
// count and asks `cell` for the text of the cells shown (an owner-data list
// view on Windows). Selecting a row or scrolling never rebuilds the list;
// SetRowCount or Refresh tells the view that the rows themselves changed.
class ListView : public Control {
  public:
    ListView(Form& f, Control* p, std::string name)
        : Control(f, p, Kind::kListView, std::move(name)) {}
    std::vector<Column> columns;
    void SetColumnCaption(size_t i, std::string caption);
    // The text of a cell (row from 0, column an index into `columns`).
    std::function<std::string(int row, int column)> cell;
    // An image of the row (its status), -1 for none; shown in the column
    // marked image_only, else in the first one.
    std::function<int(int row)> row_image;
    // Every other row on a second background colour.
    bool alternate_rows = false;
    int row_count() const { return row_count_; }
    void SetRowCount(int rows);  // also when the count stays: the rows changed
    void Refresh() { SetRowCount(row_count_); }
    std::string Cell(int row, int column) const;
    int selected() const { return selected_; }  // -1: none
    void SetSelected(int row);
    // The first row shown; the views keep it in the list's range.
    int top_row() const { return top_row_; }
    void SetTopRow(int row);
    // How many rows the list shows at once (from its height).
    int VisibleRows() const;
    // Counts SetRowCount/Refresh calls: a view that saw the same revision keeps
    // its rows and only follows the selection and the top row.
    uint64_t revision() const { return revision_; }
    std::function<void()> on_select;  // the user selected another row

  private:
    int row_count_ = 0;
    int selected_ = -1;
    int top_row_ = 0;
    uint64_t revision_ = 0;
};

// A timer of a form: while enabled, on_timer runs every `interval` ms on the
// dialog's thread (from the modal loop or a message pump).
class Timer {
  public:
    Timer(Form& form, std::string name, int interval_ms)
        : form_(form), name_(std::move(name)), interval_(interval_ms) {}
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    const std::string& name() const { return name_; }
    Form& form() const { return form_; }
    int interval() const { return interval_; }
    void SetInterval(int ms);
    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    std::function<void()> on_timer;
    void Fire();  // runs on_timer (the view calls it when the period is over)

  private:
    Form& form_;
    std::string name_;
    int interval_;
    bool enabled_ = false;
};

// A form: a top-level window with its controls and handlers. Construct with
// MakeForm<T>(...), which runs FormCreate after construction; the returned
// owner runs FormDestroy before the form is deleted.
class Form {
  public:
    explicit Form(std::string class_name);
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    const std::string& class_name() const { return class_name_; }
    const std::string& caption() const { return caption_; }
    void SetCaption(std::string caption);

    // Outer size as designed, and the screen position of the top-left corner.
    int width() const { return width_; }
    int height() const { return height_; }
    int left() const { return left_; }
    int top() const { return top_; }
    void SetSize(int width, int height);
    void SetPosition(int left, int top);
    // Client area of the design (the views lay controls out in it).
    int client_width = 0, client_height = 0;
    bool resizable = true;
    bool has_minimize = true;
    // The window is owned by the window in the foreground when it is created.
    bool owned_by_foreground = true;
    // Keys reach FormKeyPress before the focused control.
    bool key_preview = false;
    // The control that has the focus when the form is shown; none: the first
    // that can take it.
    Control* active_control = nullptr;

    int modal_result() const { return modal_result_; }
    // A non-zero result ends a modal run when the current handler returns.
    void SetModalResult(int r);
    // The close box or Close(): the cancel result.
    void Close();

    // The window's handle while it is shown, 0 otherwise (set by the view).
    Handle handle() const { return handle_; }
    void SetHandle(Handle h) { handle_ = h; }
    bool visible() const { return visible_; }
    void Show();
    void Hide();
    void BringToFront();

    // Shows the form modally through CurrentUi() until a modal result is set;
    // returns it.
    int ShowModal();

    // Handlers. FormKeyPress may change the key (0 swallows it). WMSysCommand
    // returns true when it handled the command, which is then not carried out.
    virtual void FormCreate() {}
    virtual void FormActivate() {}
    virtual void FormDestroy() {}
    virtual void FormResize() {}
    virtual void FormPaint() {}
    virtual void FormKeyPress(int& key) {}
    virtual bool WMSysCommand(unsigned command) { return false; }

    // The view's entry points for events that are not a control's: each runs
    // the handler with the default error handling (see RunEvent).
    void Activate();
    void Resize();
    void Paint();
    void KeyPress(int key);
    // True when the command should take its normal course.
    bool SysCommand(unsigned command);

    // Controls, in creation order; Find by name (null when none).
    template <typename T, typename... A>
    T& Add(Control* parent, std::string name, A&&... args) {
        auto c = std::make_unique<T>(*this, parent, std::move(name), std::forward<A>(args)...);
        T& ref = *c;
        controls_.push_back(std::move(c));
        return ref;
    }
    Container& AddContainer(Control* parent, Kind kind, std::string name) {
        return Add<Container>(parent, std::move(name), kind);
    }
    Timer& AddTimer(std::string name, int interval_ms);
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
    const std::vector<std::unique_ptr<Timer>>& timers() const { return timers_; }
    Control* Find(std::string_view name) const;
    Timer* FindTimer(std::string_view name) const;
    template <typename T>
    T& Get(std::string_view name) const {
        auto* t = dynamic_cast<T*>(Find(name));
        if (!t) throw std::logic_error("no control " + std::string(name));
        return *t;
    }
    std::vector<Control*> TopLevel() const;

    void Create();   // runs FormCreate once
    void Destroy();  // runs FormDestroy once

    // Runs `work` later on the form's thread (see Ui::Post); dropped unrun when
    // the form is deleted first. Safe from any thread.
    void Post(std::function<void()> work);
    // The thread that created the form and owns its controls.
    std::thread::id thread() const { return thread_; }
    // Throws std::logic_error in a debug build when the calling thread is not the form's.
    void CheckThread() const;

  private:
    std::thread::id thread_ = std::this_thread::get_id();
    std::string class_name_;
    std::string caption_;
    int width_ = 0, height_ = 0, left_ = 0, top_ = 0;
    int modal_result_ = mrNone;
    Handle handle_ = 0;
    bool visible_ = false;
    bool created_ = false, destroyed_ = false;
    std::vector<std::unique_ptr<Control>> controls_;
    std::vector<std::unique_ptr<Timer>> timers_;
};

// Owner of a created form: FormDestroy runs before the form is deleted.
struct FormDeleter {
    void operator()(Form* f) const;
};
template <typename T>
using FormPtr = std::unique_ptr<T, FormDeleter>;

template <typename T, typename... A>
FormPtr<T> MakeForm(A&&... args) {
    FormPtr<T> f(new T(std::forward<A>(args)...));
    f->Create();
    return f;
}

// Runs an event handler with the toolkit's default error handling: an error
// that leaves it is shown in a message box and the dialog goes on.
void RunEvent(const std::function<void()>& handler);

enum class Buttons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel, kAbortRetryIgnore };
enum class Icon { kNone, kError, kQuestion, kWarning, kInformation };

struct MessageBoxArgs {
    std::string caption;
    std::string text;
    Buttons buttons = Buttons::kOk;
    Icon icon = Icon::kNone;
    int default_button = 1;  // 1, 2 or 3: which button Enter presses
    Handle owner = 0;        // 0: no owner window
};
// The answer (mrOk, mrYes, ...) that a box's n-th button (from 1) gives.
int MessageBoxButtonAnswer(Buttons buttons, int n);

struct FileChooserArgs {
    std::string title;
    std::string filter;  // "description|mask|description|mask"
    std::string default_ext;
    std::string initial_dir;
    std::string file_name;
};

struct FolderChooserSpec {
    std::string title;
    std::string label;  // the text beside the current folder
    std::string start_folder;
};

// What the dialogs ask of the window system.
class Ui {
  public:
    virtual ~Ui() = default;

    // Processes pending window messages once (installed as the message pump).
    virtual void ProcessMessages() = 0;
    // Shows the form modally until its modal result is set; hides it; returns the result.
    virtual int RunModal(Form& form) = 0;
    virtual void ShowForm(Form& form, bool visible) = 0;
    virtual void BringToFront(Form& form) = 0;

    virtual int ShowMessageBox(const MessageBoxArgs& spec) = 0;
    // The application's top-most windows: NormalizeTopMosts takes the top-most
    // flag from those of this process (so that a message box shows above them)
    // and remembers them; RestoreTopMosts gives it back. A message box does
    // both; a dialog may restore whenever it repaints.
    virtual void NormalizeTopMosts() {}
    virtual void RestoreTopMosts() {}
    virtual std::optional<std::string> ChooseSaveFile(const FileChooserArgs& spec) = 0;
    virtual std::optional<std::string> ChooseOpenFile(const FileChooserArgs& spec) = 0;
    virtual std::optional<std::string> ChooseFolder(const FolderChooserSpec& spec) = 0;

    virtual std::intptr_t SendWindowMessage(Handle to, unsigned msg, std::uintptr_t wparam,
                                            std::intptr_t lparam) = 0;
    virtual Handle ForegroundWindow() = 0;
    // Whether the handle names a window (a host may pass anything).
    virtual bool IsWindow(Handle h) = 0;
    virtual bool IsWindowVisible(Handle h) = 0;
    // A window's screen rectangle; an all-zero one when the handle names no window.
    virtual Rect WindowRect(Handle h) = 0;
    virtual Rect DesktopRect() = 0;

    // The application's window handle, which owns the message boxes; an export
    // lends the host's for the duration of its call and gives the old one back.
    Handle AppHandle() const { return app_handle_; }
    virtual void SetAppHandle(Handle h) { app_handle_ = h; }

    // Notifications from the models.
    virtual void ControlChanged(Control& c) {}
    virtual void FormChanged(Form& f) {}
    virtual void TimerChanged(Timer& t) = 0;
    virtual void ControlDeleted(Control& c) {}
    virtual void FormDeleted(Form& f) {}

    // The default error handling of an event handler's error.
    virtual void ShowError(const std::string& message);

    // ---- work handed over by other threads ----
    // Queues `work` to run on the dialogs' thread, in the order posted, from the
    // modal loop or ProcessMessages (with the default error handling). `owner`
    // names the form it belongs to: DropPosted(owner) discards what is still
    // queued for it. Safe from any thread.
    void Post(std::function<void()> work, const void* owner = nullptr);
    void DropPosted(const void* owner);
    // Runs the work queued so far; returns whether there was any. Views call it
    // on the dialogs' thread.
    bool RunPosted();
    bool HasPosted() const;
    // Workers alive (see Worker): while one runs, a modal loop waits for its work.
    int BusyWorkers() const { return busy_workers_.load(); }
    // Waits up to `ms` for posted work or a window message without running
    // anything (a busy-wait loop calls it between ProcessMessages calls).
    virtual void WaitForWork(int ms);

  protected:
    // Wakes the dialogs' thread when work was posted or a worker ended (the
    // Win32 view posts a window message; the base signals WaitForWork).
    virtual void WakeUp() {}

  private:
    friend class Worker;
    void WorkerEnded();

    Handle app_handle_ = 0;
    mutable std::mutex posted_mutex_;
    std::condition_variable posted_cv_;
    std::deque<std::pair<const void*, std::function<void()>>> posted_;
    std::atomic<int> busy_workers_{0};
    uint64_t worker_ends_ = 0;  // under posted_mutex_
};

// A thread doing a dialog's long work. While it runs, the Ui knows the dialog is
// busy (the headless modal loop waits for its posted work instead of taking an
// empty script as the user's leaving). The body must not touch controls: it
// posts. An error that leaves the body is kept (error()), never lost in the
// thread. The destructor joins, so a form that owns a Worker outlives its
// thread.
class Worker {
  public:
    Worker() = default;
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Starts the body on a new thread; throws std::logic_error while one runs.
    void Start(std::function<void()> body);
    bool Running() const { return running_.load(); }
    void Join();
    // What left the last body, if anything.
    std::exception_ptr error() const { return error_; }

  private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::exception_ptr error_;
};

// The process's Ui. Made on first use for this platform (headless, configured
// from the environment, on Linux; Win32 on Windows) and installed as the
// message pump.
Ui& CurrentUi();
// Replaces the process's Ui (null: back to the platform's on next use);
// returns the previous one.
std::unique_ptr<Ui> SetCurrentUi(std::unique_ptr<Ui> ui);
// Made by the platform's view file.
std::unique_ptr<Ui> MakePlatformUi();

// Installs a Ui for a scope (tests) and puts the previous one back.
class UiScope {
  public:
    explicit UiScope(std::unique_ptr<Ui> ui);
    ~UiScope();
    UiScope(const UiScope&) = delete;
    UiScope& operator=(const UiScope&) = delete;

  private:
    std::unique_ptr<Ui> previous_;
};

}  // namespace platform::ui
