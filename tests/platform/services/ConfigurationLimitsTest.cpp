/*
 * Checks the limits of the JSON configuration: how numbers are read, how large and deep a text may
 * be, and what happens to a setting out of range or of the wrong kind. A text goes through
 * FromText or FromFile first, and the component that owns a setting then reads its options from
 * the result. A refused text throws runtime_error while it is parsed. A bad value throws
 * invalid_argument only when its owner reads it, so the tests can load such a text and fail at the
 * right place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/docstore/DocumentStoreFactory.h"
#include "platform/filestore/HttpTransfer.h"
#include "platform/images/CachingImageDownloader.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/push/PushSettings.h"
#include "platform/services/Configuration.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;

// KAVLO_SOURCE_DIR must be set: getenv otherwise returns a null pointer, from which no path can be
// built.
std::filesystem::path Regression(const std::string& name) {
    return std::filesystem::path(std::getenv("KAVLO_SOURCE_DIR")) /
           "fuzz/regressions/configuration" / name;
}

// The inputs that crashed or misread numbers: read now with the value they spell.
TEST(ConfigurationLimits, NumbersThatCrashedTheReaderReadAsTheyAre) {
    const auto strtod = Configuration::FromFile(Regression("full-precision-strtod.json"));
    // The arguments after the key are the default, the minimum and the maximum. The default of 30
    // differs from the expected 0, so a value taken as absent would show.
    EXPECT_EQ(strtod.GetNumber("filestore.lowSpeedTime", 30, 0, 86400), 0.0);
    EXPECT_EQ(HttpTransfer::OptionsFromConfiguration(strtod).lowSpeedTime, 0s);

    const auto zero = Configuration::FromFile(Regression("zero-exponent.json"));
    EXPECT_EQ(zero.GetNumber("store.requestTimeoutMs", 1, -1, 1), 0.0);

    // 1e-400 is below the smallest double and reads as 0; -0e5 is a negative zero, which compares
    // equal to 0.0. 1e308 is a valid double but above the maximum of 1e300 asked for below, so it
    // throws instead of being clamped.
    const auto config = Configuration::FromText(R"({"a":0.1,"b":1e-400,"c":-0e5,"d":1e308})");
    EXPECT_DOUBLE_EQ(config.GetNumber("a", 0, 0, 1), 0.1);
    EXPECT_EQ(config.GetNumber("b", 1, 0, 1), 0.0);
    EXPECT_EQ(config.GetNumber("c", 1, -1, 1), 0.0);
    EXPECT_THROW(config.GetNumber("d", 0, 0, 1e300), std::invalid_argument);
}

TEST(ConfigurationLimits, TextsTooLargeOrTooDeepAreRefusedWithTheLimit) {
    // Caught by hand instead of with EXPECT_THROW, because the message must also name the limit.
    try {
        Configuration::FromFile(Regression("deep.json"));
        FAIL() << "a configuration 100,000 deep was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nests deeper than 32 levels"), std::string::npos)
            << e.what();
    }
    // The filler alone has MaxBytes characters, and the eight around it push the text over the
    // limit.
    const std::string large = "{\"a\":\"" + std::string(Configuration::MaxBytes, 'x') + "\"}";
    EXPECT_THROW(Configuration::FromText(large), std::runtime_error);
    // Brackets inside texts are not nesting.
    EXPECT_NO_THROW(Configuration::FromText("{\"a\":\"" + std::string(1000, '[') + "\"}"));
}

// Each setting read through its owner: a value out of range or of the wrong kind is an error that
// names the key, never a cast of an out-of-range double or an overflowing duration.
TEST(ConfigurationLimits, EverySettingOutOfRangeIsTheWrongShape) {
    // Pairs a text with the key that its error must name and the owner that reads it.
    struct Case {
        std::string json;
        std::string key;
        std::function<void(const Configuration&)> read;
    };
    // The readers drop their results, since only the exception matters.
    const auto transfer = [](const Configuration& c) { HttpTransfer::OptionsFromConfiguration(c); };
    const auto store = [](const Configuration& c) {
        DocumentStoreSettings::FromConfiguration(c, "sqlite::memory:");
    };
    const auto images = [](const Configuration& c) {
        CachingImageDownloader::OptionsFromConfiguration(c, "/tmp");
    };
    const auto pdf = [](const Configuration& c) { PdfEngine::OptionsFromConfiguration(c); };
    const auto push = [](const Configuration& c) { PushSettings::FromConfiguration(c); };
    // The bad values are too large, negative, zero, fractional, or a text or boolean in place of a
    // number. 9223372036854775807 is the largest signed 64-bit integer; as a double it rounds up
    // to 2 to the power 63, which no longer fits that type. 65536 is one above the highest port.
    const Case cases[] = {
        {R"({"filestore":{"connectTimeout":1e300}})", "filestore.connectTimeout", transfer},
        {R"({"filestore":{"connectTimeout":-1}})", "filestore.connectTimeout", transfer},
        {R"({"filestore":{"connectTimeout":"15"}})", "filestore.connectTimeout", transfer},
        {R"({"filestore":{"lowSpeedLimit":1e13}})", "filestore.lowSpeedLimit", transfer},
        {R"({"filestore":{"lowSpeedTime":1e20}})", "filestore.lowSpeedTime", transfer},
        {R"({"images":{"memoryCacheBytes":1e26}})", "images.memoryCacheBytes", images},
        {R"({"images":{"memoryCacheBytes":-5}})", "images.memoryCacheBytes", images},
        {R"({"images":{"memoryCacheBytes":1.5}})", "images.memoryCacheBytes", images},
        {R"({"pdf":{"storeBytes":1e26}})", "pdf.storeBytes", pdf},
        {R"({"store":{"requestTimeoutMs":9223372036854775807}})", "store.requestTimeoutMs", store},
        {R"({"store":{"requestTimeoutMs":9.3e18}})", "store.requestTimeoutMs", store},
        {R"({"store":{"connectTimeoutSeconds":0}})", "store.connectTimeoutSeconds", store},
        {R"({"store":{"busyTimeoutMs":true}})", "store.busyTimeoutMs", store},
        {R"({"push":{"host":"h","port":65536}})", "push.port", push},
        {R"({"push":{"host":"h","port":"1883"}})", "push.port", push},
        {R"({"push":{"host":"h","keepAliveSeconds":1e10}})", "push.keepAliveSeconds", push},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto config = Configuration::FromText(c.json);
        try {
            c.read(config);
            // Not fatal, so the remaining cases still run, and the trace above tells which text
            // failed.
            ADD_FAILURE() << "read without an error";
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            // The full dotted key is matched, so an error that names only "port" instead of
            // "push.port" would fail.
            EXPECT_NE(what.find("The configuration's " + c.key + " must be "), std::string::npos)
                << what;
        }
    }
}

TEST(ConfigurationLimits, ValuesInRangeAreReadAsGiven) {
    const auto config = Configuration::FromText(
        R"({"filestore":{"connectTimeout":2.9,"lowSpeedTime":86400},)"
        R"("store":{"requestTimeoutMs":2e3,"busyTimeoutMs":0},"images":{"memoryCacheBytes":1024}})");
    const auto transfer = HttpTransfer::OptionsFromConfiguration(config);
    // The fraction is cut off, not rounded: 2.9 gives 2 s.
    EXPECT_EQ(transfer.connectTimeout, 2s);
    // One day is the upper limit itself, which is still allowed.
    EXPECT_EQ(transfer.lowSpeedTime, 86400s);
    const auto store = DocumentStoreSettings::FromConfiguration(config, "sqlite::memory:");
    // An exponent is fine as long as the value is whole: 2e3 is 2000 ms.
    EXPECT_EQ(store.requestTimeout, 2000ms);
    // Zero is in range for this timeout, while the store's connectTimeoutSeconds refuses it in the
    // table above.
    EXPECT_EQ(store.busyTimeout, 0ms);
    EXPECT_EQ(store.connectTimeout, 5s);  // absent: the default
    EXPECT_EQ(CachingImageDownloader::OptionsFromConfiguration(config, "/tmp").memoryCacheBytes,
              1024u);
}

}  // namespace
}  // namespace kavlo
