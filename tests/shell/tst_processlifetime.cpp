#include "TestMain.h"

#include "ProcessLifetime.h"

namespace {

// Notes its end in a shared log.
class Part
{
public:
    Part(QStringList *log, QString name) : log(log), name(std::move(name)) {}
    ~Part() { *log << name; }

private:
    QStringList *const log;
    const QString name;
};

} // namespace

class TestProcessLifetime : public QObject
{
    Q_OBJECT
private slots:
    // Objects and steps end in one sequence, the last set up first.
    void endsInReverseOrderOfArrival()
    {
        QStringList log;
        {
            ProcessLifetime lifetime;
            Part *first = lifetime.adopt(std::make_unique<Part>(&log, "instance"));
            QVERIFY(first);
            lifetime.atEnd([&] { log << "threads joined"; });
            lifetime.adopt(std::make_unique<Part>(&log, "window"));
            lifetime.atEnd([&] { log << "agent shut down"; });
            QVERIFY(!lifetime.adopt(std::unique_ptr<Part>()));
            QVERIFY(log.isEmpty());
        }
        QCOMPARE(log, QStringList({"agent shut down", "window", "threads joined", "instance"}));
    }

    // end() runs each step once, also one a step adds while it runs; the
    // destructor afterwards runs nothing again.
    void endRunsEachStepOnce()
    {
        QStringList log;
        {
            ProcessLifetime lifetime;
            lifetime.atEnd([&] { log << "outer"; });
            lifetime.atEnd([&] {
                log << "registers";
                lifetime.atEnd([&] { log << "added while ending"; });
            });
            lifetime.end();
            QCOMPARE(log, QStringList({"registers", "added while ending", "outer"}));
            lifetime.end();
        }
        QCOMPARE(log, QStringList({"registers", "added while ending", "outer"}));
    }
};

ORBICON_TEST_MAIN(TestProcessLifetime)
#include "tst_processlifetime.moc"
