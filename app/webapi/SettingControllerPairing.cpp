// The page's pairing with a management server: the code it shows and the
// user types back, the paired server, the invitations refused without one.

#include "SettingController.h"

#include "ServerPairing.h"
#include "ZirAgent.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Turns a paired server into the value the page reads: JSON null when there is none, otherwise an
// object whose time is ISO 8601 text. Both getServerPairing and confirmServerPairing use it, so
// the page meets the same shape in either answer.
QJsonValue serverJson(const ServerPairing::Server &server)
{
    if (server.isNull())
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("Address"), server.address},
                       {QStringLiteral("Peer"), server.peer},
                       {QStringLiteral("Port"), server.port},
                       {QStringLiteral("PairedAt"), server.pairedAt.toString(Qt::ISODate)}};
}

} // namespace

// Reads the whole pairing state without changing it. With nothing paired, nothing pending and no
// refusals, the answer holds null for Paired, null for Pending and an empty Invitations array, so
// the three keys are present in each case.
void SettingController::getServerPairing(HttpRequest &, HttpResponse &response)
{
    ServerPairing &pairing = ServerPairing::shared();
    QJsonArray refused;
    for (const ServerPairing::Invitation &i : pairing.refusedInvitations())
        refused.append(QJsonObject{{QStringLiteral("Address"), i.address},
                                   {QStringLiteral("Peer"), i.peer},
                                   {QStringLiteral("Port"), i.port},
                                   {QStringLiteral("At"), i.at.toString(Qt::ISODate)}});
    // The waiting code is never repeated: the page shows it once.
    const QString pending = pairing.pendingAddress();
    answer(response,
           agent()->makeResultJson(QStringLiteral("OK"), true, QStringLiteral("Paired"), serverJson(pairing.paired()),
                                   QStringLiteral("Pending"), pending.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(pending),
                                   QStringLiteral("Invitations"), refused),
           true);
}

// Begins a pairing with the address in "ip". An empty code from begin() means failure, and the
// text it put in error becomes the reason of a false result.
void SettingController::startServerPairing(HttpRequest &request, HttpResponse &response)
{
    QString error;
    const QString code = ServerPairing::shared().begin(parameter(request, "ip"), &error);
    if (code.isEmpty()) {
        answerResult(response, error, false, true);
        return;
    }
    // The one answer that carries the code; it is not logged.
    answer(response,
           agent()->makeResultJson(QStringLiteral("OK"), true, QStringLiteral("PairingCode"), code, QStringLiteral("Address"),
                                   ServerPairing::shared().pendingAddress()),
           false);
}

// Compares the code the user typed through confirm() and maps each outcome to its own reason. The
// switch has no default, so an outcome added to Confirm needs a case here or the request ends
// without an answer.
void SettingController::confirmServerPairing(HttpRequest &request, HttpResponse &response)
{
    switch (ServerPairing::shared().confirm(parameter(request, "pairingcode"))) {
    case ServerPairing::Confirm::Paired:
        // The server is read after confirm() has returned, so the answer carries the pairing just
        // made.
        answerResult(response, QStringLiteral("Paired"), true, true, QStringLiteral("Paired"),
                     serverJson(ServerPairing::shared().paired()));
        return;
    case ServerPairing::Confirm::WrongCode:
        answerResult(response, QStringLiteral("WrongCode"), false, true);
        return;
    case ServerPairing::Confirm::NoPairing:
        answerResult(response, QStringLiteral("NoPairing"), false, true);
        return;
    }
}

// Answers OK whatever the state was; cancel() reports nothing back to this method.
void SettingController::cancelServerPairing(HttpRequest &, HttpResponse &response)
{
    ServerPairing::shared().cancel();
    answerResult(response, QStringLiteral("OK"), true, true);
}

void SettingController::removeServerPairing(HttpRequest &, HttpResponse &response)
{
    ServerPairing::shared().unpair();
    answerResult(response, QStringLiteral("OK"), true, true);
}
