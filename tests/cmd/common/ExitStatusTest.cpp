// The three programs keep one rule for their exit status (0 success, 1 failure, 2 usage error),
// as their man pages say, and a usage error names the word at fault.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* says;  // in standard output or error ("" for anything)
};

// The statuses a program's man page lists under EXIT STATUS, in its order.
std::vector<int> ManPageStatuses(const std::string& page) {
    const std::string text =
        test::ReadWholeFile(std::string(KAVLO_SOURCE) + "/desktop/man/" + page);
    const size_t section = text.find(".SH EXIT STATUS");
    std::vector<int> statuses;
    if (section == std::string::npos) return statuses;
    const std::string body = text.substr(section, text.find(".SH", section + 1) - section);
    const std::regex entry(R"(\.TP\n\.B (\d+)\n)");
    for (std::sregex_iterator it(body.begin(), body.end(), entry), end; it != end; ++it)
        statuses.push_back(std::stoi((*it)[1]));
    return statuses;
}

TEST(ExitStatus, EveryManPageListsTheSameThreeStatuses) {
    for (const char* page : {"kavlo.1", "kavlo-publish.1", "kavlo-server.8"})
        EXPECT_EQ(ManPageStatuses(page), (std::vector<int>{0, 1, 2})) << page;
}

TEST(ExitStatus, EachProgramsSuccessFailureAndUsageErrors) {
    test::TempDir dir;
    const std::string data = (dir / "data").string();
    std::ofstream(dir / "bad.json") << "{ not json";
    std::ofstream(dir / "script.txt") << "frames 1\n";
    const std::string bad = (dir / "bad.json").string();
    const std::vector<std::string> env = {"HOME=" + dir.path().string(),
                                          "XDG_STATE_HOME=" + (dir / "state").string(),
                                          "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                          "XDG_CACHE_HOME=" + (dir / "cache").string(),
                                          "XDG_RUNTIME_DIR=" + dir.path().string(),
                                          "PATH=/usr/bin:/bin"};
    const std::vector<Case> cases = {
        // kavlo
        {KAVLO_BIN, {"--version"}, 0, "kavlo 1."},
        {KAVLO_BIN, {"--help"}, 0, "--window"},
        {KAVLO_BIN, {"--data-dir", data, "--headless", "--frames", "1"}, 0, ""},
        {KAVLO_BIN, {"--data-dir", data}, 1, "no display"},
        {KAVLO_BIN,
         {"--data-dir", data, "--headless", "--frames", "1", "open", "kavlo://story/nosuchstory"},
         1,
         "leads to no story"},
        {KAVLO_BIN, {"--data-dir", data, (dir / "nosuch.pdf").string()}, 1, "no such file"},
        {KAVLO_BIN, {"--bogus"}, 2, "unknown option --bogus"},
        {KAVLO_BIN, {"bogus"}, 2, "unknown command bogus"},
        {KAVLO_BIN, {"open", "--bogus"}, 2, "kavlo open: unknown option --bogus"},
        {KAVLO_BIN, {"book.pdf", "open", "kavlo://story/x"}, 2, "not both"},
        {KAVLO_BIN, {"--frames", "many"}, 2, "--frames"},
        {KAVLO_BIN, {"--script", (dir / "script.txt").string()}, 2, "--headless"},
        {KAVLO_BIN, {"--data-dir", data, "--config", bad, "--headless"}, 2, "configuration"},
        // kavlo-publish
        {KAVLO_PUBLISH_BIN, {"--version"}, 0, "kavlo-publish 1."},
        {KAVLO_PUBLISH_BIN, {"--help"}, 0, "section"},
        {KAVLO_PUBLISH_BIN, {"--data-dir", data, "list", "stories"}, 0, ""},
        {KAVLO_PUBLISH_BIN, {"--data-dir", data, "show", "stories/none"}, 1, "no document"},
        {KAVLO_PUBLISH_BIN, {"--bogus"}, 2, "unknown option --bogus"},
        {KAVLO_PUBLISH_BIN, {"bogus"}, 2, "unknown command bogus"},
        {KAVLO_PUBLISH_BIN, {}, 2, "a command is required"},
        {KAVLO_PUBLISH_BIN, {"section"}, 2, "kavlo-publish section: a command is required"},
        {KAVLO_PUBLISH_BIN, {"section", "bogus"}, 2, "unknown command bogus"},
        {KAVLO_PUBLISH_BIN, {"push", "--bogus"}, 2, "kavlo-publish push: unknown option --bogus"},
        {KAVLO_PUBLISH_BIN, {"--data-dir", data, "section", "add", "s1"}, 2, "--name"},
        {KAVLO_PUBLISH_BIN, {"--data-dir", data, "delete", "a/b"}, 2, "Invalid story id"},
        {KAVLO_PUBLISH_BIN, {"--data-dir", data, "--config", bad, "list", "home"}, 2, "bad.json"},
        // kavlo-server
        {KAVLO_SERVER_BIN, {"--version"}, 0, "kavlo-server 1."},
        {KAVLO_SERVER_BIN, {"--help"}, 0, "migrate"},
        {KAVLO_SERVER_BIN,
         {"migrate", "--database", "postgresql://kavlo@127.0.0.1:1/kavlo?connect_timeout=5"},
         1,
         ""},
        {KAVLO_SERVER_BIN, {}, 2, "a command is required"},
        {KAVLO_SERVER_BIN, {"--bogus"}, 2, "unknown option --bogus"},
        {KAVLO_SERVER_BIN, {"bogus"}, 2, "unknown command bogus"},
        {KAVLO_SERVER_BIN, {"serve", "--bogus"}, 2, "kavlo-server serve: unknown option --bogus"},
        {KAVLO_SERVER_BIN, {"serve", "--port", "x"}, 2, "--port"},
        {KAVLO_SERVER_BIN, {"serve"}, 2, "no database"},
        {KAVLO_SERVER_BIN, {"--config", bad, "serve"}, 2, "bad.json"},
        {KAVLO_SERVER_BIN, {"migrate"}, 2, "--database"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const auto& a : args) line += a + " ";
        const auto outcome = test::RunProgram(args, env, dir.path());
        EXPECT_EQ(outcome.exit, c.status) << line << "\n" << outcome.out << outcome.err;
        EXPECT_NE((outcome.out + outcome.err).find(c.says), std::string::npos)
            << line << "\n"
            << outcome.out << outcome.err;
    }
}

}  // namespace
}  // namespace kavlo
