/*
 * Checks how the text of a Host or Origin header becomes a WebAuthority, and what that object then
 * answers about itself. Most tests are tables: a "_data" slot fills rows, and the slot of the same
 * name runs once per row, building the authority with fromHost() or fromOrigin() and comparing one
 * result. Parsing is checked first through described(), which flattens kind, host and port to one
 * string. The later tests build on those parse rules, since namesThisServer(), sameAs() and
 * address() are asked of parsed authorities, malformed ones included.
 */
#include "TestMain.h"

#include "WebAuthority.h"

#include <QHostAddress>

namespace {

constexpr int kServerPort = 36680;

// "" for an invalid parse, else "<kind> <host> <port>".
QString described(const WebAuthority &a)
{
    // The null string returned here compares equal to the "" in the rows, so one column serves
    // both accepted and refused headers.
    if (!a.isValid())
        return QString();
    // Indexed by the numeric value of kind(), so the order must follow that enum: name 0, v4 1, v6
    // 2. A further kind needs an entry here, or the lookup runs past the array.
    static const char *const kinds[] = {"name", "v4", "v6"};
    // Kind and host go in through one arg() call, so a place marker inside the host text is not
    // taken for %1 or %2; the port fills %3 afterwards.
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(kinds[int(a.kind())]), a.host()).arg(a.port());
}

QList<QHostAddress> ownAddresses()
{
    return {QHostAddress("192.0.2.7"), QHostAddress("2001:db8::7"), QHostAddress::LocalHost};
}

} // namespace

// Qt Test finds the private slots by name, so a test and its "_data" slot must be renamed
// together. The columns declared there must match the QFETCH names and types.
class TestWebAuthority : public QObject
{
    Q_OBJECT

private slots:
    // Each row: "Host: ..." or "Origin: ..." and what it parses to.
    void parse_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("name and port") << "Host:localhost:36680" << "name localhost 36680";
        // A missing port is read as 80 rather than as unknown, so "localhost" and "localhost:80"
        // give the same result.
        QTest::newRow("no port is 80") << "Host:localhost" << "name localhost 80";
        QTest::newRow("upper case") << "Host:LocalHost:36680" << "name localhost 36680";
        QTest::newRow("trailing dot") << "Host:localhost.:36680" << "name localhost 36680";
        // Blanks and tabs are dropped at the two ends only; the rows "port with blank" and "blank
        // inside" show that they make the header invalid elsewhere.
        QTest::newRow("blanks around") << "Host: \tlocalhost:36680 " << "name localhost 36680";
        QTest::newRow("dotted name") << "Host:Cam-1.Example_Lan:8080" << "name cam-1.example_lan 8080";
        QTest::newRow("v4") << "Host:127.0.0.1:36680" << "v4 127.0.0.1 36680";
        QTest::newRow("v4 trailing dot") << "Host:127.0.0.1.:36680" << "v4 127.0.0.1 36680";
        QTest::newRow("v4 no port") << "Host:192.0.2.7" << "v4 192.0.2.7 80";
        QTest::newRow("v6") << "Host:[::1]:36680" << "v6 ::1 36680";
        // The spelling of an IPv6 address is kept and not shortened to ::1. Comparisons by text
        // further down depend on this.
        QTest::newRow("v6 long form") << "Host:[0:0:0:0:0:0:0:1]:36680" << "v6 0:0:0:0:0:0:0:1 36680";
        QTest::newRow("v6 upper case") << "Host:[2001:DB8::7]" << "v6 2001:db8::7 80";
        QTest::newRow("v4-mapped v6") << "Host:[::ffff:127.0.0.1]:1" << "v6 ::ffff:127.0.0.1 1";
        QTest::newRow("highest port") << "Host:localhost:65535" << "name localhost 65535";
        // Leading zeros are accepted while the port has at most five digits: 080 gives 80, but
        // 036680 is refused below although its value would be in range.
        QTest::newRow("leading zeros in port") << "Host:localhost:080" << "name localhost 80";

        QTest::newRow("empty") << "Host:" << "";
        QTest::newRow("blank") << "Host:   " << "";
        QTest::newRow("empty port") << "Host:localhost:" << "";
        QTest::newRow("port 0") << "Host:localhost:0" << "";
        // One above 65535, the highest port 16 bits can hold; a parser that cut the number down to
        // 16 bits would end up with 0.
        QTest::newRow("port too high") << "Host:localhost:65536" << "";
        QTest::newRow("six port digits") << "Host:localhost:036680" << "";
        QTest::newRow("signed port") << "Host:localhost:+80" << "";
        QTest::newRow("port with blank") << "Host:localhost: 80" << "";
        QTest::newRow("two ports") << "Host:localhost:80:80" << "";
        QTest::newRow("only a port") << "Host::36680" << "";
        // Without brackets, the colons of the address cannot be told from the one before the port,
        // so both forms are refused instead of guessed at.
        QTest::newRow("v6 without brackets") << "Host:::1" << "";
        QTest::newRow("v6 without brackets, port") << "Host:::1:36680" << "";
        QTest::newRow("unclosed bracket") << "Host:[::1:36680" << "";
        QTest::newRow("junk after bracket") << "Host:[::1]x36680" << "";
        QTest::newRow("v4 in brackets") << "Host:[127.0.0.1]:36680" << "";
        QTest::newRow("not an address in brackets") << "Host:[localhost]:36680" << "";
        QTest::newRow("zone id") << "Host:[fe80::1%eth0]:36680" << "";
        // From here to "decimal address", text that looks numeric but is not four plain octets
        // must fail and must not fall back to being a name. Some resolvers would read 0177 as
        // octal, 1*64 + 7*8 + 7 = 127, and so reach loopback.
        QTest::newRow("short v4") << "Host:127.1:36680" << "";
        QTest::newRow("octal-looking v4") << "Host:0177.0.0.1:36680" << "";
        QTest::newRow("octet too big") << "Host:127.0.0.256" << "";
        QTest::newRow("five octets") << "Host:127.0.0.1.1" << "";
        QTest::newRow("decimal address") << "Host:2130706433:36680" << "";
        QTest::newRow("empty label") << "Host:evil..example" << "";
        // One trailing dot is dropped as the root label, but a second one leaves an empty label
        // behind.
        QTest::newRow("two trailing dots") << "Host:localhost..:36680" << "";
        QTest::newRow("only a dot") << "Host:.:36680" << "";
        QTest::newRow("user info") << "Host:user@localhost:36680" << "";
        QTest::newRow("path") << "Host:localhost/x" << "";
        QTest::newRow("blank inside") << "Host:local host:36680" << "";
        // The literal is split after \xbe because a hex escape takes in as many hex digits as
        // follow, and the "ca" of "calhost" would be read as part of it.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("Host:l\xd0\xbe" "calhost:36680") << "";
        QTest::newRow("percent escape") << "Host:%6cocalhost:36680" << "";

        QTest::newRow("origin, page origin") << "Origin:http://localhost:36680" << "name localhost 36680";
        QTest::newRow("origin, default port") << "Origin:http://localhost" << "name localhost 80";
        QTest::newRow("origin, upper-case scheme and host") << "Origin:HTTP://LOCALHOST:36680" << "name localhost 36680";
        QTest::newRow("origin, v6") << "Origin:http://[::1]:36680" << "v6 ::1 36680";
        QTest::newRow("origin, v4") << "Origin:http://127.0.0.1:36680" << "v4 127.0.0.1 36680";

        QTest::newRow("origin, opaque") << "Origin:null" << "";
        QTest::newRow("origin, empty") << "Origin:" << "";
        QTest::newRow("origin, https") << "Origin:https://localhost:36680" << "";
        QTest::newRow("origin, file") << "Origin:file://" << "";
        QTest::newRow("origin, no scheme") << "Origin:localhost:36680" << "";
        QTest::newRow("origin, one slash") << "Origin:http:/localhost:36680" << "";
        QTest::newRow("origin, nothing after scheme") << "Origin:http://" << "";
        // An origin ends after its host and port, so even a lone slash makes it invalid.
        QTest::newRow("origin, path") << "Origin:http://localhost:36680/" << "";
        QTest::newRow("origin, query") << "Origin:http://localhost:36680?x" << "";
        QTest::newRow("origin, fragment") << "Origin:http://localhost:36680#x" << "";
        QTest::newRow("origin, user info") << "Origin:http://a@localhost:36680" << "";
        QTest::newRow("origin, blank after scheme") << "Origin:http:// localhost:36680" << "";
        QTest::newRow("origin, v6 without brackets") << "Origin:http://::1" << "";
        QTest::newRow("origin, empty port") << "Origin:http://localhost:" << "";
    }
    void parse()
    {
        QFETCH(QString, header);
        QFETCH(QString, parsed);
        const QString origin = QStringLiteral("Origin:");
        // A row without the "Origin:" prefix is taken for a Host row and loses its first five
        // characters, so new rows need one of the two prefixes. Blanks after the prefix are passed
        // on to the parser.
        const WebAuthority authority = header.startsWith(origin)
                                           ? WebAuthority::fromOrigin(header.mid(origin.size()))
                                           : WebAuthority::fromHost(header.mid(QStringLiteral("Host:").size()));
        QCOMPARE(described(authority), parsed);
    }

    void thisServer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("serverPort");
        QTest::addColumn<bool>("withOwnAddresses");
        QTest::addColumn<bool>("ours");
        // Passed as the server port, this turns the port comparison off: "localhost:1" is then
        // accepted.
        const int any = WebAuthority::kAnyPort;
        QTest::newRow("localhost") << "localhost:36680" << kServerPort << false << true;
        QTest::newRow("localhost, trailing dot") << "LOCALHOST.:36680" << kServerPort << false << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1:36680" << kServerPort << false << true;
        QTest::newRow("[::1]") << "[::1]:36680" << kServerPort << false << true;
        QTest::newRow("port 80 by default") << "localhost" << 80 << false << true;
        QTest::newRow("any port") << "localhost:1" << any << false << true;
        QTest::newRow("own v4 address") << "192.0.2.7:36680" << kServerPort << true << true;
        QTest::newRow("own v6 address") << "[2001:db8::7]:36680" << kServerPort << true << true;
        // The mapped form is matched against the IPv4 entry of the list. The mapped loopback
        // further down has no list to match and is refused.
        QTest::newRow("own address, v4-mapped") << "[::ffff:192.0.2.7]:36680" << kServerPort << true << true;

        QTest::newRow("other port") << "localhost:8080" << kServerPort << false << false;
        // The header implies port 80 while the server is on 36680, so the name alone is not
        // enough.
        QTest::newRow("no port, server not on 80") << "localhost" << kServerPort << false << false;
        // A foreign name that resolves to this machine still arrives as that name, so it must be
        // refused even with the right port and the address list at hand.
        QTest::newRow("rebound name") << "evil.example:36680" << kServerPort << true << false;
        QTest::newRow("rebound name, any port") << "evil.example:36680" << any << false << false;
        QTest::newRow("localhost as a label") << "localhost.evil.example:36680" << kServerPort << false << false;
        QTest::newRow("sub-domain of localhost") << "www.localhost:36680" << kServerPort << false << false;
        QTest::newRow("other loopback address") << "127.0.0.2:36680" << kServerPort << false << false;
        QTest::newRow("v4-mapped loopback") << "[::ffff:127.0.0.1]:36680" << kServerPort << false << false;
        // Without the list, loopback is recognised by its text, so an equal address in another
        // spelling does not count.
        QTest::newRow("v6 loopback written long") << "[0:0::1]:36680" << kServerPort << false << false;
        QTest::newRow("own address without the list") << "192.0.2.7:36680" << kServerPort << false << false;
        QTest::newRow("someone else's address") << "192.0.2.8:36680" << kServerPort << true << false;
        QTest::newRow("own address, other port") << "192.0.2.7:8080" << kServerPort << true << false;
        // The any-port value and the list are both given here and in the next row, so a refusal
        // can only come from the header being invalid.
        QTest::newRow("malformed") << "[::1:36680" << any << true << false;
        QTest::newRow("empty") << "" << any << true << false;
    }
    void thisServer()
    {
        QFETCH(QString, host);
        QFETCH(int, serverPort);
        QFETCH(bool, withOwnAddresses);
        QFETCH(bool, ours);
        const WebAuthority authority = WebAuthority::fromHost(host);
        // The empty function stands for "no list available". Its type is spelled out so that both
        // branches of the conditional become a std::function.
        QCOMPARE(authority.namesThisServer(serverPort, withOwnAddresses ? ownAddresses
                                                                        : std::function<QList<QHostAddress>()>()),
                 ours);
    }

    // The machine's addresses are asked only for an address literal.
    void ownAddressesAskedOnlyForLiterals()
    {
        int asked = 0;
        const auto counting = [&asked] {
            ++asked;
            return ownAddresses();
        };
        QVERIFY(!WebAuthority::fromHost("evil.example:36680").namesThisServer(kServerPort, counting));
        QVERIFY(WebAuthority::fromHost("localhost:36680").namesThisServer(kServerPort, counting));
        // Checked after a refused and an accepted name, so neither outcome may have cost a lookup
        // of the addresses.
        QCOMPARE(asked, 0);
        QVERIFY(WebAuthority::fromHost("192.0.2.7:36680").namesThisServer(kServerPort, counting));
        QCOMPARE(asked, 1);
    }

    void originIsTheHost_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("same");
        QTest::newRow("same text") << "http://localhost:36680" << "localhost:36680" << true;
        QTest::newRow("case and trailing dot") << "http://LocalHost:36680" << "localhost.:36680" << true;
        // The implied 80 and the written 80 must compare equal, which works because the parser has
        // already filled the port in.
        QTest::newRow("default port written out") << "http://localhost" << "localhost:80" << true;

        QTest::newRow("other name for this machine") << "http://127.0.0.1:36680" << "localhost:36680" << false;
        QTest::newRow("other port") << "http://localhost:8080" << "localhost:36680" << false;
        // Both are the same address, but the hosts are compared as text and "0::1" differs from
        // "::1".
        QTest::newRow("other v6 spelling") << "http://[0::1]:36680" << "[::1]:36680" << false;
        QTest::newRow("another site") << "http://evil.example" << "localhost:36680" << false;
        // An empty Host parses to an invalid authority, and an invalid one equals nothing.
        QTest::newRow("no Host") << "http://localhost:36680" << "" << false;
        QTest::newRow("opaque origin") << "null" << "localhost:36680" << false;
        QTest::newRow("malformed Host") << "http://localhost:36680" << "localhost:36680:1" << false;
    }
    void originIsTheHost()
    {
        QFETCH(QString, origin);
        QFETCH(QString, host);
        QFETCH(bool, same);
        QCOMPARE(WebAuthority::fromOrigin(origin).sameAs(WebAuthority::fromHost(host)), same);
        // Asked in both directions, so that the result cannot depend on which side is invalid or
        // which one came from the Origin.
        QCOMPARE(WebAuthority::fromHost(host).sameAs(WebAuthority::fromOrigin(origin)), same);
    }

    void addressOfALiteral()
    {
        QCOMPARE(WebAuthority::fromHost("[2001:DB8::7]:1").address(), QHostAddress("2001:db8::7"));
        QCOMPARE(WebAuthority::fromHost("192.0.2.7").address(), QHostAddress("192.0.2.7"));
        // A name is not looked up: it gives a null address, the same as the malformed "[" below.
        QVERIFY(WebAuthority::fromHost("localhost").address().isNull());
        QVERIFY(WebAuthority::fromHost("[").address().isNull());
    }
};

// The class has Q_OBJECT and is defined in a .cpp, so the generated moc code has to be included
// after it.
ORBICON_TEST_MAIN(TestWebAuthority)
#include "tst_web_authority.moc"
