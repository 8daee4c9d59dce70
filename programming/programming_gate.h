#pragma once
// What several loggers programmed side by side must not do side by side.
//
// - The operator's turn: prompts (password, firmware questions) and the
//   firmware check with its downloads belong to one slot at a time. Each
//   worker claims a turn when it starts and gives it up once it has asked all
//   it will ask; turns go in slot order, so a worker waits while a lower slot
//   that claimed before it has not had its turn yet.
// - The firmware updater talks to loggers itself: it starts only while no
//   other slot is on its link (a worker waiting for its turn is not), and no
//   worker starts while it waits to run or runs.
//
// Every wait ends when stop is requested (false then).
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>

namespace morvane {

class ProgrammingGate {
public:
    // A worker for `slot` is launched: its turn comes in slot order. Called
    // by the watch cycle as it launches workers, so that the order does not
    // depend on when their threads begin.
    void Claim(int slot);
    // The worker for `slot` begins; waits while the updater waits or runs.
    bool Start(int slot, const std::stop_token& stop);
    // The worker of `slot` ends, started or not (its turn too).
    void Finish(int slot);

    // Before a prompt or the firmware check: waits until it is this slot's turn.
    bool AwaitTurn(int slot, const std::stop_token& stop);
    // The slot has asked all it will ask; the next slot's turn may begin.
    void EndTurn(int slot);

    // Around the updater, on the worker that holds the turn (or on the only
    // thread when no worker runs): waits until no other slot is on its link.
    bool BeginUpdater(const std::stop_token& stop);
    void EndUpdater();

    // Around the watch cycle's own commands to a logger (identification):
    // waits while the updater waits or runs.
    bool BeginExamine(const std::stop_token& stop);
    void EndExamine();

    // Workers started and not finished.
    int Running() const;

private:
    // The slot's turn is over (or never comes); with `mutex_` held.
    void EndTurnLocked(int slot);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::set<int> running_;
    std::set<int> claimed_;  // slots whose turn has not ended
    int holder_ = -1;        // the slot whose turn it is; -1: none
    int on_link_ = 0;        // running workers not waiting for their turn
    bool updater_wanted_ = false;
    bool updater_running_ = false;
};

}  // namespace morvane
