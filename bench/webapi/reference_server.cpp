// The benchmark's reference: a plain C++ HTTP server (cpp-httplib) with
// Nagle off, kept-alive connections without a request limit and as many
// threads as the application's listener may use, answering each target with
// the bytes the application gave for it.
//
//   bench_webapi_reference PORT_FILE TARGET|BODY_FILE|CONTENT_TYPE ...

#include <httplib.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace {

struct Answer
{
    std::string body;
    std::string contentType;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: bench_webapi_reference PORT_FILE TARGET|BODY_FILE|CONTENT_TYPE ...\n";
        return 2;
    }
    std::map<std::string, Answer> answers;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t a = arg.find('|');
        const size_t b = arg.find('|', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            return 2;
        std::ifstream file(arg.substr(a + 1, b - a - 1), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        answers[arg.substr(0, a)] = Answer {bytes.str(), arg.substr(b + 1)};
    }

    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1u << 30);
    server.set_keep_alive_timeout(60);
    server.new_task_queue = [] { return new httplib::ThreadPool(100); };
    server.Get(".*", [&answers](const httplib::Request &request, httplib::Response &response) {
        auto it = answers.find(request.target);
        if (it == answers.end()) {
            response.status = 404;
            return;
        }
        response.set_content(it->second.body, it->second.contentType.c_str());
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    {
        std::ofstream out(argv[1]);
        out << port << "\n";
    }
    return server.listen_after_bind() ? 0 : 1;
}
