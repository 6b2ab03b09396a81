#pragma once

#include <QString>

// A network camera's "live_st1" address and the three fields it is made of.
// Account and password are percent-encoded into the address, so a ":", "@"
// or "/" in them keeps the address readable, and decoded when read back.
class RtspAddress
{
public:
    struct Fields
    {
        QString ip;
        QString account;
        QString password;
        bool operator==(const Fields &o) const
        {
            return ip == o.ip && account == o.account && password == o.password;
        }
    };

    // "rtsp://<account>:<password>@<ip>/live_st1" with an account,
    // "rtsp://<ip>/live_st1" without (the password is then not used).
    static QString compose(const QString &ip, const QString &account, const QString &password);
    static QString compose(const Fields &fields) { return compose(fields.ip, fields.account, fields.password); }
    // "rtsp://<account>:<password>@<ip>/live_st1" also when the account is
    // empty (the virtual-stream and smart-director texts choose by their own
    // rules which form a source takes).
    static QString composeWithCredentials(const QString &ip, const QString &account, const QString &password);

    // Whether an address field can stand as the host part: not empty, and no
    // "/", "@", "?", "#" or blank that would move it into another part.
    static bool isPlainHost(const QString &ip);

    // The fields of an address as compose() builds it (or as an earlier
    // version stored it without encoding); all empty when it has no host.
    static Fields fields(const QString &address);

    // Whether the address carries a non-empty password.
    static bool hasPassword(const QString &address);
};
