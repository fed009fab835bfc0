#pragma once
// The shape every long run of the plug-in has (the catalogue import and its
// download stage, the collection scan and its apply, the backup, the restore,
// the group merge): one call
//
//   run::Outcome RunX(const XArgs& args, XReport& report, const run::CancelToken& cancel);
//
// (or a class with that one method) that reports to a Report (its lines, its
// progress, Pump() between steps to give the window its turn), stops when its
// CancelToken is cancelled, and ends with an Outcome; statistics a dialog shows
// come back beside the outcome, through the args. The run itself has no window;
// the dialog that starts it turns report calls into control updates and its
// stop command into CancelToken::Cancel (a dialog that offers no stop still
// hands the run a token, which tests cancel).
//
//   run::CancelToken cancel;                  // the dialog's stop command: cancel.Cancel()
//   struct ToDialog : run::Report { ... } report;
//   const run::Outcome o = RunScan({conn, options, texts, counts}, report, cancel);
//   if (o.failed()) ... o.message ...
#include <atomic>
#include <string>
#include <utility>

namespace plug::run {

// Set by whoever stops the run (the dialog's button, a test), read by the run
// and the transfers, loaders and readers it calls, on any thread.
class CancelToken {
  public:
    void Cancel() { flag_.store(true); }
    void Reset() { flag_.store(false); }
    bool Cancelled() const { return flag_.load(); }

  private:
    std::atomic<bool> flag_{false};
};

// How a run ended.
struct Outcome {
    enum class Kind { kDone, kCancelled, kFailed };
    Kind kind = Kind::kDone;
    std::string message;  // kFailed: what went wrong, as the log states it

    static Outcome Done() { return {}; }
    static Outcome Cancelled() { return {Kind::kCancelled, {}}; }
    static Outcome Failed(std::string why) { return {Kind::kFailed, std::move(why)}; }

    bool done() const { return kind == Kind::kDone; }
    bool cancelled() const { return kind == Kind::kCancelled; }
    bool failed() const { return kind == Kind::kFailed; }
};

// Where a run reports, always on the thread that started it. A run with more to
// show (a status text, a second bar, a question) has a report derived from this.
class Report {
  public:
    virtual ~Report() = default;
    // A new log line, time-stamped when `stamp`.
    virtual void Line(const std::string& text, bool stamp) = 0;
    // To the end of the last line (a step's "Ok" or count).
    virtual void Append(const std::string& text) { Line(text, false); }
    // The run's progress, 0..100.
    virtual void Progress(int percent) {}
    // Gives the window its turn (pending messages, the stop command among
    // them). Runs call it between steps; whether to stop, only the run's
    // CancelToken says.
    virtual void Pump() {}
};

}  // namespace plug::run
