#include "FuzzRegistry.h"

#include "CameraConnectionManager.h"

#include <QByteArray>
#include <QString>

// The network camera's HTTP replies as the client reads them. An input is
// a byte choosing the request's path, whether the reply failed and its HTTP
// status, then the body. Rules: only a failed preset request refused with
// 401 or 500 logs in again, only a login answer gives a token, only an
// option answer a system name, and a failed reply gives neither.

namespace {

const char *const kPaths[] = {"//login_name", "//camera_preset", "//get_option", "/login_name",
                              "//get_option_str", "//camera_preset2", "//other", ""};
const char *const kStatuses[] = {"", "200", "401", "500", "404", "401 ", "5000", "x"};

} // namespace

ORBICON_FUZZ_TARGET(fuzz_cameraclient)
{
    if (size < 1)
        return 0;
    const QString path = QLatin1String(kPaths[data[0] & 7]);
    const bool failed = data[0] & 8;
    const QString status = QLatin1String(kStatuses[(data[0] >> 4) & 7]);
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const CameraConnectionManager::ReplyReading r = CameraConnectionManager::readReply(path, failed, status, body);
    const auto broken = [](const char *what) { FuzzHarness::onViolation()(QString::fromLatin1(what)); };
    if (r.loginAgain && !(failed && path.contains(QLatin1String("camera_preset"))
                          && (status == QLatin1String("401") || status == QLatin1String("500"))))
        broken("a login again without a refused preset request");
    if (r.tokenGiven && (failed || path != QLatin1String("//login_name")))
        broken("a token taken from a reply that is no login answer");
    if (r.systemNameGiven && (failed || !path.contains(QLatin1String("get_option"))))
        broken("a system name taken from a reply that is no option answer");
    if (!r.tokenGiven && !r.token.isEmpty())
        broken("a token text without a token");
    return 0;
}
