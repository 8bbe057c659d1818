// The configuration file and every reader of its settings: bad text is an exception, never a
// crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/ads/AdSimulatorSettings.h"
#include "platform/docstore/DocumentStoreFactory.h"
#include "platform/filestore/HttpTransfer.h"
#include "platform/images/CachingImageDownloader.h"
#include "platform/log/Log.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/push/PushSettings.h"
#include "platform/services/Configuration.h"

// Turns the fuzzer's bytes into configuration text and, when that parses, hands the one resulting
// Configuration to six settings readers in turn. An exception derived from std::exception counts
// as a proper refusal, while anything else thrown escapes the handlers and ends the run. The log
// sink is set through a function-local static, so it is changed once per process and not on each
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto quiet = kavlo::Log::SetSink(nullptr);
    (void)quiet;
    using namespace kavlo;
    Configuration config;
    try {
        config = Configuration::FromText(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    // Each reader gets its own try block, so a setting that one refuses does not keep the later
    // readers from seeing the same config.
    auto read = [](auto&& reader) {
        try {
            reader();
        } catch (const std::exception&) {
        }
    };
    read([&] { HttpTransfer::OptionsFromConfiguration(config); });
    read([&] { DocumentStoreSettings::FromConfiguration(config, "sqlite::memory:"); });
    read([&] { PushSettings::FromConfiguration(config); });
    read([&] { AdSimulatorSettings::FromConfiguration(config); });
    read([&] { CachingImageDownloader::OptionsFromConfiguration(config, "/nonexistent"); });
    read([&] { PdfEngine::OptionsFromConfiguration(config); });
    return 0;
}
