/*
 * Declares the reader operations that go out as web requests. Each one returns at once and reports
 * through its Done callback, and all of them pass through the private Send.
 */
#pragma once

#include <memory>

#include "platform/readers/ReaderDocuments.h"

namespace kavlo {

class ServiceClient;
class TaskSystem;

// Readers' documents on the Kavlo service (kavlo-server, /v1/readers and /v1/pairing), each
// request on a worker thread of `tasks` over the client's kept-alive connections.
class ServiceReaderDocuments final : public ReaderDocuments {
  public:
    // Takes over the client. The task system is only referred to, so it must outlive this object
    // and its requests.
    ServiceReaderDocuments(std::unique_ptr<ServiceClient> client, TaskSystem& tasks);
    ~ServiceReaderDocuments() override;

    void Register(Done done) override;
    void Read(const ReaderCredentials& reader, Done done) override;
    void Write(const ReaderCredentials& reader, const std::string& ifMatch,
               std::function<std::string()> makeDocument, Done done) override;
    void CreatePairingCode(const ReaderCredentials& reader, Done done) override;
    void RedeemPairingCode(const std::string& code, Done done) override;
    void MakeKoreaderAccount(const ReaderCredentials& reader, Done done) override;
    void MakeCatalogueLogin(const ReaderCredentials& reader, const std::string& device,
                            Done done) override;
    void ListCatalogueLogins(const ReaderCredentials& reader, Done done) override;
    void RevokeCatalogueLogin(const ReaderCredentials& reader, const std::string& login,
                              Done done) override;

  private:
    // Defined in the source file, so its fields can change without recompiling the users of this
    // header.
    struct Request;
    void Send(std::shared_ptr<Request> request, Done done);

    // Handed over as unique but kept as shared, because each request under way holds a share.
    std::shared_ptr<ServiceClient> client_;
    TaskSystem& tasks_;
};

}  // namespace kavlo
