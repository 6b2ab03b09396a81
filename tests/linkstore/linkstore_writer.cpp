// Writes to the link store until it is killed: inserts links, printing each
// one the store reported written, and rewrites link "L" of camera "C" with
// the sets A and B in turn.
#include "DBTool.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString run = app.arguments().value(1);
    DBTool *store = DBTool::instance();
    for (int i = 0;; ++i) {
        const QString id = QStringLiteral("%1-%2").arg(run).arg(i);
        if (store->DBInsertLink(id, "C2", "n", "Shure", "USB", "", "", "", "", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 1)) {
            std::printf("%s\n", qPrintable(id));
            std::fflush(stdout);
        }
        const bool a = i % 2 == 0;
        const QString v = a ? QStringLiteral("A") : QStringLiteral("B");
        const int n = a ? 1 : 2;
        store->DBUpdateLink("L", "C", v, v, v, v, v, v, v, n, n, {n, n, n, n, n, n, n, n}, a ? 1 : 0);
    }
}
