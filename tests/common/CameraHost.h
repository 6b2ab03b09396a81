#pragma once

// The stand-in video application (cmio-host): what its probes show.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTest>

namespace CameraHost {

// "probe ... Y/Cb/Cr ..." -> the colours from field `first` on as "Y Cb Cr" texts.
inline QList<QByteArray> colours(const QByteArray &probe, int first = 2)
{
    QList<QByteArray> out;
    const QList<QByteArray> f = probe.split(' ');
    for (int i = first; i < f.size(); ++i)
        out << QByteArray(f.at(i)).replace('/', ' ');
    return out;
}

// Probes until `read` gives `expected` or `timeoutMs` passed; what it gave last.
template<typename Read>
QList<QByteArray> probeUntil(const QList<QByteArray> &expected, int timeoutMs, Read read)
{
    QList<QByteArray> seen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        seen = read();
        if (seen == expected)
            break;
        QTest::qWait(100);
    }
    return seen;
}

} // namespace CameraHost
