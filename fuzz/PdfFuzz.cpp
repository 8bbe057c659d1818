// Episode files: any bytes open as a PDF with pages or are refused; every page of one that opens
// renders or reports a failure.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/log/Log.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto quiet = kavlo::Log::SetSink(nullptr);
    (void)quiet;
    static kavlo::PdfEngine engine;
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kavlo-fuzz-" + std::to_string(getpid()) + ".pdf");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto opened = engine.Open(file.string());
    if (!opened.Ok()) return 0;
    auto& document = *opened.value;
    if (document.PageCount() < 1) std::abort();
    for (int page = 0; page < document.PageCount() && page < 3; ++page) {
        document.RenderPage(page, 64);
        document.PageText(page);
    }
    return 0;
}
