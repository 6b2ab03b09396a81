/*
 * Sets up the two HID mutexes for every back end and converts audio levels to percent.
 */
#include "UVCZir.h"

#include <cmath>

namespace {
void initErrorCheckingMutex(pthread_mutex_t *m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}
} // namespace

UVCZir::UVCZir(QObject *parent) : QObject(parent)
{
    initErrorCheckingMutex(&hidReadMutex);
    initErrorCheckingMutex(&hidWriteMutex);
}

UVCZir::~UVCZir()
{
    pthread_mutex_destroy(&hidReadMutex);
    pthread_mutex_destroy(&hidWriteMutex);
}

int UVCZir::volumeToPercent(double level)
{
    // Half a percent is added before flooring: 0.29 x 100 may land just under 29, yet (0.29 +
    // 0.005) x 100 floors to 29.
    return int(std::floor((level + 0.005) * 100.0));
}
