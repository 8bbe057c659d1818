#pragma once

namespace kavlo {

class TaskSystem;
class PreferenceStore;
class AppServices;
class DocumentStore;
class FileStore;
class ImageDownloader;
class LinkService;
class PushService;
class AnalyticsService;
class AdSdk;
class PdfEngine;
class ReaderDocuments;

// The platform services of this run, as the engine hands them to the app. cmd/ (or a test)
// creates the adapters, fills this in, hands it to the scene (RunContext) before the scene loads
// and keeps them alive for the run. The app reaches them through its components' run context
// (Component::services()); it never names an adapter.
struct PlatformServices {
    TaskSystem* tasks = nullptr;
    PreferenceStore* prefs = nullptr;
    AppServices* app = nullptr;
    DocumentStore* documents = nullptr;
    FileStore* files = nullptr;
    ImageDownloader* images = nullptr;
    LinkService* links = nullptr;
    PushService* push = nullptr;
    AnalyticsService* analytics = nullptr;
    AdSdk* ads = nullptr;
    PdfEngine* pdf = nullptr;
    ReaderDocuments* readers = nullptr;  // none without a Kavlo service
};

}  // namespace kavlo
