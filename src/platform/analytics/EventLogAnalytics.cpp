/*
 * Queues analytics events in memory while one background thread appends them to an EventLog, so
 * logging does not wait for storage. LogEvent builds an event and Enqueue checks it, then drops,
 * holds or queues it; WriterLoop copies a batch from the front, calls Store without the lock and
 * erases what is done. One mutex guards the queue, the held events, the switches and the counters;
 * wake_ signals the writer and progress_ signals Flush. The destructor stops the writer and joins
 * it.
 */
#include "platform/analytics/EventLogAnalytics.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/log/Log.h"

namespace kavlo {
namespace {

// Why `text` cannot be kept, or nullptr when it can: UTF-8 (no overlongs, no surrogates, at
// most U+10FFFF) without NUL.
const char* TextProblem(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return "it holds a NUL character";
        // The lead byte gives the number of continuation bytes and the top bits of the code point.
        // E2 82 AC starts with extra 2 and code 2, becomes 0x82 after the second byte and 0x20AC
        // after the third.
        size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            // Reached by a continuation byte in lead position (80 to BF) and by F8 to FF.
            return "it is not UTF-8";
        }
        // The last byte needed is at i + extra, so this must come before the loop reads ahead. E2
        // 82 at the end of a text has i + 2 equal to the size and is refused.
        if (i + extra >= text.size()) return "it is not UTF-8";
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return "it is not UTF-8";
            code = (code << 6) | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by extra. C0 80 decodes to 0, below
        // 0x80, so it is refused as overlong; ED A0 80 decodes to 0xD800, a surrogate.
        static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return "it is not UTF-8";
        i += extra + 1;
    }
    return nullptr;
}

}  // namespace

EventLogAnalytics::EventLogAnalytics(std::unique_ptr<EventLog> log, std::string installId)
    : EventLogAnalytics(std::move(log), std::move(installId), Options{}) {}

EventLogAnalytics::EventLogAnalytics(std::unique_ptr<EventLog> log, std::string installId,
                                     Options options)
    : log_(std::move(log)),
      installId_(std::move(installId)),
      options_(options),
      enabled_(options.collectionEnabled),
      switched_(options.collectionEnabled) {
    // Started in the body, once the other members are initialised, because the thread uses them at
    // once.
    writer_ = std::thread([this] { WriterLoop(); });
}

EventLogAnalytics::~EventLogAnalytics() {
    {
        // Set under the mutex so the writer cannot miss it between testing its wait condition and
        // going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The members must stay alive until the writer has finished with them.
    writer_.join();
}

void EventLogAnalytics::LogEvent(const std::string& name) {
    // The time is taken at the call, so waiting in the queue or being retried does not shift it.
    Enqueue(AnalyticsEvent{Timestamp::Now(), installId_, name, std::nullopt});
}

void EventLogAnalytics::LogEvent(const std::string& name, const std::string& parameterName,
                                 const std::string& value) {
    Enqueue(AnalyticsEvent{Timestamp::Now(), installId_, name,
                           AnalyticsParameter{parameterName, value}});
}

void EventLogAnalytics::LogEvent(const std::string& name, const std::string& parameterName,
                                 double value) {
    Enqueue(AnalyticsEvent{Timestamp::Now(), installId_, name,
                           AnalyticsParameter{parameterName, value}});
}

void EventLogAnalytics::SetAnalyticsCollectionEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
        switched_ = true;
        // Switching off discards held events, and with nothing held there is no reason to wake the
        // writer.
        if (!enabled || held_.empty()) {
            held_.clear();
            return;
        }
        // Nothing was queued while collection was off: the held events come first.
        queuedCount_ += held_.size();
        queue_.insert(queue_.end(), std::make_move_iterator(held_.begin()),
                      std::make_move_iterator(held_.end()));
        held_.clear();
    }
    wake_.notify_one();
}

bool EventLogAnalytics::AnalyticsCollectionEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

bool EventLogAnalytics::CheckAvailable(std::string& why) {
    EventSummary summary;
    // Runs a real query and ignores its counts. mutex_ is not taken: the log serialises its own
    // calls, and LogEvent need not wait for this one.
    const EventLogError error = log_->Summarize(summary);
    if (error.Ok()) return true;
    why = log_->Describe() + ": " + error.message;
    return false;
}

void EventLogAnalytics::Enqueue(AnalyticsEvent event) {
    // Checked before locking, since only the event itself is read. `what` follows along so the
    // error line names the first part that failed.
    const char* problem = TextProblem(event.name);
    const char* what = "name";
    if (!problem && event.parameter) {
        problem = TextProblem(event.parameter->name);
        what = "parameter name";
        if (!problem) {
            if (const auto* text = std::get_if<std::string>(&event.parameter->value)) {
                problem = TextProblem(*text);
                what = "parameter value";
            }
        }
    }
    if (problem) {
        Log::Error("Analytics event refused: its {0} cannot be stored ({1})", what, problem);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!enabled_) {
            // Held events are not in queuedCount_, so Flush does not wait for them until
            // collection is switched on. Beyond maxQueued, further ones are dropped silently.
            if (!switched_ && held_.size() < options_.maxQueued) held_.push_back(std::move(event));
            return;
        }
        if (queue_.size() >= options_.maxQueued) {
            // The flag limits this to one line per outage; the writer clears it after a batch goes
            // through.
            if (!overflowing_)
                Log::Error(
                    "The analytics event log {0} is unavailable and {1} events wait; "
                    "new events are dropped until it is back",
                    log_->Describe(), queue_.size());
            overflowing_ = true;
            return;
        }
        queue_.push_back(std::move(event));
        ++queuedCount_;
    }
    wake_.notify_one();
}

bool EventLogAnalytics::Flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Fixed at the call, so events logged later do not prolong the wait. With 12 accepted and 9
    // finished, it waits for 3 more.
    const uint64_t target = queuedCount_;
    return progress_.wait_for(lock, timeout, [&] { return finishedCount_ >= target; });
}

size_t EventLogAnalytics::Store(const std::vector<AnalyticsEvent>& batch, EventLogError& error) {
    error = log_->Append(batch);
    if (error.Ok()) return batch.size();
    // Append stores all or none, so after any other failure the whole batch can be tried again
    // without duplicates.
    if (error.code != EventLogErrorCode::Rejected) return 0;
    // One event spoils the batch: keep the others, drop the refused ones.
    size_t done = 0;
    // If the third of five events is refused, it is logged and counted and the result is 5. If the
    // log becomes unavailable at the fourth, the result is 3 and the last two stay queued.
    for (const auto& event : batch) {
        error = log_->Append({event});
        if (!error.Ok() && error.code != EventLogErrorCode::Rejected) return done;
        if (!error.Ok())
            Log::Error("The analytics event log refused the event {0}: {1}", event.name,
                       error.message);
        ++done;
    }
    // The last event may have been a refused one; its error would make WriterLoop treat the log as
    // failing.
    error = {};
    return done;
}

void EventLogAnalytics::WriterLoop() {
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds pause = options_.firstRetryPause;
    std::optional<Clock::time_point> giveUpAt;
    bool failing = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping and nothing left
        if (stopping_ && !giveUpAt) giveUpAt = Clock::now() + options_.shutdownGrace;

        const size_t n = std::min(queue_.size(), options_.batchSize);
        // Copied, not moved: the events must remain in the queue in case the append fails.
        std::vector<AnalyticsEvent> batch(queue_.begin(), queue_.begin() + n);
        lock.unlock();
        EventLogError error;
        const size_t done = Store(batch, error);
        lock.lock();

        // The first `done` entries are still the ones copied, because other threads only add at
        // the back and this thread alone removes.
        queue_.erase(queue_.begin(), queue_.begin() + done);
        finishedCount_ += done;
        if (done > 0) progress_.notify_all();
        if (error.Ok()) {
            if (failing) Log::Info("Analytics events are stored again in {0}", log_->Describe());
            failing = false;
            overflowing_ = false;
            pause = options_.firstRetryPause;
            continue;
        }
        // Unavailable: what is left stays queued, in order, for the next try.
        if (!failing)
            Log::Error("Could not store analytics events in {0}: {1}", log_->Describe(),
                       error.message);
        failing = true;
        if (stopping_ && Clock::now() >= *giveUpAt) {
            Log::Error("{0} analytics events could not be stored in {1} and are lost",
                       queue_.size(), log_->Describe());
            finishedCount_ += queue_.size();
            queue_.clear();
            progress_.notify_all();
            return;
        }
        if (giveUpAt) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*giveUpAt - Clock::now());
            // stopping_ is already true here, so waiting on it would return at once and retry
            // without a pause. The false predicate keeps the full pause, cut to the time left
            // before the deadline.
            wake_.wait_for(lock, std::min(pause, left), [] { return false; });
        } else {
            // A stop request cuts the pause short: the shutdown's own retries follow.
            wake_.wait_for(lock, pause, [this] { return stopping_; });
        }
        // With the default options the pauses run 100, 200, 400, 800, 1600, 3200 and then 5000 ms,
        // until a success resets them.
        pause = std::min(pause * 2, options_.longestRetryPause);
    }
}

}  // namespace kavlo
