#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cmd/common/PlatformRuntime.h"
#include "platform/filestore/FileStore.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Downloads one object through the installed file store and returns how it ended.
DownloadResult Download(PlatformRuntime& runtime, const std::string& object, const fs::path& to) {
    std::optional<DownloadResult> result;
    Platform().files->DownloadToFile(object, "file://" + to.string(), nullptr,
                                     [&](const DownloadResult& r) { result = r; });
    EXPECT_TRUE(runtime.tasks().RunUntilIdle(10s));
    EXPECT_TRUE(result.has_value());
    return result.value_or(DownloadResult{});
}

TEST(PlatformRuntime, InstallsTheLocalBucketByDefaultAndThePdfEngine) {
    test::TempDir dir;
    {
        PlatformRuntime runtime(dir.path(), Configuration());
        runtime.Install();
        ASSERT_NE(Platform().files, nullptr);
        ASSERT_NE(Platform().images, nullptr);
        ASSERT_NE(Platform().pdf, nullptr);

        fs::create_directories(dir / "bucket/shelf");
        std::ofstream(dir / "bucket/shelf/ep.pdf") << "local";
        const DownloadResult got = Download(runtime, "gs://shelf/ep.pdf", dir / "got.pdf");
        EXPECT_TRUE(got.Completed()) << got.message;
        EXPECT_EQ(ReadFile(dir / "got.pdf"), "local");

        test::WriteTestPdf(dir / "three.pdf");
        auto opened = Platform().pdf->Open((dir / "three.pdf").string());
        ASSERT_TRUE(opened.Ok()) << opened.error.message;
        EXPECT_EQ(opened.value->PageCount(), 3);
    }
    EXPECT_EQ(Platform().pdf, nullptr);
    EXPECT_EQ(Platform().files, nullptr);
}

TEST(PlatformRuntime, TakesTheFileStoreTheConfigurationNames) {
    test::TempDir dir;
    test::TestHttpServer server;
    server.ServeBody("/cdn/shelf/ep.pdf", "remote");
    Configuration config;
    config.SetString("filestore.kind", "http");
    config.SetString("filestore.baseUrl", server.Url("/cdn/{host}"));
    PlatformRuntime runtime(dir.path(), config);
    runtime.Install();

    const DownloadResult got = Download(runtime, "gs://shelf/ep.pdf", dir / "got.pdf");
    EXPECT_TRUE(got.Completed()) << got.message;
    EXPECT_EQ(ReadFile(dir / "got.pdf"), "remote");
    EXPECT_EQ(server.RequestCount("/cdn/shelf/ep.pdf"), 1u);
}

TEST(PlatformRuntime, RefusesAnUnknownFileStoreKind) {
    test::TempDir dir;
    Configuration config;
    config.SetString("filestore.kind", "ftp");
    EXPECT_THROW(PlatformRuntime(dir.path(), config), std::invalid_argument);
    config.SetString("filestore.kind", "http");  // without a base URL
    EXPECT_THROW(PlatformRuntime(dir.path(), config), std::invalid_argument);
}

}  // namespace
}  // namespace kavlo
