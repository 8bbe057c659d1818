#pragma once

#include <iostream>
#include <sstream>

#include "JsonOutput.h"

namespace kavlo {

// For a command run with --json: what it writes to standard error is held back, and when the
// command fails it also goes to standard output as one JSON object, {"error": TEXT,
// "exitStatus": N}, so that a script reading the output always gets JSON. Standard error still
// carries the text.
class JsonFailure {
  public:
    explicit JsonFailure(bool active) : active_(active) {
        if (active_) saved_ = std::cerr.rdbuf(held_.rdbuf());
    }
    ~JsonFailure() { Restore(); }

    int Finish(int status) {
        Restore();
        const std::string text = held_.str();
        std::cerr << text << std::flush;
        if (active_ && status != 0) {
            JsonOutput out;
            out.w().StartObject();
            out.Field("error", text.substr(0, text.find_last_not_of('\n') + 1));
            out.Field("exitStatus", status);
            out.w().EndObject();
            std::cout << out.Text() << std::flush;
        }
        return status;
    }

  private:
    void Restore() {
        if (saved_) std::cerr.rdbuf(saved_);
        saved_ = nullptr;
    }

    bool active_;
    std::ostringstream held_;
    std::streambuf* saved_ = nullptr;
};

}  // namespace kavlo
