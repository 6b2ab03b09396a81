#pragma once

#include <QHostAddress>
#include <QString>

#include <functional>

// A second host on a link with the test's own, for a test in its private
// network namespace (NetNamespace::enter first): a network namespace of its
// own joined to the test's by a veth pair, localAddress() on this side and
// peerAddress() on the other, each in its own /24. A socket belongs to the
// namespace it was made in, for its whole life, so a socket made inside
// runThere() is the other host's even when the test thread uses it later.
namespace PeerHost {

// Makes the link once; empty when it is up, else why not (skip with it).
QString setUp();
QHostAddress localAddress();
QHostAddress peerAddress();

// Runs the function with the calling thread inside the other host's
// namespace, and returns it to its own after; false when it cannot enter.
bool runThere(const std::function<void()> &function);

// How a TCP connection from the other host to address:port ends.
enum class Tcp { Connected, Refused, TimedOut, Failed };
Tcp connectFromThere(const QHostAddress &address, quint16 port, int timeoutMs);

// Whether a datagram from the other host to address:port draws a refusal
// (ICMP port unreachable: nothing listens there) within the time.
bool udpRefusedFromThere(const QHostAddress &address, quint16 port, int timeoutMs);

} // namespace PeerHost
