// Test entry point for everything that needs widgets: one QApplication for the whole run, and any
// Qt warning that a test did not expect fails that test.
#include <QApplication>
#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

QtMessageHandler previousHandler = nullptr;

void failOnWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        // Harmless notices of the offscreen platform and of a missing session bus.
        static const char* const allowed[] = {"This plugin does not support",
                                              "QStandardPaths:", "propagateSizeHints"};
        for (const char* prefix : allowed) {
            if (text.contains(QLatin1String(prefix))) {
                return;
            }
        }
        ADD_FAILURE() << "unexpected Qt message: " << text.toStdString();
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, text);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    previousHandler = qInstallMessageHandler(failOnWarning);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
