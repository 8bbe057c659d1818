#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/HttpExchange.h"

namespace kavlo {

// The head of one request (request line and header fields) as read from the connection.
struct HttpHead {
    HttpRequest request;  // method, path, query, headers; no body yet
    size_t contentLength = 0;
    bool keepAlive = true;
    bool expectContinue = false;
};

// Reads a request head strictly, so that no two readers of the same bytes (a proxy in front,
// this service) can see different requests in them: CRLF line ends only, no folded lines, no
// space before a field's colon, exactly one Host in HTTP/1.1, at most one Content-Length and
// it plain digits, and no Transfer-Encoding (bodies come with their length; a chunked one gets
// 411). Anything refused answers with its status and the connection closes.
class HttpHeadParser {
  public:
    enum class Outcome { NeedMore, Done, Refused };
    struct Result {
        Outcome outcome = Outcome::NeedMore;
        size_t headBytes = 0;  // Done: the bytes of the head, its blank line included
        int status = 0;        // Refused: 400, 411, 417, 431 or 505
        std::string why;
    };

    static constexpr size_t MaxHeadBytes = 16 * 1024;
    static constexpr size_t MaxFields = 100;

    // Looks for a whole head at the start of `bytes`.
    static Result Parse(std::string_view bytes, HttpHead& head);
};

}  // namespace kavlo
