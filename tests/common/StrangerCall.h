#pragma once

#include "TestClientProcess.h"
#include "xpc/XpcConnection.h"

#include <atomic>
#include <memory>
#include <unistd.h>

// This test process calls a client's call-back endpoint with message:
// the client must close the connection and log the refusal. Fails the
// running test otherwise; callers return on QTest::currentTestFailed().
inline void callAsStranger(TestClientProcess &client, const XpcMessage &message)
{
    const int from = client.mark();
    client.command(QStringLiteral("endpoint"));
    QVERIFY(client.waitFor(QStringLiteral("done endpoint"), from));
    const QString endpoint = client.lineAfter(QStringLiteral("endpoint "), from);
    QVERIFY(!endpoint.isEmpty());

    auto intruder = XpcConnection::toEndpoint(XpcEndpoint(endpoint));
    auto invalidated = std::make_shared<std::atomic<bool>>(false);
    intruder->setInvalidationHandler([invalidated] { *invalidated = true; });
    intruder->resume();
    intruder->send(message);
    QVERIFY(QTest::qWaitFor([&] { return invalidated->load(); }, TestClientProcess::kWaitMs));
    QVERIFY(QTest::qWaitFor([&] {
        return client.standardError().contains(QStringLiteral("Refused connection from process %1").arg(::getpid()));
    }, TestClientProcess::kWaitMs));
}

