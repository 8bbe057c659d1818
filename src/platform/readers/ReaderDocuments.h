#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kavlo {

// Who a device reads as: the reader's id and this device's secret, which every read and write of
// the reader's document carries.
struct ReaderCredentials {
    std::string id;
    std::string secret;
    bool Empty() const { return id.empty() || secret.empty(); }
};

// A login a reader made for the catalogue app of one of their devices (the password is never
// shown again).
struct CatalogueLogin {
    std::string login;
    std::string device;
    std::string created;  // RFC 3339, as the service wrote it
};

// How one request about a reader's document ended.
struct ReaderAnswer {
    enum class Status {
        Ok,
        NotFound,     // no document written yet; a wrong, used or expired pairing code
        Refused,      // the secret is not one of this reader's devices'
        Unreachable,  // the service could not be reached (offline): worth trying again later
        Conflict,     // Write: the document is no longer at the version named (412): read it,
                      // merge and write again
        TooLarge,     // Write: the service takes no document this large (413): trying again
                      // with the same document cannot help
        Failed,       // any other answer (the message says what)
    };
    Status status = Status::Failed;
    std::string body;               // Read: the document; CreatePairingCode: the code
    ReaderCredentials credentials;  // Register, RedeemPairingCode
    // Read, Write: the document's version as the service tags it ("" when it sent none); on a
    // NotFound read the version to write over first.
    std::string version;
    std::string message;
    std::vector<CatalogueLogin> logins;  // ListCatalogueLogins, oldest first

    bool Ok() const { return status == Status::Ok; }
};

// Readers' own documents on the service, and pairing codes that make a second device the same
// reader. Every operation returns at once; `done` runs exactly once, on the main thread, never
// before the call returns. Main thread.
class ReaderDocuments {
  public:
    using Done = std::function<void(const ReaderAnswer&)>;
    virtual ~ReaderDocuments() = default;

    // A new reader with this device's secret.
    virtual void Register(Done done) = 0;
    // The document last written (NotFound when none yet).
    virtual void Read(const ReaderCredentials& reader, Done done) = 0;
    // Replaces the document when it is still at `ifMatch` (a version a Read or Write answered;
    // "": whatever is there), else Conflict. `makeDocument` runs on a worker thread and gives
    // the text, so that building a large document costs the main thread nothing.
    virtual void Write(const ReaderCredentials& reader, const std::string& ifMatch,
                       std::function<std::string()> makeDocument, Done done) = 0;
    // A short code, valid for a while, that another device turns into this reader.
    virtual void CreatePairingCode(const ReaderCredentials& reader, Done done) = 0;
    // The reader a code names, with a new secret for this device.
    virtual void RedeemPairingCode(const std::string& code, Done done) = 0;
    // The reader's KOReader sync account, made anew (it replaces the reader's last one): its
    // user name and password in `credentials` (id, secret) and the address KOReader syncs
    // with in `body`. The password leaves the device only as the key KOReader itself sends for
    // it (its hex MD5), which the service keeps only hashed again.
    virtual void MakeKoreaderAccount(const ReaderCredentials& reader, Done done) = 0;
    // A login for the catalogue app (OPDS) of another device, named `device`: the login and
    // password in `credentials` (id, secret), the catalogue's address in `body`.
    virtual void MakeCatalogueLogin(const ReaderCredentials& reader, const std::string& device,
                                    Done done) = 0;
    // The reader's catalogue logins, in `logins`.
    virtual void ListCatalogueLogins(const ReaderCredentials& reader, Done done) = 0;
    // Ends a catalogue login: its device's app is refused from then on. NotFound when the reader
    // has no such login (any more).
    virtual void RevokeCatalogueLogin(const ReaderCredentials& reader, const std::string& login,
                                      Done done) = 0;
};

}  // namespace kavlo
