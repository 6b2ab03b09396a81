// From a PTZ press on the web API to the first UVC request at the simulated
// camera: the application's main window (hub, executor, bridge, PTZ thread
// and web server, as the program builds them) in this process on the default
// simulated world, a client on loopback pressing "/ptz?action=up1" and
// releasing with "up0", and the camera's own request log watched for the
// motion request each one causes. Presses come at every phase of the PTZ
// loop's 100 ms step.
//
//   bench_ptzpress [presses, default 40]

#include "Agent.h"
#include "HttpServer.h"
#include "MainWindow.h"
#include "MessageHandler.h"
#include "Platform.h"
#include "WebDebugLog.h"
#include "ZirAgent.h"

#include "sim/SimUvcFacet.h"
#include "sim/SimWorld.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The motion controls of the maker's PTZ unit: pan/tilt, zoom, presets.
bool isMotionSet(const SimUvcFacet::LoggedRequest &r)
{
    return r.bRequest == SimUvcFacet::SetCur && (r.selector() == 27 || r.selector() == 28 || r.selector() == 18);
}

int motionSets(SimUvcFacet *uvc)
{
    int n = 0;
    for (const SimUvcFacet::LoggedRequest &r : uvc->requests())
        n += isMotionSet(r) ? 1 : 0;
    return n;
}

// One request on the kept-alive connection; returns once the answer is read.
bool exchange(int fd, const std::string &target, quint16 port)
{
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return false;
    std::string in;
    char buffer[8192];
    for (;;) {
        const size_t head = in.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t at = in.find("Content-Length: ");
            const size_t length = at == std::string::npos ? 0 : std::stoul(in.substr(at + 16));
            if (in.size() >= head + 4 + length)
                return true;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        in.append(buffer, size_t(n));
    }
}

// Sends the press and waits for the camera's next motion request: ms, or -1.
double timed(int fd, quint16 port, SimUvcFacet *uvc, const std::string &target)
{
    const int before = motionSets(uvc);
    const auto start = Clock::now();
    std::thread answer([fd, port, target] { exchange(fd, target, port); });
    double ms = -1;
    while (Clock::now() - start < std::chrono::seconds(5)) {
        if (motionSets(uvc) > before) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    answer.join();
    return ms;
}

void report(const char *what, std::vector<double> v, int tries)
{
    if (v.empty()) {
        std::printf("%s: no camera request seen\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("\n%-18s to the first UVC request: median %6.2f ms, p90 %6.2f ms, max %6.2f ms (%zu of %d)\n", what,
                v[v.size() / 2], v[v.size() * 9 / 10], v.back(), v.size(), tries);
}

} // namespace

int main(int argc, char **argv)
{
    const int presses = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    QTemporaryDir home;
    QDir(home.path()).mkpath("Documents");
    QDir(home.path()).mkpath("run");
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + "/run"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("ORBICON_SIM_DEVICES");
    // Logging as the program does it: the log files of this home, the writer thread.
    qInstallMessageHandler(messageHandler);
    startLogWriter();
    Platform::install();
    WebDebugLog::apply();
    QApplication app(argc, argv);

    // The bundle's settings, on a port of the system's choosing.
    const QString etc = home.path() + "/etc";
    QDir().mkpath(etc + "/docroot");
    {
        QSettings settings(etc + "/httpSettings.ini", QSettings::IniFormat);
        settings.setValue("listener/host", "127.0.0.1");
        settings.setValue("listener/port", 0);
        settings.setValue("listener/minThreads", 4);
        settings.setValue("docroot/path", "docroot");
    }
    MainWindow window(nullptr, true, [etc] { return new Agent(nullptr, {etc}); });
    const quint16 port = window.agent()->httpServer()->serverPort();
    SimUvcFacet *uvc = nullptr;
    for (const SimDevicePtr &d : SimWorld::instance()->devices())
        if (!uvc)
            uvc = d->facet<SimUvcFacet>();
    if (!port || !uvc) {
        std::fprintf(stderr, "no web server or no simulated camera\n");
        return 1;
    }

    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<double> press, release;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            // The camera list makes the first camera the page's camera.
            for (int i = 0; i < 100 && exchange(fd, "/list?action=getlist", port); ++i) {
                if (!window.agent()->bridge()->getCurrentUvcId().isEmpty())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            for (int i = 0; i < presses; ++i) {
                const double p = timed(fd, port, uvc, "/ptz?action=up1");
                const double r = timed(fd, port, uvc, "/ptz?action=up0");
                if (p >= 0)
                    press.push_back(p);
                if (r >= 0)
                    release.push_back(r);
                // The next press at another phase of the loop's step.
                std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * (i % 8)));
            }
        }
        ::close(fd);
        report("PTZ press (up1)", press, presses);
        report("PTZ release (up0)", release, presses);
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    window.agent()->shutdown();
    stopLogWriter();
    return 0;
}
