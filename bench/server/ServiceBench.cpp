// kavlo-server under load, each figure beside its baseline in the same run:
//  - one cached story document, wrk at 64 keep-alive connections: the service against nginx
//    serving the same bytes from a file (goal: at least 1.0 of nginx's requests a second);
//  - the published stories of a 10,000-story catalogue: through the service (cold: its cache
//    dropped before each request; cached) against the same query straight on PostgreSQL over
//    libpq, rows read whole (goal: at most 1.5 times as long);
//  - the memory of the service's process (peak resident set) after that load;
//  - the cached OPDS 2.0 root feed, wrk at 64 connections, against nginx serving its bytes
//    (goal: at least 1.0 of nginx's requests a second);
//  - a KOReader sync PUT through the service against the same statement through libpq, one
//    client, kept-alive (goal: the service at least 0.8 of libpq's rate);
//  - a reader's 20 KB document read and written through the service against the statements
//    that need (the database's secret check, then the read or the write) through libpq as the
//    service's role, one client, kept-alive (goal: at least 0.8 of libpq's rate);
//  - the whole 10,000-story list uncached through the service against its query through libpq
//    (goal: at least 0.8 of libpq's rate);
//  - the peak memory of a fresh instance that has answered the whole list and the published
//    list, against the bytes of the catalogue's documents (goal: at most 2 times).
// The service runs as the kavlo-server program in a process of its own, nginx and PostgreSQL
// on loopback beside it. The service (4 event threads) and nginx (4 workers) are pinned to the
// same 4 cores, wrk (4 threads) to 4 others, so each side has the same cores to work with; each
// wrk figure carries the CPU time the server's processes spent, per request. The machine is
// shared: the figures carry noise.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/docstore/DocumentIndexKey.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "server/SchemaMigration.h"
#include "support/PostgresServer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

// POSIX leaves the declaration of this variable to the program. Spawn reads it to hand the child
// the environment of the benchmark itself.
extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The ids run from s00000 to s09999. Every tenth story is left unpublished, so the published list
// holds 9,000 of them.
constexpr int Stories = 10000;
// The cores of the server under test (the service or nginx) and of the load generator.
constexpr const char* ServerCores = "3-6";  // also the direct statement's, below
// The two sets must not overlap, or the load generator would take CPU from the server it measures.
// Four cores match the -t4 that Wrk passes. BM_KosyncPut_Libpq spells the server's cores out as
// the numbers 3 to 6, so a change of ServerCores has to be made there too.
constexpr const char* LoadCores = "8-11";
constexpr int ServerThreads = 4;  // the service's event threads, nginx's workers

// Starts a program, looked up on PATH, with its output sent to `log`, and returns its process id,
// or -1 if it could not be started. The vectors are taken by value because the argument arrays
// need writable char pointers, and these point into the strings held here. Programs started
// through taskset keep this id, since taskset replaces itself with the command; CpuSeconds,
// PeakKilobytes and Stop rely on that.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const fs::path& log) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The inherited variables go behind the given ones, so glibc's getenv finds a given value
    // first if a name occurs twice. The list has to be complete before the next line takes
    // pointers: growing the vector moves its strings, and a short string carries its characters
    // along.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order of the two actions matters: descriptor 1 is opened on the log first, then
    // descriptor 2 is made a copy of it. The other way round, errors would still go to the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Asks the process to end and waits until it has, which also reaps it. The guard covers the -1 of
// a failed or not yet made Spawn: kill with -1 would signal every process the user may signal, and
// with 0 the whole process group.
void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Counts up from a start derived from the process id, so that runs side by side tend to use
// different ports: process 34567 gives 20000 + 14567 = 34567 first, then 34568. The static keeps
// the service, nginx and the fresh instance on ports of their own.
int FreePort() {
    static int next = 20000 + static_cast<int>(getpid() % 20000);
    return next++;
}

// A libcurl write callback that counts the body and keeps none of it. It adds to the counter, so a
// caller who wants the size of one response must zero it first. The return value must equal the
// bytes offered, or libcurl aborts the transfer.
size_t Discard(char*, size_t size, size_t count, void* out) {
    *static_cast<size_t*>(out) += size * count;
    return size * count;
}

// GET through libcurl on one kept-alive handle; the body's length.
struct Fetcher {
    CURL* curl = curl_easy_init();
    size_t bytes = 0;
    ~Fetcher() { curl_easy_cleanup(curl); }
    // Returns 0 if the connection fails or the body is empty, which the start-up loops take as
    // "not up yet". The HTTP status is not looked at, so an error page with a body counts as an
    // answer. The handle stays open between calls, which is what keeps the connection alive.
    size_t Get(const std::string& url) {
        bytes = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
        curl_easy_perform(curl);
        return bytes;
    }
};

// CPU seconds (user and system) spent by a process and by its children alive now (nginx's
// workers).
double CpuSeconds(pid_t pid) {
    // Sums clock ticks over the matching /proc entries. The figure is a running total since the
    // processes started, so callers read it before and after a load and subtract.
    double ticks = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The second field of stat is the program's name in parentheses, which may itself hold
        // spaces or parentheses, so the fields are counted from the last closing one. A process
        // that ended after the directory was listed gives an empty text and is passed over here.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        // Two characters on, past the parenthesis and its space, the text begins with field 3, the
        // state, followed by field 4, the parent's id.
        std::istringstream fields(text.substr(close + 2));
        std::string state, field;
        long parent = 0;
        fields >> state >> parent;
        if (std::stol(name) != pid && parent != pid) continue;
        // Skips fields 5 to 13, nine in number, so that the next two reads take utime (14) and
        // stime (15).
        for (int i = 5; i < 14; ++i) fields >> field;  // up to utime (field 14)
        double user = 0, system = 0;
        fields >> user >> system;
        ticks += user + system;
    }
    // The kernel reports clock ticks: at 100 ticks a second, a sum of 250 is 2.5 CPU seconds.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The result of one wrk run. A figure whose line is not found in wrk's report keeps its default, 0
// or an empty text, so a failed run shows up as zeros.
struct WrkFigures {
    double requestsPerSecond = 0;
    double cpuMicrosPerRequest = 0;  // of the server's processes
    std::string p99;
};

// wrk on its own cores against `url`, served by the process `server`.
WrkFigures Wrk(const std::string& url, const fs::path& dir, pid_t server) {
    // The counter is read right around the run, so the difference is what the server spent on this
    // load. It holds as long as the server's children live through the run, because a child that
    // has ended no longer appears in /proc.
    const double cpuBefore = CpuSeconds(server);
    const auto out = test::RunProgram({"/usr/bin/taskset", "-c", LoadCores, "/usr/bin/wrk", "-t4",
                                       "-c64", "-d8s", "--latency", url},
                                      {}, dir);
    const double cpu = CpuSeconds(server) - cpuBefore;
    WrkFigures figures;
    std::smatch m;
    if (std::regex_search(out.out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
        figures.requestsPerSecond = std::stod(m[1]);
    // The percentile stays text because wrk picks the unit itself, for example 850.00us or 1.20ms.
    if (std::regex_search(out.out, m, std::regex(R"(\n\s+99%\s+(\S+))"))) figures.p99 = m[1];
    std::smatch total;
    // Divides by wrk's own count of completed requests: 16 CPU seconds over 800,000 requests are
    // 20 microseconds each. The test for more than zero keeps a run without requests from dividing
    // by zero.
    if (std::regex_search(out.out, total, std::regex(R"((\d+) requests in)")) &&
        std::stod(total[1]) > 0)
        figures.cpuMicrosPerRequest = cpu * 1e6 / std::stod(total[1]);
    return figures;
}

// Everything the benchmarks share, made once.
struct World {
    test::TempDir dir;
    std::string owner, service, database;
    // With -1, Stop does nothing, so the destructor also works after a constructor that returned
    // before starting the processes.
    pid_t server = -1, nginx = -1;
    int serverPort = 0, nginxPort = 0;
    std::string storyPath = "stories/s05000";
    std::string publishedTarget = "/v1/collections/stories?field=publish&equals=true";
    // The nginx figures are kept here for the service benchmarks that follow, which divide by
    // them. The nginx benchmark of each pair therefore has to be registered first.
    WrkFigures wrkService, wrkNginx, wrkOpdsNginx;
    static constexpr const char* KosyncKey = "5f4dcc3b5aa765d61d8327deb882cf99";
    std::string readerId, readerSecret, readerDocument;
    std::string keyHash;
    // Set at the end of the constructor alone. Each early return leaves it false, with the reason
    // in `failure`, and KAVLO_WORLD then skips the benchmark with that text.
    bool ready = false;
    std::string failure;

    World() {
        auto& pg = test::PostgresServer::Shared();
        if (!pg.Start(failure)) return;
        owner = pg.CreateDatabase("bench", &failure);
        if (owner.empty()) return;
        // Takes the name between the last slash and the question mark: ".../bench_1?user=x" gives
        // "bench_1". Without a question mark the count becomes huge and substr stops at the end of
        // the text, so the name is still whole.
        database = owner.substr(owner.rfind('/') + 1, owner.find('?') - owner.rfind('/') - 1);
        // The migration runs before the first document is written, since it lays out the schema
        // the store writes to. The password set here is the one the service's process, and the
        // direct statements in the service's role, log in with later.
        SchemaMigration::Options migration;
        migration.owner.connection = owner;
        migration.servicePassword = "bench-secret";
        SchemaMigration::Run(migration);
        PostgresDocumentStore store({owner});
        for (int i = 0; i < Stories; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "s%05d", i);
            // Five episodes give each story a nested list, so the documents have some weight:
            // story s00012 gets s00012e1 with the file stories/s00012/e1.pdf, and so on to e5.
            ValueList episodes;
            for (int e = 1; e <= 5; ++e)
                episodes.push_back(DocumentMap{
                    {"id", std::string(id) + "e" + std::to_string(e)},
                    {"index", int64_t{e}},
                    {"file", std::string("stories/") + id + "/e" + std::to_string(e) + ".pdf"}});
            store.Set(
                std::string("stories/") + id,
                DocumentMap{{"name", std::string("Story ") + id},
                            {"author", "An Author"},
                            {"publish", i % 10 != 0},
                            {"view", int64_t{i * 7}},
                            {"updateTime", Timestamp{1700000000 + i, 0}},
                            {"portrait_icon", std::string("gs://bucket/") + id + "/portrait.jpg"},
                            {"landscape_icon", std::string("gs://bucket/") + id + "/landscape.jpg"},
                            {"episodes", episodes}});
        }
        // The featured stories are s00001 to s00012. Eleven of them are published; s00010 is not,
        // as its number is a multiple of ten.
        ValueList featured;
        for (int i = 1; i <= 12; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "s%05d", i);
            featured.emplace_back(std::string(id));
        }
        store.Set("home/slider", DocumentMap{{"index", int64_t{0}}, {"stories", featured}});
        // After the bulk load this refreshes the planner's statistics and the visibility map at a
        // known moment, before anything is timed, so that the queries are planned for the real row
        // counts.
        pg.Execute("VACUUM ANALYZE", database);
        // The address carries no password. The service gets it through its environment, and the
        // direct benchmarks append it as a query parameter.
        service =
            "postgresql://kavlo_service@127.0.0.1:" + std::to_string(pg.port()) + "/" + database;

        serverPort = FreePort();
        // The stream is a temporary, closed at the end of this statement, so the settings are on
        // disk before the service starts and reads them. The same holds for the files written for
        // nginx below.
        std::ofstream(dir / "server.json")
            << R"({"server": {"eventThreads": )" << ServerThreads << "}}";
        server =
            Spawn({"/usr/bin/taskset", "-c", ServerCores, KAVLO_SERVER_BIN, "--config",
                   (dir / "server.json").string(), "serve", "--port", std::to_string(serverPort)},
                  {"KAVLO_SERVER_DB_URL=" + service, "KAVLO_SERVER_DB_PASSWORD=bench-secret"},
                  dir / "server.log");
        Fetcher fetch;
        const std::string docUrl = ServiceUrl("/v1/documents/" + storyPath);
        // Waits up to 100 pauses of 100 ms, about ten seconds. It asks for the story itself, so
        // the loop ends once that address gives a body.
        for (int i = 0; i < 100 && fetch.Get(docUrl) == 0; ++i) std::this_thread::sleep_for(100ms);

        // nginx serves the very bytes of the service's answer, as a file.
        std::string body;
        {
            // This handle keeps the body, where Fetcher would just count it. If the request fails,
            // `body` stays empty, and the check at the end of the constructor turns that into a
            // failure.
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, docUrl.c_str());
            // The plus sign turns the lambda into a plain function pointer. curl_easy_setopt takes
            // variable arguments, so no conversion would happen by itself and libcurl would
            // receive a closure object.
            curl_easy_setopt(
                curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
                    static_cast<std::string*>(out)->append(d, s * n);
                    return s * n;
                });
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_perform(curl);
            curl_easy_cleanup(curl);
        }
        fs::create_directories(dir / "www");
        std::ofstream(dir / "www" / "story.json", std::ios::binary) << body;
        std::ofstream(dir / "www" / "opds-root.json", std::ios::binary)
            << Body(ServiceUrl("/opds/v2/"));
        // A KOReader account, and its stored key hash for the direct statement.
        Send("POST", ServiceUrl("/kosync/users/create"),
             R"({"username":"bench","password":")" + std::string(KosyncKey) + R"("})", {});
        // A reader with a 20 KB document.
        const std::string made = Send("POST", ServiceUrl("/v1/readers"), "", {});
        // The match refers to characters inside `made`, so the answer is held in a variable rather
        // than passed as a temporary. The pattern expects the id directly before the secret; if it
        // does not match, both stay empty and the reader benchmarks report an error.
        std::smatch m;
        if (std::regex_search(made, m, std::regex(R"re("id":"(\w+)","secret":"(\w+)")re"))) {
            readerId = m[1];
            readerSecret = m[2];
        }
        // Builds {"wishlish":["s0","s1",...]} entry by entry until the text reaches 20,000 bytes,
        // so it ends a few bytes above that. The comma is left out before the first entry alone.
        readerDocument = "{\"wishlish\":[";
        for (int i = 0; readerDocument.size() < 20000; ++i)
            readerDocument += (i ? ",\"s" : "\"s") + std::to_string(i) + "\"";
        readerDocument += "]}";
        // Stores the document once before any benchmark, so the first read in either reader
        // benchmark already finds it at full size.
        Send("PUT", ServiceUrl("/v1/readers/" + readerId), readerDocument,
             {"Authorization: Bearer " + readerSecret});
        // The hash is read as the database's owner because the account was made through the
        // service, and the benchmark itself knows just the key. Without exactly one row `keyHash`
        // stays empty, and the direct statement then matches no user and reports that it stored
        // nothing.
        PGconn* conn = PQconnectdb(owner.c_str());
        PGresult* hash =
            PQexec(conn, "SELECT key_hash FROM kavlo_kosync_users WHERE name = 'bench'");
        if (PQntuples(hash) == 1) keyHash = PQgetvalue(hash, 0, 0);
        PQclear(hash);
        PQfinish(conn);
        nginxPort = FreePort();
        fs::create_directories(dir / "nginx");
        // "daemon off" keeps the spawned process as nginx's master, so its id still serves for
        // Stop and for the CPU count. The high keepalive_requests stops nginx from closing
        // connections during a load, which would add reconnects to its figures. As root, the
        // workers keep root's rights, since they would otherwise switch to another user, who may
        // not be able to read the files in the temporary directory.
        std::ofstream(dir / "nginx.conf")
            << "daemon off; worker_processes " << ServerThreads << "; pid "
            << (dir / "nginx" / "nginx.pid").string() << ";\n"
            << "error_log " << (dir / "nginx" / "error.log").string() << ";\n"
            << (getuid() == 0 ? "user root;\n" : "") << "events { worker_connections 1024; }\n"
            << "http { access_log off; default_type application/json; keepalive_requests 1000000;\n"
            << "  client_body_temp_path " << (dir / "nginx").string() << ";\n"
            << "  server { listen 127.0.0.1:" << nginxPort << "; root " << (dir / "www").string()
            << "; etag on; } }\n";
        nginx = Spawn({"/usr/bin/taskset", "-c", ServerCores, "/usr/sbin/nginx", "-p",
                       (dir / "nginx").string(), "-c", (dir / "nginx.conf").string()},
                      {}, dir / "nginx.out");
        for (int i = 0; i < 100 && fetch.Get(NginxUrl()) == 0; ++i)
            std::this_thread::sleep_for(50ms);
        // Ready means that nginx returns as many bytes as the service's answer had, and more than
        // none. This also catches a service that did not answer at all: its file would be empty on
        // both sides.
        ready = fetch.Get(NginxUrl()) == body.size() && !body.empty();
        if (!ready)
            failure =
                "nginx or the service did not answer: " + test::ReadWholeFile(dir / "server.log");
    }
    // A destructor's body runs before the members are destroyed, so both processes have ended
    // before the temporary directory they write to is given up.
    ~World() {
        Stop(nginx);
        Stop(server);
    }
    // `target` must begin with a slash; NginxUrl below adds the slash itself and takes a bare file
    // name.
    std::string ServiceUrl(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(serverPort) + target;
    }
    std::string NginxUrl(const std::string& file = "story.json") const {
        return "http://127.0.0.1:" + std::to_string(nginxPort) + "/" + file;
    }
    static std::string Body(const std::string& url) { return Send("GET", url, "", {}); }
    // One request on a handle of its own; the body.
    static std::string Send(const std::string& method, const std::string& url,
                            const std::string& body, const std::vector<std::string>& headers) {
        // Stays empty if the request fails; neither an error nor the HTTP status is passed on.
        std::string got;
        CURL* curl = curl_easy_init();
        curl_slist* list = nullptr;
        // curl_slist_append copies the text but returns a new head for an empty list, so the
        // result has to be assigned. libcurl does not copy the list itself, so it is freed after
        // the transfer.
        for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
        list = curl_slist_append(list, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        // libcurl keeps the pointer and not the text, so `body` must live until the transfer ends.
        // No length is given, so it is measured up to the first zero byte. CURLOPT_CUSTOMREQUEST
        // above still decides the method's name, which is how a PUT gets a body here.
        if (method != "GET") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
                static_cast<std::string*>(out)->append(d, s * n);
                return s * n;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
        curl_easy_perform(curl);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        return got;
    }

    // Drops the service's cache as a publish does, and waits until it has.
    void DropCache(Fetcher& fetch) {
        // Reads the service's count of cache drops, or -1 if the answer lacks it. Each call opens
        // a connection of its own.
        const auto drops = [&] {
            std::string metrics;
            CURL* curl = curl_easy_init();
            const std::string url = ServiceUrl("/metrics");
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(
                curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
                    static_cast<std::string*>(out)->append(d, s * n);
                    return s * n;
                });
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &metrics);
            curl_easy_perform(curl);
            curl_easy_cleanup(curl);
            std::smatch m;
            return std::regex_search(metrics, m, std::regex(R"(kavlo_cache_drops_total (\d+))"))
                       ? std::stoi(m[1])
                       : -1;
        };
        (void)fetch;
        // The count is taken before the notification is sent. Read afterwards, it might already
        // include the drop, and the loop would wait for a second one that does not come.
        const int before = drops();
        // PostgreSQL delivers a notification to sessions listening in the same database, so the
        // statement has to run in the benchmark's own one.
        test::PostgresServer::Shared().Execute("SELECT pg_notify('kavlo_catalogue', 'stories')",
                                               database);
        // The service drops its cache in its own time after the notification. The wait ends when
        // the count changes, or after 200 tries.
        for (int i = 0; i < 200 && drops() == before; ++i) std::this_thread::sleep_for(1ms);
    }
    // VmHWM is the largest resident size since the process started and does not fall again, so the
    // value covers the loads run so far and depends on when it is read. The number starts after
    // the six characters of "VmHWM:"; stol skips the blanks and stops at the unit, kB. Gives -1 if
    // the process is gone.
    long PeakKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(server) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }
};

// Built at the first benchmark that asks for it, thus after main has initialised libcurl, and
// shared by those that follow. It is destroyed when the program exits, which stops nginx and the
// service.
World& Shared() {
    static World world;
    return world;
}

// A macro rather than a function because it declares `w` in the benchmark and has to return from
// it when the set-up failed.
#define KAVLO_WORLD(state, w)                   \
    World& w = Shared();                        \
    if (!w.ready) {                             \
        state.SkipWithError(w.failure.c_str()); \
        return;                                 \
    }

void BM_StoryDocument_Nginx_Wrk64(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    // One iteration is a whole wrk run of eight seconds, hence Iterations(1) at the registration.
    // The figures of interest are the counters, not the time the library measures.
    for (auto _ : state) w.wrkNginx = Wrk(w.NginxUrl(), w.dir.path(), w.nginx);
    state.counters["req_per_s"] = w.wrkNginx.requestsPerSecond;
    state.counters["cpu_us_per_req"] = w.wrkNginx.cpuMicrosPerRequest;
    state.SetLabel("p99 " + w.wrkNginx.p99);
}
BENCHMARK(BM_StoryDocument_Nginx_Wrk64)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StoryDocument_Service_Wrk64(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    for (auto _ : state)
        w.wrkService = Wrk(w.ServiceUrl("/v1/documents/" + w.storyPath), w.dir.path(), w.server);
    state.counters["req_per_s"] = w.wrkService.requestsPerSecond;
    state.counters["cpu_us_per_req"] = w.wrkService.cpuMicrosPerRequest;
    // 90,000 requests a second against nginx's 100,000 give 0.9. The floor of 1 avoids a division
    // by zero when the nginx benchmark was filtered out; the counter then shows the service's
    // plain rate.
    state.counters["ratio_to_nginx"] =
        w.wrkService.requestsPerSecond / std::max(w.wrkNginx.requestsPerSecond, 1.0);
    state.SetLabel("p99 " + w.wrkService.p99 + ", goal ratio >= 1.0");
}
BENCHMARK(BM_StoryDocument_Service_Wrk64)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Published_DirectPostgres(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    PGconn* conn = PQconnectdb(w.owner.c_str());
    const char* sql =
        "SELECT d.id, d.body FROM kavlo_document_keys AS k JOIN kavlo_documents AS d ON d.seq = "
        "k.seq"
        " WHERE k.collection = $1 AND k.field = $2 AND k.key = $3 ORDER BY k.seq";
    // The index table holds field values in an encoded form, so the comparison value comes from
    // the same function that defines that form and not from a literal.
    const std::string keyText = *DocumentIndexKey::For("publish", Value(true));
    size_t bytes = 0, rowCount = 0;
    for (auto _ : state) {
        const char* params[] = {"stories", "publish", keyText.c_str()};
        PGresult* rows = PQexecParams(conn, sql, 3, nullptr, params, nullptr, nullptr, 0);
        // Reset in each iteration, so the counter reports one result and not the sum over the run.
        // PQexecParams returns once the whole result is in memory, so the loop adds little beyond
        // asking for the lengths. With this catalogue the rows should number 9,000.
        bytes = 0;
        rowCount = static_cast<size_t>(PQntuples(rows));
        for (int i = 0; i < PQntuples(rows); ++i)
            bytes += PQgetlength(rows, i, 0) + PQgetlength(rows, i, 1);
        benchmark::DoNotOptimize(bytes);
        PQclear(rows);
    }
    PQfinish(conn);
    state.counters["row_bytes"] = static_cast<double>(bytes);
    state.counters["rows"] = static_cast<double>(rowCount);
}
BENCHMARK(BM_Published_DirectPostgres)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Published_Service_Cold(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    Fetcher fetch;
    size_t bytes = 0;
    for (auto _ : state) {
        // The drop and the wait for it stay outside the measured time; what is timed is the one
        // request that finds the cache empty.
        state.PauseTiming();
        w.DropCache(fetch);
        state.ResumeTiming();
        bytes = fetch.Get(w.ServiceUrl(w.publishedTarget));
    }
    state.counters["response_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Published_Service_Cold)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Published_Service_Cached(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    Fetcher fetch;
    // One untimed request fills the cache, so that the first timed one is already a hit, even when
    // this benchmark is run alone.
    fetch.Get(w.ServiceUrl(w.publishedTarget));
    size_t bytes = 0;
    for (auto _ : state) bytes = fetch.Get(w.ServiceUrl(w.publishedTarget));
    state.counters["response_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Published_Service_Cached)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Published_Service_Cached_Wrk64(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    WrkFigures figures;
    for (auto _ : state) figures = Wrk(w.ServiceUrl(w.publishedTarget), w.dir.path(), w.server);
    state.counters["req_per_s"] = figures.requestsPerSecond;
    state.counters["peak_rss_MB"] = w.PeakKilobytes() / 1024.0;
    state.SetLabel("p99 " + figures.p99 + "; peak memory of the service's process after all load");
}
BENCHMARK(BM_Published_Service_Cached_Wrk64)->Iterations(1)->Unit(benchmark::kSecond);

void BM_OpdsRoot_Nginx_Wrk64(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    for (auto _ : state) w.wrkOpdsNginx = Wrk(w.NginxUrl("opds-root.json"), w.dir.path(), w.nginx);
    state.counters["req_per_s"] = w.wrkOpdsNginx.requestsPerSecond;
    state.counters["cpu_us_per_req"] = w.wrkOpdsNginx.cpuMicrosPerRequest;
    state.SetLabel("p99 " + w.wrkOpdsNginx.p99);
}
BENCHMARK(BM_OpdsRoot_Nginx_Wrk64)->Iterations(1)->Unit(benchmark::kSecond);

void BM_OpdsRoot_Service_Wrk64(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    WrkFigures figures;
    for (auto _ : state) figures = Wrk(w.ServiceUrl("/opds/v2/"), w.dir.path(), w.server);
    state.counters["req_per_s"] = figures.requestsPerSecond;
    state.counters["cpu_us_per_req"] = figures.cpuMicrosPerRequest;
    state.counters["ratio_to_nginx"] =
        figures.requestsPerSecond / std::max(w.wrkOpdsNginx.requestsPerSecond, 1.0);
    // A CPU figure can be a small fraction, so the floor is tiny here: it prevents a division by
    // zero without distorting a real value, as a floor of 1 could.
    state.counters["cpu_ratio_to_nginx"] =
        figures.cpuMicrosPerRequest / std::max(w.wrkOpdsNginx.cpuMicrosPerRequest, 1e-9);
    state.SetLabel("p99 " + figures.p99 + ", goal ratio >= 1.0");
}
BENCHMARK(BM_OpdsRoot_Service_Wrk64)->Iterations(1)->Unit(benchmark::kSecond);

// The statement the service runs for a KOReader PUT, straight through libpq as the service's
// role, with the same values.
void BM_KosyncPut_Libpq(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    PGconn* conn = PQconnectdb((w.service + "?password=bench-secret").c_str());
    // The key check and the write are one statement: the SELECT yields a row just when name and
    // key hash match, so a wrong key inserts nothing and RETURNING gives no row. After the first
    // iteration the same user and document conflict, and the row is updated instead.
    const char* sql =
        "INSERT INTO kavlo_kosync_progress (user_name, document, percentage, progress, device,"
        " device_id, updated)"
        " SELECT name, $3, $4::float8, $5, $6, $7, extract(epoch FROM now())::bigint"
        " FROM kavlo_kosync_users WHERE name = $1 AND key_hash = $2"
        " ON CONFLICT (user_name, document) DO UPDATE SET percentage = EXCLUDED.percentage,"
        " progress = EXCLUDED.progress, device = EXCLUDED.device, device_id = EXCLUDED.device_id,"
        " updated = EXCLUDED.updated RETURNING updated";
    int stored = 0;
    // On the service's cores, as the service's statement runs.
    cpu_set_t before, cores;
    // The thread's present cores are saved first and restored after the loop. Otherwise the
    // benchmarks that follow, and processes started from them, would inherit the restriction to
    // the server's cores.
    sched_getaffinity(0, sizeof before, &before);
    CPU_ZERO(&cores);
    for (int core = 3; core <= 6; ++core) CPU_SET(core, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
    for (auto _ : state) {
        const char* params[] = {"bench", w.keyHash.c_str(), "d0c0ffee", "0.5",
                                "12",    "bench",           "bench-1"};
        PGresult* rows = PQexecParams(conn, sql, 7, nullptr, params, nullptr, nullptr, 0);
        stored = PQntuples(rows);
        PQclear(rows);
    }
    sched_setaffinity(0, sizeof before, &before);
    PQfinish(conn);
    // `stored` holds the row count of the last iteration; a failed statement counts as 0 rows.
    if (stored != 1) state.SkipWithError("the statement stored nothing");
}
BENCHMARK(BM_KosyncPut_Libpq)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();

void BM_KosyncPut_Service(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const std::string& h :
         std::vector<std::string>{"Content-Type: application/json", "x-auth-user: bench",
                                  std::string("x-auth-key: ") + World::KosyncKey,
                                  "Accept: application/vnd.koreader.v1+json"})
        headers = curl_slist_append(headers, h.c_str());
    const std::string url = w.ServiceUrl("/kosync/syncs/progress");
    const std::string body =
        R"({"document":"d0c0ffee","progress":"12","percentage":0.5,"device":"bench",)"
        R"("device_id":"bench-1"})";
    size_t bytes = 0;
    // The options are set once and the handle reused, so the loop measures the exchange on an open
    // connection and not the set-up. `url` and `body` are declared outside the loop; libcurl reads
    // the body from the caller's memory at each transfer.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    long status = 0;
    for (auto _ : state) {
        curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (status != 200) state.SkipWithError("the service refused the position");
    // Where the time goes: the handler's own share (from the service's counters).
    const std::string metrics = World::Body(w.ServiceUrl("/metrics"));
    std::smatch sum, count;
    if (std::regex_search(metrics, sum,
                          std::regex(R"(kavlo_request_seconds_sum\{route="kosync"\} (\S+))")) &&
        std::regex_search(metrics, count,
                          std::regex(R"(kavlo_request_seconds_count\{route="kosync"\} (\S+))")) &&
        std::stod(count[1]) > 0)
        state.counters["handler_us"] = std::stod(sum[1]) * 1e6 / std::stod(count[1]);
}
BENCHMARK(BM_KosyncPut_Service)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();

// The same HTTP exchange without the database: what the service's HTTP path costs alone.
void BM_KosyncHealth_Service(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    Fetcher fetch;
    const std::string url = w.ServiceUrl("/kosync/healthcheck");
    size_t bytes = 0;
    for (auto _ : state) bytes = fetch.Get(url);
    if (bytes == 0) state.SkipWithError("the service did not answer");
}
BENCHMARK(BM_KosyncHealth_Service)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();

// What the service needs for one read and one write of a reader's document, straight through
// libpq as the service's role: the database's check of the secret, then the statement.
void BM_ReaderDocument_Libpq(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    PGconn* conn = PQconnectdb((w.service + "?password=bench-secret").c_str());
    // Run twice in each iteration, once before the read and once before the write, because the
    // service receives two separate requests and has to check the secret for each.
    const char* unlock = "SELECT kavlo_reader_unlock('device', $1, $2)";
    const char* read =
        "SELECT document, COALESCE(extract(epoch FROM updated)::bigint, 0), version"
        " FROM kavlo_readers WHERE id = $1 AND document IS NOT NULL";
    const char* write =
        "UPDATE kavlo_readers SET document = $2, updated = now(), version = version + 1"
        " WHERE id = $1 RETURNING version";
    size_t bytes = 0;
    int written = 0;
    for (auto _ : state) {
        const char* check[] = {w.readerId.c_str(), w.readerSecret.c_str()};
        PQclear(PQexecParams(conn, unlock, 2, nullptr, check, nullptr, nullptr, 0));
        const char* id[] = {w.readerId.c_str()};
        PGresult* rows = PQexecParams(conn, read, 1, nullptr, id, nullptr, nullptr, 0);
        // Anything but exactly one row counts as 0 bytes, which fails the comparison with the
        // document's size after the loop.
        bytes = PQntuples(rows) == 1 ? PQgetlength(rows, 0, 0) : 0;
        PQclear(rows);
        PQclear(PQexecParams(conn, unlock, 2, nullptr, check, nullptr, nullptr, 0));
        const char* values[] = {w.readerId.c_str(), w.readerDocument.c_str()};
        rows = PQexecParams(conn, write, 2, nullptr, values, nullptr, nullptr, 0);
        written = PQntuples(rows);
        PQclear(rows);
    }
    PQfinish(conn);
    // The write stores the same text that was read, so the size stays the same however many
    // iterations run, and the check holds for the last one.
    if (bytes != w.readerDocument.size() || written != 1)
        state.SkipWithError("the statements did not read and write the document");
    state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReaderDocument_Libpq)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_ReaderDocument_Service(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    // A handle for each method, so no options have to be switched between the read and the write
    // inside the timed loop. Each handle also keeps a connection of its own.
    CURL* get = curl_easy_init();
    CURL* put = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + w.readerSecret).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    const std::string url = w.ServiceUrl("/v1/readers/" + w.readerId);
    size_t bytes = 0, ignored = 0;
    curl_easy_setopt(get, CURLOPT_URL, url.c_str());
    curl_easy_setopt(get, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(get, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(get, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(put, CURLOPT_URL, url.c_str());
    curl_easy_setopt(put, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(put, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(put, CURLOPT_POSTFIELDS, w.readerDocument.c_str());
    // Gives the length outright, so libcurl need not measure 20 KB of text again for each PUT.
    curl_easy_setopt(put, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(w.readerDocument.size()));
    curl_easy_setopt(put, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(put, CURLOPT_WRITEDATA, &ignored);
    long readStatus = 0, writeStatus = 0;
    const double cpuBefore = CpuSeconds(w.server);
    for (auto _ : state) {
        // Discard adds up, so without the reset the size would grow with each read and the
        // comparison after the loop would fail. `ignored` is not looked at and may grow.
        bytes = 0;
        curl_easy_perform(get);
        curl_easy_getinfo(get, CURLINFO_RESPONSE_CODE, &readStatus);
        curl_easy_perform(put);
        curl_easy_getinfo(put, CURLINFO_RESPONSE_CODE, &writeStatus);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(get);
    curl_easy_cleanup(put);
    // The service's own CPU beside the client's: its process, per read and write.
    state.counters["service_cpu_us"] =
        (CpuSeconds(w.server) - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    // The PUT is expected to answer 204, without a body, and the GET 200 with the whole document.
    // The statuses are those of the last iteration.
    if (readStatus != 200 || writeStatus != 204 || bytes != w.readerDocument.size())
        state.SkipWithError("the service did not read and write the document");
}
BENCHMARK(BM_ReaderDocument_Service)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_StoryList_DirectPostgres(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    PGconn* conn = PQconnectdb(w.owner.c_str());
    const char* sql = "SELECT id, body FROM kavlo_documents WHERE collection = $1 ORDER BY seq";
    size_t bytes = 0;
    for (auto _ : state) {
        const char* params[] = {"stories"};
        PGresult* rows = PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0);
        bytes = 0;
        for (int i = 0; i < PQntuples(rows); ++i)
            bytes += PQgetlength(rows, i, 0) + PQgetlength(rows, i, 1);
        benchmark::DoNotOptimize(bytes);
        PQclear(rows);
    }
    PQfinish(conn);
    state.counters["row_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StoryList_DirectPostgres)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_StoryList_Service_Cold(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    Fetcher fetch;
    size_t bytes = 0;
    // CPU time is read from the process itself, so pausing the benchmark's timer does not stop it.
    const double cpuBefore = CpuSeconds(w.server);
    for (auto _ : state) {
        state.PauseTiming();
        w.DropCache(fetch);
        state.ResumeTiming();
        bytes = fetch.Get(w.ServiceUrl("/v1/collections/stories"));
    }
    state.counters["response_bytes"] = static_cast<double>(bytes);
    // The service's CPU per list (with the untimed cache drop's few small requests).
    state.counters["service_cpu_us"] =
        (CpuSeconds(w.server) - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StoryList_Service_Cold)->Unit(benchmark::kMillisecond)->MinTime(3);

// A fresh instance of its own (nothing else ran in it) answers the whole list and the
// published list, cold then cached; its peak resident set against the catalogue's bytes.
void BM_CatalogueMemory_FreshInstance(benchmark::State& state) {
    KAVLO_WORLD(state, w);
    double ratio = 0, peakMb = 0, catalogueMb = 0, idleMb = 0;
    for (auto _ : state) {
        const int port = FreePort();
        // Started without the settings file and without taskset, so this instance runs with its
        // default settings on whatever cores are free.
        const pid_t fresh =
            Spawn({KAVLO_SERVER_BIN, "serve", "--port", std::to_string(port)},
                  {"KAVLO_SERVER_DB_URL=" + w.service, "KAVLO_SERVER_DB_PASSWORD=bench-secret"},
                  w.dir / "fresh.log");
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        Fetcher fetch;
        // Asks for the health address and not for a list, so that the idle peak taken next is that
        // of a process that has not yet built an answer from the catalogue.
        for (int i = 0; i < 100 && fetch.Get(base + "/healthz") == 0; ++i)
            std::this_thread::sleep_for(50ms);
        // The suffix in -1L matters: a lambda without a declared return type needs the same type
        // from each return, and stol gives a long.
        const auto peakKb = [&] {
            std::ifstream status("/proc/" + std::to_string(fresh) + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
            return -1L;
        };
        idleMb = peakKb() / 1024.0;
        size_t listBytes = 0;
        for (int round = 0; round < 2; ++round) {
            listBytes = fetch.Get(base + "/v1/collections/stories");
            fetch.Get(base + w.publishedTarget);
        }
        // Has to be read before Stop, because the /proc entry disappears with the process.
        peakMb = peakKb() / 1024.0;
        Stop(fresh);
        PGconn* conn = PQconnectdb(w.owner.c_str());
        PGresult* sum = PQexec(
            conn, "SELECT sum(length(body)) FROM kavlo_documents WHERE collection = 'stories'");
        catalogueMb = std::stod(PQgetvalue(sum, 0, 0)) / (1024.0 * 1024.0);
        PQclear(sum);
        PQfinish(conn);
        // A peak of 12 MB over a catalogue of 8 MB gives 1.5. The peak includes what the process
        // needs when idle, which idle_peak_MB shows separately.
        ratio = peakMb / catalogueMb;
        state.counters["list_MB"] = listBytes / (1024.0 * 1024.0);
    }
    state.counters["peak_MB"] = peakMb;
    state.counters["idle_peak_MB"] = idleMb;
    state.counters["catalogue_MB"] = catalogueMb;
    state.counters["ratio"] = ratio;
    state.SetLabel("peak resident set / catalogue bytes, goal <= 2");
}
BENCHMARK(BM_CatalogueMemory_FreshInstance)->Iterations(1)->Unit(benchmark::kSecond);

// Prints the ratios of the published-stories runs to the direct query at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Stores the time per iteration under the full benchmark name and then prints as usual. The
    // times are in each run's own unit, so the ratios below are valid because the two sides of
    // each pair are registered with the same unit.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The names include the suffixes the library adds for MinTime and UseRealTime, so a change
        // at a registration must be repeated here, or the lookup misses. A missing name yields 0,
        // and without this direct query no ratio is printed at all.
        const double direct = times_["BM_Published_DirectPostgres/min_time:3.000"];
        if (direct <= 0) return;
        for (const char* name : {"BM_Published_Service_Cold/min_time:3.000",
                                 "BM_Published_Service_Cached/min_time:3.000"})
            if (times_.count(name))
                std::printf("%s: %.2f x the direct query (goal <= 1.5)\n", name,
                            times_[name] / direct);
        // From here on the ratios compare rates, so libpq's time is divided by the service's: 200
        // microseconds against 250 give 0.80, and higher is better. The published lists above
        // compare times, where lower is better.
        const double libpq = times_["BM_KosyncPut_Libpq/min_time:2.000/real_time"];
        const double put = times_["BM_KosyncPut_Service/min_time:2.000/real_time"];
        if (libpq > 0 && put > 0)
            std::printf("KOReader PUT through the service: %.2f of libpq's rate (goal >= 0.8)\n",
                        libpq / put);
        const double readerLibpq = times_["BM_ReaderDocument_Libpq/min_time:2.000"];
        const double reader = times_["BM_ReaderDocument_Service/min_time:2.000"];
        if (readerLibpq > 0 && reader > 0)
            std::printf(
                "Reader document read and write through the service: %.2f of libpq's rate"
                " (goal >= 0.8)\n",
                readerLibpq / reader);
        const double listLibpq = times_["BM_StoryList_DirectPostgres/min_time:3.000"];
        const double list = times_["BM_StoryList_Service_Cold/min_time:3.000"];
        if (listLibpq > 0 && list > 0)
            std::printf(
                "Whole story list uncached through the service: %.2f of libpq's rate"
                " (goal >= 0.8)\n",
                listLibpq / list);
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace kavlo

// Written out instead of BENCHMARK_MAIN so that the reporter can be passed in and libcurl
// initialised first, before a handle is made and while there is one thread.
int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    kavlo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
