// The main window on the offscreen platform: its frame, languages, tray menu,
// balloons and placement, with the agent side serving a test bundle.
#include "TestMain.h"

#include "TestFiles.h"
#include "Agent.h"
#include "HttpServer.h"
#include "MainWindow.h"
#include "UVCZirRegistry.h"
#include "ZirAgent.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

// One window is built in initTestCase and shared by all the tests, which drive it by emitting the
// hub's signals or calling its slots and read back widget state or signal spies. Qt Test runs the
// slots in the order of declaration, and what one leaves behind (style sheet, size, balloon state)
// is what the next one finds. So the frame is checked before the placement rows shrink the window,
// and the tests that expect it hidden come before those that show it.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString etc = bundle.path() + "/etc";
        // Written before the window is built, because the factory passed to it creates the Agent
        // on this folder.
        QVERIFY(TestFiles::writeLoopbackServerSettings(etc));
        // The first queries of the bridge get answers at once.
        ZirAgent *bridge = ZirAgent::instance();
        // Connected before the window exists, so that queries sent while it is being built are
        // answered too. The reply is given from inside the signal; commands other than these two
        // get none.
        connect(bridge, &ZirAgent::sendCmdToManager, this, [bridge](int cmd, QString) {
            if (cmd == ZirAgent::CMD_GET_APP_INFO || cmd == ZirAgent::CMD_GET_VC_INSTALLED)
                bridge->receiveCmdFromManager(cmd, "7");
        });
        // The factory captures the path by value, as it may be called after this function's local
        // is gone.
        window = std::make_unique<MainWindow>(nullptr, true, [etc] { return new Agent(nullptr, {etc}); });
    }

    void frameOfTheWindow()
    {
        QCOMPARE(window->objectName(), QString("MainWindow"));
        QCOMPARE(window->windowTitle(), QString("Zolt Orbicon"));
        // A standard screen: nothing is enlarged.
        QCOMPARE(window->size(), QSize(500, 720));
        QVERIFY(!UVCZirRegistry::instance()->largeScreen);
        QVERIFY(UVCZirRegistry::instance()->backgroundMode);
        QWidget *central = window->centralWidget();
        QCOMPARE(central->objectName(), QString("centralWidget"));
        auto *layout = qobject_cast<QVBoxLayout *>(central->layout());
        QVERIFY(layout);
        QCOMPARE(layout->objectName(), QString("centralWidgetLayout"));
        QCOMPARE(layout->spacing(), 6);
        QCOMPARE(layout->itemAt(0)->widget(), static_cast<QWidget *>(window->hub()));
        QVERIFY(window->agent());
        QVERIFY(window->agent()->httpServer()->isListening());
        QVERIFY(!window->isVisible());
    }

    // For Japanese the language alone decides, for Chinese the country does. Whatever matches no
    // row of its own, Hong Kong included, falls back to index 0, English.
    void languages_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("country");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("file");
        QTest::newRow("Japanese") << int(QLocale::Japanese) << int(QLocale::Japan) << 1 << "Japanese";
        QTest::newRow("Japanese anywhere") << int(QLocale::Japanese) << int(QLocale::UnitedStates) << 1
                                           << "Japanese";
        QTest::newRow("Chinese, China") << int(QLocale::Chinese) << int(QLocale::China) << 2
                                        << "Simplified Chinese";
        QTest::newRow("Chinese, Taiwan") << int(QLocale::Chinese) << int(QLocale::Taiwan) << 3
                                         << "Traditional Chinese";
        QTest::newRow("Chinese, Hong Kong") << int(QLocale::Chinese) << int(QLocale::HongKong) << 0 << "English";
        QTest::newRow("German") << int(QLocale::German) << int(QLocale::Germany) << 0 << "English";
    }

    void languages()
    {
        QFETCH(int, language);
        QFETCH(int, country);
        QFETCH(int, index);
        QFETCH(QString, file);
        const auto choice = MainWindow::languageFor(QLocale::Language(language), QLocale::Country(country));
        QCOMPARE(choice.index, index);
        QCOMPARE(choice.fileName, file);
        window->onLoadLanguage(language, country);
        QCOMPARE(window->languageIndex, index);
        // Only the composed path is compared; the .qm file need not exist here.
        QCOMPARE(MainWindow::translationPath(file),
                 QCoreApplication::applicationDirPath() + "/../Resources/language/" + file + ".qm");
    }

    void japaneseFontOnAnyScreen()
    {
        // The Japanese rows of languages() ran on this same window and set their font, so the
        // sheet is emptied first. Otherwise the German check could meet that leftover.
        window->setStyleSheet(QString());
        window->onLoadLanguage(QLocale::German, QLocale::Germany);
        QCOMPARE(window->styleSheet(), QString()); // a standard screen keeps it
        window->onLoadLanguage(QLocale::Japanese, QLocale::Japan);
        QCOMPARE(window->styleSheet(), QString("font-family: MS UI Gothic;"));
    }

    void trayMenu()
    {
        QStringList texts;
        for (QAction *action : window->trayMenu()->actions())
            texts << action->text();
        // The exact list also proves that no debug entry is present by default.
        QCOMPARE(texts, (QStringList{"Restore", "Quit"}));
        QCOMPARE(window->trayIcon()->contextMenu(), window->trayMenu());

        // 1 stands for an update in progress and blocks Quit; the 0 below gives it back, which
        // also restores the menu for later tests.
        window->onRemoteISP(1);
        QVERIFY(!window->quitAction()->isEnabled());
        window->onRemoteISP(0);
        QVERIFY(window->quitAction()->isEnabled());
    }

    void debugEntryNeedsTheOptionKey()
    {
        const QString folder = TestEnv::documents() + "/Zolt/Zolt_Tevo";
        QDir().mkpath(folder);
        QFile plist(folder + "/VirtualZirSettings.plist");
        QVERIFY(plist.open(QIODevice::WriteOnly));
        plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>debug_enable</key><true/></dict></plist>\n");
        // Closed before the menu is asked to show, so that the flag is on disk and not in the
        // file's buffer.
        plist.close();
        // The flag alone does not show it; nothing holds Alt here.
        QMetaObject::invokeMethod(window->trayMenu(), "aboutToShow");
        QVERIFY(!window->trayMenu()->actions().contains(window->debugAction()));
        QCOMPARE(window->trayMenu()->actions().size(), 2);
        // Removed so that the debug flag does not reach later tests.
        QFile::remove(plist.fileName());
    }

    // A shown balloon mutes further notices until it is clicked. Traced by the spy: two notices
    // give 1, two clicks and a notice give 2, and one more notice leaves it at 2. Had each click
    // added a connection, the notice after the two clicks would have given 3.
    void videoInUseBalloonOnceUntilClicked()
    {
        QSignalSpy shown(window.get(), &MainWindow::trayMessageShown);
        emit window->hub()->NotifyVideoUsedbyOthers();
        emit window->hub()->NotifyVideoUsedbyOthers();
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), QString("Tevo"));
        QCOMPARE(shown.at(0).at(1).toString(), QString("Control camera by launching Orbicon."));
        window->onTrayMessageClicked();
        window->onTrayMessageClicked(); // connects once, not twice
        emit window->hub()->NotifyVideoUsedbyOthers();
        QCOMPARE(shown.count(), 2);
        emit window->hub()->NotifyVideoUsedbyOthers();
        QCOMPARE(shown.count(), 2);
        // Clicked once more to leave the notice armed, as it was at the start.
        window->onTrayMessageClicked();
    }

    void remoteAccessBalloon()
    {
        QSignalSpy shown(window.get(), &MainWindow::trayMessageShown);
        emit window->hub()->NotifyRemoteAccess();
        emit window->hub()->NotifyRemoteAccess();
        // Unlike the video balloon, this one is not held back: each notice shows it, clicked or
        // not.
        QCOMPARE(shown.count(), 2);
        QCOMPARE(shown.at(1).at(0).toString(), QString("Orbicon"));
        QCOMPARE(shown.at(1).at(1).toString(), QString("Remotely access Orbicon now!"));
    }

    void placementForTheLiveView_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("cameraHeight");
        QTest::addColumn<QSize>("size");
        QTest::newRow("live view open") << true << 300 << QSize(500, 720);
        // The closed view takes the camera's height off the full one: 720 - 300 = 420. With the
        // view open the height passed makes no difference.
        QTest::newRow("live view closed") << false << 300 << QSize(500, 420);
    }

    void placementForTheLiveView()
    {
        QFETCH(bool, enabled);
        QFETCH(int, cameraHeight);
        QFETCH(QSize, size);
        QSignalSpy moved(window.get(), &MainWindow::changePosition);
        emit window->hub()->openLiveCamera(enabled, cameraHeight);
        QCOMPARE(window->size(), size);
        // Equal minimum and maximum fix the size, so the user cannot drag the window to another
        // one.
        QCOMPARE(window->minimumSize(), size);
        QCOMPARE(window->maximumSize(), size);
        QVERIFY(moved.count() >= 1);
        QVERIFY(!window->isVisible()); // background mode keeps it hidden
    }

    // Every picture a widget of the window names, in its style sheet or as
    // its icon, is one the program carries; the PTZ pad's pressed pictures
    // too, which it names only while a direction is held.
    void everyPictureTheWindowNamesIsThere()
    {
        QStringList missing;
        const auto check = [&missing](QWidget *w) {
            // Captures what stands between url( and ), with or without quotes: url(":/a/b.png")
            // gives :/a/b.png, which QFile looks up among the compiled-in resources.
            const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?([^'\")]+)['\"]?\\s*\\)"));
            auto it = url.globalMatch(w->styleSheet());
            while (it.hasNext()) {
                const QString path = it.next().captured(1).trimmed();
                if (!QFile::exists(path))
                    missing << w->objectName() + ": " + path;
            }
            if (auto *b = qobject_cast<QAbstractButton *>(w)) {
                // An icon set from a file that is not there is still not null; it merely offers no
                // sizes.
                if (!b->icon().isNull() && b->icon().availableSizes().isEmpty())
                    missing << b->objectName() + ": its icon";
            }
        };
        const QList<QWidget *> all = window->findChildren<QWidget *>();
        // Guards against an empty pass, should the search find hardly any widgets.
        QVERIFY(all.size() > 50);
        for (QWidget *w : all)
            check(w);
        QWidget *label = window->findChild<QWidget *>(QStringLiteral("controlLabel"));
        QVERIFY(label);
        for (const char *name : {"controlUpButton", "controlDownButton", "controlLeftButton", "controlRightButton"}) {
            auto *b = window->findChild<QAbstractButton *>(QLatin1String(name));
            QVERIFY2(b, name);
            // The pad's picture is on the label, not on the button, so the label is checked
            // between press and release. The release ends the direction before the next one
            // begins.
            emit b->pressed();
            check(label);
            emit b->released();
        }
        // The label is checked five times, so one bad path in it could be listed repeatedly.
        missing.removeDuplicates();
        for (const QString &m : qAsConst(missing))
            qWarning("missing picture: %s", qPrintable(m));
        // value(0) gives an empty string on an empty list, where at(0) would assert; the message
        // may be built even when the check passes.
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 missing, the first: %2").arg(missing.size()).arg(missing.value(0))));
    }

    // No button of the window is drawn as one flat colour inside its edge:
    // each has a picture, a glyph or a caption a user can see. Buttons on
    // pages not shown now count too, unless hidden themselves.
    void noButtonOfTheWindowRendersBlank()
    {
        // Shown first so that the layouts give the buttons their real sizes.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QStringList blank;
        int looked = 0;
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
            // The scan below leaves out 3 pixels on each side, so an 8 by 8 button still has 2 by
            // 2 to compare; at 7 by 7 a single pixel would be left, which can never show two
            // colours.
            if (b->isHidden() || b->width() < 8 || b->height() < 8)
                continue;
            // The spaces between the tabs are plain by design.
            if (b->styleSheet().contains(QLatin1String("/ToolBarSpace-")))
                continue;
            ++looked;
            const QImage image = b->grab().toImage();
            QSet<QRgb> colours;
            // Both loops stop at the second colour, which is all the proof needed.
            for (int y = 3; y < image.height() - 3 && colours.size() < 2; ++y)
                for (int x = 3; x < image.width() - 3 && colours.size() < 2; ++x)
                    colours.insert(image.pixel(x, y));
            if (colours.size() < 2)
                blank << QStringLiteral("%1 %2 (%3x%4)").arg(b->objectName(), b->text()).arg(b->width()).arg(b->height());
        }
        // Hidden before the checks, since a failing one returns at once and would leave the window
        // on screen for the next test.
        window->hide();
        // Without this floor, a window whose buttons were all skipped would pass.
        QVERIFY(looked >= 8);
        QVERIFY2(blank.isEmpty(), qPrintable(blank.join(QStringLiteral(", "))));
    }

    void programCloseCloses()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // close() returns false when the window ignores the close event, so this proves the close
        // was accepted, not just that the window vanished.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
    }

private:
    // Declared before the window so that it is destroyed after it: the folder stays until the
    // window built on it is gone.
    QTemporaryDir bundle;
    std::unique_ptr<MainWindow> window;
};

ORBICON_TEST_MAIN_GUI(TestMainWindow)
#include "tst_mainwindow.moc"
