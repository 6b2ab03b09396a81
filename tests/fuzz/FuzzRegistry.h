#pragma once

// The fuzz targets of a program, each written once with ORBICON_FUZZ_TARGET:
// under -DORBICON_FUZZ=ON a libFuzzer entry point; in a normal build an
// entry of the seed replay test.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace FuzzHarness {

using Target = int (*)(const uint8_t *data, size_t size);
struct Entry
{
    const char *name;
    Target run;
};

inline std::vector<Entry> &targets()
{
    static std::vector<Entry> all;
    return all;
}

struct Registrar
{
    Registrar(const char *name, Target run) { targets().push_back({name, run}); }
};

// What a broken rule does: abort under libFuzzer (a crash it keeps); the
// replay test records it instead.
inline std::function<void(const QString &)> &onViolation()
{
    static std::function<void(const QString &)> handler = [](const QString &what) {
        std::fprintf(stderr, "rule broken: %s\n", qPrintable(what));
        std::abort();
    };
    return handler;
}

// A folder for the files a target writes per input: in memory where the
// system has such a place (a disk folder slows a run down many times).
inline QString scratchTemplate()
{
    static const QString shm = QStringLiteral("/dev/shm");
    const QString folder = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    return folder + QStringLiteral("/orbicon-fuzz-XXXXXX");
}

// The application object a target's Qt code needs, made once per process
// unless one exists (the replay test's), with the system's log quiet.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "orbicon-fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        static QCoreApplication app(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("orbicon.*=false"));
    }
}

} // namespace FuzzHarness

#ifdef ORBICON_FUZZ_ENTRY
#define ORBICON_FUZZ_ENTRY_POINT(fn)                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fn(data, size); }
#else
#define ORBICON_FUZZ_ENTRY_POINT(fn)
#endif

#define ORBICON_FUZZ_TARGET(name)                                                     \
    static int name(const uint8_t *data, size_t size);                                \
    static const FuzzHarness::Registrar name##_registrar(#name, &name);               \
    ORBICON_FUZZ_ENTRY_POINT(name)                                                    \
    static int name(const uint8_t *data, size_t size)
