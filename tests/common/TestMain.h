#pragma once

#include "TestEnv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

// Test mains that give the run a private temporary home before anything
// reads HOME. The _GUI form makes a QApplication (offscreen platform).
#define ORBICON_TEST_MAIN(TestObject)                                                  \
    int main(int argc, char **argv)                                                    \
    {                                                                                  \
        TestEnv::setUp();                                                              \
        QCoreApplication app(argc, argv);                                              \
        TestObject tc;                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                     \
        return TestEnv::exec(&tc, argc, argv);                                          \
    }

#define ORBICON_TEST_MAIN_GUI(TestObject)                                              \
    int main(int argc, char **argv)                                                    \
    {                                                                                  \
        TestEnv::setUp();                                                              \
        QApplication app(argc, argv);                                                  \
        TestObject tc;                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                     \
        return TestEnv::exec(&tc, argc, argv);                                          \
    }

// Skips the test (or the whole case, in initTestCase) when the text giving
// the reason it cannot run here is not empty.
#define ORBICON_SKIP_IF(reason)                                                        \
    do {                                                                               \
        const QString skipReason_ = (reason);                                          \
        if (!skipReason_.isEmpty())                                                    \
            QSKIP(qPrintable(skipReason_));                                            \
    } while (false)
