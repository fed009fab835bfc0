#pragma once
// A run's report that keeps what the run told it: its log lines (an Append
// completes the last one), its last progress, how often it was given the
// window's turn. `on_pump` runs at each turn (a test stops the run there, or
// kills the server's link); `stop` set by then cancels `cancel`, the token a
// test hands the run.
//
//   testing_support::RecordingReport<> log;                 // any run::Report
//   testing_support::RecordingReport<act::ScanReport> log;  // a derived one
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plug/run/run.h"

namespace testing_support {

template <class Base = plug::run::Report>
class RecordingReport : public Base {
  public:
    std::vector<std::string> lines;
    int progress = -1;
    int pumps = 0;
    bool stop = false;
    bool mark_stamps = false;  // a time-stamped line is kept as "@ " + its text
    std::function<void()> on_pump;
    plug::run::CancelToken cancel;

    void Line(const std::string& text, bool stamp) override {
        lines.push_back((stamp && mark_stamps ? "@ " : "") + text);
    }
    void Append(const std::string& text) override {
        if (lines.empty()) lines.emplace_back();
        lines.back() += text;
    }
    void Progress(int percent) override { progress = percent; }
    void Pump() override {
        ++pumps;
        if (on_pump) on_pump();
        if (stop) cancel.Cancel();
    }

    bool Has(std::string_view part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string All() const {
        std::string s;
        for (const auto& l : lines) s += l + "\n";
        return s;
    }
};

}  // namespace testing_support
