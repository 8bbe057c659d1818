/*
 * Keeps the reader's profile and reading marks in step with one document held by the reader
 * service. Pull reads that document and Merge joins it into the local data, writing back only if
 * the two still differ. Local saves schedule a delayed write, and WriteNow sends a snapshot naming
 * the version it replaces; a conflict leads back to Pull. Requests made as a reader need
 * credentials, which EnsureReader obtains by registering the device when there are none. The
 * remaining methods link another device or manage logins for other reading apps.
 */
#include "app/managers/SyncManager.h"

#include <algorithm>

#include "app/classes/MarkBook.h"
#include "app/classes/ReaderDocument.h"
#include "app/classes/ReaderProfile.h"
#include "platform/log/Log.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/services/Platform.h"

namespace kavlo {

bool SyncManager::Available() const { return services().readers != nullptr; }

void SyncManager::Awake() {
    SingeltonBase<SyncManager>::Awake();
    if (!Registered()) return;
    Ref<SyncManager> self(this);
    // Merges are written (or not) by Merge itself; loads are the service's business at Pull.
    profileListener_ = ReaderProfile::Of(context()).OnChanged(
        [self](const User&, uint64_t, ReaderProfile::Cause cause) {
            // Only local changes lead to a write. Reacting to the others would send back what had
            // just come from the service.
            if (self && cause == ReaderProfile::Cause::Local) self->ProfileSaved();
        });
    marksListener_ =
        MarkBook::Of(context()).OnChanged([self](const ReadingMarks&, MarkBook::Cause cause) {
            if (self && cause == MarkBook::Cause::Local) self->ProfileSaved();
        });
}

// An id of 0 means the listener was not added, as when Awake returned early.
void SyncManager::OnDestroy() {
    if (profileListener_ != 0) ReaderProfile::Of(context()).StopListening(profileListener_);
    if (marksListener_ != 0) MarkBook::Of(context()).StopListening(marksListener_);
}

// Leaves `versionKnown_` alone: a version stored in an earlier run may be outdated, so a write
// first reads the document to confirm it.
void SyncManager::LoadCredentials() {
    PreferenceStore* prefs = services().prefs;
    if (!prefs) return;
    credentials_ = {prefs->GetString(IdKey, ""), prefs->GetString(SecretKey, "")};
    version_ = prefs->GetString(VersionKey, "");
}

void SyncManager::SetVersion(const std::string& version) {
    // Set before the comparison, because an answer with the same version still confirms it for
    // this run.
    versionKnown_ = true;
    if (version == version_) return;
    version_ = version;
    if (PreferenceStore* prefs = services().prefs) prefs->SetString(VersionKey, version);
}

// Takes on a reader identity, either newly registered or received through a pairing code. The
// profile change is marked Synced so that the listener from Awake does not schedule a write; the
// callers go on to read or write themselves.
void SyncManager::StoreCredentials(const ReaderCredentials& credentials) {
    credentials_ = credentials;
    version_.clear();  // another reader's document, or a first one
    versionKnown_ = false;
    // The reader's document (another reader's, or a first one) holds none of this profile's
    // wish-list changes yet.
    ReaderProfile::Of(context()).Change(
        [](User& user) { user.changes.MarkAllPending(user.wishlish); },
        ReaderProfile::Cause::Synced);
    MarkBook::Of(context()).MarkAllPending();
    // The stored version is deleted along with the old identity, or the next run would load a
    // version belonging to another document.
    if (PreferenceStore* prefs = services().prefs) {
        prefs->SetString(IdKey, credentials.id);
        prefs->SetString(SecretKey, credentials.secret);
        prefs->DeleteKey(VersionKey);
    }
}

// Credentials are loaded before Pull, which would otherwise find none and register this device as
// a new reader.
void SyncManager::Start() {
    if (!Available()) return;
    LoadCredentials();
    Pull();
}

void SyncManager::OnApplicationPause(bool paused) {
    // Paused (or quitting): a write waiting for the saves to pause goes now, while it can.
    if (paused && writeScheduled_) WriteNow();
    // Returning to the app reads again, which brings in what other devices wrote meanwhile.
    if (!paused && Available()) Pull();
}

// Runs `then` before returning when credentials exist, otherwise after a successful registration.
// `failed` is optional; without it a failed registration is only logged.
void SyncManager::EnsureReader(std::function<void()> then,
                               std::function<void(const ReaderAnswer&)> failed) {
    if (!credentials_.Empty()) return then();
    Ref<SyncManager> self(this);
    services().readers->Register([self, then, failed](const ReaderAnswer& answer) {
        if (!self) return;
        // Two requests can both register while there are no credentials. The first answer stored
        // wins and the second one's credentials are dropped, so the reader does not change under a
        // request already using it.
        if (!self->credentials_.Empty()) return then();  // another request made it a reader
        if (!answer.Ok() || answer.credentials.Empty()) {
            Log::Error("This device could not become a reader on the service: {0}", answer.message);
            if (failed) failed(answer);
            return;
        }
        self->StoreCredentials(answer.credentials);
        then();
    });
}

void SyncManager::Pull() {
    if (!Available()) return;
    Ref<SyncManager> self(this);
    EnsureReader([self] {
        if (!self) return;
        self->services().readers->Read(self->credentials_, [self](const ReaderAnswer& answer) {
            if (!self) return;
            self->rereading_ = false;
            switch (answer.status) {
                case ReaderAnswer::Status::Ok:
                    // The version is set before Merge can schedule a write, since WriteNow turns
                    // back to Pull while the version is unknown.
                    self->SetVersion(answer.version);
                    self->Merge(answer.body);
                    break;
                case ReaderAnswer::Status::NotFound:
                    // A missing document also settles the version, so the write that creates it
                    // can go ahead.
                    self->SetVersion(answer.version);
                    self->ScheduleWrite(0);  // the first device of this reader
                    break;
                // No timer repeats a failed read. Another comes on returning to the app, for
                // example, or when a write finds the version unknown.
                case ReaderAnswer::Status::Unreachable:
                    Log::Info("The reader's document cannot be reached now: {0}", answer.message);
                    break;
                default:
                    Log::Error("The reader's document could not be read: {0}", answer.message);
            }
        });
    });
}

// Profile and marks are parsed separately, so that one being unreadable does not keep the other
// from being merged.
void SyncManager::Merge(const std::string& document) {
    // The merge starts from the stored profile (Current waits for a large one still loading).
    ReaderProfile& profile = ReaderProfile::Of(context());
    std::optional<User> remote;
    try {
        remote = ReaderDocument::Read(document);
    } catch (const ConversionError& e) {
        Log::Error("The reader's document could not be read: {0}", e.what());
    }
    MarkBook& marks = MarkBook::Of(context());
    std::optional<ReadingMarks> remoteMarks;
    try {
        remoteMarks = ReaderDocument::ReadMarks(document);
    } catch (const ConversionError& e) {
        // This device's marks stay as they are, none taken for removed elsewhere.
        Log::Error("The reading marks of the reader's document could not be read: {0}", e.what());
    }
    ++pulls;
    if (remoteMarks) marks.Merge(*remoteMarks);
    // Without a readable profile there is nothing to merge or compare, so this device's data is
    // scheduled to be written.
    if (!remote) return ScheduleWrite(0);
    // The comparison after the merge puts both profiles through the same writer, so mere
    // formatting differences in the received text do not count. If the merged profile and marks
    // equal the remote ones, nothing is written, which keeps two devices from answering each
    // other's writes endlessly. Marks that could not be read are left out of the comparison.
    profile.Merge(*remote);
    // Written back only when the service lacks some of it.
    if (ReaderDocument::Write(profile.Current()) != ReaderDocument::Write(*remote) ||
        (remoteMarks && marks.Current().ToJson(true) != remoteMarks->ToJson(true)))
        ScheduleWrite(0);
}

void SyncManager::ProfileSaved() {
    if (!Available() || WritesRefused()) return;
    // The snapshot being sent lacks this change, so the flag asks for a further write once the
    // answer arrives.
    if (writing_) dirtyWhileWriting_ = true;
    ScheduleWrite(writeDelaySeconds);
}

// Each call outdates the earlier ones, because a timer acts only while its number is still the
// latest. Three saves in quick succession get the numbers 1, 2 and 3, and only the third timer
// writes, so the delay counts from the last save. A call with 0 likewise replaces a longer wait.
void SyncManager::ScheduleWrite(float delaySeconds) {
    writeScheduled_ = true;
    const uint64_t mine = ++scheduled_;
    Ref<SyncManager> self(this);
    Invoke(
        [self, mine] {
            if (self && self->scheduled_ == mine) self->WriteNow();
        },
        delaySeconds);
}

void SyncManager::WriteNow() {
    writeScheduled_ = false;
    if (!Available() || WritesRefused()) return;
    // One write at a time: a second one would name the same version and conflict with the first.
    if (writing_) {
        dirtyWhileWriting_ = true;
        return;
    }
    // A device without credentials passes on: EnsureReader registers it below, and its first write
    // names the empty version.
    if (!versionKnown_) {
        // The write must name the version it replaces: the document is read first, and the
        // merge writes.
        if (!credentials_.Empty()) return Pull();
    }
    // Stays set until an answer or a failed registration clears it. An end that left it set would
    // hold back every later write.
    writing_ = true;
    dirtyWhileWriting_ = false;
    Ref<SyncManager> self(this);
    // Fixed copies, because the profile may change before the document is built or the answer
    // arrives. The acknowledgement then covers exactly what was sent, and later changes stay
    // pending.
    auto snapshot = std::make_shared<const User>(ReaderProfile::Of(context()).Current());
    auto marks = std::make_shared<const ReadingMarks>(MarkBook::Of(context()).Current());
    EnsureReader(
        [self, snapshot, marks] {
            if (!self) return;
            // Credentials and version are read here and not earlier, since registering has just
            // replaced them if the device was no reader.
            self->services().readers->Write(
                self->credentials_, self->version_,
                [snapshot, marks] { return ReaderDocument::Write(*snapshot, *marks); },
                [self, snapshot, marks](const ReaderAnswer& answer) {
                    if (!self) return;
                    self->writing_ = false;
                    if (answer.Ok()) {
                        ++self->writes;
                        // The next unreachable spell starts again from the shortest wait.
                        self->nextRetry_ = 0;
                        self->SetVersion(answer.version);
                        ReaderProfile::Of(self->context()).Acknowledge(snapshot->changes);
                        MarkBook::Of(self->context()).Acknowledge(*marks);
                        if (self->dirtyWhileWriting_) self->ScheduleWrite(self->writeDelaySeconds);
                        return;
                    }
                    if (answer.status == ReaderAnswer::Status::Conflict) {
                        // Another device wrote first: its document is merged in and written.
                        ++self->conflicts;
                        self->rereading_ = true;
                        // Pull takes over the newer version and Merge schedules the write again if
                        // anything still differs. `writing_` is already cleared, so that write is
                        // not held back.
                        self->Pull();
                        return;
                    }
                    self->WriteFailed(answer);
                });
        },
        [self](const ReaderAnswer& answer) {
            if (!self) return;
            self->writing_ = false;
            self->WriteFailed(answer);
        });
}

std::string SyncManager::SyncProblemText(const ReaderAnswer& answer) {
    switch (answer.status) {
        case ReaderAnswer::Status::TooLarge:
            return "Kavlo could not sync your reading: the service takes no profile this large";
        case ReaderAnswer::Status::Refused:
            return "Kavlo could not sync your reading: the service no longer knows this device";
        default:
            return "Kavlo could not sync your reading: " + answer.message;
    }
}

// An unreachable service is tried again after doubling waits up to a limit: with `retrySeconds` at
// 10 and `maxRetrySeconds` at 60 they would be 10, 20, 40, 60, 60. A local save in between
// replaces the waiting retry with its own, normal delay. Other failures are reported through
// `onSyncProblem`.
void SyncManager::WriteFailed(const ReaderAnswer& answer) {
    if (answer.status == ReaderAnswer::Status::Unreachable) {
        nextRetry_ = nextRetry_ == 0 ? retrySeconds : std::min(nextRetry_ * 2, maxRetrySeconds);
        Log::Info("The reader's document will be written once the service answers");
        ScheduleWrite(nextRetry_);
        return;
    }
    // The same document would be refused again: no more writes in this run.
    ++refusals;
    Log::Error("The reader's document could not be written: {0}", answer.message);
    if (onSyncProblem) onSyncProblem(SyncProblemText(answer));
}

void SyncManager::CreatePairingCode(
    std::function<void(const std::string& code, const std::string& error)> done) {
    if (!Available()) return done("", "Linking devices needs the Kavlo service");
    Ref<SyncManager> self(this);
    EnsureReader([self, done] {
        if (!self) return;
        self->services().readers->CreatePairingCode(
            self->credentials_, [done](const ReaderAnswer& answer) {
                // The code is the answer's body, so a successful answer with an empty body is
                // reported as an error.
                if (answer.Ok() && !answer.body.empty()) return done(answer.body, "");
                done("", answer.status == ReaderAnswer::Status::Unreachable
                             ? "The service cannot be reached; try again when online"
                             : "No code could be made: " + answer.message);
            });
    });
}

// Does not go through EnsureReader: the answer brings the credentials, and registering first would
// create a reader only to abandon it.
void SyncManager::EnterCode(const std::string& code,
                            std::function<void(bool linked, const std::string& message)> done) {
    if (!Available()) return done(false, "Linking devices needs the Kavlo service");
    Ref<SyncManager> self(this);
    services().readers->RedeemPairingCode(code, [self, done](const ReaderAnswer& answer) {
        if (!self) return;
        if (!answer.Ok() || answer.credentials.Empty()) {
            return done(false, answer.status == ReaderAnswer::Status::NotFound
                                   ? "That code is wrong or has expired"
                               : answer.status == ReaderAnswer::Status::Unreachable
                                   ? "The service cannot be reached; try again when online"
                                   : "The code could not be used: " + answer.message);
        }
        // Stored before Pull, which reads with them. `done` reports the link itself; the other
        // reader's document may still be on its way.
        self->StoreCredentials(answer.credentials);
        self->Pull();
        done(true, "This device now reads as the same reader");
    });
}

}  // namespace kavlo

namespace kavlo {
namespace {

// Common end of both login requests. An empty error text marks success; on failure the login is
// left at its defaults.
void Answered(
    const ReaderAnswer& answer,
    const std::function<void(const SyncManager::OtherAppLogin&, const std::string&)>& done) {
    if (answer.Ok())
        return done({answer.credentials.id, answer.credentials.secret, answer.body}, "");
    done({}, answer.status == ReaderAnswer::Status::Unreachable
                 ? "The service cannot be reached; try again when online"
                 : "No sign-in could be made: " + answer.message);
}

}  // namespace

// Answered serves as the failure handler too, so `done` also hears when the device could not be
// registered.
void SyncManager::MakeKoreaderAccount(
    std::function<void(const OtherAppLogin& login, const std::string& error)> done) {
    if (!Available()) return done({}, "Other reading apps need the Kavlo service");
    Ref<SyncManager> self(this);
    EnsureReader(
        [self, done] {
            if (!self) return;
            self->services().readers->MakeKoreaderAccount(
                self->credentials_, [done](const ReaderAnswer& answer) { Answered(answer, done); });
        },
        [done](const ReaderAnswer& answer) { Answered(answer, done); });
}

// Takes the same route as the account request above, with `device` handed to the service
// unchanged.
void SyncManager::MakeCatalogueLogin(
    const std::string& device,
    std::function<void(const OtherAppLogin& login, const std::string& error)> done) {
    if (!Available()) return done({}, "Other reading apps need the Kavlo service");
    Ref<SyncManager> self(this);
    EnsureReader(
        [self, device, done] {
            if (!self) return;
            self->services().readers->MakeCatalogueLogin(
                self->credentials_, device,
                [done](const ReaderAnswer& answer) { Answered(answer, done); });
        },
        [done](const ReaderAnswer& answer) { Answered(answer, done); });
}

namespace {

// `what` introduces the service's own message and is dropped when the service could not be
// reached.
std::string OtherAppsError(const ReaderAnswer& answer, const std::string& what) {
    return answer.status == ReaderAnswer::Status::Unreachable
               ? "The service cannot be reached; try again when online"
               : what + answer.message;
}

}  // namespace

void SyncManager::ListCatalogueLogins(
    std::function<void(const std::vector<CatalogueLogin>& logins, const std::string& error)> done) {
    if (!Available()) return done({}, "Other reading apps need the Kavlo service");
    // A device that is no reader yet has made no logins.
    if (credentials_.Empty()) return done({}, "");
    services().readers->ListCatalogueLogins(credentials_, [done](const ReaderAnswer& answer) {
        if (answer.Ok()) return done(answer.logins, "");
        done({}, OtherAppsError(answer, "The catalogue logins could not be read: "));
    });
}

// Needs existing credentials and does not register, since a new reader would have no login to end.
// Ending the same login twice succeeds both times if the service answers NotFound for the second.
void SyncManager::RevokeCatalogueLogin(const std::string& login,
                                       std::function<void(const std::string& error)> done) {
    if (!Available() || credentials_.Empty())
        return done("Other reading apps need the Kavlo service");
    services().readers->RevokeCatalogueLogin(
        credentials_, login, [done](const ReaderAnswer& answer) {
            // A login already gone is what was asked for.
            if (answer.Ok() || answer.status == ReaderAnswer::Status::NotFound) return done("");
            done(OtherAppsError(answer, "The login could not be ended: "));
        });
}

}  // namespace kavlo
