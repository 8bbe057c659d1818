#pragma once

namespace kavlo {

// Time spent reading: the frame times handed to Advance count while the pages are shown and the
// reader acted (a page turned, a key of the reading screen) at most `idleLimit` seconds ago; a
// reader who walked away stops being counted once that much time has passed since the last act.
class ReadingTimer {
  public:
    static constexpr double kIdleLimitSeconds = 180;

    explicit ReadingTimer(double idleLimit = kIdleLimitSeconds) : idleLimit_(idleLimit) {}

    // The pages are shown (counts as an act) or no longer shown.
    void Shown();
    void Hidden() { shown_ = false; }
    void Acted() { sinceAct_ = 0; }
    // `seconds` of time passed; returns the part of them that counts as read.
    double Advance(double seconds);

  private:
    double idleLimit_;
    bool shown_ = false;
    double sinceAct_ = 0;
};

}  // namespace kavlo
