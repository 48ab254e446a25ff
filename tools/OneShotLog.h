#pragma once

// While it lives, the model's log lines go to the system log only. Commands
// that read once and exit use it: the managers they make also announce
// things that matter only to a running monitor (no system bus, so no sleep
// records), and the terminal should show the command's own answer.
class OneShotLog {
public:
    OneShotLog();
    ~OneShotLog();

    OneShotLog(OneShotLog const&) = delete;
    OneShotLog& operator=(OneShotLog const&) = delete;
};
