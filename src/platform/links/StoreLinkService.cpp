/*
 * Registers short links as store documents, resolves them again and turns incoming links into
 * events. The public calls hand blocking work to background jobs, which run the blocking forms and
 * post their results to the main thread. Two things tie those jobs to the object's lifetime: a
 * count under the mutex, which destruction waits on, and a shared flag, read on the main thread,
 * which silences callbacks still queued. Because the blocking forms are virtual, incoming links
 * and the story check follow a subclass's way of resolving.
 */
#include "platform/links/StoreLinkService.h"

#include <algorithm>
#include <stdexcept>

#include "platform/docstore/DocumentPath.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/log/Log.h"
#include "platform/random/SecureRandom.h"
#include "platform/tasks/TaskSystem.h"

namespace kavlo {
namespace {

constexpr const char* Collection = "links";
constexpr size_t UnguessableLength = 20;
constexpr size_t ShortLength = 8;
// The limit when resolving, well above both lengths made here.
constexpr size_t LongestPath = 64;

bool HasControl(const std::string& text) {
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would otherwise be
    // negative and count as control characters.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// scheme "://" something, the scheme made of letters, digits, "+", "-", "." and starting with
// a letter; no spaces or control characters anywhere.
bool IsAbsoluteUrl(const std::string& url, bool webOnly) {
    const size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0 || sep + 3 >= url.size()) return false;
    if (HasControl(url) || url.find(' ') != std::string::npos) return false;
    const std::string scheme = url.substr(0, sep);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    if (!webOnly) return true;
    std::string lower = scheme;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    return lower == "http" || lower == "https";
}

std::string WithoutTrailingSlash(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

ShortLinkResult Faulted(std::string why) {
    ShortLinkResult result;
    result.status = TaskStatus::Faulted;
    result.error = std::move(why);
    return result;
}

}  // namespace

StoreLinkService::StoreLinkService(DocumentStore& store, TaskSystem& tasks, std::string domain)
    : store_(store),
      tasks_(tasks),
      domain_(WithoutTrailingSlash(std::move(domain))),
      events_(tasks),
      alive_(std::make_shared<bool>(true)) {
    // Runs on the stripped domain, which the later comparisons and joins with "/" rely on.
    if (!IsAbsoluteUrl(domain_, true))
        throw std::invalid_argument("The link domain must be an absolute http(s) URL: " + domain_);
}

StoreLinkService::~StoreLinkService() { WaitForJobs(); }

// Call it on the main thread, where the callbacks read the flag. The flag is cleared before the
// wait, so results that jobs post meanwhile are dropped too. A second call, from the base
// destructor after a subclass's, finds no jobs and returns at once.
void StoreLinkService::WaitForJobs() {
    *alive_ = false;
    std::unique_lock lock(mutex_);
    jobsDone_.wait(lock, [this] { return jobs_ == 0; });
}

void StoreLinkService::RunJob(std::function<void()> job) {
    {
        // Counted before the job is handed over, so a WaitForJobs right after this call already
        // waits for it.
        std::lock_guard lock(mutex_);
        ++jobs_;
    }
    tasks_.RunInBackground([this, job = std::move(job)] {
        // The job must not throw: the count would stay up and WaitForJobs would never return.
        job();
        std::lock_guard lock(mutex_);
        // Notified with the mutex held, so the waiting destructor cannot go on to destroy the
        // condition variable during the call.
        if (--jobs_ == 0) jobsDone_.notify_all();
    });
}

bool StoreLinkService::IsShortLink(const std::string& url) const {
    return url.size() > domain_.size() + 1 && url.compare(0, domain_.size(), domain_) == 0 &&
           url[domain_.size()] == '/';
}

// Checks everything before the store is touched, then draws a path, makes sure it is free and
// stores the document. A bad domain, deep link or text ends the call; a bad image or fallback link
// costs just that field and adds a warning.
ShortLinkResult StoreLinkService::CreateShortLinkNow(const DynamicLinkComponents& components,
                                                     const DynamicLinkOptions& options) {
    if (WithoutTrailingSlash(components.domainUriPrefix) != domain_)
        return Faulted("This link service makes links on " + domain_ + " only, not on " +
                       components.domainUriPrefix);
    if (!IsAbsoluteUrl(components.link, true))
        return Faulted("The deep link is not an absolute http(s) URL: " + components.link);
    const auto& ios = components.iOSParameters;
    const auto& android = components.androidParameters;
    const auto& social = components.socialMetaTagParameters;
    // The image and fallback links are not in this list because IsAbsoluteUrl looks for control
    // characters itself.
    for (const std::string* text :
         {&ios.bundleId, &ios.appStoreId, &android.packageName, &social.title, &social.description})
        if (HasControl(*text)) return Faulted("A link component holds control characters");

    ShortLinkResult result;
    std::string imageLink = social.imageUrl;
    if (!imageLink.empty() && !IsAbsoluteUrl(imageLink, true)) {
        result.warnings.push_back(
            "The preview image is not an absolute http(s) URL and is left "
            "out: " +
            imageLink);
        imageLink.clear();
    }
    std::string fallbackLink = ios.fallbackUrl;
    // Unlike the others this link may have any scheme, so one that opens an app is kept.
    if (!fallbackLink.empty() && !IsAbsoluteUrl(fallbackLink, false)) {
        result.warnings.push_back("The iPhone fallback is not an absolute URL and is left out: " +
                                  fallbackLink);
        fallbackLink.clear();
    }
    const bool unguessable = options.pathLength == ShortLinkPathLength::Unguessable;

    // A fresh path: drawn again in the unlikely case that it is taken.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string path = SecureRandom::Text(unguessable ? UnguessableLength : ShortLength);
        const std::string docPath = std::string(Collection) + "/" + path;
        auto existing = store_.Get(docPath);
        if (!existing.Ok()) {
            // A store failure ends the attempts and keeps the store's own status, such as
            // cancelled, in place of Faulted. Only a taken path leads to another draw.
            ShortLinkResult failed = Faulted(existing.error.message);
            failed.status = existing.status;
            return failed;
        }
        if (existing.value.exists) continue;
        // The domain is stored in its stripped form, whatever slash the caller gave. Parts that
        // are empty or were left out are stored as empty texts, so the document has the same
        // fields each time.
        DocumentMap doc{
            {"link", components.link},
            {"domainUriPrefix", domain_},
            {"path", path},
            {"pathLength", unguessable ? "unguessable" : "short"},
            {"createdAt", Timestamp::Now()},
            {"iosParameters", DocumentMap{{"bundleId", ios.bundleId},
                                          {"appStoreId", ios.appStoreId},
                                          {"fallbackLink", fallbackLink}}},
            {"androidParameters", DocumentMap{{"packageName", android.packageName}}},
            {"socialMetaTagParameters", DocumentMap{{"title", social.title},
                                                    {"description", social.description},
                                                    {"imageLink", imageLink}}},
        };
        auto stored = store_.Set(docPath, doc);
        if (!stored.Ok()) {
            ShortLinkResult failed = Faulted(stored.error.message);
            failed.status = stored.status;
            return failed;
        }
        result.url = domain_ + "/" + path;
        return result;
    }
    return Faulted("No free short-link path was found");
}

StoreResult<std::string> StoreLinkService::ResolveNow(const std::string& shortUrl) {
    StoreResult<std::string> result;
    // Faulted until the end, so the early returns need to set just the error; a store failure
    // replaces the status with its own.
    result.status = TaskStatus::Faulted;
    if (!IsShortLink(shortUrl)) {
        result.error = {StoreErrorCode::InvalidPath,
                        "Not a short link of " + domain_ + ": " + shortUrl};
        return result;
    }
    std::string path = shortUrl.substr(domain_.size() + 1);
    path = path.substr(0, path.find_first_of("?#"));
    // Letting through letters and digits alone also keeps out "/", with which the text could
    // address a document deeper than "links/PATH".
    if (path.empty() || path.size() > LongestPath ||
        path.find_first_not_of(SecureRandom::Alphanumeric) != std::string::npos) {
        result.error = {StoreErrorCode::InvalidPath,
                        "Not a short link of " + domain_ + ": " + shortUrl};
        return result;
    }
    auto doc = store_.Get(std::string(Collection) + "/" + path);
    if (!doc.Ok()) {
        result.status = doc.status;
        result.error = doc.error;
        return result;
    }
    if (!doc.value.exists) {
        result.error = {StoreErrorCode::NotFound, "Unknown short link " + shortUrl};
        return result;
    }
    if (!doc.value.fields.ContainsKey("link") || !doc.value.fields.At("link").IsText()) {
        result.error = {StoreErrorCode::Backend,
                        "The short link " + shortUrl + " has no deep link"};
        return result;
    }
    result.status = TaskStatus::Completed;
    result.value = doc.value.fields.At("link").AsText();
    return result;
}

void StoreLinkService::GetShortLink(const DynamicLinkComponents& components,
                                    const DynamicLinkOptions& options, ShortLinkCallback callback) {
    // Refusals that need no store are answered at once.
    if (WithoutTrailingSlash(components.domainUriPrefix) != domain_ ||
        !IsAbsoluteUrl(components.link, true)) {
        // Both conditions are ones that CreateShortLinkNow refuses before it asks the store, so
        // this call does not block the main thread.
        callback(CreateShortLinkNow(components, options));
        return;
    }
    // The components and options are copied, as the caller's objects may be gone when the job
    // runs.
    RunJob([this, components, options, callback = std::move(callback), alive = alive_] {
        ShortLinkResult result = CreateShortLinkNow(components, options);
        // The posted function holds the shared flag and not `this`, since it may run after the
        // service is destroyed. Flag and callback are used on the main thread, so the flag needs
        // no lock.
        tasks_.PostToMain([alive, callback, result = std::move(result)] {
            if (*alive) callback(result);
        });
    });
}

void StoreLinkService::ResolveShortLink(const std::string& shortUrl, ResolveCallback callback) {
    if (!IsShortLink(shortUrl)) {
        // Not on the domain, so ResolveNow answers InvalidPath without the store.
        callback(ResolveNow(shortUrl));
        return;
    }
    RunJob([this, shortUrl, callback = std::move(callback), alive = alive_] {
        auto result = ResolveNow(shortUrl);
        tasks_.PostToMain([alive, callback, result = std::move(result)] {
            if (*alive) callback(result);
        });
    });
}

void StoreLinkService::AddLinkReceivedHandler(LinkReceivedHandler handler) {
    events_.AddHandler(std::move(handler));
}

std::string StoreLinkService::ShortLinkOf(const std::string& url) const {
    static constexpr std::string_view scheme = "kavlo://link/";
    if (url.rfind(scheme, 0) != 0) return url;
    const std::string code = url.substr(scheme.size());
    return domain_ + "/" + code.substr(0, code.find_first_of("?#"));
}

// Tries the forms in turn: a story address gives its id directly, a short link is resolved and its
// deep link examined by the same method, and anything else is searched for a query parameter.
// Values are taken as written, with no percent-decoding.
std::optional<std::string> StoreLinkService::StoryNamedBy(const std::string& url) {
    static constexpr std::string_view storyScheme = "kavlo://story/";
    if (url.rfind(storyScheme, 0) == 0) {
        std::string id = url.substr(storyScheme.size());
        id = id.substr(0, id.find_first_of("?#"));
        if (id.empty()) return std::nullopt;
        return id;
    }
    const std::string link = ShortLinkOf(url);
    if (IsShortLink(link)) {
        auto deepLink = ResolveNow(link);
        // A deep link that is itself a short link of this domain names no story; otherwise one
        // that leads to itself would recurse without end.
        if (!deepLink.Ok() || IsShortLink(deepLink.value)) return std::nullopt;
        return StoryNamedBy(deepLink.value);
    }
    const size_t question = link.find('?');
    if (question == std::string::npos) return std::nullopt;
    std::string query = link.substr(question + 1);
    query = query.substr(0, query.find('#'));
    // A second "?" is treated as a separator: "a=1?story=s7" becomes "a=1&story=s7" and gives s7.
    std::replace(query.begin(), query.end(), '?', '&');
    // A parameter named "story" wins; else the first parameter, whatever its name.
    std::optional<std::string> first;
    size_t start = 0;
    for (bool isFirst = true;; isFirst = false) {
        const size_t end = query.find('&', start);
        // For the last piece `end` is npos, and substr cuts the huge length down to the rest of
        // the text.
        const std::string piece = query.substr(start, end - start);
        const size_t equals = piece.find('=');
        // Pieces without "=" or with nothing after it are passed over. If the first piece is such
        // a one, as in "a&b=2", no later piece takes its place and only "story" can still give a
        // result.
        if (equals != std::string::npos && equals + 1 < piece.size()) {
            std::string value = piece.substr(equals + 1);
            // The value ends at a further "=": "story=ab=c" gives "ab".
            value = value.substr(0, value.find('='));
            if (piece.compare(0, equals, "story") == 0) return value;
            if (isFirst) first = value;
        }
        if (end == std::string::npos) return first;
        start = end + 1;
    }
}

bool StoreLinkService::LeadsToStory(const std::string& url) {
    const auto id = StoryNamedBy(url);
    if (!id) return false;
    const std::string path = "stories/" + *id;
    // The id comes from the link, so it is checked as a single path segment before it is used to
    // read the store.
    if (!DocumentPath::IsValidSegment(*id) || !DocumentPath::Document(path)) return false;
    const auto story = store_.Get(path);
    // A store that cannot answer now cannot say the story is missing: the app finds out.
    if (!story.Ok()) return true;
    // As the app opens it: a story whose "publish" is true (a boolean, a number or the text).
    if (!story.value.exists || !story.value.fields.ContainsKey("publish")) return false;
    const Value& publish = story.value.fields.At("publish");
    switch (publish.kind()) {
        case Value::Kind::Boolean:
            return publish.AsBoolean();
        case Value::Kind::Integer:
            return publish.AsInteger() != 0;
        case Value::Kind::Double:
            return publish.AsDouble() != 0;
        case Value::Kind::Text: {
            std::string text = publish.AsText();
            // " True\n" becomes "true" and counts as published. A text of blanks alone is emptied
            // by the first erase, and the second then has nothing to remove. The text "1" does not
            // count, though the number 1 does.
            text.erase(0, text.find_first_not_of(" \t\r\n"));
            text.erase(text.find_last_not_of(" \t\r\n") + 1);
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            return text == "true";
        }
        default:
            return false;
    }
}

// The form with the domain is used for resolving, but a link that is not resolved is posted
// exactly as it was received.
void StoreLinkService::ReceiveLink(const std::string& received, bool startLink) {
    const std::string url = ShortLinkOf(received);
    if (!IsShortLink(url)) {
        events_.Post(received, startLink);
        return;
    }
    // Capturing `this` works in the background because RunJob counts the job and destruction waits
    // for it.
    auto resolve = [this, url, received, startLink] {
        auto deepLink = ResolveNow(url);
        if (!deepLink.Ok()) {
            Log::Error("Could not open the link {0}: {1}", url, deepLink.error.message);
            // Posted even after a failure, so the handlers still hear of the link and it is not
            // lost silently.
            events_.Post(received, startLink);
            return;
        }
        events_.Post(deepLink.value, startLink);
    };
    // The start link is resolved before the app runs, so that its story is pending before any
    // list fills; a link handed to the running app is resolved in the background.
    if (startLink)
        resolve();
    else
        RunJob(resolve);
}

}  // namespace kavlo
