/*
 * Parses a request head strictly, from the raw bytes to a filled HttpHead, a refusal with its HTTP
 * status, or a call for more bytes. Nothing is kept between calls, so the caller passes everything
 * received since the head's first byte each time. The line structure is checked first, then the
 * request line, the fields, and last what the fields say about the body and the connection. A body
 * can only be announced by a Content-Length, which fixes where the next request starts. The head
 * may be partly filled after a refusal and is only meaningful on Done.
 */
#include "server/HttpHeadParser.h"

#include <algorithm>
#include <cctype>

#include "platform/net/UrlCoding.h"

namespace kavlo {
namespace {

using Result = HttpHeadParser::Result;
using Outcome = HttpHeadParser::Outcome;

Result Refuse(int status, std::string why) { return {Outcome::Refused, 0, status, std::move(why)}; }

bool IsTokenChar(unsigned char c) {
    // The unsigned type matters: isalnum is undefined for the negative values a plain char can
    // hold.
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return IsTokenChar(c); });
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view TrimSpace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Fields whose repetition would make the request ambiguous.
bool SingleOnly(const std::string& name) {
    return name == "host" || name == "content-length" || name == "transfer-encoding" ||
           name == "authorization";
}

}  // namespace

Result HttpHeadParser::Parse(std::string_view bytes, HttpHead& head) {
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // Strictly greater, so exactly MaxHeadBytes without a blank line still waits; the caller
        // reads up to one byte more to reach this refusal.
        if (bytes.size() > MaxHeadBytes) return Refuse(431, "The request head is too large");
        // A bare LF or CR can never become a valid head: refused at once.
        for (size_t i = 0; i < bytes.size(); ++i)
            if ((bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ||
                (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n'))
                return Refuse(400, "Lines of a request end with CRLF");
        // A CR as the very last byte gets here, since its LF may still be on the way.
        return {};
    }
    // Counts the head with its blank line; body bytes that came along do not matter.
    if (end + 4 > MaxHeadBytes) return Refuse(431, "The request head is too large");
    const std::string_view text = bytes.substr(0, end);

    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t crlf = text.find("\r\n", start);
        const std::string_view line = text.substr(
            start, crlf == std::string_view::npos ? std::string_view::npos : crlf - start);
        // The split took out every CRLF pair, so a CR or LF still in a line stands alone.
        if (line.find_first_of("\r\n") != std::string_view::npos)
            return Refuse(400, "Lines of a request end with CRLF");
        lines.push_back(line);
        if (crlf == std::string_view::npos) break;
        start = crlf + 2;
    }
    if (lines.size() - 1 > MaxFields) return Refuse(431, "Too many header fields");

    // METHOD SP request-target SP HTTP-version, single spaces.
    const std::string_view requestLine = lines.front();
    // Splitting at the first and last space leaves extra ones in the target, where they are
    // refused: "GET /a b HTTP/1.1" gives the target "/a b". A single space means a part is
    // missing.
    const size_t firstSpace = requestLine.find(' ');
    const size_t lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return Refuse(400, "The request line is malformed");
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (!IsToken(method)) return Refuse(400, "The request method is malformed");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        // Tells a well-formed but unserved version from garbage: "HTTP/2.0" gets 505, "HTTP/2"
        // gets 400.
        if (version.substr(0, 5) == "HTTP/" && version.size() == 8)
            return Refuse(505, "Only HTTP/1.1 and HTTP/1.0 are served");
        return Refuse(400, "The request line is malformed");
    }
    // Only a target that starts with a slash is taken, so the "*" and full-URL forms are refused.
    // Bytes outside printable ASCII must come percent-encoded.
    if (target.empty() || target.front() != '/' ||
        std::any_of(target.begin(), target.end(),
                    [](unsigned char c) { return c <= ' ' || c >= 0x7f; }))
        return Refuse(400, "The request target is malformed");

    HttpRequest& request = head.request;
    request = HttpRequest{};
    request.method = std::string(method);
    // The split comes before decoding, so an encoded "%3F" stays part of the path.
    const size_t question = target.find('?');
    auto path = UrlCoding::Decode(target.substr(0, question));
    if (!path) return Refuse(400, "The path is not well encoded");
    request.path = std::move(*path);
    if (question != std::string_view::npos) {
        auto query = UrlCoding::ParseQuery(target.substr(question + 1));
        if (!query) return Refuse(400, "The query is not well encoded");
        request.query = std::move(*query);
    }

    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty() || line.front() == ' ' || line.front() == '\t')
            return Refuse(400, "Folded header lines are not accepted");
        const size_t colon = line.find(':');
        // The name must be a token right up to the colon, so "Host : x" is refused for its space.
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
            return Refuse(400, "A header field is malformed");
        const std::string_view value = TrimSpace(line.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(),
                        [](unsigned char c) { return (c < ' ' && c != '\t') || c == 0x7f; }))
            return Refuse(400, "A header field holds a control character");
        const std::string name = Lower(line.substr(0, colon));
        // emplace leaves an existing value alone. A repeated field is joined to it, so "1" and
        // then "2" become "1, 2", unless the field may appear only once.
        auto [it, added] = request.headers.emplace(name, std::string(value));
        if (!added) {
            if (SingleOnly(name)) return Refuse(400, "The request repeats " + name);
            it->second += ", ";
            it->second += value;
        }
    }

    const bool http11 = version == "HTTP/1.1";
    const auto host = request.headers.find("host");
    if (http11 && host == request.headers.end()) return Refuse(400, "HTTP/1.1 needs a Host");

    // Chunked bodies are not read, so any Transfer-Encoding ends here; only plain "chunked" on
    // HTTP/1.1 gets the 411 that tells a client what to send instead.
    if (request.headers.count("transfer-encoding")) {
        if (request.headers.count("content-length"))
            return Refuse(400, "Both Transfer-Encoding and Content-Length");
        if (http11 && Lower(request.headers["transfer-encoding"]) == "chunked")
            return Refuse(411, "Send the body with a Content-Length");
        return Refuse(400, "The Transfer-Encoding is not accepted");
    }
    head.contentLength = 0;
    if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
        const std::string& digits = length->second;
        // Fifteen digits stay below 10^15, so neither stoull nor adding the head's size to the
        // length can overflow. Signs, spaces and lists such as "5, 5" fail the digit test.
        if (digits.empty() || digits.size() > 15 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; }))
            return Refuse(400, "The Content-Length is not a plain number");
        head.contentLength = std::stoull(digits);
    }

    const std::string connection = Lower(request.Header("connection"));
    const auto says = [&](std::string_view option) {
        // A comma-separated list of options.
        for (size_t start = 0; start <= connection.size();) {
            size_t comma = connection.find(',', start);
            if (comma == std::string::npos) comma = connection.size();
            // Whole options are compared, so "closed" does not count as "close".
            if (TrimSpace(std::string_view(connection).substr(start, comma - start)) == option)
                return true;
            start = comma + 1;
        }
        return false;
    };
    // HTTP/1.1 stays open unless told to close; HTTP/1.0 closes unless it asks to be kept.
    head.keepAlive = http11 ? !says("close") : says("keep-alive");
    const std::string expect = Lower(request.Header("expect"));
    if (!expect.empty() && expect != "100-continue")
        return Refuse(417, "Only \"Expect: 100-continue\" is understood");
    // An HTTP/1.0 client may send the field, but gets no interim answer.
    head.expectContinue = http11 && expect == "100-continue";
    // The reported size includes the blank line, so it is also the offset of the first body byte.
    return {Outcome::Done, end + 4, 0, ""};
}

}  // namespace kavlo
