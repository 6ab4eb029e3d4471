// The worker thread of a pasteboard panel: one job at a time, its outcome reported on the main
// thread through the run loop.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "platform/base/RunLoop.h"

namespace orvo::library {

class PanelWorker {
public:
    explicit PanelWorker(RunLoop& loop) : loop_(loop), alive_(std::make_shared<bool>(true)) {}
    ~PanelWorker() { stop(); }
    PanelWorker(const PanelWorker&) = delete;
    PanelWorker& operator=(const PanelWorker&) = delete;

    bool isBusy() const { return busy_; }
    // Waits for a job that still runs and drops its report; no job starts after this.
    void stop() {
        *alive_ = false;
        if (thread_.joinable()) thread_.join();
        busy_ = false;
    }

    // Runs job on the worker thread, then report(result) on the main thread unless the worker
    // is gone by then. False when a job still runs. Main thread.
    template <class Result>
    bool start(std::function<Result()> job, std::function<void(Result)> report) {
        if (busy_ || !*alive_) return false;
        if (thread_.joinable()) thread_.join();
        busy_ = true;
        thread_ = std::thread([this, job = std::move(job), report = std::move(report), alive = alive_]() mutable {
            Result result = job();
            loop_.post([this, report = std::move(report), alive, result = std::move(result)]() mutable {
                // alive is read and the worker destroyed on the main thread only.
                if (!*alive) return;
                busy_ = false;
                report(std::move(result));
            });
        });
        return true;
    }

private:
    RunLoop& loop_;
    std::shared_ptr<bool> alive_;
    std::thread thread_;
    bool busy_ = false;
};

}  // namespace orvo::library
