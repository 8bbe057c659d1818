// Four HTTP server libraries of Debian answering the same small cached document, so that wrk
// can compare them on equal terms (run.sh builds and drives this).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Has to stand before httplib.h is included, because the header reads the macro while it is
// compiled and falls back to its own default otherwise.
#define CPPHTTPLIB_TCP_NODELAY true
#include <civetweb.h>
#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <httplib.h>
#include <microhttpd.h>

namespace {

// Built once before main and never changed, so the handlers may pass its memory on without copying
// and send it from several threads without a lock.
const std::string Body = [] {
    std::string b = "{\"name\":\"A story\",\"episodes\":[";
    while (b.size() < 2000) b += "{\"id\":\"e1\",\"index\":1,\"file\":\"stories/s1/e1.pdf\"},";
    // The loop leaves a trailing comma, which becomes the closing bracket. The opening is 30 bytes
    // and an entry 49, so 41 entries give 2039 bytes, and the final brace makes 2040.
    b.back() = ']';
    return b + "}";
}();
// Counts event loops for microhttpd and libevent. httplib and civetweb keep a worker on a
// connection while it is open, so they get four times as many, 16.
const int Threads = 4;

void WaitForSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // sigwait expects its signals to be blocked in the calling thread; unblocked, their default
    // action would end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int sig = 0;
    sigwait(&set, &sig);
}

int RunHttplib(int port) {
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(Threads * 4); };
    // The server closes a connection after this many requests, so a low count would add reconnects
    // to the measurement.
    server.set_keep_alive_max_count(1000000);
    server.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"v1\"");
        res.set_content(Body, "application/json");
    });
    // listen() holds the calling thread until stop() is called, so another thread has to wait for
    // the signal.
    std::thread stop([&] {
        WaitForSignal();
        server.stop();
    });
    server.listen("127.0.0.1", port);
    stop.join();
    return 0;
}

MHD_Result Answer(void*, MHD_Connection* c, const char*, const char*, const char*, const char*,
                  size_t*, void**) {
    // One response serves all requests: the static is initialised once even when pool threads race
    // for it, and the reference from its creation is kept, so queueing never frees it.
    static MHD_Response* response = [] {
        auto* r = MHD_create_response_from_buffer(Body.size(), const_cast<char*>(Body.data()),
                                                  MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header(r, "Content-Type", "application/json");
        MHD_add_response_header(r, "ETag", "\"v1\"");
        return r;
    }();
    return MHD_queue_response(c, MHD_HTTP_OK, response);
}

int RunMicrohttpd(int port) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Blocked before the daemon starts, since its threads inherit this mask and the signal then
    // stays pending for sigwait below.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    MHD_Daemon* d =
        MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, port, nullptr, nullptr,
                         &Answer, nullptr, MHD_OPTION_THREAD_POOL_SIZE, (unsigned)Threads,
                         MHD_OPTION_CONNECTION_LIMIT, 10000u, MHD_OPTION_END);
    if (!d) return 1;
    int sig;
    sigwait(&set, &sig);
    MHD_stop_daemon(d);
    return 0;
}

void EvAnswer(evhttp_request* req, void*) {
    evkeyvalq* headers = evhttp_request_get_output_headers(req);
    evhttp_add_header(headers, "Content-Type", "application/json");
    evhttp_add_header(headers, "ETag", "\"v1\"");
    evbuffer* out = evbuffer_new();
    // Adds the body by reference, with no cleanup callback because Body outlives every request.
    evbuffer_add_reference(out, Body.data(), Body.size(), nullptr, nullptr);
    evhttp_send_reply(req, 200, "OK", out);
    // The reply has already drained the buffer's contents into the request, so only the empty
    // shell is freed.
    evbuffer_free(out);
}

int RunLibevent(int port) {
    std::vector<std::thread> workers;
    for (int i = 0; i < Threads; ++i) {
        workers.emplace_back([port] {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // Lets each worker bind its own socket to the same port, with the kernel spreading
            // connections among them. It must be set before bind, or the second worker's bind
            // would fail.
            setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            listen(fd, 1024);
            event_base* base = event_base_new();
            evhttp* http = evhttp_new(base);
            evhttp_set_gencb(http, EvAnswer, nullptr);
            evhttp_accept_socket(http, fd);
            event_base_dispatch(base);
        });
    }
    WaitForSignal();
    // The event loops are never told to end, so the process leaves without destructors; destroying
    // the still joinable threads would call std::terminate.
    _exit(0);
}

int CivetAnswer(mg_connection* c, void*) {
    // The handler writes the raw header itself, and Content-Length must match the body exactly, as
    // a kept-alive client finds the end of the response by it.
    mg_printf(c,
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nETag: \"v1\"\r\n"
              "Content-Length: %zu\r\nConnection: keep-alive\r\n\r\n",
              Body.size());
    mg_write(c, Body.data(), Body.size());
    return 200;
}

int RunCivetweb(int port) {
    const std::string ports = "127.0.0.1:" + std::to_string(port);
    const std::string threads = std::to_string(Threads * 4);
    // Name and value pairs ended by a null. The pointers borrow from the two strings above, which
    // must live until mg_start has read them.
    const char* options[] = {"listening_ports",
                             ports.c_str(),
                             "num_threads",
                             threads.c_str(),
                             "enable_keep_alive",
                             "yes",
                             "tcp_nodelay",
                             "1",
                             nullptr};
    mg_init_library(0);
    mg_callbacks callbacks{};
    mg_context* ctx = mg_start(&callbacks, nullptr, options);
    if (!ctx) return 1;
    mg_set_request_handler(ctx, "/doc", CivetAnswer, nullptr);
    WaitForSignal();
    mg_stop(ctx);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: servers httplib|microhttpd|libevent|civetweb PORT\n");
        return 2;
    }
    const std::string kind = argv[1];
    const int port = std::atoi(argv[2]);
    if (kind == "httplib") return RunHttplib(port);
    if (kind == "microhttpd") return RunMicrohttpd(port);
    if (kind == "libevent") return RunLibevent(port);
    if (kind == "civetweb") return RunCivetweb(port);
    // An unknown server name exits with 2, like a wrong argument count, while 1 means a server
    // failed to start.
    return 2;
}
