/*
 * Stores, inspects, lists and removes objects of an S3-compatible store over HTTP. The public
 * operations fill a Request and hand it to Perform, which turns the object URL into an HTTP one,
 * sets up the shared curl handle, signs when there is a key pair, runs the transfer and maps the
 * outcome to an ObjectResult. While it runs, libcurl's callbacks write the body, the length and
 * the stored hash into that same Request, where the operations read them afterwards. The handle is
 * the state shared between calls, so Perform holds the mutex from resetting it to reading the
 * outcome.
 */
#include "platform/filestore/S3ObjectWriter.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace kavlo {
namespace {

// The payload hash of requests that send no body; Put replaces it with the hash of the file.
constexpr const char* kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string Lower(std::string text) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 is where
    // char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The S3 error code of an error body ("<Code>NoSuchBucket</Code>"), or "".
std::string ErrorCode(const std::string& body) {
    const size_t start = body.find("<Code>");
    const size_t end = body.find("</Code>");
    // A missing or misordered tag pair gives "". In "<Code>NoSuchBucket</Code>" the tags are at 0
    // and 18, so the 12 characters from 6 on are taken. The cut to 64 keeps a strange answer from
    // flooding the message.
    if (start == std::string::npos || end == std::string::npos || end < start) return "";
    std::string code = body.substr(start + 6, end - start - 6);
    if (code.size() > 64) code.resize(64);
    return code;
}

}  // namespace

// Use a fresh one for each request: the callbacks append to `body` and leave the other result
// fields alone when a header is absent, so a reused one would mix two answers.
struct S3ObjectWriter::Request {
    std::string method;  // HEAD, PUT, DELETE, GET (a listing)
    std::string objectUrl;
    std::string query;  // a bucket request: "list-type=2&...", sent to the bucket's URL
    std::string what;   // "read", "store", "remove": for messages
    std::string payloadSha256 = kEmptySha256;
    std::vector<std::string> headers;
    // Borrowed: Perform reads from it but does not close it, so the caller keeps it open until
    // Perform returns.
    FILE* upload = nullptr;
    int64_t uploadSize = 0;
    const Progress* progress = nullptr;
    // Filled in by Perform.
    long status = 0;
    std::string body;
    size_t bodyLimit = 4096;  // an error text at most, unless a listing
    std::string metaSha256;
    // Stays -1 when the answer has no Content-Length header.
    int64_t contentLength = -1;
};

namespace {

// The limit is tested before appending, so the body can pass it by one chunk. The full count is
// returned even when the data is dropped, because libcurl aborts the transfer on a smaller number.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<S3ObjectWriter::Request*>(user);
    if (request->body.size() < request->bodyLimit) request->body.append(data, size * count);
    return size * count;
}

// The text of each <TAG>...</TAG> inside each <Contents> of a ListObjectsV2 answer.
std::string Element(const std::string& xml, const std::string& tag, size_t from, size_t to) {
    // Returns the first such element that starts at or after `from` and before `to`, or "" if
    // there is none. A plain text search is enough because XML escapes "<" inside values, so a key
    // cannot imitate a tag.
    const size_t start = xml.find("<" + tag + ">", from);
    if (start == std::string::npos || start >= to) return "";
    const size_t begin = start + tag.size() + 2;
    const size_t end = xml.find("</" + tag + ">", begin);
    return end == std::string::npos || end > to ? "" : xml.substr(begin, end - begin);
}

std::string XmlText(std::string text) {
    // "&amp;" must come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand
    // first would turn it into "<". Searching on from at + 1 likewise keeps a decoded ampersand
    // from being read as the start of another entity.
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), plain);
    return text;
}

std::string QueryEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // These characters stay as they are, and other bytes become "%" and two upper-case hex
        // digits, the form Signature V4 expects. "/" is 0x2F, so it gives hex[2] and hex[15]:
        // "%2F".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<S3ObjectWriter::Request*>(user);
    // libcurl passes one header line per call, not null-terminated and with its line ending, hence
    // the explicit length here and the trimming below.
    const std::string line(data, size * count);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        // Header names are case-insensitive and HTTP/2 sends them in lower case, so they are
        // compared in lower case.
        const std::string name = Lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() &&
               (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        if (name == "x-amz-meta-sha256") request->metaSha256 = Lower(value);
        if (name == "content-length")
            request->contentLength = std::strtoll(value.c_str(), nullptr, 10);
    }
    return size * count;
}

int OnUploadProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto* request = static_cast<S3ObjectWriter::Request*>(user);
    // Runs inside curl_easy_perform, so on the thread that called Put, with the mutex held: a
    // handler that starts another request on this writer would deadlock. libcurl may also call it
    // when `sent` has not changed. Returning anything but 0 would abort the upload.
    if (request->progress && *request->progress) (*request->progress)(sent);
    return 0;
}

}  // namespace

S3ObjectWriter::S3ObjectWriter(S3Settings settings, HttpTransfer::Options transfer)
    : settings_(std::move(settings)), transfer_(std::move(transfer)) {
    // curl_easy_init may return null; the constructor does not report that, and Perform then fails
    // each request with a Network error.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    curl_ = curl_easy_init();
}

// Does not take the mutex, so no request may still be running.
S3ObjectWriter::~S3ObjectWriter() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

ObjectResult S3ObjectWriter::Perform(Request& request) {
    ObjectResult result;
    auto fail = [&](FileStoreError error, const std::string& why) {
        result.error = error;
        result.message = "Cannot " + request.what + " " + request.objectUrl + ": " + why;
        return result;
    };
    std::string why;
    auto url = settings_.UrlOf(request.objectUrl, &why);
    if (!url) return fail(FileStoreError::InvalidUrl, why);
    // The last two characters of the URL are the placeholder's "/-": ".../bucket/-" becomes
    // ".../bucket?list-type=2&...".
    if (!request.query.empty()) {
        // objectUrl names a placeholder object "gs://HOST/-": its bucket gets the request.
        url->resize(url->size() - 2);
        *url += "?" + request.query;
    }
    if (!curl_) return fail(FileStoreError::Network, "cannot start an HTTP transfer");

    std::lock_guard<std::mutex> lock(mutex_);
    CURL* c = static_cast<CURL*>(curl_);
    // Clears the options of the previous request, such as NOBODY or UPLOAD, which would otherwise
    // carry over. Open connections survive a reset, so they are still reused.
    curl_easy_reset(c);
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url->c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(transfer_.connectTimeout.count()));
    // There is no limit on the total time, since a large upload may rightly take long; a transfer
    // is given up when it stays below this speed for lowSpeedTime.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(transfer_.lowSpeedLimit));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(transfer_.lowSpeedTime.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Kavlo");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &request);
    if (settings_.Signed()) {
        // libcurl copies string options, so `sigv4` may go out of scope before the transfer.
        const std::string sigv4 = settings_.SigV4();
        curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4.c_str());
        curl_easy_setopt(c, CURLOPT_USERNAME, settings_.accessKeyId.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.secretAccessKey.c_str());
    }
    // Unlike strings, a header list is not copied by libcurl, so it has to live until
    // curl_easy_perform has returned.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    auto addHeader = [&](const std::string& header) {
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    };
    addHeader("x-amz-content-sha256: " + request.payloadSha256);
    for (const auto& header : request.headers) addHeader(header);
    // HEAD needs NOBODY: sent as a custom method, libcurl would wait for the body that
    // Content-Length announces.
    if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT") {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        // With no read callback set, libcurl reads this FILE* with fread. The size given next
        // becomes the Content-Length.
        curl_easy_setopt(c, CURLOPT_READDATA, request.upload);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.uploadSize));
        curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024L);
        // Progress callbacks are off by default; without this line OnUploadProgress would not be
        // called.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnUploadProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &request);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &request.status);
    result.httpStatus = static_cast<int>(request.status);
    if (code != CURLE_OK) {
        const std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT)
            return fail(FileStoreError::Stalled, "the transfer stalled (" + detail + ")");
        if (code == CURLE_READ_ERROR) return fail(FileStoreError::LocalIo, detail);
        return fail(FileStoreError::Network,
                    "cannot reach " + settings_.endpoint + " (" + detail + ")");
    }
    // Stat and Delete turn this error into success. A PUT is left out because its 404 is about the
    // bucket, not the object; it goes on to the general case below, which keeps the S3 code in the
    // message.
    if (request.status == 404 && request.method != "PUT") {
        result.error = FileStoreError::ObjectNotFound;
        result.message = "no object " + request.objectUrl;
        return result;
    }
    if (request.status == 401 || request.status == 403) {
        const std::string s3Code = ErrorCode(request.body);
        return fail(FileStoreError::HttpStatus,
                    "the store refused the credentials (HTTP status " +
                        std::to_string(request.status) + (s3Code.empty() ? "" : ", " + s3Code) +
                        "): check the access key and secret (KAVLO_S3_ACCESS_KEY_ID and "
                        "KAVLO_S3_SECRET_ACCESS_KEY, or filestore.s3) and that the key may use "
                        "this bucket");
    }
    // Redirects count as failures too, as libcurl is not told to follow them. The answer to a HEAD
    // has no body, so its message has no S3 code.
    if (request.status >= 300) {
        const std::string s3Code = ErrorCode(request.body);
        return fail(
            request.status == 404 ? FileStoreError::ObjectNotFound : FileStoreError::HttpStatus,
            "the store answered HTTP status " + std::to_string(request.status) +
                (s3Code.empty() ? "" : " (" + s3Code + ")"));
    }
    return result;
}

ObjectResult S3ObjectWriter::Stat(const std::string& objectUrl, ObjectInfo& info) {
    Request request;
    request.method = "HEAD";
    request.objectUrl = objectUrl;
    request.what = "read";
    // Cleared first, so a failed call does not leave the caller with old values.
    info = {};
    ObjectResult result = Perform(request);
    // The fresh result is Ok with httpStatus 0; `info.exists` is what tells that nothing is there.
    if (result.error == FileStoreError::ObjectNotFound) return {};
    if (!result.Ok()) return result;
    info.exists = true;
    info.size = request.contentLength;
    info.sha256 = request.metaSha256;
    return result;
}

ObjectResult S3ObjectWriter::Put(const std::string& objectUrl, const std::filesystem::path& file,
                                 const std::string& sha256, const std::string& contentType,
                                 const Progress& progress) {
    Request request;
    request.method = "PUT";
    request.objectUrl = objectUrl;
    request.what = "store";
    std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in)
        return {FileStoreError::LocalIo,
                "Cannot store " + objectUrl + ": cannot open " + file.string(), 0};
    std::error_code error;
    request.uploadSize = static_cast<int64_t>(std::filesystem::file_size(file, error));
    request.upload = in.get();
    request.progress = &progress;
    // The hash is the caller's and is not recomputed here, so it must match the bytes of `file`.
    // It goes out twice: as the payload hash and as the metadata that Stat reads back.
    request.payloadSha256 = sha256;
    request.headers.push_back("x-amz-meta-sha256: " + sha256);
    if (!contentType.empty()) request.headers.push_back("Content-Type: " + contentType);
    return Perform(request);
}

ObjectResult S3ObjectWriter::List(const std::string& prefixUrl, std::vector<ObjectEntry>& entries) {
    entries.clear();
    const size_t scheme = prefixUrl.find("://");
    const size_t slash = scheme == std::string::npos ? scheme : prefixUrl.find('/', scheme + 3);
    if (slash == std::string::npos)
        return {FileStoreError::InvalidUrl, "Cannot list " + prefixUrl + ": not a bucket URL", 0};
    const std::string bucketUrl = prefixUrl.substr(0, slash + 1);
    const std::string prefix = prefixUrl.substr(slash + 1);
    std::string token;
    // One round per page. If a later page fails, `entries` still holds those of the pages before
    // it.
    for (;;) {
        Request request;
        request.method = "GET";
        request.objectUrl = bucketUrl + "-";
        request.what = "list";
        // 64 MiB, since the default meant for error texts would cut a listing short.
        request.bodyLimit = 64 << 20;
        // Parameters in the order of their names, as the signature's canonical form has them.
        request.query = (token.empty() ? "" : "continuation-token=" + QueryEncode(token) + "&") +
                        "list-type=2&prefix=" + QueryEncode(prefix);
        ObjectResult result = Perform(request);
        if (!result.Ok()) {
            result.message = "Cannot list " + prefixUrl + ": " +
                             result.message.substr(result.message.find(": ") + 2);
            return result;
        }
        const std::string& xml = request.body;
        for (size_t at = xml.find("<Contents>"); at != std::string::npos;
             at = xml.find("<Contents>", at + 1)) {
            const size_t end = xml.find("</Contents>", at);
            ObjectEntry entry;
            entry.url = bucketUrl + XmlText(Element(xml, "Key", at, end));
            entry.size = std::strtoll(Element(xml, "Size", at, end).c_str(), nullptr, 10);
            std::tm tm{};
            const std::string modified = Element(xml, "LastModified", at, end);
            // The time is in UTC, hence timegm rather than mktime. Parsing stops after the
            // seconds, so a tail such as ".000Z" is ignored; a time that cannot be parsed leaves
            // `modified` at its default.
            if (strptime(modified.c_str(), "%Y-%m-%dT%H:%M:%S", &tm))
                entry.modified = std::chrono::system_clock::from_time_t(timegm(&tm));
            entries.push_back(std::move(entry));
        }
        if (Element(xml, "IsTruncated", 0, xml.size()) != "true") return {};
        token = XmlText(Element(xml, "NextContinuationToken", 0, xml.size()));
        // Asking again without a token would fetch the first page once more and never end.
        if (token.empty()) return {};
    }
}

ObjectResult S3ObjectWriter::Delete(const std::string& objectUrl) {
    Request request;
    request.method = "DELETE";
    request.objectUrl = objectUrl;
    request.what = "remove";
    ObjectResult result = Perform(request);
    // A 404 means the object is already gone, which the interface counts as success.
    if (result.error == FileStoreError::ObjectNotFound) return {};
    return result;
}

}  // namespace kavlo
