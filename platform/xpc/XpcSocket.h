#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Plain helpers over Unix domain stream sockets. An address that begins
// with "/" is a socket file; any other address is a name in the abstract
// namespace (no file, gone with its listener).
namespace XpcSocket {

// Connected descriptor, or -1.
int connectTo(const QString &address);
// Listening descriptor, or -1. A stale socket file (no listener behind it)
// is replaced; a live one is left alone and -1 returned.
int listenOn(const QString &address);
// Large buffers so that a 1920x1080 frame moves in few system calls.
void tune(int fd);
// One frame: 32-bit little-endian length, then the body.
bool writeFrame(int fd, const QByteArray &body);
// passFd, when not -1, goes with the frame's first bytes (SCM_RIGHTS).
bool writeFrame(int fd, const QVector<QByteArray> &bodyParts, int passFd = -1);

} // namespace XpcSocket
