#include <QTest>
class ExtensionRunTest : public QObject {
  Q_OBJECT
};
QTEST_MAIN(ExtensionRunTest)
#include "ExtensionRunTest.moc"
