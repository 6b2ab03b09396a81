// A test-only stand-in for a program the application starts by path
// (assistant, extension, play-through) where that program is not built:
// it runs until it is asked to end. Its arguments go to standard output.
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t s_stop = 0;
void onSignal(int) { s_stop = 1; }
} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    std::fflush(stdout);
    while (!s_stop)
        ::pause();
    return 0;
}
