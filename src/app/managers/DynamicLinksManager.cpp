/*
 * Turns links into a story, an episode and a page, and builds links of the same shape for sharing.
 * Incoming links arrive through the handler set in Init and go to OnDynamicLink, which extracts
 * and checks the ids, then offers them to openRunning or leaves them pending with
 * NotificationManager. Outgoing links start from AppManager's web link, get their parameters
 * through WithQuery and are shortened by RequestShortLink. Pages count from 1 in links and from 0
 * in the code, so the building and the reading side must change together.
 */
#include "app/managers/DynamicLinksManager.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "app/managers/AppManager.h"
#include "app/managers/EventsManager.h"
#include "app/managers/NotificationManager.h"
#include "app/util/Const.h"
#include "platform/docstore/DocumentPath.h"
#include "platform/links/LinkService.h"
#include "platform/log/Log.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/services/Platform.h"

namespace kavlo {

namespace {

// Empty pieces are kept and at least one piece is returned: "a&&b" gives "a", "" and "b", and an
// empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // For the last piece `at` is npos, so the length is larger than what is left and substr
        // stops at the end of the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The story id of one "name=value" piece: the text between the first and the second "=", or
// "" when the piece has no "=".
std::string ValueOf(const std::string& piece) {
    const std::vector<std::string> parts = Split(piece, '=');
    return parts.size() >= 2 ? parts[1] : "";
}

// A piece without "=" is all name, because find gives npos: a bare "story" has the name "story"
// and, from ValueOf, an empty value.
std::string NameOf(const std::string& piece) { return piece.substr(0, piece.find('=')); }

// A page number as links carry it: decimal digits only, from 1; gives the page's index.
bool ParsePageNumber(const std::string& text, int32_t& index) {
    int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The error test must come first: from_chars reports an error for an empty text, so front() is
    // not reached for one. "12" gives index 11, while "0", "-3", "12a" and a number too big for 32
    // bits are refused. `index` is left untouched on refusal, which OnDynamicLink relies on.
    if (error != std::errc() || end != text.data() + text.size() || number < 1 ||
        text.front() == '+')
        return false;
    index = number - 1;
    return true;
}

// `parameters` added to the query of `link`: a web link that has a query of its own (a store
// page's "?id=...") takes them after an "&", so that the link keeps one "?".
std::string WithQuery(const std::string& link, const std::string& parameters) {
    // The fragment is set aside and put back at the end, since anything after "#" is not part of
    // the query. Adding "story=7" to "page?id=1#top" gives "page?id=1&story=7#top".
    const size_t fragment = link.find('#');
    const std::string base = link.substr(0, fragment);
    const std::string tail = fragment == std::string::npos ? "" : link.substr(fragment);
    // back() is reached only when the base contains a "?", so the base is not empty there. '\0'
    // means that no joint is needed: "page?" becomes "page?story=7".
    const char joint = base.find('?') == std::string::npos          ? '?'
                       : (base.back() == '?' || base.back() == '&') ? '\0'
                                                                    : '&';
    return base + (joint ? std::string(1, joint) : std::string()) + parameters + tail;
}

// Removes one slash at most, so "a//" becomes "a/".
std::string WithoutTrailingSlash(std::string text) {
    if (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

void DynamicLinksManager::Start() { Init(); }

void DynamicLinksManager::Init() {
    LinkService* links = services().links;
    if (!links) return;
    Ref<DynamicLinksManager> self(this);
    links->AddLinkReceivedHandler([self, links](const std::string& url) {
        // The handler stays with the link service and may be called after this component is gone.
        if (!self) return;
        // The flag is raised only around this one call, so that OnDynamicLink can tell a link that
        // started the app from one that reached it while running.
        self->startLink_ = links->LinkStartedTheApp();
        self->OnDynamicLink(url);
        self->startLink_ = false;
    });
}

std::string DynamicLinksManager::StoryIdOf(const std::string& url) {
    // The app's own scheme names the story in its path: kavlo://story/ID[?...]
    static constexpr std::string_view scheme = "kavlo://story/";
    if (url.rfind(scheme, 0) == 0) {
        const std::string rest = url.substr(scheme.size());
        return rest.substr(0, rest.find_first_of("?#"));
    }
    const size_t question = url.find('?');
    // A text without "?" is taken as a query itself, so a bare "story=abc" also gives "abc".
    const std::string query = question == std::string::npos ? url : url.substr(question + 1);
    const std::string first = query.substr(0, query.find('&'));
    if (NameOf(first) != "story") {
        // A later parameter named "story": after an "&", or after a "?" that a web link with a
        // query of its own leaves between its query and the one this app appends.
        std::string all = query;
        // Treating a second "?" like "&" splits "id=app?story=7" into "id=app" and "story=7", so
        // the story is found behind the link's own query.
        std::replace(all.begin(), all.end(), '?', '&');
        const std::vector<std::string> pieces = Split(all, '&');
        for (size_t i = 1; i < pieces.size(); ++i)
            if (NameOf(pieces[i]) == "story") return ValueOf(pieces[i]);
    }
    // When no later piece is named "story", the first parameter's value is used whatever its name:
    // "?id=abc" gives "abc".
    return ValueOf(first);
}

// Unlike StoryIdOf, this needs a "?" in the link. The first match wins, and "" stands both for a
// missing parameter and for an empty one.
std::string DynamicLinksManager::ParameterOf(const std::string& url, const std::string& name) {
    const size_t question = url.find('?');
    if (question == std::string::npos) return "";
    std::string query = url.substr(question + 1);
    std::replace(query.begin(), query.end(), '?', '&');
    for (const std::string& piece : Split(query, '&'))
        if (NameOf(piece) == name) return ValueOf(piece);
    return "";
}

bool DynamicLinksManager::IsDocumentId(const std::string& id) {
    // A segment that fits in a story's path: a longer one could never name a document.
    return DocumentPath::IsValidSegment(id) &&
           DocumentPath::Document(std::string(Const::Stories) + "/" + id).has_value();
}

void DynamicLinksManager::OnDynamicLink(const std::string& url) {
    Log::Info("Received dynamic link {0}", url);
    const std::string storyID = StoryIdOf(url);
    if (storyID.empty()) {
        if (onNoStory) onNoStory();
        return;
    }
    Log::Info("The link names the story {0}", DocumentPath::Printable(storyID));
    // The id becomes part of a document path, so an unsuitable one stops here and is reported
    // through onNoStory, just like a link without a story.
    if (!IsDocumentId(storyID)) {
        Log::Error("The link names no story that can be opened: {0}",
                   DocumentPath::Printable(storyID));
        if (onNoStory) onNoStory();
        return;
    }
    std::string episodeID = ParameterOf(url, "episode");
    // -1 means that the link gives no usable page; it stays so when the number is missing or
    // refused.
    int32_t page = -1;
    if (!episodeID.empty()) {
        // The page is looked at only together with an episode: "?story=a&page=3" goes on with the
        // story alone and page -1.
        const std::string number = ParameterOf(url, "page");
        if (!IsDocumentId(episodeID)) {
            Log::Error("The link names no episode that can be opened: {0}",
                       DocumentPath::Printable(episodeID));
            // A bad episode does not reject the link. The id is cleared and, as the page branch is
            // then skipped, the story is opened without either.
            episodeID.clear();
        } else if (!number.empty() && !ParsePageNumber(number, page)) {
            Log::Error("The link's page is not a page number: {0}",
                       DocumentPath::Printable(number));
        }
    }
    // The tests run from left to right. A link that started the app goes straight to pending
    // without calling openRunning. Otherwise openRunning is offered the target, and a missing
    // opener or a false answer leaves it pending as well.
    if (startLink_ || !openRunning || !openRunning(storyID, episodeID, page))
        NotificationManager::SetPending(storyID, episodeID, page);
    // The event is raised whether the story was opened at once or left pending.
    if (EventsManager* events = EventsManager::Instance()) events->DeeplinkStory(storyID);
}

void DynamicLinksManager::CreateDynamicLink(const std::string& storyID, const std::string& title,
                                            const std::string& Description,
                                            const std::string& imageURL,
                                            std::function<void(const std::string&)> callback) {
    AppManager* app = AppManager::Instance();
    // Without an AppManager the base is empty and the link is just "?story=ID", which StoryIdOf
    // can still read.
    RequestShortLink(WithQuery(app ? app->GetWebLink() : std::string(), "story=" + storyID), title,
                     Description, imageURL, std::move(callback));
}

void DynamicLinksManager::CreatePageLink(const std::string& storyID, const std::string& episodeID,
                                         int32_t pageIndex, const std::string& title,
                                         const std::string& Description,
                                         const std::string& imageURL,
                                         std::function<void(const std::string&)> callback) {
    AppManager* app = AppManager::Instance();
    // The parameter names must match those that StoryIdOf and OnDynamicLink look for. Index 0 is
    // written as "page=1", and ParsePageNumber takes the 1 off again.
    RequestShortLink(WithQuery(app ? app->GetWebLink() : std::string(),
                               "story=" + storyID + "&episode=" + episodeID +
                                   "&page=" + std::to_string(pageIndex + 1)),
                     title, Description, imageURL, std::move(callback));
}

// The callback gets a URL on success only. A missing link service, a cancelled request and a fault
// are logged without calling it, so a caller must not wait for it to learn of a failure.
void DynamicLinksManager::RequestShortLink(const std::string& deepLink, const std::string& title,
                                           const std::string& Description,
                                           const std::string& imageURL,
                                           std::function<void(const std::string&)> callback) {
    DynamicLinkComponents components;
    components.socialMetaTagParameters = {title, Description, imageURL};
    const DeploymentSettings& deployment = DeploymentSettings::Of(context());
    components.iOSParameters = {deployment.PackageID(), deployment.iOSAPPID(),
                                deployment.iOSAppURL()};
    components.link = deepLink;
    components.domainUriPrefix = WithoutTrailingSlash(deployment.DeeplinkDomain());
    components.androidParameters = {deployment.PackageID()};
    const DynamicLinkOptions options{ShortLinkPathLength::Unguessable};

    LinkService* links = services().links;
    if (!links) {
        Log::Error("GetShortLinkAsync encountered an error: no link service is configured");
        return;
    }
    // The callback is moved into the handler, which therefore owns it for as long as the request
    // lasts. The handler does not capture this component, so the answer can arrive after it is
    // destroyed.
    links->GetShortLink(
        components, options, [callback = std::move(callback)](const ShortLinkResult& result) {
            if (result.status == TaskStatus::Cancelled) {
                Log::Error("GetShortLinkAsync was canceled.");
                return;
            }
            if (result.status == TaskStatus::Faulted) {
                Log::Error("GetShortLinkAsync encountered an error: " + result.error);
                return;
            }
            Log::Info("Generated short link {0}", result.url);
            if (callback) callback(result.url);
        });
}

}  // namespace kavlo
