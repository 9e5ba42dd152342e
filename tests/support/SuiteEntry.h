#pragma once

// Force-included into every test source of a test suite: a suite is one program holding
// the test classes of one area, and QTEST_MAIN / QTEST_GUILESS_MAIN register the class
// under its file name (tst_recordstore) instead of making a main function. The program
// runs one class per process, named by its first argument, so every test still gets a
// fresh process with the application object its macro asks for.

#include <QtTest/qtest.h>

#include <functional>

namespace tavrix::test {

using SuiteTestRun = std::function<int(int argc, char **argv)>;

// Registers the test class of that source file under the file's base name.
bool registerSuiteTest(const char *sourceFile, SuiteTestRun run);

} // namespace tavrix::test

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#define TAVRIX_SUITE_DEFAULT_APP QApplication
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#define TAVRIX_SUITE_DEFAULT_APP QGuiApplication
#else
#define TAVRIX_SUITE_DEFAULT_APP QCoreApplication
#endif

#define TAVRIX_SUITE_ENTRY(TestObject, AppClass)                                  \
    namespace {                                                                   \
    const bool tavrixSuiteEntry_##TestObject = ::tavrix::test::registerSuiteTest( \
        __FILE__, [](int argc, char **argv) -> int {                              \
            QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();    \
            AppClass app(argc, argv);                                             \
            app.setAttribute(Qt::AA_Use96Dpi, true);                              \
            TestObject tc;                                                        \
            QTEST_SET_MAIN_SOURCE_PATH                                            \
            return QTest::qExec(&tc, argc, argv);                                 \
        });                                                                       \
    }

#undef QTEST_MAIN
#undef QTEST_GUILESS_MAIN
#define QTEST_MAIN(TestObject) TAVRIX_SUITE_ENTRY(TestObject, TAVRIX_SUITE_DEFAULT_APP)
#define QTEST_GUILESS_MAIN(TestObject) TAVRIX_SUITE_ENTRY(TestObject, QCoreApplication)
